// SPDX-License-Identifier: BSD-2-Clause
// The plug-in's entry points as the host calls them: C signatures, nothing thrown out.
#pragma once

#include "zorbit/codec_plugin.h"

namespace zorbit::entry {

// Functions whose addresses fill the plug-in descriptor, so parameters that go unused still keep
// their places. probe needs no instance; create yields the one that the other calls take, until
// destroy ends it.
int32_t probe(const char* container_kind, const char* fourcc, int32_t object_type) noexcept;
DecoderInstance_t* create(const char* container_kind, const char* fourcc, int32_t object_type,
                          int32_t unused, const FrameSize_t* frame_size,
                          const uint8_t* codec_private, uint32_t codec_private_length,
                          const HostCallbacks_t* callbacks, void* host) noexcept;
void reset(DecoderInstance_t* instance) noexcept;
uint32_t decode(DecoderInstance_t* instance, const uint64_t* timestamp, int32_t unused,
                const uint8_t* data, uint32_t length) noexcept;
void destroy(DecoderInstance_t* instance) noexcept;
// 1 for a start point; 0 otherwise, and also when the check throws.
int32_t is_start_point(DecoderInstance_t* instance, const uint8_t* data, uint32_t length,
                       int32_t unused) noexcept;

}  // namespace zorbit::entry
