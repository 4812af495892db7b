// SPDX-License-Identifier: BSD-2-Clause
// The fast conversions (9- to 12-bit 4:2:0, 4:2:2, full-range 4:2:2 and 4:2:0): libswscale's
// bytes in the host's planes for every size, the kernels against their plain references, the
// facts about libswscale they rest on, and the fall back to libswscale when the proof fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/chroma_halving_conversion.h"
#include "decoder/conversion_check.h"
#include "decoder/deep_halving_conversion.h"
#include "decoder/deep_rgb_conversion.h"
#include "decoder/dither_conversion.h"
#include "decoder/horizontal_chroma_conversion.h"
#include "decoder/packed_422_conversion.h"
#include "decoder/picture_converter.h"
#include "decoder/rgb_conversion.h"
#include "decoder/sample_line.h"
#include "decoder/vector_level.h"
#include "host/library/av_owners.h"
#include "tests/decoder/clip_frames.h"
#include "tests/decoder/libswscale_rows.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zorbit {
namespace {

// Each picture, random or decoded, is converted twice: by the plug-in's code into planes filled
// with a marker byte, and by a fresh libswscale context into roomy rows that are then copied into
// the same layout. The bytes are compared, then the guards behind them. Tests through the
// converter also ask last_was_fast(), because a silent fall back to libswscale would give equal
// bytes and prove nothing. The kernel test uses no pictures: it feeds the same arrays to each fast
// kernel and its reference.
constexpr uint8_t kUntouched = 0xA5;
// An overrun is seen only where it lands in these bytes and writes something other than
// kUntouched.
constexpr size_t kGuardBytes = 64;

using Frame = host::FramePtr;

const AVPixelFormat kFastFormats[] = {
    AV_PIX_FMT_YUV420P9,  AV_PIX_FMT_YUV420P10,  AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P,
    AV_PIX_FMT_YUVJ422P,  AV_PIX_FMT_YUVJ420P,   AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV422P12,
    AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUVA444P,   AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUVA444P10,
    AV_PIX_FMT_YUV444P12, AV_PIX_FMT_YUVA444P12, AV_PIX_FMT_BGR0,      AV_PIX_FMT_BGRA,
    AV_PIX_FMT_RGB0,      AV_PIX_FMT_RGBA,       AV_PIX_FMT_RGB24,     AV_PIX_FMT_GBRP,
    AV_PIX_FMT_GBRAP,     AV_PIX_FMT_YUYV422,    AV_PIX_FMT_UYVY422,   AV_PIX_FMT_GBRP10,
    AV_PIX_FMT_GBRP12,    AV_PIX_FMT_GBRAP10,    AV_PIX_FMT_GBRAP12,   AV_PIX_FMT_YUV411P,
    AV_PIX_FMT_GBRP9,     AV_PIX_FMT_GBRP14};

// Deeper than 8 bits, with chroma halved vertically by libswscale's filter.
bool deep_halving(AVPixelFormat format) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    return layout->comp[0].depth > 8 && layout->log2_chroma_h == 0;
}

// libswscale writes no chroma for the last row of packed 4:2:2 of an odd height (what the planes
// held stays there), so that no picture can be compared with it; those sizes stay with it.
bool chroma_left_unwritten(AVPixelFormat format, int height) {
    return (format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422) && height % 2 != 0;
}

// Needs a format libavutil knows: for others the library returns null, from which no string can be
// made. The result also serves as a test name, so it must hold only letters, digits and
// underscores.
std::string name(AVPixelFormat format) {
    return av_get_pix_fmt_name(format);
}

// Planes of 4:2:0 at a given stride (the host's: width, width / 2), each sized for what its
// rows reach and followed by guard bytes; every byte starts out kUntouched.
struct GuardedPlanes {
    GuardedPlanes(int width, int height, int luma_stride, int chroma_stride) {
        widths[0] = width;
        widths[1] = widths[2] = (width + 1) / 2;
        rows[0] = height;
        rows[1] = rows[2] = (height + 1) / 2;
        strides[0] = luma_stride;
        strides[1] = strides[2] = chroma_stride;
        for (int plane = 0; plane < 3; ++plane) {
            // The last row counts with its full width, not its stride. For 5x3 in the host's
            // layout, luma takes 2 * 5 + 5 = 15 bytes and chroma, 2 rows of 3 samples at stride 2,
            // takes 1 * 2 + 3 = 5. Height must be at least 1.
            sizes[plane] = size_t(rows[plane] - 1) * strides[plane] + widths[plane];
            bytes[plane].assign(sizes[plane] + kGuardBytes, kUntouched);
            // Points into the vector's own storage. Moving the struct keeps this valid because the
            // vectors hand over their buffers; a copy would still point at the original's bytes.
            pointers[plane] = bytes[plane].data();
        }
    }
    // The chroma stride rounds down while a chroma row rounds up: at width 7 rows of 4 samples
    // start 3 bytes apart, and at width 1 all of them start at the same byte.
    static GuardedPlanes host(int width, int height) {
        return GuardedPlanes(width, height, width, width / 2);
    }
    bool guards_intact() const {
        for (int plane = 0; plane < 3; ++plane)
            if (!std::all_of(bytes[plane].begin() + sizes[plane], bytes[plane].end(),
                             [](uint8_t b) { return b == kUntouched; }))
                return false;
        return true;
    }
    // Row by row, as rows in order leave them: at a stride shorter than a row (odd widths,
    // width 1) the next row overwrites the end of the last.
    void lay_out(const RoomyPlanes& from) {
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < rows[plane]; ++row)
                std::memcpy(pointers[plane] + size_t(row) * strides[plane],
                            from.planes[plane] + size_t(row) * from.strides[plane],
                            size_t(widths[plane]));
    }
    // Compares the gaps between rows too. Both sides start as kUntouched, so at a wide stride a
    // write past the end of a row shows up here. Both must have been built with the same size and
    // strides.
    bool same_picture(const GuardedPlanes& other) const {
        for (int plane = 0; plane < 3; ++plane)
            if (!std::equal(bytes[plane].begin(), bytes[plane].begin() + sizes[plane],
                            other.bytes[plane].begin()))
                return false;
        return true;
    }
    int widths[3], rows[3], strides[3];
    // Bytes the picture reaches in each plane, without the guards; the guards start at this
    // offset.
    size_t sizes[3];
    std::vector<uint8_t> bytes[3];
    uint8_t* pointers[3];
};

