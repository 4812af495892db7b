// SPDX-License-Identifier: BSD-2-Clause
// libavformat input, the H.264 Annex B filter and packet timestamps behind Demuxer.
#include "host/input/demuxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/input/describe_stream.h"
#include "host/input/memory_input.h"
#include "host/library/host_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace zorbit::host {
namespace {

// A host library must not turn a file name into a network or concatenation request.
constexpr const char* kProtocols = "file,pipe";

std::string error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// What libavformat is handed: "-" is standard input; everything else goes as the user wrote
// it and must come out as a local file (or pipe) under the protocol whitelist.
std::string url_of(const std::string& path) {
    return path == "-" ? "pipe:0" : path;
}

bool is_local(const std::string& url) {
    const char* protocol = avio_find_protocol_name(url.c_str());
    return protocol != nullptr &&
           (std::strcmp(protocol, "file") == 0 || std::strcmp(protocol, "pipe") == 0);
}

// Formats that read other files on the input's word. Some (concat) do it through contexts
// of their own, which no io_open callback sees, so they are never chosen at all.
constexpr const char* kListFormats[] = {"concat", "hls", "dash", "imf"};

bool is_list_format(const char* names) {
    std::string list = std::string(",") + names + ",";
    for (const char* name : kListFormats) {
        if (list.find(std::string(",") + name + ",") != std::string::npos) return true;
    }
    return false;
}

// Every demuxer's names but the list formats', for the format_whitelist option.
const std::string& allowed_formats() {
    static const std::string allowed = [] {
        std::string names;
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            if (is_list_format(format->name)) continue;
            names += (names.empty() ? "" : ",") + std::string(format->name);
        }
        return names;
    }();
    return allowed;
}

// The name of the list format a file that failed to open is in, for the message; probing
// reads only the file itself. Empty when it is none.
std::string list_format_of(const std::string& url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    AVIOContext* input = nullptr;
    int result = avio_open2(&input, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return "";
    const AVInputFormat* format = nullptr;
    result = av_probe_input_buffer2(input, &format, url.c_str(), nullptr, 0, 0);
    avio_closep(&input);
    return result >= 0 && format != nullptr && is_list_format(format->name) ? format->name : "";
}

}  // namespace

// Nested contexts (a list's entries, a playlist's segments) share `opaque`, so every file
// the input leads to comes here.
int OpenGuard::open(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options) {
    OpenGuard& guard = *static_cast<OpenGuard*>(format->opaque);
    if (guard.input_url.empty() || url == nullptr || guard.input_url != url) {
        if (guard.denied.empty()) guard.denied = url != nullptr ? url : "";
        return AVERROR(EPERM);
    }
    return guard.open_default(format, pb, url, flags, options);
}

Demuxer::Demuxer(const std::string& path)
    : path_(path), name_(path == "-" ? "standard input" : quoted(path)) {
    open(path);
}

Demuxer::Demuxer(const uint8_t* data, size_t size, const std::string& name)
    : memory_data_(data), memory_size_(size), name_(name) {
    open("");
}

Demuxer::~Demuxer() = default;

