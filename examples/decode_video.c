// SPDX-License-Identifier: BSD-2-Clause
/*
 * A minimal zorbit host: decodes the first video stream of a file through a
 * plug-in loaded by path, and writes the pictures as raw planar YUV 4:2:0.
 *
 *   decode_video PLUGIN.so INPUT OUTPUT.yuv
 *
 * It describes H.264, MPEG-4 Visual and MJPEG only; zorbit-decode holds the
 * full mapping of streams onto descriptions.
 */
#include <dlfcn.h>
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <stdio.h>
#include <stdlib.h>
#include <zorbit/codec_plugin.h>

/* Pulls packets from libavformat, pushes them one at a time into the plug-in's decoder and writes
   the pictures that come back through callbacks. Host is the state those callbacks share with
   main: it passes as an opaque handle to create and comes back as their first argument. The format
   callback must run before a picture is written, since it sets the size and allocates the planes.
   Pictures arrive either in these planes or in planes the plug-in passes, and both routes end in
   write_picture. */
typedef struct Host {
    FILE* out;
    int width, height, pictures;
    uint8_t* planes[3]; /* for converted pictures, sized as the header says */
} Host;

/* Rows of (width + 1) / 2 chroma samples, as many as (height + 1) / 2. */
static void write_picture(Host* h, const uint8_t* const planes[3], int luma_stride,
                          int chroma_stride) {
    int plane, row;
    for (plane = 0; plane < 3; ++plane) {
        int width = plane ? (h->width + 1) / 2 : h->width;
        int rows = plane ? (h->height + 1) / 2 : h->height;
        int stride = plane ? chroma_stride : luma_stride;
        /* Going row by row drops the padding between width and stride. The offset is widened
           before the multiplication so that it cannot overflow int on large pictures. */
        for (row = 0; row < rows; ++row)
            fwrite(planes[plane] + (ptrdiff_t)row * stride, 1, (size_t)width, h->out);
    }
    /* main compares this count before and after a call to see whether a picture came out. */
    h->pictures++;
}

static int32_t set_video_format(void* host, int32_t width, int32_t height, int32_t one,
                                double sample_aspect_ratio) {
    Host* h = host;
    /* The chroma stride is width / 2 rounded down, yet a row holds (width + 1) / 2 samples, so the
       last row needs the longer length. For 5x5 that is 2 * 2 + 3 = 7 bytes; for 4x4 it is 2 * 1 +
       2 = 4. */
    size_t chroma = (size_t)(width / 2) * ((height + 1) / 2 - 1) + (width + 1) / 2;
    (void)one, (void)sample_aspect_ratio;
    h->width = width, h->height = height;
    h->planes[0] = malloc((size_t)width * height);
    h->planes[1] = malloc(chroma);
    h->planes[2] = malloc(chroma);
    return 0;
}

/* Answers 0 while any plane is null, which covers both a failed malloc and a call before the
   format is known. */
static int32_t get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v) {
    Host* h = host;
    if (!h->planes[0] || !h->planes[1] || !h->planes[2]) return 0;
    *y = h->planes[0], *u = h->planes[1], *v = h->planes[2];
    return 1;
}

/* The picture is already in the host's own planes, so the strides must be those set_video_format
   sized them for: width and width / 2. */
static int32_t output_written(void* host, uint64_t timestamp) {
    Host* h = host;
    const uint8_t* const planes[3] = {h->planes[0], h->planes[1], h->planes[2]};
    (void)timestamp;
    write_picture(h, planes, h->width, h->width / 2);
    return 0;
}

static int32_t output_planes(void* host, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             int32_t luma_stride, int32_t chroma_stride, uint64_t timestamp) {
    const uint8_t* const planes[3] = {y, u, v};
    (void)timestamp;
    write_picture(host, planes, luma_stride, chroma_stride);
    return 0;
}

/* Consumes the packet: its reference is dropped once the plug-in returns. The timestamp lives in
   main, so the last value is still there for the drain. */
static void decode(const CodecPlugin_t* plugin, DecoderInstance_t* decoder, AVPacket* packet,
                   uint64_t* timestamp) {
    *timestamp = (uint64_t)packet->pts; /* opaque to the plug-in, handed back with pictures */
    plugin->decode(decoder, timestamp, 0, packet->data, (uint32_t)packet->size);
    av_packet_unref(packet);
}

