// SPDX-License-Identifier: BSD-2-Clause
// H.263 picture headers, written field by field and read from real clips.
#include "host/input/h263_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/demuxer.h"

namespace zorbit::host {
namespace {

using Bytes = std::vector<uint8_t>;

// Packs fields of '0' and '1' (spaces ignored) into bytes, zeros after the last bit.
Bytes pack(const std::vector<std::string>& fields) {
    Bytes out;
    int used = 8;
    for (const std::string& field : fields) {
        for (char c : field) {
            if (c == ' ') continue;
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if (c == '1') out.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    return out;
}

const char* const kPsc = "0000 0000 0000 0000 1000 00";
const char* const kTr = "0000 0101";
const char* const kMarkers = "10";     // PTYPE bits 1 and 2
const char* const kNoOptions = "000";  // split screen, document camera, freeze release
const char* const kQcif = "010";       // source format 2
const char* const kExtended = "111";   // source format 7: PLUSPTYPE
const char* const kOpptype = "010 0000 0000 000 1000";  // QCIF, 11 options off, fixed bits
const char* const kMpptypeRest = "000 001";             // RPR, RRU, rounding; its fixed bits
const char* const kRest = "0101 1111 1111";  // PQUANT and what follows: must not be read as type

TEST(H263Picture, ReadsTheCodingTypeFromEitherPictureTypeLayout) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        H263Coding coding;
    };
    const Case cases[] = {
        {"baseline intra", {kPsc, kTr, kMarkers, kNoOptions, kQcif, "0", kRest}, H263Coding::intra},
        {"baseline inter", {kPsc, kTr, kMarkers, kNoOptions, kQcif, "1", kRest}, H263Coding::inter},
        {"sub-QCIF intra with freeze release",
         {kPsc, kTr, kMarkers, "001", "001", "0", kRest},
         H263Coding::intra},
        {"16CIF inter", {kPsc, kTr, kMarkers, kNoOptions, "101", "1", kRest}, H263Coding::inter},
        {"PLUSPTYPE with OPPTYPE, I",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "001", kOpptype, "000", kMpptypeRest, kRest},
         H263Coding::intra},
        {"PLUSPTYPE with OPPTYPE, P",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "001", kOpptype, "001", kMpptypeRest, kRest},
         H263Coding::inter},
        {"PLUSPTYPE without OPPTYPE, I",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "000", "000", kMpptypeRest, kRest},
         H263Coding::intra},
        {"PLUSPTYPE without OPPTYPE, B",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "000", "011", kMpptypeRest, kRest},
         H263Coding::inter},
        {"PLUSPTYPE, EI (predicted from its base layer)",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "000", "100", kMpptypeRest, kRest},
         H263Coding::inter},
        {"PLUSPTYPE, reserved picture type",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "000", "110", kMpptypeRest, kRest},
         H263Coding::unreadable},
        {"PLUSPTYPE, reserved UFEP",
         {kPsc, kTr, kMarkers, kNoOptions, kExtended, "010", "000", kMpptypeRest, kRest},
         H263Coding::unreadable},
        {"forbidden source format",
         {kPsc, kTr, kMarkers, kNoOptions, "000", "0", kRest},
         H263Coding::unreadable},
        {"reserved source format",
         {kPsc, kTr, kMarkers, kNoOptions, "110", "0", kRest},
         H263Coding::unreadable},
        {"marker bit 1 clear",
         {kPsc, kTr, "00", kNoOptions, kQcif, "0", kRest},
         H263Coding::unreadable},
        {"marker bit 2 set",
         {kPsc, kTr, "11", kNoOptions, kQcif, "0", kRest},
         H263Coding::unreadable},
        {"GOB start code, not a picture's",
         {"0000 0000 0000 0000 1000 01", kTr, kMarkers, kNoOptions, kQcif, "0", kRest},
         H263Coding::unreadable},
        {"MPEG-4 start code",
         {"0000 0000 0000 0000 0000 0001 1011 0110", kRest},
         H263Coding::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packet = pack(c.fields);
        EXPECT_EQ(read_h263_coding(packet.data(), packet.size()), c.coding);
    }
}

// The coding type is the last bit read: a header cut anywhere before it is unreadable, never
// read past its end (the sanitizers watch the copy, cut to exactly the bytes given).
TEST(H263Picture, HeadersCutShortAreUnreadable) {
    const std::vector<std::vector<std::string>> headers = {
        {kPsc, kTr, kMarkers, kNoOptions, kQcif, "0"},
        {kPsc, kTr, kMarkers, kNoOptions, kExtended, "001", kOpptype, "000"},
        {kPsc, kTr, kMarkers, kNoOptions, kExtended, "000", "000"},
    };
    for (const auto& fields : headers) {
        Bytes whole = pack(fields);
        EXPECT_EQ(read_h263_coding(whole.data(), whole.size()), H263Coding::intra);
        for (size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            Bytes cut(whole.begin(), whole.begin() + size);
            EXPECT_EQ(read_h263_coding(cut.data(), cut.size()), H263Coding::unreadable);
        }
    }
    EXPECT_EQ(read_h263_coding(nullptr, 0), H263Coding::unreadable);
}

// ffmpeg's H.263 encoder, as the fixture scripts run it: one I picture, then P pictures, in
// each container that carries it, and an I picture every 4 with -g 4 (in an AVI that flags
// every packet key).
TEST(H263Picture, RealClipsSayWhichPicturesAreIntra) {
    struct Case {
        std::string path;
        std::vector<size_t> intra;
        size_t pictures;
    };
    const std::string streams = std::string(ZORBIT_FIXTURE_DIR) + "/streams/";
    const Case cases[] = {
        {streams + "h263.avi", {0}, 10},
        {streams + "h263_s263.3gp", {0}, 10},
        {streams + "h263_h263tag.mov", {0}, 10},
        {std::string(HOST_FIXTURE_DIR) + "/h263_gop4.avi", {0, 4, 8}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Demuxer demuxer(c.path);
        Packet packet;
        std::vector<H263Coding> codings;
        while (demuxer.read_packet(packet))
            codings.push_back(read_h263_coding(packet.data.data(), packet.data.size()));
        std::vector<H263Coding> expected(c.pictures, H263Coding::inter);
        for (size_t at : c.intra) expected[at] = H263Coding::intra;
        EXPECT_EQ(codings, expected);
    }
}

}  // namespace
}  // namespace zorbit::host
