// SPDX-License-Identifier: BSD-2-Clause
// The table of purposeful differences says per codec what the codec rows say: written apart
// from them, it must not drift from them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codecs/codec_rules.h"
#include "tests/e2e/deliveries.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::e2e {
namespace {

// The set-up and delivery differences a row's fields make, read field by field.
std::vector<std::pair<Difference, bool>> differences_of(const CodecRules& row) {
    const bool from_headers = row.set_up_from_headers != nullptr;
    return {
        {Difference::CodecPrivateFedOnce, from_headers},
        {Difference::SizeFromStreamHeaders, from_headers},
        {Difference::NoCodecPrivate, !row.takes_codec_private && !from_headers},
        {Difference::NoHostSize, !row.takes_host_size && !from_headers},
        {Difference::LateOpen, row.late_open_size != nullptr},
        {Difference::StartGate, row.starts_here != nullptr || row.starts_here_given != nullptr},
    };
}

const char* name_of(Difference difference) {
    for (const PurposefulDifference& row : purposeful_differences())
        if (row.difference == difference) return row.name;
    return "a difference the table lacks";
}

TEST(PurposefulDifferences, StateForEachCodecWhatItsRowStates) {
    for (const CodecRules& row : all_codec_rules()) {
        SCOPED_TRACE(row.name);
        for (const auto& [difference, in_row] : differences_of(row))
            EXPECT_EQ(applies(difference, row.codec_id), in_row) << name_of(difference);
    }
}

TEST(PurposefulDifferences, NameOnlyCodecsThatHaveARow) {
    std::set<AVCodecID> with_rows;
    for (const CodecRules& row : all_codec_rules()) with_rows.insert(row.codec_id);
    for (const PurposefulDifference& difference : purposeful_differences())
        for (AVCodecID codec : difference.codecs)
            EXPECT_TRUE(with_rows.count(codec))
                << difference.name << ": " << avcodec_get_name(codec);
}

}  // namespace
}  // namespace zorbit::e2e
