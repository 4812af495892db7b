// What libswscale computes for the conversions the plug-in does faster, measured through
// sws_scale alone: if one of these changes, the read-back must still find it.
#include <gtest/gtest.h>
