// SPDX-License-Identifier: BSD-2-Clause
// Opening a file with libavformat and decoding its video stream as its users do.
#include "tests/support/decoded_file.h"

#include <algorithm>
#include <filesystem>

namespace zorbit::testing {

std::vector<std::string> every_fixture_stream() {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams"))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

OpenedFile open_file(const std::string& path) {
    AVFormatContext* format = nullptr;
    OpenedFile file;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return file;
    file.format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return file;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) file.stream = format->streams[index];
    return file;
}

bool decode_every_picture(OpenedFile& file, const std::function<void(AVPacket&)>& edit,
                          const std::function<void(const AVFrame&)>& picture) {
    if (file.stream == nullptr) return false;
    const AVCodec* codec = avcodec_find_decoder(file.stream->codecpar->codec_id);
    host::CodecContextPtr context(avcodec_alloc_context3(codec));
    host::FramePtr frame(av_frame_alloc());
    host::PacketPtr packet(av_packet_alloc());
    if (codec == nullptr || !context || !frame || !packet ||
        avcodec_parameters_to_context(context.get(), file.stream->codecpar) < 0)
        return false;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    const auto receive = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            picture(*frame);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(file.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == file.stream->index) {
            edit(*packet);
            avcodec_send_packet(context.get(), packet.get());
            receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(context.get(), nullptr);
    receive();
    return true;
}

}  // namespace zorbit::testing