// libswscale's bytes for `frame`, in the layout of `planes`, made independently of the code
// under test.
GuardedPlanes expected_planes(const AVFrame& frame, const GuardedPlanes& like) {
    const testing::RoomyRows roomy = testing::libswscale_rows(frame, frame.width, frame.height);
    GuardedPlanes planes(like.widths[0], like.rows[0], like.strides[0], like.strides[1]);
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < planes.rows[plane]; ++row)
            std::memcpy(planes.pointers[plane] + size_t(row) * planes.strides[plane],
                        roomy.row(plane, row), size_t(planes.widths[plane]));
    return planes;
}

Frame random_frame(AVPixelFormat format, int width, int height, uint32_t seed) {
    Frame frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const int depth = layout->comp[0].depth;
    std::mt19937 random(seed);
    if (!(layout->flags & AV_PIX_FMT_FLAG_PLANAR)) {
        // Packed pixels, and the bytes past the rows too: libswscale reads the pixel after an
        // odd width's last.
        for (int row = 0; row < height; ++row)
            for (int j = 0; j < frame->linesize[0]; ++j)
                frame->data[0][size_t(row) * frame->linesize[0] + j] = uint8_t(random());
        return frame;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        const int samples = plane ? AV_CEIL_RSHIFT(width, layout->log2_chroma_w) : width;
        for (int row = 0; row < rows; ++row) {
            uint8_t* line = frame->data[plane] + size_t(row) * frame->linesize[plane];
            for (int x = 0; x < samples; ++x) {
                const uint32_t value = random() & ((1u << depth) - 1);
                if (depth > 8)
                    reinterpret_cast<uint16_t*>(line)[x] = uint16_t(value);
                else
                    line[x] = uint8_t(value);
            }
        }
    }
    return frame;
}

// Every width up to 70 covers the leftovers after whole vectors; the large ones add long rows, odd
// ones among them.
std::vector<int> table_widths() {
    std::vector<int> widths;
    for (int width = 1; width <= 70; ++width) widths.push_back(width);
    for (int width : {257, 1279, 1920, 3839}) widths.push_back(width);
    return widths;
}
// Odd heights matter for 4:2:2: 25 chroma rows into 13 is not a step of 2, so the filter's taps
// change from row to row.
std::vector<int> table_heights() {
    std::vector<int> heights;
    for (int height = 1; height <= 24; ++height) heights.push_back(height);
    for (int height : {47, 270, 1081}) heights.push_back(height);
    return heights;
}

// libswscale's bytes for a random picture of the size, through `converter` into the host's
// planes, and through `conversion`'s fast path alone into wider rows.
void expect_libswscales_bytes(AVPixelFormat format, int width, int height,
                              PictureConverter& converter, PictureConverter& conversion) {
    SCOPED_TRACE(name(format) + " " + std::to_string(width) + "x" + std::to_string(height));
    const Frame frame = random_frame(format, width, height, uint32_t(width * 97 + height));
    GuardedPlanes host = GuardedPlanes::host(width, height);
    // Deeper 4:2:2 and 4:4:4 three rows high: libswscale's first chroma row is not its vector
    // filter's arithmetic there, so the proof fails and libswscale converts.
    const bool fast = !(deep_halving(format) && height == 3);
    ASSERT_TRUE(converter.convert(*frame, width, height, host.pointers));
    EXPECT_EQ(converter.last_was_fast(), fast);
    EXPECT_TRUE(host.same_picture(expected_planes(*frame, host)));
    EXPECT_TRUE(host.guards_intact());

    GuardedPlanes wide(width, height, width + 37, (width + 1) / 2 + 19);
    EXPECT_EQ(conversion.convert_fast(*frame, wide.pointers, wide.strides), fast);
    if (fast) {
        EXPECT_TRUE(wide.same_picture(expected_planes(*frame, wide)));
    }
    EXPECT_TRUE(wide.guards_intact());
}

class EverySize : public ::testing::TestWithParam<AVPixelFormat> {};

