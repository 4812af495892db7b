// SPDX-License-Identifier: BSD-2-Clause
/* Compiled in every build as C99 with -pedantic: the public header must stay plain C. */
#include <zorbit/codec_plugin.h>

/* A translation unit must declare something; this also checks the descriptor's size. */
typedef char descriptor_has_sixteen_slots[sizeof(CodecPlugin_t) == 16 * sizeof(void*) ? 1 : -1];
