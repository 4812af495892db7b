// MPEG-4 Visual and H.264 stream rules, on top of the plug-in's own header readers.
#include "decoder/stream_rules.h"

#include "h264/annexb.h"
#include "h264/sps.h"
#include "mpeg4/headers.h"

namespace zorbit {
namespace {

// Decides from MPEG-4 Visual and H.264 headers whether a decoder can open at creation, whether a
// later packet may open it, and whether decoding may begin at a packet. Set-up and late open write
// the coded size into the context only after a header has parsed, so a failure leaves the old size
// in place. The start test changes nothing. Codecs other than these two pass both packet tests
// unconditionally.
void set_context_size(AVCodecContext& context, int32_t width, int32_t height) {
    context.width = width;
    context.height = height;
}

SetupOutcome set_up_mpeg4(AVCodecContext& context, const uint8_t* codec_private, uint32_t length) {
    if (length == 0) return SetupOutcome::LeaveUnopened;
    const uint8_t* vol = mpeg4::find_vol_start(codec_private, length);
    if (vol == nullptr) return SetupOutcome::LeaveUnopened;
    mpeg4::VolHeader_t header{};
    // The parser gets only the bytes from the VOL start to the end: with 40 bytes and the VOL at
    // offset 12, that is 28.
    if (!mpeg4::parse_vol_header(vol, uint32_t(codec_private + length - vol), header))
        return SetupOutcome::LeaveUnopened;
    set_context_size(context, header.video_object_layer_width, header.video_object_layer_height);
    return SetupOutcome::OpenAndPrime;
}

SetupOutcome set_up_h264(AVCodecContext& context, const uint8_t* codec_private, uint32_t length) {
    // Missing codec-private data still opens an H.264 decoder, unlike MPEG-4, but data without an
    // SPS that parses does not.
    if (length == 0) return SetupOutcome::OpenWithoutPriming;
    const auto size = h264::find_sps_picture_size(codec_private, length);
    if (!size) return SetupOutcome::LeaveUnopened;
    set_context_size(context, size->width, size->height);
    return SetupOutcome::OpenAndPrime;
}

// An intra-coded first VOP.
bool mpeg4_starts_here(const uint8_t* data, uint32_t length) {
    const uint8_t* vop = mpeg4::find_vop_start(data, length);
    return vop != nullptr &&
           mpeg4::vop_frame_type(vop, uint32_t(data + length - vop)) == mpeg4::kVopTypeI;
}

// An SPS before the first slice, or a first slice of an IDR picture.
bool h264_starts_here(const uint8_t* position, uint32_t remaining) {
    // The packet must hold the header byte behind its leading start code.
    if (remaining < 4 || (remaining == 4 && position[2] != 0x01)) return false;
    for (;;) {
        const int type = h264::nal_unit_type(position);
        if (type == h264::kNalTypeSps) return true;
        // The first slice settles the answer, so an IDR slice after a non-IDR one does not count.
        // Other unit types are passed over.
        if (h264::is_slice_nal(uint8_t(type))) return type == h264::kNalTypeIdrSlice;
        // Later start codes come with at least three bytes behind their 01.
        const uint32_t step = h264::next_start_code(position, remaining);
        // Zero means no further start code; going on would test the same unit forever.
        if (step == 0) return false;
        // Pointer and count move together, so the end of the packet stays fixed.
        position += step;
        remaining -= step;
    }
}

}  // namespace

bool sets_up_from_stream_headers(AVCodecID codec_id) noexcept {
    return codec_id == AV_CODEC_ID_MPEG4 || codec_id == AV_CODEC_ID_H264;
}

SetupOutcome set_up_from_stream_headers(DecoderInstance_t& instance, const uint8_t* codec_private,
                                        uint32_t codec_private_length) noexcept {
    if (instance.codec_id == AV_CODEC_ID_MPEG4)
        return set_up_mpeg4(*instance.context, codec_private, codec_private_length);
    // Every codec other than MPEG-4 is treated as H.264 here, so callers need
    // sets_up_from_stream_headers to be true first.
    return set_up_h264(*instance.context, codec_private, codec_private_length);
}

bool allows_late_open(DecoderInstance_t& instance, const uint8_t* data, uint32_t length) noexcept {
    // Only H.264 needs a size from the packet; for other codecs the context is left as it is.
    if (instance.codec_id != AV_CODEC_ID_H264) return true;
    const auto size = h264::find_sps_picture_size(data, length);
    if (!size) return false;
    set_context_size(*instance.context, size->width, size->height);
    return true;
}

bool is_start_point(const DecoderInstance_t& instance, const uint8_t* data,
                    uint32_t length) noexcept {
    switch (instance.codec_id) {
        case AV_CODEC_ID_MPEG4:
            return mpeg4_starts_here(data, length);
        case AV_CODEC_ID_H264:
            return h264_starts_here(data, length);
        default:
            return true;
    }
}

}  // namespace zorbit
