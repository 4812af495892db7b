// SPDX-License-Identifier: BSD-2-Clause
// Reads the first video stream of a file with libavformat and describes it to the plug-in.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/input/stream_names.h"
#include "host/library/av_owners.h"
#include "zorbit/codec_plugin.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace zorbit::host {

class MemoryInput;

// What the host tells the plug-in about a stream, plus what the host itself needs.
struct StreamDescription {
    std::string container_kind;  // "MP4 FILE", "AVI FILE", "MPEG FILE", or what was found
    std::string fourcc;          // a name of the plug-in's selection table when one fits
    int32_t object_type = 0;     // MP4 objectTypeIndication; 0 when there is none
    std::optional<FrameSize_t> frame_size;  // the container's picture size, when it has one
    std::vector<uint8_t> codec_private;     // H.264: SPS/PPS as Annex B
    AVCodecID codec_id = AV_CODEC_ID_NONE;  // libavformat's, for the reference decoder
    AVRational time_base{0, 1};             // of the packets' timestamps
    AVRational frame_rate{0, 1};            // as the ffmpeg command guesses it; 0 unknown
    double frames_per_second = 0.0;         // the same, 0 when libavformat does not know
    std::string format_name;                // libavformat's name of the container
    // What libavformat and its probing decode report of the pictures, for the sinks' headers.
    AVRational sample_aspect_ratio{0, 1};  // the container's, else the stream's own; 0 unknown
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;  // the decoder's, before any conversion
    // Everything libavformat read of the stream (tag, extradata, size, sample depth, field order,
    // colour properties), after the Annex B filter where there is one: what the reference decoder
    // is set up from, as libavformat's users set theirs up. Null for a description no file gave.
    std::shared_ptr<const AVCodecParameters> parameters;
};

struct Packet {
    std::vector<uint8_t> data;
    uint64_t timestamp = 0;  // pts in time_base; dts when there is none; else the index
    bool keyframe = false;
};

// libavformat's io_open for an input, through AVFormatContext::opaque: it opens the input
// itself (again, as image2 does for each packet) and nothing else, and keeps the first other
// file asked for.
struct OpenGuard {
    using OpenFunction = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
    OpenFunction open_default = nullptr;
    std::string input_url;  // empty: nothing may be opened
    std::string denied;

    static int open(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options);
};

class Demuxer {
  public:
    // Opens a local file, "-" for standard input ("file:" before an odd name keeps it a name),
    // and nothing else: libavformat's other protocols (concat:, data:, network) are refused,
    // and so are formats that open further files on the input's word (concat and ffconcat
    // lists, HLS and DASH playlists): the input is the only file read. Throws HostError for a
    // file that cannot be opened or read, or that has no video stream.
    explicit Demuxer(const std::string& path);
    // Reads a file image held in memory (the bytes must outlive the Demuxer); `name`
    // appears in messages.
    Demuxer(const uint8_t* data, size_t size, const std::string& name);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    const StreamDescription& description() const { return description_; }
    // Names the stream as a host that asks the loaded plug-in does: by the file's own FourCC
    // where the plug-in decodes it (stream_names), now and whenever the input is read again.
    void name_for(PluginDecodes decodes);
    // The stream's duration in seconds, 0 when unknown.
    double duration_seconds() const;

    // The next packet of the video stream, in file order. False at the end of the file and
    // when the file cannot be read further (read_error() then says why). Throws HostError
    // when the input asks for another file.
    bool read_packet(Packet& packet);
    const std::string& read_error() const { return read_error_; }
    // The H.264 packets dropped because the Annex B filter refused them or left nothing of
    // them, and why the first was.
    uint64_t packets_refused() const { return packets_refused_; }
    const std::string& first_refusal() const { return first_refusal_; }
    // The time of the packet read last, in seconds from the stream's start.
    double position_seconds() const { return last_seconds_; }
    // Sees every packet read_packet hands out, before the caller does.
    void set_packet_observer(std::function<void(const Packet&)> observer) {
        observer_ = std::move(observer);
    }

    // Says whether decoding can start at a packet: the plug-in's is_start_point.
    using StartPointTest = std::function<bool(const Packet&)>;

    // Moves to the last start point at or before `seconds` (or the first one after it when
    // there is none before), `seconds` clamped to the duration: the next packet read is that
    // start point. Where the container's seek lands after the target's start point, it seeks
    // again further back; where the input cannot seek by time (raw elementary streams, raw
    // AV1) or its seek breaks the reading, the input is opened again and read from its start.
    // Returns the time sought: the duration, or the last packet's time, when `seconds` is past
    // the end. Throws HostError when the input can be neither sought nor opened again
    // (standard input), or cannot be read after the seek.
    double seek(double seconds, const StartPointTest& is_start_point);
    // The same, with the container's keyframe flags for start points.
    double seek(double seconds);

  private:
    void open(const std::string& path);
    void reopen();
    bool seek_by_time(double seconds);
    bool read_one(Packet& packet);
    // Fills pending_ from the position sought; false when no start point at or before
    // `seconds` came, after reading stopped at `seconds` or at the end (`last` then says the
    // last packet's time).
    bool scan_to(double seconds, const StartPointTest& is_start_point, double& last);
    void set_up_annexb_filter();
    bool next_filtered(AVPacket* out);
    void take(AVPacket* source, Packet& packet);

    // Each reads through the one before it, so they are freed in the reverse order.
    std::unique_ptr<MemoryInput> memory_;
    IoContextPtr io_;
    FormatContextPtr format_;
    BsfContextPtr annexb_;
    PacketPtr packet_;
    int stream_index_ = -1;
    uint64_t packet_index_ = 0;
    bool input_ended_ = false;
    double last_seconds_ = 0.0;      // of the packet read last, from the stream's start
    double last_dts_seconds_ = 0.0;  // its decode time, or the same when it has none
    bool last_pts_known_ = false;    // else last_seconds_ is its decode time
    bool reorders_ = false;          // pictures are shown in another order than decoded
    std::function<void(const Packet&)> observer_;
    std::deque<Packet> pending_;  // read by a seek, handed out before what follows
    std::string path_;            // empty for a file image in memory
    const uint8_t* memory_data_ = nullptr;
    size_t memory_size_ = 0;
    OpenGuard guard_;
    // Throws HostError once the input has asked for another file.
    void check_guard() const;
    std::string read_error_;
    // Counts an H.264 packet dropped before the decoder; the first one's reason is kept.
    void count_dropped(const std::string& why);
    uint64_t packets_refused_ = 0;
    std::string first_refusal_;
    std::string name_;
    StreamDescription description_;
    PluginDecodes decodes_;
};

std::vector<Packet> read_all_packets(Demuxer& demuxer);

}  // namespace zorbit::host