int main(int argc, char** argv) {
    static const HostCallbacks_t callbacks = {NULL, set_video_format, get_output_planes,
                                              output_written, output_planes};
    Host host = {NULL, 0, 0, 0, {NULL, NULL, NULL}};
    AVFormatContext* format = NULL;
    AVBSFContext* annexb = NULL;
    AVPacket* packet = av_packet_alloc();
    const CodecPlugin_t* plugin;
    DecoderInstance_t* decoder;
    const char *kind = "MP4 FILE", *fourcc = "avc1";
    int32_t object_type = 0;
    uint64_t timestamp = 0;
    int stream, drains, result;
    void* library;

    if (argc != 4) {
        fprintf(stderr, "usage: %s PLUGIN.so INPUT OUTPUT.yuv\n", argv[0]);
        return 2;
    }
    /* libavcodec reports the plug-in's priming with parameter sets alone as "no frame!". */
    av_log_set_level(AV_LOG_FATAL);
    /* The || order matters: dlsym runs only on a loaded library, and dlerror then describes
       whichever step failed. */
    if (!(library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) ||
        !(plugin = dlsym(library, ZORBIT_CODEC_PLUGIN_SYMBOL))) {
        fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    if (avformat_open_input(&format, argv[2], NULL, NULL) < 0 ||
        avformat_find_stream_info(format, NULL) < 0 ||
        (stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0)) < 0) {
        fprintf(stderr, "no video stream in %s\n", argv[2]);
        return 1;
    }
    {
        AVCodecParameters* par = format->streams[stream]->codecpar;
        const uint8_t* private_bytes = par->extradata;
        int private_length = par->extradata_size;
        FrameSize_t size;
        size.height = par->height, size.width = par->width;
        if (par->codec_id == AV_CODEC_ID_H264) {
            /* The plug-in reads Annex B; MP4's avcC goes through the filter. */
            if (av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &annexb) < 0 ||
                avcodec_parameters_copy(annexb->par_in, par) < 0 || av_bsf_init(annexb) < 0)
                return 1;
            /* av_bsf_init fills par_out, so the converted parameter sets can be read only after
               it. */
            private_bytes = annexb->par_out->extradata;
            private_length = annexb->par_out->extradata_size;
        } else if (par->codec_id == AV_CODEC_ID_MPEG4) {
            fourcc = "mp4v", object_type = 0x20;
        } else {
            kind = "AVI FILE", fourcc = par->codec_id == AV_CODEC_ID_MJPEG ? "mjpg" : "";
        }
        /* create runs only if probe accepts, so decoder is set whenever execution passes this
           test. */
        if (plugin->probe(kind, fourcc, object_type) != ZORBIT_PROBE_CAN_DECODE ||
            !(decoder = plugin->create(kind, fourcc, object_type, 0, &size, private_bytes,
                                       (uint32_t)private_length, &callbacks, &host))) {
            fprintf(stderr, "the plug-in refuses %s / %s\n", kind, fourcc);
            return 1;
        }
    }
    /* Opened after create, so a refused stream does not truncate an existing output file. */
    if (!(host.out = fopen(argv[3], "wb"))) return 1;

    while (av_read_frame(format, packet) >= 0) {
        /* annexb is non-null only for H.264; other codecs' packets go to the plug-in as they were
           read. */
        if (packet->stream_index == stream && !annexb) {
            decode(plugin, decoder, packet, &timestamp);
        } else if (packet->stream_index == stream && av_bsf_send_packet(annexb, packet) >= 0) {
            /* One packet sent may yield several, so receive until the filter has no more; it then
               accepts the next. */
            while (av_bsf_receive_packet(annexb, packet) >= 0)
                decode(plugin, decoder, packet, &timestamp);
        }
        av_packet_unref(packet); /* other streams, and packets the filter refused */
    }
    /* Drain: empty packets until one brings no picture back. */
    for (drains = 0; drains < 16; ++drains) {
        /* If the count goes from 40 to 41 the loop continues; if it stays at 41 it stops. The
           bound ends it after 16 calls regardless. */
        int before = host.pictures;
        plugin->decode(decoder, &timestamp, 0, NULL, 0);
        if (host.pictures == before) break;
    }
    printf("%d pictures of %dx%d\n", host.pictures, host.width, host.height);
    /* fclose flushes what is still buffered, so a write that fails there gives exit status 1. */
    result = fclose(host.out) == 0 ? 0 : 1;

    /* The decoder goes first: its codec-private bytes belong to annexb or format, and its code to
       the library, which is closed last. */
    plugin->destroy(decoder);
    free(host.planes[0]), free(host.planes[1]), free(host.planes[2]);
    av_bsf_free(&annexb);
    av_packet_free(&packet);
    avformat_close_input(&format);
    dlclose(library);
    return result;
}