void Demuxer::open(const std::string& path) {
    std::string url = url_of(path);
    if (!path.empty() && !is_local(url)) {
        throw HostError("cannot open " + name_ + ": not a local file (write " +
                        quoted("file:" + path) + " for a file of that name)");
    }
    format_.reset(avformat_alloc_context());
    if (format_ == nullptr) throw HostError("out of memory opening " + name_);
    if (path.empty()) {
        memory_ = std::make_unique<MemoryInput>(memory_data_, memory_size_);
        io_ = memory_->make_context();
        if (io_ == nullptr) throw HostError("out of memory opening " + name_);
        format_->pb = io_.get();
    }
    guard_.open_default = format_->io_open;
    guard_.input_url = path.empty() ? "" : url;
    guard_.denied.clear();
    format_->opaque = &guard_;
    format_->io_open = OpenGuard::open;
    AVDictionary* open_options = nullptr;
    av_dict_set(&open_options, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&open_options, "format_whitelist", allowed_formats().c_str(), 0);
    // avformat_open_input allocates the context when there is none, and frees it on failure.
    AVFormatContext* format = format_.release();
    int result =
        avformat_open_input(&format, path.empty() ? nullptr : url.c_str(), nullptr, &open_options);
    format_.reset(format);
    av_dict_free(&open_options);
    check_guard();
    if (result < 0 && path != "-" && !path.empty()) {
        std::string list = list_format_of(url);
        if (!list.empty()) {
            throw HostError("cannot read " + name_ + ": it is a " + list +
                            " list, which names other files; only the input file is read");
        }
    }
    if (result < 0) throw HostError("cannot open " + name_ + ": " + error_text(result));
    // Extradata that libavformat finds while probing comes from the packets themselves; only
    // what the container holds is codec-private in the plug-in's sense.
    std::vector<bool> container_extradata;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        container_extradata.push_back(format_->streams[i]->codecpar->extradata_size > 0);
    }
    result = avformat_find_stream_info(format_.get(), nullptr);
    check_guard();
    if (result < 0) throw HostError("cannot read " + name_ + ": " + error_text(result));
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* stream = format_->streams[i];
        bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (video && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream_index_ < 0) {
            stream_index_ = static_cast<int>(i);
        } else {
            format_->streams[i]->discard = AVDISCARD_ALL;  // no reading of what we drop
        }
    }
    if (stream_index_ < 0) throw HostError("no video stream in " + name_);
    packet_.reset(av_packet_alloc());
    if (packet_ == nullptr) throw HostError("out of memory reading " + name_);
    // Streams that probing adds have no extradata from the container.
    bool from_container = static_cast<size_t>(stream_index_) < container_extradata.size() &&
                          container_extradata[stream_index_];
    description_ = describe_stream(*format_, stream_index_, from_container, decodes_);
    reorders_ = format_->streams[stream_index_]->codecpar->video_delay > 0;
    set_up_annexb_filter();
}

void Demuxer::name_for(PluginDecodes decodes) {
    decodes_ = std::move(decodes);
    name_stream(description_, decodes_);
}

void Demuxer::check_guard() const {
    if (guard_.denied.empty()) return;
    throw HostError("cannot read " + name_ + ": it asks for another file (" +
                    quoted(guard_.denied) +
                    "), and only the input is read: lists and playlists are refused");
}

void Demuxer::set_up_annexb_filter() {
    const AVCodecParameters* parameters = format_->streams[stream_index_]->codecpar;
    if (!is_avcc(*parameters)) return;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    if (filter == nullptr) throw HostError("libavcodec lacks the h264_mp4toannexb filter");
    AVBSFContext* annexb = nullptr;
    int result = av_bsf_alloc(filter, &annexb);
    annexb_.reset(annexb);
    if (result < 0 || avcodec_parameters_copy(annexb_->par_in, parameters) < 0) {
        throw HostError("out of memory reading " + name_);
    }
    annexb_->time_base_in = format_->streams[stream_index_]->time_base;
    result = av_bsf_init(annexb_.get());
    if (result < 0) {
        throw HostError("cannot read the H.264 parameter sets of " + name_ + ": " +
                        error_text(result));
    }
    // The filter's own output extradata: the avcC parameter sets as an Annex B stream.
    const AVCodecParameters* out = annexb_->par_out;
    description_.codec_private.assign(out->extradata, out->extradata + out->extradata_size);
    // The reference decoder gets the packets as the plug-in does, so the filter's parameters.
    description_.parameters = copy_parameters(*out);
}

