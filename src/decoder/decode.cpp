// One packet through the instance: late open, start gate, decoder, timestamp rule, delivery.
#include "decoder/picture_delivery.h"

namespace zorbit {
namespace {

bool open_late(DecoderInstance_t& instance, const uint8_t* data, uint32_t length) {
    const CodecRules& rules = *instance.rules;
    if (rules.late_open_size != nullptr) {
        const std::optional<PictureSize> size = rules.late_open_size(data, length);
        if (!size) return false;
        instance.context->width = size->width;
        instance.context->height = size->height;
    }
    if (!open_decoder(*instance.context, instance.decoder)) return false;
    instance.opened = true;
    return true;
}

}  // namespace

bool is_start_point(const DecoderInstance_t& instance, const uint8_t* data,
                    uint32_t length) noexcept {
    const CodecRules& rules = *instance.rules;
    return rules.starts_here == nullptr || rules.starts_here(instance.stream_facts, data, length);
}

void decode_packet(DecoderInstance_t& instance, uint64_t timestamp, const uint8_t* data,
                   uint32_t length) {
    if (!instance.opened && !open_late(instance, data, length)) return;
    if (!instance.started) {
        if (!is_start_point(instance, data, length)) return;
        instance.started = true;
    }

    const bool got_picture = decode_video(*instance.context, *instance.packet, *instance.scratch,
                                          *instance.frame, data, length);
    if (!got_picture) {
        // From now on pictures come a packet late: stamp each with the held one.
        instance.held_timestamp = timestamp;
        instance.timestamp_delay = true;
        return;
    }
    if (!announce_format_once(instance)) return;
    const uint64_t delivered = instance.timestamp_delay ? instance.held_timestamp : timestamp;
    if (!deliver_picture(instance, delivered)) return;
    instance.held_timestamp = timestamp;
}

}  // namespace zorbit
