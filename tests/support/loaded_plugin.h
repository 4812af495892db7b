// The built plug-in, loaded once per test process with the dynamic loader.
#pragma once

#include "zorbit/codec_plugin.h"

namespace zorbit::testing {

const CodecPlugin_t& loaded_plugin();

}  // namespace zorbit::testing
