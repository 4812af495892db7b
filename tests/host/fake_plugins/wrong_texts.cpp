// SPDX-License-Identifier: BSD-2-Clause
// A library with the descriptor symbol but another plug-in's texts.
#include "zorbit/codec_plugin.h"

extern "C" __attribute__((visibility("default"))) const CodecPlugin_t zorbit_codec_plugin = {
    "ffmpeg", "audio", "1.0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, nullptr};
