/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * The zorbit video decoder plug-in interface, for host authors.
 *
 * A host loads the plug-in library with the dynamic loader, looks up the data
 * symbol `zorbit_codec_plugin` (a CodecPlugin_t) and drives it through the
 * entry points listed there. The plug-in calls back only through the
 * HostCallbacks_t table given to `create`, only from inside `decode`, on the
 * calling thread, and always with the host's handle as first argument.
 *
 * Calling order for one stream:
 *   probe (any time, any number of times)
 *   create                      -> instance, or NULL (nothing to release)
 *   decode / reset / is_start_point, in any mix
 *   destroy                     -> the instance pointer is invalid afterwards
 *
 * No entry point throws or reports errors other than through its result.
 * Compiles as C (C99 or later) and as C++.
 */
#ifndef ZORBIT_CODEC_PLUGIN_H
#define ZORBIT_CODEC_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name under which the host finds the descriptor with dlsym(). */
#define ZORBIT_CODEC_PLUGIN_SYMBOL "zorbit_codec_plugin"

/* The descriptor's texts: its name, kind and version slots. */
#define ZORBIT_PLUGIN_NAME "ffmpeg"
#define ZORBIT_PLUGIN_KIND "video"
#define ZORBIT_PLUGIN_VERSION "1.0"

/* The container kinds a stream is described by (compared ignoring ASCII case). */
#define ZORBIT_CONTAINER_MP4 "MP4 FILE"
#define ZORBIT_CONTAINER_AVI "AVI FILE"
#define ZORBIT_CONTAINER_MPEG "MPEG FILE"

/* Pictures that are converted into the host's planes (get_output_planes) are
 * exactly what libswscale's sws_scale writes with these flags (SWS_BICUBIC),
 * so a host can compare them with its own conversion. */
#define ZORBIT_CONVERSION_SWS_FLAGS 4

/* What `probe` answers. */
#define ZORBIT_PROBE_CAN_DECODE 10
#define ZORBIT_PROBE_CANNOT_DECODE (-1)

/* The host's picture size, from its container. Height first, then width. */
typedef struct FrameSize_t {
    int32_t height;
    int32_t width;
} FrameSize_t;

/* Opaque to the host: one per video stream, from `create` to `destroy`. */
typedef struct DecoderInstance_t DecoderInstance_t;

/*
 * The host's callback table. The plug-in keeps a pointer to it (not a copy)
 * and reads each slot afresh at every call, so the table must stay valid at
 * the same address until `destroy`. Slot 0 is never called and may be NULL;
 * slots 1 to 4 must all be set: `create` refuses a table with a NULL among
 * them. Only the result of get_output_planes is examined.
 *
 * Order guaranteed per instance: set_video_format at most once, and before
 * any get_output_planes, output_written or output_planes.
 */
typedef struct HostCallbacks_t {
    void (*reserved)(void);

    /* The picture format, announced once with the first picture. The
     * `always_one` argument is 1. sample_aspect_ratio is pixel width over
     * pixel height, 0.0 when the stream gives none. Every picture of the
     * instance is delivered at this width and height. */
    int32_t (*set_video_format)(void* host, int32_t width, int32_t height, int32_t always_one,
                                double sample_aspect_ratio);

    /* The plug-in asks for three planes to convert a picture into, at the
     * announced size: Y with stride `width`, `height` rows; U and V with
     * stride `width / 2` (rounded down), (height + 1) / 2 rows of
     * (width + 1) / 2 samples, so each holds at least
     * (width / 2) * ((height + 1) / 2 - 1) + (width + 1) / 2 bytes. The rows
     * are written in order: with an odd width a chroma row's last sample is
     * the next row's first, and at width 1 (stride 0) each row overwrites the
     * last. Return nonzero once all three pointers are stored, or 0 to have
     * this picture dropped. When the conversion fails the picture is dropped
     * too, and output_written is not called: the planes may hold anything. */
    int32_t (*get_output_planes)(void* host, uint8_t** y, uint8_t** u, uint8_t** v);

    /* The planes from get_output_planes now hold the picture. */
    int32_t (*output_written)(void* host, uint64_t timestamp);

    /* A picture by reference. The planes stay the plug-in's: do not write or
     * free them; they are valid until the next `decode` or `destroy` of the
     * instance. U and V share `chroma_stride`. */
    int32_t (*output_planes)(void* host, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             int32_t luma_stride, int32_t chroma_stride, uint64_t timestamp);
} HostCallbacks_t;

