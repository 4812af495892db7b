// Small helpers for the reader tests: joining byte strings and loading the header fixtures.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace zorbit::test_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Empty when the file is missing, so a test can say which one.
inline Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(ZORBIT_FIXTURE_DIR) + "/headers/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Made by tests/fixtures/headers/make.sh.
inline const char* const kH264Fixtures[] = {
    "high_1920x1080.h264",          "high_sps_lists_1920x1080.h264", "high10_320x240.h264",
    "high444_352x288.h264",         "high444_sps_lists_352x288.h264", "high_cqm_jvt_640x360.h264",
    "main_interlaced_1280x720.h264",
};
inline const char* const kMpeg4Fixtures[] = {
    "mpeg4_352x288.m4v",
    "mpeg4_bf_par_322x242.m4v",
    "xvid_640x480.m4v",
};

}  // namespace zorbit::test_bytes
