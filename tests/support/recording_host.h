// SPDX-License-Identifier: BSD-2-Clause
// The reference host's CallbackHost set up for tests: every call logged, every picture kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/library/host_callbacks.h"

namespace zorbit::testing {

using CallKind = host::CallbackCall::Kind;

// One delivered picture, tightly packed YUV 4:2:0 at the announced size.
struct DeliveredPicture {
    uint64_t timestamp;
    bool by_reference;
    std::string md5;
};

// For EXPECT_EQ(host.violations(), no_violations()), which prints any there are.
inline std::vector<std::string> no_violations() {
    return {};
}

class RecordingHost : public host::CallbackHost {
  public:
    RecordingHost();

    std::vector<DeliveredPicture> pictures;

    std::vector<uint64_t> timestamps() const;
    std::vector<std::string> md5s() const;
};

}  // namespace zorbit::testing