/*
 * container_kind: "MP4 FILE", "AVI FILE" or "MPEG FILE" (any case).
 * fourcc: the stream's FourCC, e.g. "avc1", "mp4v"; may be "".
 * object_type: the MP4 objectTypeIndication; looked at only for "mp4v" in
 *              "MP4 FILE".
 * Texts are read during the call only and must not be NULL.
 */
typedef int32_t (*zorbit_probe_fn)(const char* container_kind, const char* fourcc,
                                   int32_t object_type);

/*
 * frame_size: the container's picture size, or NULL; read during the call.
 * codec_private: the stream's decoder configuration (for H.264 as an Annex B
 *                byte stream, for MPEG-4 Visual the VOL header); may be NULL
 *                when codec_private_length is 0. The plug-in may refer to it
 *                until `destroy`: keep it valid and unchanged until then.
 * callbacks, host: borrowed until `destroy`; host may be any value. Slots 1
 *                 to 4 of the table must be set, else NULL is returned.
 * unused: not read.
 */
typedef DecoderInstance_t* (*zorbit_create_fn)(const char* container_kind, const char* fourcc,
                                               int32_t object_type, int32_t unused,
                                               const FrameSize_t* frame_size,
                                               const uint8_t* codec_private,
                                               uint32_t codec_private_length,
                                               const HostCallbacks_t* callbacks, void* host);

/* After a seek: drop packets again until one at which decoding can start.
 * The pictures the decoder still holds are discarded, and the timestamp delay
 * starts afresh; the format stays announced (it is not announced again). */
typedef void (*zorbit_reset_fn)(DecoderInstance_t* instance);

/*
 * One compressed packet, in stream order. The timestamp is read once through
 * the pointer and handed back by value with the picture it belongs to. The
 * packet is read during the call only. Returns `length`, always: pictures
 * and failures show only through the callbacks. At most one picture is
 * delivered per call: when a packet makes more (a VP9 superframe of shown
 * frames, an AV1 packet of several temporal units, HEVC on FFmpeg 7.1 and
 * later), the others wait and come out first with the following calls, in
 * order. Up to 16 wait; a stream whose packets keep making more than one
 * loses those that find the queue full. unused: not read.
 *
 * Draining: a zero-length packet (data may be NULL) tells a decoder that
 * holds pictures back to reorder them (B-frames; MPEG-1 and MPEG-2 always)
 * that the stream has ended, and delivers the next of those pictures, in
 * display order. Each further zero-length packet delivers one more, until
 * none is left. So that no picture is lost at the end of a stream, send
 * zero-length packets after the last packet until one delivers no picture.
 * Pictures still waiting from earlier packets come out first, one per
 * zero-length packet. For decoders without such a delay a zero-length packet
 * ends nothing: it delivers what the decoder still holds of the packets
 * before, if anything (libdav1d gives an AV1 packet's later temporal units
 * only once more data comes), and changes nothing else.
 * In mid-stream, a zero-length packet to a decoder with a delay ends the
 * stream for it: the next non-empty packet starts decoding afresh, as after
 * `reset`, so the pictures up to the next start point are lost. Demuxers do
 * not produce empty packets inside such streams in practice.
 */
typedef uint32_t (*zorbit_decode_fn)(DecoderInstance_t* instance, const uint64_t* timestamp,
                                     int32_t unused, const uint8_t* data, uint32_t length);

/* Ends the instance. NULL is accepted and ignored. */
typedef void (*zorbit_destroy_fn)(DecoderInstance_t* instance);

/* 1 when decoding may start at this packet, else 0. Changes nothing.
 * unused: not read. */
typedef int32_t (*zorbit_is_start_point_fn)(DecoderInstance_t* instance, const uint8_t* data,
                                            uint32_t length, int32_t unused);

/* The exported descriptor: sixteen pointer-wide slots, fixed at build time. */
typedef struct CodecPlugin_t {
    const char* name;    /* ZORBIT_PLUGIN_NAME */
    const char* kind;    /* ZORBIT_PLUGIN_KIND */
    const char* version; /* ZORBIT_PLUGIN_VERSION */
    const void* reserved_3;
    zorbit_create_fn create;
    zorbit_reset_fn reset;
    zorbit_decode_fn decode;
    zorbit_destroy_fn destroy;
    zorbit_probe_fn probe;
    const void* reserved_9_to_14[6];
    zorbit_is_start_point_fn is_start_point;
} CodecPlugin_t;

#ifdef __cplusplus
}
#endif

#endif /* ZORBIT_CODEC_PLUGIN_H */
