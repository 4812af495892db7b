// Callbacks that cost next to nothing, so the plug-in's own cost shows.
#include "bench/plugin_host.h"

#include "host/host_error.h"

namespace zorbit::bench {

PluginHost::PluginHost(const CodecPlugin_t& plugin, const host::StreamDescription& description)
    : plugin_(plugin) {
    // The callback table must be complete before create, which receives its address together with
    // this as the host pointer. Both addresses refer to this object, which is why it can be
    // neither copied nor moved.
    callbacks_.set_video_format = &on_set_video_format;
    callbacks_.get_output_planes = &on_get_output_planes;
    callbacks_.output_written = &on_output_written;
    callbacks_.output_planes = &on_output_planes;
    // A stream without a known frame size passes null instead of a size.
    const FrameSize_t* size = description.frame_size ? &*description.frame_size : nullptr;
    instance_ = plugin_.create(description.container_kind.c_str(), description.fourcc.c_str(),
                               description.object_type, 0, size, description.codec_private.data(),
                               uint32_t(description.codec_private.size()), &callbacks_, this);
    if (instance_ == nullptr)
        throw host::HostError("the plug-in creates no instance for " + description.fourcc);
}

// The instance is never null here: if create returns none, the constructor throws and the
// destructor does not run.
PluginHost::~PluginHost() {
    plugin_.destroy(instance_);
}

int32_t PluginHost::on_set_video_format(void* host, int32_t width, int32_t height, int32_t,
                                        double) {
    auto& self = *static_cast<PluginHost*>(host);
    // Chroma is rounded up for odd sizes, so 1919x1079 gives 960 * 540 = 518,400 bytes a plane.
    const size_t chroma = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    self.planes_[0].assign(size_t(width) * size_t(height), 0);
    self.planes_[1].assign(chroma, 0);
    self.planes_[2].assign(chroma, 0);
    return 0;
}

// Hands out the same planes for every picture, so each one overwrites the last. The pointers hold
// until a new format announcement resizes the vectors.
int32_t PluginHost::on_get_output_planes(void* host, uint8_t** y, uint8_t** u, uint8_t** v) {
    auto& self = *static_cast<PluginHost*>(host);
    *y = self.planes_[0].data();
    *u = self.planes_[1].data();
    *v = self.planes_[2].data();
    return 1;
}

int32_t PluginHost::on_output_written(void* host, uint64_t) {
    ++static_cast<PluginHost*>(host)->converted_;
    return 0;
}

int32_t PluginHost::on_output_planes(void* host, const uint8_t*, const uint8_t*, const uint8_t*,
                                     int32_t, int32_t, uint64_t) {
    // The picture's planes are not read or kept, only counted.
    ++static_cast<PluginHost*>(host)->by_reference_;
    return 0;
}

}  // namespace zorbit::bench
