// SPDX-License-Identifier: BSD-2-Clause
// Thumbnails through libswscale, the grid, and the PNG through libavcodec's encoder.
#include "host/output/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/library/av_owners.h"
#include "host/library/host_error.h"

namespace zorbit::host {
namespace {

constexpr int kGap = 4;  // pixels of background between and around thumbnails
constexpr uint8_t kBackground = 32;

struct Size {
    int width;
    int height;
};

// The largest size of the shown shape (width x height stretched by the sample aspect
// ratio) that fits in `box_width` x `box_height`, at least one pixel each way.
Size fit(int width, int height, AVRational sample_aspect_ratio, int box_width, int box_height) {
    double aspect = static_cast<double>(width) / height;
    if (sample_aspect_ratio.num > 0 && sample_aspect_ratio.den > 0) {
        aspect *= av_q2d(sample_aspect_ratio);
    }
    double fitted_width = std::min<double>(box_width, box_height * aspect);
    double fitted_height = std::min<double>(box_height, fitted_width / aspect);
    return {std::clamp(static_cast<int>(std::lround(fitted_width)), 1, box_width),
            std::clamp(static_cast<int>(std::lround(fitted_height)), 1, box_height)};
}

}  // namespace

ContactSheet::ContactSheet(int count, int columns, int box)
    : count_(std::max(1, count)), columns_(std::max(1, columns)), box_(std::max(2, box)) {}

void ContactSheet::add(const PictureView& picture, AVRational sample_aspect_ratio) {
    uint64_t index = seen_++;
    if (index % step_ != 0 || picture.width <= 0 || picture.height <= 0) return;
    if (cell_width_ == 0) {
        Size cell = fit(picture.width, picture.height, sample_aspect_ratio, box_, box_);
        cell_width_ = cell.width;
        cell_height_ = cell.height;
    }
    // A picture of another size or shape than the first is centred in the first one's cell.
    Size size = fit(picture.width, picture.height, sample_aspect_ratio, cell_width_, cell_height_);
    auto refuse = [&] {
        return HostError("cannot draw a thumbnail of a " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height) + " picture");
    };
    SwsContextPtr scaler(sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P,
                                        size.width, size.height, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr));
    if (!scaler) throw refuse();
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    // Tight first: the host's chroma rows overlap at odd widths. Few pictures get this far.
    const Picture tight = copy_picture(picture);
    const uint8_t* source[4] = {tight.y(), tight.u(), tight.v(), nullptr};
    int source_strides[4] = {tight.width, tight.chroma_width(), tight.chroma_width(), 0};
    uint8_t* destination[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int destination_strides[4] = {size.width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), source, source_strides, 0, picture.height, destination,
                  destination_strides) != size.height) {
        throw refuse();
    }
    Thumbnail thumbnail{
        index,
        std::vector<uint8_t>(static_cast<size_t>(cell_width_) * cell_height_ * 3, kBackground)};
    int left = (cell_width_ - size.width) / 2;
    int top = (cell_height_ - size.height) / 2;
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(thumbnail.rgb.data() + (static_cast<size_t>(top + y) * cell_width_ + left) * 3,
                    rgb.data() + static_cast<size_t>(y) * size.width * 3,
                    static_cast<size_t>(size.width) * 3);
    }
    kept_.push_back(std::move(thumbnail));
    if (kept_.size() > static_cast<size_t>(2 * count_)) {
        step_ *= 2;
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                                   [this](const Thumbnail& t) { return t.index % step_ != 0; }),
                    kept_.end());
    }
}

std::vector<uint8_t> ContactSheet::encode() const {
    if (kept_.empty()) throw HostError("no pictures for the contact sheet");
    std::vector<const Thumbnail*> chosen;
    size_t wanted = std::min(kept_.size(), static_cast<size_t>(count_));
    for (size_t i = 0; i < wanted; ++i) {
        size_t at = wanted == 1 ? 0 : i * (kept_.size() - 1) / (wanted - 1);
        chosen.push_back(&kept_[at]);
    }
    int columns = std::min(columns_, static_cast<int>(chosen.size()));
    int rows = (static_cast<int>(chosen.size()) + columns - 1) / columns;
    int width = columns * (cell_width_ + kGap) + kGap;
    int height = rows * (cell_height_ + kGap) + kGap;

    FramePtr frame(av_frame_alloc());
    if (!frame) throw HostError("out of memory for the contact sheet");
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        throw HostError("out of memory for the contact sheet");
    }
    for (int y = 0; y < height; ++y) {
        std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], kBackground,
                    static_cast<size_t>(width) * 3);
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        int left = kGap + static_cast<int>(i % columns) * (cell_width_ + kGap);
        int top = kGap + static_cast<int>(i / columns) * (cell_height_ + kGap);
        for (int y = 0; y < cell_height_; ++y) {
            std::memcpy(
                frame->data[0] + static_cast<ptrdiff_t>(top + y) * frame->linesize[0] + left * 3,
                chosen[i]->rgb.data() + static_cast<size_t>(y) * cell_width_ * 3,
                static_cast<size_t>(cell_width_) * 3);
        }
    }

    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (png == nullptr) throw HostError("libavcodec has no PNG encoder");
    CodecContextPtr encoder(avcodec_alloc_context3(png));
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !packet) throw HostError("out of memory for the contact sheet");
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 1};
    if (avcodec_open2(encoder.get(), png, nullptr) < 0 ||
        avcodec_send_frame(encoder.get(), frame.get()) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        throw HostError("libavcodec could not encode the contact sheet");
    }
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

void ContactSheet::write(OutputFile& file) const {
    std::vector<uint8_t> png = encode();
    file.write(png.data(), png.size());
    file.commit();
}

}  // namespace zorbit::host
