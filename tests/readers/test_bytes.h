// SPDX-License-Identifier: BSD-2-Clause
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

// "0100 1": one byte per eight characters, MSB first, spaces ignored, zero-padded.
inline Bytes from_bits(const std::string& text) {
    Bytes out;
    int used = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (used % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
        ++used;
    }
    return out;
}

// Writes H.264 syntax elements for the cases too long to spell out byte by byte.
class BitWriter {
  public:
    void bits(uint32_t count, uint64_t value) {
        for (uint32_t i = count; i-- > 0;) bit((value >> i) & 1);
    }
    void ue(uint64_t value) {
        const uint64_t code = value + 1;
        uint32_t length = 0;
        while ((code >> length) > 1) ++length;
        bits(length, 0);
        bits(length + 1, code);
    }
    void se(int64_t value) { ue(value > 0 ? 2 * value - 1 : -2 * value); }
    // rbsp_stop_one_bit and padding, then emulation prevention as an encoder adds it.
    Bytes escaped_rbsp() const {
        BitWriter copy = *this;
        copy.bit(1);
        while (copy.used_ % 8 != 0) copy.bit(0);
        Bytes out;
        int zeros = 0;
        for (uint8_t b : copy.bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    void bit(uint32_t b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
        ++used_;
    }
    Bytes bytes_;
    uint64_t used_ = 0;
};

// Empty when the file is missing, so a test can say which one.
inline Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(ZORBIT_FIXTURE_DIR) + "/headers/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Made by tests/fixtures/headers/make.sh.
inline const char* const kH264Fixtures[] = {
    "high_1920x1080.h264",           "high_sps_lists_1920x1080.h264",  "high10_320x240.h264",
    "high444_352x288.h264",          "high444_sps_lists_352x288.h264", "high_cqm_jvt_640x360.h264",
    "main_interlaced_1280x720.h264",
};
inline const char* const kMpeg4Fixtures[] = {
    "mpeg4_352x288.m4v",
    "mpeg4_bf_par_322x242.m4v",
    "xvid_640x480.m4v",
};

}  // namespace zorbit::test_bytes