double Demuxer::duration_seconds() const {
    const AVStream* stream = format_->streams[stream_index_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        return static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    return 0.0;
}

void Demuxer::count_dropped(const std::string& why) {
    if (packets_refused_++ == 0) first_refusal_ = why;
}

bool Demuxer::next_filtered(AVPacket* out) {
    for (;;) {
        if (annexb_ != nullptr) {
            int result = av_bsf_receive_packet(annexb_.get(), out);
            if (result == 0 && out->size > 0) return true;
            if (result == AVERROR_EOF) return false;
            if (result == 0) {
                // A damaged sample of zero-length NAL units becomes an empty packet, which
                // would end the stream for a decoder with a reorder delay.
                av_packet_unref(out);
                count_dropped("no NAL unit left");
                continue;
            }
            if (result != AVERROR(EAGAIN)) {
                // The filter has consumed a packet it cannot convert (NAL unit lengths that
                // run past its end): it is dropped, as a decoder drops a damaged picture, and
                // the packets after it still convert.
                count_dropped(error_text(result));
                if (input_ended_) return false;
                continue;
            }
        }
        if (input_ended_) return false;
        int result = av_read_frame(format_.get(), packet_.get());
        if (result < 0) {
            if (result != AVERROR_EOF) read_error_ = "read error: " + error_text(result);
            input_ended_ = true;
            if (annexb_ == nullptr) return false;
            av_bsf_send_packet(annexb_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        if (annexb_ == nullptr) {
            av_packet_move_ref(out, packet_.get());
            return true;
        }
        if (packet_->size == 0) {  // the filter would take it for the end of the stream
            av_packet_unref(packet_.get());
            count_dropped("no NAL unit left");
            continue;
        }
        result = av_bsf_send_packet(annexb_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (result < 0) {
            read_error_ = "bad H.264 packet: " + error_text(result);
            input_ended_ = true;
            return false;
        }
    }
}

void Demuxer::take(AVPacket* source, Packet& packet) {
    packet.data.assign(source->data, source->data + source->size);
    int64_t time = source->pts != AV_NOPTS_VALUE   ? source->pts
                   : source->dts != AV_NOPTS_VALUE ? source->dts
                                                   : static_cast<int64_t>(packet_index_);
    packet.timestamp = static_cast<uint64_t>(time);
    packet.keyframe = (source->flags & AV_PKT_FLAG_KEY) != 0;
    const AVStream* stream = format_->streams[stream_index_];
    if (source->pts != AV_NOPTS_VALUE || source->dts != AV_NOPTS_VALUE) {
        int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        last_seconds_ = static_cast<double>(time - start) * av_q2d(stream->time_base);
        int64_t decoded = source->dts != AV_NOPTS_VALUE ? source->dts : time;
        last_dts_seconds_ = static_cast<double>(decoded - start) * av_q2d(stream->time_base);
        last_pts_known_ = source->pts != AV_NOPTS_VALUE;
    } else {  // raw elementary streams: the n-th packet at the frame rate
        double rate = description_.frames_per_second > 0 ? description_.frames_per_second : 25.0;
        last_seconds_ = static_cast<double>(packet_index_) / rate;
        last_dts_seconds_ = last_seconds_;
        last_pts_known_ = true;  // in decode order, as good as it gets
    }
    ++packet_index_;
}

bool Demuxer::read_one(Packet& packet) {
    PacketPtr out(av_packet_alloc());
    if (out == nullptr) throw HostError("out of memory reading " + name_);
    bool read = next_filtered(out.get());
    check_guard();
    if (!read) return false;
    take(out.get(), packet);
    return true;
}

bool Demuxer::read_packet(Packet& packet) {
    if (pending_.empty()) {
        if (!read_one(packet)) return false;
    } else {
        packet = std::move(pending_.front());
        pending_.pop_front();
    }
    if (observer_) observer_(packet);
    return true;
}

void Demuxer::reopen() {
    // A pipe or a device under a name (/dev/stdin, a FIFO) would give other bytes.
    struct stat info {};
    std::string file = path_.rfind("file:", 0) == 0 ? path_.substr(5) : path_;
    if (!path_.empty() && (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
        throw HostError("cannot seek in " + name_ + ": it cannot be read again");
    }
    annexb_.reset();
    stream_index_ = -1;
    packet_index_ = 0;
    input_ended_ = false;
    read_error_.clear();
    open(path_);
}

bool Demuxer::scan_to(double seconds, const StartPointTest& is_start_point, double& last) {
    // A packet's time is the stream's own (its pts, else its place in decode order); half a
    // microsecond of slack keeps a start point exactly at the target from falling after it.
    constexpr double kSlack = 5e-7;
    constexpr size_t kNone = SIZE_MAX;
    std::deque<Packet> read;  // from the first start point on
    size_t chosen = kNone;    // the last start point shown at or before the target
    size_t waiting = kNone;   // a start point whose showing time is not known yet
    Packet packet;
    while (read_one(packet)) {
        last = last_seconds_;
        bool start = is_start_point(packet);
        // Where pictures are reordered, a start point without a pts is shown when the next
        // reference picture is decoded: at the decode time of the next packet with no pts, or
        // with a pts after its decode time.
        bool reference = reorders_ && (!last_pts_known_ || last_seconds_ > last_dts_seconds_);
        if (waiting != kNone && reference) {
            if (last_dts_seconds_ <= seconds + kSlack) chosen = waiting;
            waiting = kNone;
        }
        // Every start point after this packet is shown after it.
        bool past = last_seconds_ > seconds + kSlack;
        if (read.empty() && !start) continue;  // nothing to start from yet
        read.push_back(std::move(packet));
        if (start && reorders_ && !last_pts_known_) {
            waiting = read.size() - 1;
        } else if (start && !past) {
            chosen = read.size() - 1;
        }
        if (chosen != kNone && chosen > 0) {  // what comes before it is never needed
            read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(chosen));
            if (waiting != kNone) waiting -= chosen;
            chosen = 0;
        }
        if (past && waiting == kNone) break;  // decoding goes on from here
    }
    // A start point still waiting at the end is the last picture shown, one picture after the
    // last packet, and the one to take for a target at the duration (where seeks past the end
    // go).
    double frame = description_.frames_per_second > 0 ? 1 / description_.frames_per_second : 0;
    double duration = duration_seconds();
    if (waiting != kNone && (last_dts_seconds_ + frame <= seconds + kSlack ||
                             (duration > 0 && seconds >= duration - kSlack))) {
        chosen = waiting;
    }
    if (chosen != kNone)
        read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(chosen));
    pending_ = std::move(read);
    return chosen != kNone;
}

double Demuxer::seek(double seconds) {
    return seek(seconds, [](const Packet& packet) { return packet.keyframe; });
}

double Demuxer::seek(double seconds, const StartPointTest& is_start_point) {
    double duration = duration_seconds();
    if (!std::isfinite(seconds) || seconds < 0) throw HostError("cannot seek to that time");
    if (duration > 0) seconds = std::min(seconds, duration);
    pending_.clear();
    double last = 0.0;
    // Back from the target in growing steps while the container's seek lands past the start
    // point the target needs; a seek that fails or breaks the reading ends in reading the
    // input again from its start.
    bool from_start = false;
    for (double back = 0.0;; back = back == 0.0 ? 1.0 : back * 2) {
        double to = std::max(0.0, seconds - back);
        if (!from_start && !seek_by_time(to)) from_start = true;
        if (from_start) reopen();
        if (annexb_ != nullptr) av_bsf_flush(annexb_.get());
        input_ended_ = false;
        read_error_.clear();
        pending_.clear();
        bool found = scan_to(seconds, is_start_point, last);
        if (!read_error_.empty() && !from_start) {
            from_start = true;
            continue;
        }
        if (!read_error_.empty()) {
            throw HostError("cannot read " + name_ + " after seeking: " + read_error_);
        }
        if (found || from_start) break;
        // Some containers' seek to the start lands after their first start point (MPEG-TS).
        if (to == 0.0) from_start = true;
    }
    // Past the end of a stream whose duration was unknown: its last picture's end is it.
    double end =
        last + (description_.frames_per_second > 0 ? 1 / description_.frames_per_second : 0);
    if (pending_.empty() || (duration <= 0 && end < seconds)) seconds = std::min(seconds, end);
    return seconds;
}

bool Demuxer::seek_by_time(double seconds) {
    const AVStream* stream = format_->streams[stream_index_];
    double ticks = seconds / av_q2d(stream->time_base);
    if (!(ticks < 0x1p62)) return false;
    int64_t target = static_cast<int64_t>(std::llround(ticks));
    if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
    int result = av_seek_frame(format_.get(), stream_index_, target, AVSEEK_FLAG_BACKWARD);
    if (result < 0) result = av_seek_frame(format_.get(), stream_index_, target, 0);
    return result >= 0;
}

std::vector<Packet> read_all_packets(Demuxer& demuxer) {
    std::vector<Packet> packets;
    Packet packet;
    while (demuxer.read_packet(packet)) packets.push_back(std::move(packet));
    return packets;
}

}  // namespace zorbit::host
