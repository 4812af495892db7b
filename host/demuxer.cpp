// libavformat input, the H.264 Annex B filter and packet timestamps behind Demuxer.
#include "host/demuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/describe_stream.h"
#include "host/host_error.h"
#include "host/memory_input.h"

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

}  // namespace

Demuxer::Demuxer(const std::string& path) : name_(path) {
    open(path);
}

Demuxer::Demuxer(const uint8_t* data, size_t size, const std::string& name)
    : memory_(std::make_unique<MemoryInput>(data, size)),
      io_(memory_->make_context()),
      name_(name) {
    if (io_ == nullptr) throw HostError("out of memory opening " + name);
    format_.reset(avformat_alloc_context());
    if (format_ == nullptr) throw HostError("out of memory opening " + name);
    format_->pb = io_.get();
    open("");
}

Demuxer::~Demuxer() = default;

void Demuxer::open(const std::string& path) {
    std::string url = url_of(path);
    if (!path.empty() && !is_local(url)) {
        throw HostError("cannot open " + name_ + ": not a local file (write file:" + path +
                        " for a file of that name)");
    }
    AVDictionary* open_options = nullptr;
    av_dict_set(&open_options, "protocol_whitelist", kProtocols, 0);
    // avformat_open_input allocates the context when there is none, and frees it on failure.
    AVFormatContext* format = format_.release();
    int result =
        avformat_open_input(&format, path.empty() ? nullptr : url.c_str(), nullptr, &open_options);
    format_.reset(format);
    av_dict_free(&open_options);
    if (result < 0) throw HostError("cannot open " + name_ + ": " + error_text(result));
    // Extradata that libavformat finds while probing comes from the packets themselves; only
    // what the container holds is codec-private in the plug-in's sense.
    std::vector<bool> container_extradata;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        container_extradata.push_back(format_->streams[i]->codecpar->extradata_size > 0);
    }
    result = avformat_find_stream_info(format_.get(), nullptr);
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
    description_ = describe_stream(*format_, stream_index_, from_container);
    set_up_annexb_filter();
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

bool Demuxer::next_filtered(AVPacket* out) {
    for (;;) {
        if (annexb_ != nullptr) {
            int result = av_bsf_receive_packet(annexb_.get(), out);
            if (result == 0) return true;
            if (result != AVERROR(EAGAIN)) {
                if (result != AVERROR_EOF) read_error_ = "bad H.264 packet: " + error_text(result);
                return false;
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
    } else {  // raw elementary streams: the n-th packet at the frame rate
        double rate = description_.frames_per_second > 0 ? description_.frames_per_second : 25.0;
        last_seconds_ = static_cast<double>(packet_index_) / rate;
    }
    ++packet_index_;
}

bool Demuxer::read_packet(Packet& packet) {
    PacketPtr out(av_packet_alloc());
    if (out == nullptr) throw HostError("out of memory reading " + name_);
    for (;;) {
        if (!next_filtered(out.get())) return false;
        take(out.get(), packet);
        av_packet_unref(out.get());
        if (!skip_until_ || last_seconds_ >= *skip_until_) break;
    }
    skip_until_.reset();
    return true;
}

double Demuxer::seek(double seconds) {
    const AVStream* stream = format_->streams[stream_index_];
    double duration = duration_seconds();
    if (!std::isfinite(seconds) || seconds < 0) throw HostError("cannot seek to that time");
    if (duration > 0) seconds = std::min(seconds, duration);
    double ticks = seconds / av_q2d(stream->time_base);
    if (!(ticks < 0x1p62)) throw HostError("cannot seek in " + name_ + ": past its end");
    int64_t target = static_cast<int64_t>(std::llround(ticks));
    if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
    int result = av_seek_frame(format_.get(), stream_index_, target, AVSEEK_FLAG_BACKWARD);
    if (result < 0) result = av_seek_frame(format_.get(), stream_index_, target, 0);
    if (result < 0) {
        // Raw elementary streams have no index to seek by time: read them again from the
        // first byte and skip what comes before the target.
        if (av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0) {
            throw HostError("cannot seek in " + name_ + ": " + error_text(result));
        }
        packet_index_ = 0;
        skip_until_ = seconds;
    }
    if (annexb_ != nullptr) av_bsf_flush(annexb_.get());
    input_ended_ = false;
    read_error_.clear();
    return seconds;
}

std::vector<Packet> read_all_packets(Demuxer& demuxer) {
    std::vector<Packet> packets;
    Packet packet;
    while (demuxer.read_packet(packet)) packets.push_back(std::move(packet));
    return packets;
}

}  // namespace zorbit::host