// Each width with each height, the large ones with a few heights only, to stay quick: through
// the converter into the host's planes, and through the conversion into wider rows.
TEST_P(EverySize, GivesLibswscalesBytesInTheHostsPlanesAndWiderOnes) {
    const AVPixelFormat format = GetParam();
    PictureConverter converter;
    PictureConverter conversion;  // its fast path alone, at other strides
    for (const int width : table_widths()) {
        for (const int height : table_heights()) {
            if ((width > 70 || height > 24) && (width + height) % 5 != 0 &&
                !(width == 3839 && height == 1081))
                continue;
            if (chroma_left_unwritten(format, height)) continue;
            expect_libswscales_bytes(format, width, height, converter, conversion);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EverySize, ::testing::ValuesIn(kFastFormats),
                         [](const auto& info) { return name(info.param); });

// A stream whose size changes goes through each size's own check; a later picture of a size
// meets the verdict of its first.
TEST(FastConversion, FollowsSizeChangesWithinOneStream) {
    for (const AVPixelFormat format : kFastFormats) {
        PictureConverter converter;
        for (const auto& [width, height] : {std::pair{64, 17}, {33, 24}, {64, 17}, {2, 2}}) {
            if (chroma_left_unwritten(format, height)) continue;
            SCOPED_TRACE(name(format) + " " + std::to_string(width) + "x" + std::to_string(height));
            const Frame frame = random_frame(format, width, height, 3);
            GuardedPlanes host = GuardedPlanes::host(width, height);
            ASSERT_TRUE(converter.convert(*frame, width, height, host.pointers));
            EXPECT_TRUE(converter.last_was_fast());
            EXPECT_TRUE(host.same_picture(expected_planes(*frame, host)));
        }
    }
}

// Threads that meet new sizes at once each prove them or take another's published proof,
// without a lock, and all get libswscale's bytes.
TEST(FastConversion, ThreadsProvingTheSameSizesAtOnceAgree) {
    conversion_testing::perturb_read_back(false);  // a new generation: nothing proven yet
    constexpr int kThreads = 4;
    const std::pair<int, int> sizes[] = {{72, 26}, {41, 9}, {72, 26}, {130, 33}};
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PictureConverter converter;
            for (const AVPixelFormat format : kFastFormats)
                for (const auto& [width, height] : sizes) {
                    if (chroma_left_unwritten(format, height)) continue;
                    const Frame frame = random_frame(format, width, height, uint32_t(t));
                    GuardedPlanes host = GuardedPlanes::host(width, height);
                    failures[t] += !converter.convert(*frame, width, height, host.pointers) ||
                                   !converter.last_was_fast() ||
                                   !host.same_picture(expected_planes(*frame, host));
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// A read-back that differs from libswscale (one entry made wrong) leaves the pictures to
// libswscale, whose bytes they then are.
TEST(FastConversion, FallsBackToLibswscaleWhenTheReadBackDiffers) {
    // Must be set before the converters below meet their first picture, since that is when a size
    // gets its verdict.
    conversion_testing::perturb_read_back(true);
    for (const AVPixelFormat format : kFastFormats) {
        SCOPED_TRACE(name(format));
        PictureConverter converter;
        // The second round checks that the refusal holds for later pictures of the same size.
        for (int round = 0; round < 2; ++round) {
            const Frame frame = random_frame(format, 96, 20, uint32_t(round));
            GuardedPlanes host = GuardedPlanes::host(96, 20);
            ASSERT_TRUE(converter.convert(*frame, 96, 20, host.pointers));
            EXPECT_FALSE(converter.last_was_fast());
            EXPECT_TRUE(host.same_picture(expected_planes(*frame, host)));
        }
    }
    // The switch is not tied to a converter, so left on it would reach the tests that run after
    // this one.
    conversion_testing::perturb_read_back(false);
}

// Raw video, or a damaged picture of a lossless codec (FFV1's colour transform), can hold
// samples past its depth: unless the decoder is known to keep them within it, such a picture
// comes out as libswscale converts it too.
TEST(FastConversion, GivesLibswscalesBytesForSamplesPastTheirDepth) {
    constexpr int kWidth = 61, kHeight = 47;  // rows that end past the scan's vectors
    for (const AVPixelFormat format : kFastFormats) {
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
        const int depth = layout->comp[0].depth;
        if (depth <= 8) continue;
        SCOPED_TRACE(name(format));
        const int chroma_width = AV_CEIL_RSHIFT(kWidth, layout->log2_chroma_w);
        const int chroma_rows = AV_CEIL_RSHIFT(kHeight, layout->log2_chroma_h);
        // (plane, row, column) of the one sample past the depth: the last of a plane, the
        // first, one in the middle.
        const int places[][3] = {{0, kHeight - 1, kWidth - 1},
                                 {1, 0, 0},
                                 {2, chroma_rows / 2, chroma_width / 2},
                                 {1, chroma_rows - 1, chroma_width - 1}};
        PictureConverter converter;
        for (const auto& [plane, row, column] : places) {
            // 0xFFFF: the 4:2:0 dither's 16-bit sums wrap there, where libswscale's do not.
            for (const uint16_t past :
                 {uint16_t(1u << depth), uint16_t(0x8000), uint16_t(0xFFFF)}) {
                const Frame frame = random_frame(format, kWidth, kHeight, past + row);
                reinterpret_cast<uint16_t*>(frame->data[plane] +
                                            size_t(row) * frame->linesize[plane])[column] = past;
                GuardedPlanes host = GuardedPlanes::host(kWidth, kHeight);
                ASSERT_TRUE(converter.convert(*frame, kWidth, kHeight, host.pointers));
                EXPECT_TRUE(host.same_picture(expected_planes(*frame, host)))
                    << "plane " << plane << " row " << row << " column " << column << ": " << past;
            }
        }
    }
}

// A picture that must be scaled to another size stays on libswscale.
TEST(FastConversion, LeavesScalingToLibswscale) {
    for (const AVPixelFormat format : kFastFormats) {
        PictureConverter converter;
        const Frame frame = random_frame(format, 64, 32, 1);
        GuardedPlanes host = GuardedPlanes::host(32, 16);
        ASSERT_TRUE(converter.convert(*frame, 32, 16, host.pointers));
        // Only the choice of path is checked here, not the scaled bytes.
        EXPECT_FALSE(converter.last_was_fast());
    }
}

// Whether, for each size, a family's proof on strips gives the verdict of the whole picture,
// and holds.
template <class Family>
void expect_strips_agree(const std::vector<std::pair<int, int>>& sizes) {
    for (const AVPixelFormat format : Family::kFormats) {
        const auto mapping = Family::read_back(format);
        ASSERT_NE(mapping, nullptr);
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(name(format) + " " + std::to_string(width) + "x" + std::to_string(height));
            using Conversion = FastConversion<Family>;
            const bool on_strips =
                Conversion::size_proof_holds(format, width, height, *mapping, false);
            EXPECT_EQ(on_strips,
                      Conversion::size_proof_holds(format, width, height, *mapping, true));
            // Deeper 4:2:2 three rows high stays with libswscale (see EverySize).
            EXPECT_EQ(on_strips, !(deep_halving(format) && height == 3));
        }
    }
}

// The families proven on strips: over the size table, and on sizes whose strips are a small
// part of the picture, the strips' verdict is the whole picture's.
TEST(FastConversionProof, OnStripsAgreesWithTheWholePicture) {
    std::vector<std::pair<int, int>> sizes;
    for (const int width : table_widths())
        for (const int height : table_heights())
            if ((width <= 70 && height <= 24) || (width + height) % 5 == 0)
                sizes.push_back({width, height});
    const std::pair<int, int> large[] = {{3839, 1081}, {1920, 1080}, {1279, 719},  {193, 49},
                                         {200, 64},    {4096, 2161}, {3840, 2160}, {7680, 4320}};
    // The deep 4:2:2 family's whole pictures are the slow part: its largest two are left out.
    std::vector<std::pair<int, int>> deep_sizes = sizes;
    deep_sizes.insert(deep_sizes.end(), std::begin(large), std::end(large) - 2);
    sizes.insert(sizes.end(), std::begin(large), std::end(large));
    expect_strips_agree<DitherFamily>(sizes);
    expect_strips_agree<DeepHalvingFamily>(deep_sizes);
}

// A kernel wrong only at some columns or rows of large pictures: the strips find each fault.
template <class Family, int kFault>
struct Faulty : Family {
    void write(const AVFrame& frame, const typename Family::Mapping& mapping,
               const typename Family::SizeFacts& facts, uint8_t* const planes[3],
               const int strides[3]) noexcept {
        Family::write(frame, mapping, facts, planes, strides);
        const int width = frame.width, height = frame.height, chroma = (width + 1) / 2;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                const bool wrong = (kFault == 0 && x == width - 1) ||  // every row's last sample
                                   (kFault == 1 && row == height - 1 && x % 64 == 37) ||
                                   (kFault == 2 && x >= 2048) ||  // from a column on
                                   (kFault == 3 && row >= 1024 && x % 8 == 3);
                if (wrong) planes[0][size_t(row) * strides[0] + x] ^= 1;
            }
        if (kFault == 4)  // the last chroma row's last sample
            planes[2][size_t((height + 1) / 2 - 1) * strides[2] + chroma - 1] ^= 1;
    }
};

template <class Family, int kFault>
bool faulty_size_holds(AVPixelFormat format, int width, int height,
                       const typename Family::Mapping& mapping) {
    return FastConversion<Faulty<Family, kFault>>::size_proof_holds(format, width, height, mapping,
                                                                    false);
}

TEST(FastConversionProof, OnStripsFindsFaultsAtTheEdgesAndFarColumnsAndRows) {
    const auto mapping = DitherFamily::read_back(AV_PIX_FMT_YUV420P10);
    ASSERT_NE(mapping, nullptr);
    const auto deep = DeepHalvingFamily::read_back(AV_PIX_FMT_YUV422P10);
    ASSERT_NE(deep, nullptr);
    for (const auto& [width, height] : {std::pair{3840, 2160}, {4095, 2161}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        constexpr AVPixelFormat kFormat = AV_PIX_FMT_YUV420P10;
        EXPECT_TRUE(DitherConversion::size_proof_holds(kFormat, width, height, *mapping, false));
        EXPECT_FALSE((faulty_size_holds<DitherFamily, 0>(kFormat, width, height, *mapping)));
        EXPECT_FALSE((faulty_size_holds<DitherFamily, 1>(kFormat, width, height, *mapping)));
        EXPECT_FALSE((faulty_size_holds<DitherFamily, 2>(kFormat, width, height, *mapping)));
        EXPECT_FALSE((faulty_size_holds<DitherFamily, 3>(kFormat, width, height, *mapping)));
        EXPECT_FALSE((faulty_size_holds<DitherFamily, 4>(kFormat, width, height, *mapping)));
        // Deep 4:2:2 is proven on the whole height alone: columns past the strip are held to it
        // by its kernels' steps (the kernel tests) and libswscale's.
        constexpr AVPixelFormat kDeep = AV_PIX_FMT_YUV422P10;
        EXPECT_TRUE(DeepHalvingConversion::size_proof_holds(kDeep, width, height, *deep, false));
        EXPECT_FALSE((faulty_size_holds<DeepHalvingFamily, 0>(kDeep, width, height, *deep)));
        EXPECT_FALSE((faulty_size_holds<DeepHalvingFamily, 1>(kDeep, width, height, *deep)));
        EXPECT_FALSE((faulty_size_holds<DeepHalvingFamily, 3>(kDeep, width, height, *deep)));
        EXPECT_FALSE((faulty_size_holds<DeepHalvingFamily, 4>(kDeep, width, height, *deep)));
    }
}

std::string name(VectorLevel level) {
    switch (level) {
        case VectorLevel::kScalar:
            return "scalar";
        case VectorLevel::kSse2:
            return "sse2";
        case VectorLevel::kSsse3:
            return "ssse3";
        case VectorLevel::kAvx2:
            return "avx2";
        case VectorLevel::kAvx512bw:
            return "avx512bw";
    }
    return "unknown";
}

// A test with every kernel held to one vector level, as on a CPU that has no wider vectors;
// the CPU's own level comes back after it.
class AtVectorLevel : public ::testing::TestWithParam<VectorLevel> {
  protected:
    void SetUp() override { conversion_testing::cap_vector_level(GetParam()); }
    void TearDown() override { conversion_testing::cap_vector_level(offered_vector_level()); }
};

auto level_name = [](const auto& info) { return name(info.param); };

// The kernels at each level this CPU offers: a wide CPU would otherwise run its widest alone.
class FastConversionKernels : public AtVectorLevel {};

// The kernels against their plain references, on random input, at every width around the
// vector widths and from every start.
TEST_P(FastConversionKernels, EqualTheirReferences) {
    std::mt19937 random(11);
    // The chroma tables of the full-range conversions of 5.1 and 9.0 and of the plain one, and
    // the full-range luma table.
    struct LineCase {
        int16_t table[256], luma[256];
        sample_line::Line line, luma_line;
    };
    std::vector<LineCase> line_cases(3);
    const int64_t constants[3][3] = {{1799, 4081085, 11}, {14393, 33537216, 14}, {1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int v = 0; v < 256; ++v) {
            line_cases[i].table[v] =
                int16_t((int64_t(v << 7) * constants[i][0] + constants[i][1]) >> constants[i][2]);
            line_cases[i].luma[v] = int16_t(((((v << 7) * 14071 + 33561947) >> 14) + 64) >> 7);
        }
        line_cases[i].line = sample_line::fit(line_cases[i].table);
        line_cases[i].luma_line = sample_line::fit(line_cases[i].luma);
        ASSERT_TRUE(line_cases[i].line.exact && line_cases[i].luma_line.exact) << i;
    }
    // The vertical filter, with 1 to 8 taps.
    auto vertical_filter = [&](int width) {
        for (int count = 1; count <= 8; ++count) {
            std::vector<std::vector<int16_t>> rows(count, std::vector<int16_t>(width));
            const int16_t* pointers[16];
            halving_kernels::Taps taps;
            taps.count = count;
            for (int i = 0; i < count; ++i) {
                for (int16_t& v : rows[i]) v = int16_t(random() & 0x7FFF);
                pointers[i] = rows[i].data();
                taps.coefficients[i] = int16_t(int(random() % 4400) - 300);
            }
            // The rounding of 8-bit sources, and a dither of deeper ones.
            int16_t rounding[8];
            for (int16_t& r : rounding) r = count % 2 ? 7 : int16_t(random() % 16);
            std::vector<uint8_t> expected(width + 1, kUntouched), got(width + 1, kUntouched);
            halving_kernels::filter_reference(pointers, taps, rounding, expected.data(), width);
            halving_kernels::filter_fast(pointers, taps, rounding, got.data(), width);
            ASSERT_EQ(got, expected) << "filter, width " << width << " taps " << count;
        }
    };
    for (int width = 0; width <= 80; ++width) {
        for (const int shift : {1, 2, 4}) {
            std::vector<uint16_t> in(width);
            for (uint16_t& v : in) v = uint16_t(random() & ((256u << shift) - 1));
            uint16_t pattern[8];
            for (uint16_t& d : pattern) d = uint16_t(random() & ((1u << shift) - 1));
            std::vector<uint8_t> expected(width + 1, kUntouched), got(width + 1, kUntouched);
            dither_kernels::reference(in.data(), expected.data(), width, pattern, shift);
            dither_kernels::fast(in.data(), got.data(), width, pattern, shift);
            ASSERT_EQ(got, expected) << "dither, width " << width << " shift " << shift;
        }
        vertical_filter(width);
        // libswscale's own horizontal filter of the width (its edges by the plain loop), on
        // samples of 8 to 12 bits.
        if (width > 0) {
            // 2:1 (4:4:4), and 1:2 (4:1:1) into the same output width.
            const int from = (width + 3) / 4, to = (width + 1) / 2;
            for (const bool doubling : {false, true}) {
                const auto horizontal =
                    doubling
                        ? horizontal_kernels::read_horizontal_filter(
                              AV_PIX_FMT_YUV422P16, 2 * from, from, AV_PIX_FMT_YUV444P16, to, to)
                        : horizontal_kernels::read_horizontal_filter(width);
                ASSERT_NE(horizontal, nullptr) << width;
                const int samples = doubling ? from : width;
                for (const int depth : {8, 10, 12}) {
                    std::vector<int16_t> padded(samples + 2 * horizontal_kernels::kMargin, 0);
                    for (int x = 0; x < samples; ++x)
                        padded[horizontal_kernels::kMargin + x] =
                            int16_t(random() & ((1u << depth) - 1));
                    const int outputs = (width + 1) / 2;
                    std::vector<int16_t> expected(outputs + 1, 0x5A5A), got(outputs + 1, 0x5A5A);
                    const int16_t* in = padded.data() + horizontal_kernels::kMargin;
                    horizontal_kernels::filter_reference(in, expected.data(), *horizontal,
                                                         depth - 1);
                    horizontal_kernels::filter_fast(in, got.data(), *horizontal, depth - 1);
                    ASSERT_EQ(got, expected) << "horizontal, width " << width << " depth " << depth
                                             << (doubling ? " doubling" : "");
                    // Straight from the samples, with nothing readable past the row.
                    std::vector<uint16_t> deep(in, in + samples);
                    std::vector<int16_t> from_samples(outputs + 1, 0x5A5A);
                    if (!horizontal_kernels::filter_samples_fast(
                            deep.data(), samples, from_samples.data(), *horizontal, depth - 1))
                        horizontal_kernels::filter_reference(in, from_samples.data(), *horizontal,
                                                             depth - 1);
                    ASSERT_EQ(from_samples, expected) << "samples, width " << width << " depth "
                                                      << depth << (doubling ? " doubling" : "");
                    if (depth > 8) continue;
                    // Straight from the bytes, with nothing readable past the row.
                    std::vector<uint8_t> bytes(in, in + samples);
                    std::vector<int16_t> from_bytes(outputs + 1, 0x5A5A);
                    if (!horizontal_kernels::filter_bytes_fast(bytes.data(), samples,
                                                               from_bytes.data(), *horizontal, 7))
                        horizontal_kernels::filter_bytes_reference(bytes.data(), from_bytes.data(),
                                                                   *horizontal, 7);
                    ASSERT_EQ(from_bytes, expected)
                        << "bytes, width " << width << (doubling ? " doubling" : "");
                }
            }
        }
        // 4:1:1's doubling from its bytes at wider rows, for the widest vectors' steps.
        if (width > 0) {
            const int from = width + 7, to = 2 * from;
            const auto doubling = horizontal_kernels::read_horizontal_filter(
                AV_PIX_FMT_YUV422P16, 2 * from, from, AV_PIX_FMT_YUV444P16, to, to);
            ASSERT_NE(doubling, nullptr) << from;
            std::vector<uint8_t> bytes(from);
            for (uint8_t& v : bytes) v = uint8_t(random());
            std::vector<int16_t> expected(to + 1, 0x5A5A), got(to + 1, 0x5A5A);
            horizontal_kernels::filter_bytes_reference(bytes.data(), expected.data(), *doubling, 7);
            ASSERT_TRUE(horizontal_kernels::filter_bytes_fast(bytes.data(), from, got.data(),
                                                              *doubling, 7));
            ASSERT_EQ(got, expected) << "doubling bytes, " << from << " columns";
        }
        for (const int shift : {3, 5}) {
            std::vector<uint16_t> deep(width);
            for (uint16_t& v : deep) v = uint16_t(random() & ((1u << (15 - shift)) - 1));
            std::vector<int16_t> expected(width + 1, 0x5A5A), got(width + 1, 0x5A5A);
            deep_kernels::widen_reference(deep.data(), expected.data(), width, shift);
            deep_kernels::widen_fast(deep.data(), got.data(), width, shift);
            ASSERT_EQ(got, expected) << "deep widen, width " << width << " shift " << shift;
            // The vertical filter straight from the deep rows, as on the rows widened.
            for (int count = 1; count <= 9; ++count) {
                std::vector<std::vector<uint16_t>> rows(count, std::vector<uint16_t>(width));
                std::vector<std::vector<int16_t>> widened(count, std::vector<int16_t>(width));
                const uint16_t* pointers[16];
                const int16_t* widened_pointers[16];
                halving_kernels::Taps taps;
                taps.count = count;
                for (int i = 0; i < count; ++i) {
                    for (int x = 0; x < width; ++x) {
                        rows[i][x] = uint16_t(random() & ((1u << (15 - shift)) - 1));
                        widened[i][x] = int16_t(rows[i][x] << shift);
                    }
                    pointers[i] = rows[i].data();
                    widened_pointers[i] = widened[i].data();
                    taps.coefficients[i] = int16_t(int(random() % 4400) - 300);
                }
                int16_t rounding[8];
                for (int16_t& r : rounding) r = int16_t(random() % 16);
                std::vector<uint8_t> expected(width + 1, kUntouched),
                    reference(width + 1, kUntouched), got(width + 1, kUntouched);
                halving_kernels::filter_reference(widened_pointers, taps, rounding, expected.data(),
                                                  width);
                deep_kernels::filter_reference(pointers, shift, taps, rounding, reference.data(),
                                               width);
                ASSERT_EQ(reference, expected) << "deep filter, width " << width;
                deep_kernels::filter_fast(pointers, shift, taps, rounding, got.data(), width);
                ASSERT_EQ(got, expected) << "deep filter, width " << width << " taps " << count;
            }
        }
        std::vector<uint8_t> in(width);
        for (uint8_t& v : in) v = uint8_t(random());
        for (const LineCase& c : line_cases) {
            std::vector<int16_t> expected(width + 1, 0x5A5A), got(width + 1, 0x5A5A);
            sample_line::widen_reference(in.data(), expected.data(), width, c.table);
            sample_line::widen_fast(in.data(), got.data(), width, c.table, c.line);
            ASSERT_EQ(got, expected) << "widen, width " << width;
            std::vector<uint8_t> mapped(width + 1, kUntouched), fast(width + 1, kUntouched);
            sample_line::map_reference(in.data(), mapped.data(), width, c.luma);
            sample_line::map_fast(in.data(), fast.data(), width, c.luma, c.luma_line);
            ASSERT_EQ(fast, mapped) << "map, width " << width;
        }
    }
    // Past 96 columns the vertical filter's widest steps hand over to each narrower one.
    for (int width = 81; width <= 136; ++width) vertical_filter(width);
}

// The 2:1 (4:4:4) and 1:2 (4:1:1) filters straight from bytes at the samples that drive their
// sums furthest: blocks of one, two or four 255s and as many 0s in every phase (columns at
// libswscale's clip, and at the lowest), and 0 or 255 at random.
TEST_P(FastConversionKernels, HorizontalBytesAtTheirExtremes) {
    std::mt19937 random(29);
    for (const int width : {64, 65, 720, 1920, 1921}) {
        for (const bool doubling : {false, true}) {
            const int from = doubling ? (width + 3) / 4 : width, outputs = (width + 1) / 2;
            const auto horizontal = doubling ? horizontal_kernels::read_horizontal_filter(
                                                   AV_PIX_FMT_YUV422P16, 2 * from, from,
                                                   AV_PIX_FMT_YUV444P16, outputs, outputs)
                                             : horizontal_kernels::read_horizontal_filter(width);
            ASSERT_NE(horizontal, nullptr) << width;
            std::vector<std::vector<uint8_t>> rows;
            for (const int block : {1, 2, 4})
                for (int phase = 0; phase < 2 * block; ++phase) {
                    rows.emplace_back(from);
                    for (int x = 0; x < from; ++x)
                        rows.back()[x] = (x + phase) / block % 2 ? 255 : 0;
                }
            rows.emplace_back(from);
            for (uint8_t& v : rows.back()) v = random() % 2 ? 255 : 0;
            bool clipped = false;
            for (const std::vector<uint8_t>& bytes : rows) {
                std::vector<int16_t> expected(outputs + 1, 0x5A5A), got(outputs + 1, 0x5A5A);
                horizontal_kernels::filter_bytes_reference(bytes.data(), expected.data(),
                                                           *horizontal, 7);
                if (!horizontal_kernels::filter_bytes_fast(bytes.data(), from, got.data(),
                                                           *horizontal, 7))
                    horizontal_kernels::filter_bytes_reference(bytes.data(), got.data(),
                                                               *horizontal, 7);
                ASSERT_EQ(got, expected) << "width " << width << (doubling ? " doubling" : "")
                                         << " row " << &bytes - rows.data();
                clipped = clipped || std::count(expected.begin(), expected.end() - 1, 32767) > 0;
            }
            EXPECT_TRUE(clipped) << "no column reaches the clip at width " << width
                                 << (doubling ? " doubling" : "");
        }
    }
}

// The RGB row kernels against their reference, for packed words of 4 and 3 bytes in several
// orders and for planes, at every width around the vector widths, with random bytes past the
// row (an odd width's last pair reads one pixel more), with each vector width this machine has.
TEST_P(FastConversionKernels, RgbRowsEqualTheirReference) {
    std::mt19937 random(23);
    rgb_kernels::Coefficients c;
    for (int k = 0; k < 3; ++k) {
        c.y[k] = int32_t(random() % 20000);
        c.u[k] = int32_t(random() % 30000) - 15000;
        c.v[k] = int32_t(random() % 30000) - 15000;
    }
    const rgb_kernels::Layout layouts[] = {{false, 4, {2, 1, 0}}, {false, 4, {0, 1, 2}},
                                           {false, 4, {1, 2, 3}}, {false, 4, {3, 2, 1}},
                                           {false, 3, {0, 1, 2}}, {true, 1, {2, 0, 1}}};
    for (const rgb_kernels::Layout& layout : layouts)
        for (int width = 0; width <= 80; ++width) {
            std::vector<uint8_t> bytes[3];
            rgb_kernels::Row row;
            for (int k = 0; k < 3; ++k) {
                bytes[k].resize(size_t(width + 2) * 4);
                for (uint8_t& b : bytes[k]) b = uint8_t(random());
                row.planes[k] = layout.planar || k == 0 ? bytes[k].data() : nullptr;
            }
            const int chroma = (width + 1) / 2;
            std::vector<uint8_t> luma(width + 1, kUntouched);
            std::vector<int16_t> u(chroma + 1, 0x5A5A), v(chroma + 1, 0x5A5A);
            rgb_kernels::row_reference(row, layout, c, width, luma.data(), u.data(), v.data());
            for (int widest = 0; widest <= int(rgb_kernels::widest_vectors()); ++widest) {
                std::vector<uint8_t> fast_luma(width + 1, kUntouched);
                std::vector<int16_t> fast_u(chroma + 1, 0x5A5A), fast_v = fast_u;
                rgb_kernels::row_fast(row, layout, c, width, fast_luma.data(), fast_u.data(),
                                      fast_v.data(), rgb_kernels::VectorWidth(widest));
                const std::string where = "width " + std::to_string(width) + " step " +
                                          std::to_string(layout.step) + " vectors " +
                                          std::to_string(widest);
                ASSERT_EQ(fast_luma, luma) << where;
                ASSERT_EQ(fast_u, u) << where;
                ASSERT_EQ(fast_v, v) << where;
            }
        }
}

// The packed 4:2:2 kernels against their references, a row's luma and a pair of rows, in both
// byte orders, with each rounding of libswscale's averages (and blocks that end inside a
// vector), with each width of vectors the machine has, at every width around the vectors'.
TEST_P(FastConversionKernels, Packed422RowsEqualTheirReference) {
    std::mt19937 random(31);
    const packed_kernels::Places orders[] = {{0, 1, 3}, {1, 0, 2}};
    const packed_kernels::Rounding roundings[] = {{8, 1, 0}, {8, 0, 1}, {0, 0, 0},
                                                  {0, 1, 1}, {5, 1, 0}, {24, 1, 0}};
    const packed_kernels::Vectors widths[] = {packed_kernels::Vectors::kNone,
                                              packed_kernels::Vectors::kSse2,
                                              packed_kernels::Vectors::kAvx2};
    for (const packed_kernels::Vectors vectors : widths) {
        if (vectors > packed_kernels::machine_vectors()) continue;
        for (const packed_kernels::Places& places : orders)
            for (int width = 0; width <= 140; ++width) {
                const int chroma_width = (width + 1) / 2;
                std::vector<uint8_t> first(size_t(chroma_width) * 4 + 1), second(first.size());
                for (uint8_t& b : first) b = uint8_t(random());
                for (uint8_t& b : second) b = uint8_t(random());
                std::vector<uint8_t> luma(width + 1, kUntouched), fast_luma = luma;
                packed_kernels::luma_reference(first.data(), luma.data(), width, places);
                packed_kernels::luma_fast(first.data(), fast_luma.data(), width, places, vectors);
                ASSERT_EQ(fast_luma, luma) << "width " << width << ", vectors " << int(vectors);
                for (const packed_kernels::Rounding& rounding : roundings) {
                    std::vector<uint8_t> planes[4], fast[4];
                    for (int k = 0; k < 4; ++k) {
                        planes[k].assign((k < 2 ? width : chroma_width) + 1, kUntouched);
                        fast[k] = planes[k];
                    }
                    auto pair = [&](std::vector<uint8_t>* to) {
                        packed_kernels::RowPair rows;
                        rows.first = first.data();
                        rows.second = second.data();
                        rows.luma_first = to[0].data();
                        rows.luma_second = to[1].data();
                        rows.u = to[2].data();
                        rows.v = to[3].data();
                        return rows;
                    };
                    packed_kernels::pair_reference(pair(planes), width, places, rounding);
                    packed_kernels::pair_fast(pair(fast), width, places, rounding, vectors);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(fast[k], planes[k])
                            << "plane " << k << ", width " << width << ", block " << rounding.block
                            << ", vectors " << int(vectors);
                }
            }
    }
}

// The 9- to 14-bit planar RGB kernels against their references, with random weights and
// dithers, at every width around the vector widths.
TEST_P(FastConversionKernels, DeepRgbRowsEqualTheirReference) {
    std::mt19937 random(43);
    for (const int depth : {9, 10, 12, 14})
        for (int width = 0; width <= 80; ++width) {
            rgb_kernels::Coefficients c = rgb_kernels::bt601();
            for (int k = 0; k < 3; ++k) c.u[k] += int32_t(random() % 64) - 32;
            std::vector<uint16_t> planes[3];
            const uint16_t* rgb[3];
            for (int k = 0; k < 3; ++k) {
                planes[k].resize(size_t(width) + 1);
                for (uint16_t& v : planes[k]) v = uint16_t(random() & ((1u << depth) - 1));
                rgb[k] = planes[k].data();
            }
            uint8_t dither[8];
            for (uint8_t& d : dither) d = uint8_t(random() % 128);
            std::vector<uint8_t> luma(width + 1, kUntouched), fast_luma = luma;
            std::vector<int16_t> u(width + 1, 0x5A5A), v = u, fast_u = u, fast_v = u;
            deep_rgb_kernels::row_reference(rgb, c, depth, dither, luma.data(), u.data(), v.data(),
                                            width);
            deep_rgb_kernels::row_fast(rgb, c, depth, dither, fast_luma.data(), fast_u.data(),
                                       fast_v.data(), width);
            ASSERT_EQ(fast_luma, luma) << "width " << width << " depth " << depth;
            ASSERT_EQ(fast_u, u) << "width " << width << " depth " << depth;
            ASSERT_EQ(fast_v, v) << "width " << width << " depth " << depth;
        }
}

// Their horizontal filter against its reference, for the widths' own read-back taps (even
// widths' interior by pairs of taps, the rest column by column), with samples to the top of 15
// bits, where it clips.
TEST_P(FastConversionKernels, DeepRgbHorizontalFilterEqualsItsReference) {
    std::mt19937 random(44);
    std::vector<int> widths;
    for (int width = 1; width <= 80; ++width) widths.push_back(width);
    for (const int width : {1918, 1920, 1921, 3840}) widths.push_back(width);
    for (const int width : widths) {
        const auto filter = horizontal_kernels::read_horizontal_filter(width);
        ASSERT_TRUE(filter) << "width " << width;
        const deep_rgb_kernels::HorizontalVectors vectors =
            deep_rgb_kernels::horizontal_vectors(*filter);
        const int chroma_width = (width + 1) / 2;
        std::vector<int16_t> lines[2];
        for (std::vector<int16_t>& line : lines) {
            line.assign(size_t(width) + 2 * horizontal_kernels::kMargin, 0);
            for (int x = 0; x < width; ++x)
                line[size_t(horizontal_kernels::kMargin + x)] = int16_t(random() % 32768);
        }
        const int16_t* const in[2] = {lines[0].data() + horizontal_kernels::kMargin,
                                      lines[1].data() + horizontal_kernels::kMargin};
        std::vector<int16_t> expected[2], got[2];
        for (int k = 0; k < 2; ++k) {
            expected[k].assign(size_t(chroma_width) + 1, 0x5A5A);
            got[k] = expected[k];
        }
        int16_t* const expected_rows[2] = {expected[0].data(), expected[1].data()};
        int16_t* const got_rows[2] = {got[0].data(), got[1].data()};
        deep_rgb_kernels::horizontal_reference(in, expected_rows, *filter);
        deep_rgb_kernels::horizontal_fast(in, got_rows, *filter, vectors);
        ASSERT_EQ(got[0], expected[0]) << "width " << width;
        ASSERT_EQ(got[1], expected[1]) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FastConversionKernels,
                         ::testing::ValuesIn(offered_vector_levels()), level_name);

using testing::decode_clip;

// Every picture of a clip through the fast path, with libswscale's bytes.
void expect_clip_fast(const char* clip) {
    SCOPED_TRACE(clip);
    const std::vector<Frame> frames = decode_clip(clip);
    ASSERT_FALSE(frames.empty());
    PictureConverter converter;
    for (size_t i = 0; i < frames.size(); ++i) {
        const AVFrame& frame = *frames[i];
        GuardedPlanes host = GuardedPlanes::host(frame.width, frame.height);
        ASSERT_TRUE(converter.convert(frame, frame.width, frame.height, host.pointers));
        EXPECT_TRUE(converter.last_was_fast()) << "picture " << i;
        EXPECT_TRUE(host.same_picture(expected_planes(frame, host))) << "picture " << i;
        EXPECT_TRUE(host.guards_intact()) << "picture " << i;
    }
}

const char* const kClips[] = {
    "mjpeg_yuvj422p.avi", "huffyuv_yuv422p.avi", "hevc_main10.mp4",         "av1_10bit.mp4",
    "vp9_profile2.webm",  "prores_422.mov",      "prores_4444.mov",         "mjpeg_yuvj420p.avi",
    "huffyuv_rgb24.avi",  "ffv1_bgr0.avi",       "ffv1_width1_bgr0.avi",    "dv_ntsc.mov",
    "ffv1_gbrp9.avi",     "ffv1_gbrp10.avi",     "ffv1_gbrp12.avi",         "ffv1_gbrp14.avi",
    "ffv1_gbrap10.avi",   "ffv1_gbrap12.avi",    "ffv1_odd_size_gbrp10.avi"};

class RealClips : public ::testing::TestWithParam<const char*> {};

TEST_P(RealClips, TakeTheFastPathWithLibswscalesBytes) {
    expect_clip_fast(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Clips, RealClips, ::testing::ValuesIn(kClips));

// Below the CPU's own level (which the tests above run at): every family over a spread of the
// size table (each width to 70 with heights in turn, odd and even, and a few large sizes) and
// the real clips, through each narrower level's kernels.
class BelowTheCpusLevel : public AtVectorLevel {};

TEST_P(BelowTheCpusLevel, GivesLibswscalesBytesOverASpreadOfSizes) {
    std::vector<std::pair<int, int>> sizes;
    const int heights[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 23, 24};
    for (int width = 1; width <= 70; ++width)
        for (const int k : {0, 5})
            sizes.push_back({width, heights[(width + k) % std::size(heights)]});
    for (const auto& size : {std::pair{257, 47}, {1279, 9}, {1920, 17}, {3839, 25}})
        sizes.push_back(size);
    for (const AVPixelFormat format : kFastFormats) {
        PictureConverter converter;
        PictureConverter conversion;
        for (const auto& [width, height] : sizes) {
            if (chroma_left_unwritten(format, height)) continue;
            expect_libswscales_bytes(format, width, height, converter, conversion);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST_P(BelowTheCpusLevel, TakesTheFastPathOnRealClips) {
    for (const char* clip : kClips) expect_clip_fast(clip);
}

std::vector<VectorLevel> below_the_cpus_level() {
    std::vector<VectorLevel> levels = offered_vector_levels();
    levels.pop_back();
    return levels;
}

INSTANTIATE_TEST_SUITE_P(Levels, BelowTheCpusLevel, ::testing::ValuesIn(below_the_cpus_level()),
                         level_name);
// A CPU with no narrower level than its own has nothing to run here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BelowTheCpusLevel);

}  // namespace
}  // namespace zorbit
