// SPDX-License-Identifier: BSD-2-Clause
// The one exported symbol: the descriptor through which the host finds everything else.
#include "plugin/entry_points.h"

extern "C" {
__attribute__((visibility("default"))) extern const CodecPlugin_t zorbit_codec_plugin;

const CodecPlugin_t zorbit_codec_plugin = {
    ZORBIT_PLUGIN_NAME,
    ZORBIT_PLUGIN_KIND,
    ZORBIT_PLUGIN_VERSION,
    /* reserved_3 */ nullptr,
    zorbit::entry::create,
    zorbit::entry::reset,
    zorbit::entry::decode,
    zorbit::entry::destroy,
    zorbit::entry::probe,
    /* reserved_9_to_14 */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    zorbit::entry::is_start_point,
};
}
