// SPDX-License-Identifier: BSD-2-Clause
// Every clip through `zorbit-decode -o x.yuv` equals the installed ffmpeg command's raw YUV
// 4:2:0 of the same file, byte for byte, or a row below names the cause and shows it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/clips.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zorbit::e2e {
namespace {

// The command a user compares with. FFmpeg 5.1 already has -fps_mode (the -vsync it replaces
// is deprecated there), so one spelling serves every release.
// `before` goes in front of -i (input and global options), `after` in front of the output.
std::string ffmpeg_command(const std::string& file, const std::string& out,
                           const std::string& before = "", const std::string& after = "") {
    return "ffmpeg -nostdin -hide_banner -v error -y -threads 1" + before + " -i '" + file +
           "' -map 0:v:0 -pix_fmt yuv420p -sws_flags bicubic -fps_mode passthrough" + after +
           " -f rawvideo '" + out + "'";
}

std::string zorbit_decode_command(const std::string& file, const std::string& out) {
    return std::string(ZORBIT_DECODE_PATH) + " --quiet -y --plugin '" + ZORBIT_PLUGIN_PATH +
           "' -o '" + out + "' '" + file + "'";
}

// Why the two decodes of a clip differ. Each cause is shown by the change to the ffmpeg
// command, or to its output, that takes it away (expect_causes_show).
enum class Cause {
    // ffmpeg's scale filter gives libswscale one slice thread per core (-filter_threads), and
    // each slice starts its vertical chroma filter afresh: for yuv410p (SVQ1), whose chroma
    // is scaled up 2x vertically, the two chroma rows at each slice edge come out otherwise.
    // The plug-in converts in one slice, as does ffmpeg with -filter_threads 1; the command's
    // own bytes depend on the machine's core count.
    SliceThreads,
    // The host's planes have chroma stride width / 2, rounded down, rows written in order:
    // with an odd width each chroma row's last sample is overwritten by the next row's first
    // (at width 1 every row by the next), where ffmpeg's rows are (width + 1) / 2 apart.
    OddWidthChroma,
    // From FFmpeg 7.1 (libavcodec 61) filter graphs negotiate the colour range, and raw video
    // takes any: the command keeps a full-range picture full (MJPEG's, a full-range HEVC's),
    // where the plug-in's 4:2:0, which carries no range, is limited, as the command's is with
    // -color_range tv.
    FullRangeKept,
};

// The FFmpeg generations a cause shows on.
bool applies(Cause cause) {
    return cause != Cause::FullRangeKept || AV_VERSION_MAJOR(avcodec_version()) >= 61;
}

struct Difference {
    const char* file;
    std::vector<Cause> causes;
};

const Difference kDifferences[] = {
    {"svq1.mov", {Cause::SliceThreads}},
    {"ffv1_width1_bgr0.avi", {Cause::OddWidthChroma}},
    {"ffv1_width1_yuv444p.avi", {Cause::OddWidthChroma}},
    {"ffv1_odd_size_gbrp10.avi", {Cause::OddWidthChroma}},
    {"mjpeg_width1_yuvj420p.avi", {Cause::OddWidthChroma, Cause::FullRangeKept}},
    {"mjpeg_jpeg.mov", {Cause::FullRangeKept}},
    {"mjpeg_size_change_160x120_to_320x240.mjpeg", {Cause::FullRangeKept}},
    {"mjpeg_yuvj420p.avi", {Cause::FullRangeKept}},
    {"mjpeg_yuvj422p.avi", {Cause::FullRangeKept}},
    {"hevc_main10_full_range.mp4", {Cause::FullRangeKept}},
    {"mjpeg_two_fields.avi", {Cause::FullRangeKept}},
};

// The causes of `file`'s difference on this FFmpeg generation; none where both agree.
std::vector<Cause> causes_of(const std::string& file) {
    std::vector<Cause> found;
    for (const Difference& row : kDifferences) {
        if (file != row.file) continue;
        for (Cause cause : row.causes)
            if (applies(cause)) found.push_back(cause);
    }
    return found;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of this process's own, removed when the process ends.
class Scratch {
  public:
    Scratch() {
        std::string pattern = ::testing::TempDir() + "/ffmpeg_command_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const Scratch& scratch() {
    static const Scratch folder;
    return folder;
}

std::string stream_path(const std::string& name) {
    return std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name;
}

// The bytes a command writes to `out`; empty when it fails (its messages stay in `log`).
struct Finished {
    bool ok = false;
    std::string bytes;
    std::string log;
};

Finished run_into(const std::string& command, const std::string& out) {
    const std::string log = out + ".log";
    const int status = std::system((command + " 2>'" + log + "'").c_str());
    Finished run;
    run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.bytes = read_file(out);
    run.log = read_file(log);
    std::remove(out.c_str());
    std::remove(log.c_str());
    return run;
}

Finished ffmpeg_decode(const std::string& name, const std::string& label,
                       const std::string& before = "", const std::string& after = "") {
    const std::string out = scratch().path() + "/" + name + "." + label + ".yuv";
    return run_into(ffmpeg_command(stream_path(name), out, before, after), out);
}

Finished zorbit_decode(const std::string& name) {
    const std::string out = scratch().path() + "/" + name + ".zorbit.yuv";
    return run_into(zorbit_decode_command(stream_path(name), out), out);
}

struct Outputs {
    Finished zorbit, ffmpeg;
};

// Both decodes of every clip, once per process, a few clips at a time: each command is
// single-threaded and the clips are tiny, so the processes' start-up is most of the time.
const std::map<std::string, Outputs>& outputs() {
    static const std::map<std::string, Outputs> all = [] {
        const std::vector<std::string>& names = clip_names();
        std::vector<Outputs> results(names.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < names.size(); i = next++) {
                results[i].zorbit = zorbit_decode(names[i]);
                results[i].ffmpeg = ffmpeg_decode(names[i], "ffmpeg");
            }
        };
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
        for (std::thread& thread : threads) thread.join();
        std::map<std::string, Outputs> by_name;
        for (size_t i = 0; i < names.size(); ++i) by_name[names[i]] = std::move(results[i]);
        return by_name;
    }();
    return all;
}

// ffmpeg's 4:2:0 picture as the host's planes hold it: chroma rows (width + 1) / 2 samples
// long written in order at stride width / 2, then read back at that stride.
std::string at_half_width_stride(const std::string& ffmpeg, int width, int height) {
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma_width = (size_t(width) + 1) / 2, chroma_rows = (size_t(height) + 1) / 2;
    const size_t stride = size_t(width) / 2;
    const size_t frame = luma + 2 * chroma_width * chroma_rows;
    std::string laid_out = ffmpeg;
    for (size_t start = 0; start + frame <= ffmpeg.size(); start += frame) {
        for (size_t plane = 0; plane < 2; ++plane) {
            const size_t offset = start + luma + plane * chroma_width * chroma_rows;
            std::string memory(stride * (chroma_rows - 1) + chroma_width, '\0');
            for (size_t row = 0; row < chroma_rows; ++row)
                memory.replace(row * stride, chroma_width, ffmpeg, offset + row * chroma_width,
                               chroma_width);
            for (size_t row = 0; row < chroma_rows; ++row)
                laid_out.replace(offset + row * chroma_width, chroma_width, memory, row * stride,
                                 chroma_width);
        }
    }
    return laid_out;
}

// The plug-in's bytes are ffmpeg's once every cause is taken away.
void expect_causes_show(const std::string& name, const std::vector<Cause>& causes,
                        const Outputs& out) {
    std::string before, after;
    bool odd_width = false;
    for (Cause cause : causes) {
        switch (cause) {
            case Cause::SliceThreads:
                before += " -filter_threads 1";
                break;
            case Cause::OddWidthChroma:
                odd_width = true;
                break;
            case Cause::FullRangeKept:
                after += " -color_range tv";
                break;
        }
    }
    const Finished without = ffmpeg_decode(name, "without_causes", before, after);
    ASSERT_TRUE(without.ok) << without.log;
    std::string expected = without.bytes;
    if (odd_width) {
        const std::optional<FrameSize_t>& size = clip(name).description.frame_size;
        ASSERT_TRUE(size.has_value());
        ASSERT_EQ(size->width % 2, 1);
        expected = at_half_width_stride(expected, size->width, size->height);
    }
    EXPECT_TRUE(expected == out.zorbit.bytes) << "ffmpeg with" << before << " ..." << after
                                              << (odd_width ? ", chroma at stride width / 2" : "");
}

class FfmpegCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(FfmpegCommand, GivesThePluginsBytesOrANamedCause) {
    const std::string& name = GetParam();
    const Outputs& out = outputs().at(name);
    ASSERT_TRUE(out.zorbit.ok) << out.zorbit.log;
    ASSERT_TRUE(out.ffmpeg.ok) << out.ffmpeg.log;
    ASSERT_FALSE(out.ffmpeg.bytes.empty());
    const bool same = out.zorbit.bytes == out.ffmpeg.bytes;
    const std::vector<Cause> causes = causes_of(name);
    if (causes.empty()) {
        EXPECT_TRUE(same) << "zorbit-decode wrote " << out.zorbit.bytes.size() << " bytes, ffmpeg "
                          << out.ffmpeg.bytes.size();
        return;
    }
    if (causes == std::vector<Cause>{Cause::SliceThreads}) {
        // The command's own bytes follow the core count (one core shows nothing); two slices
        // show the cause on any machine.
        const Finished two_slices = ffmpeg_decode(name, "two_slices", " -filter_threads 2");
        ASSERT_TRUE(two_slices.ok) << two_slices.log;
        EXPECT_FALSE(two_slices.bytes == out.zorbit.bytes) << "a row for no difference";
    } else {
        EXPECT_FALSE(same) << "a row for no difference";
    }
    EXPECT_EQ(out.zorbit.bytes.size(), out.ffmpeg.bytes.size());
    expect_causes_show(name, causes, out);
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, FfmpegCommand, ::testing::ValuesIn(clip_names()), case_name);

TEST(FfmpegCommandDifferences, NameClipsThatExist) {
    const std::vector<std::string>& names = clip_names();
    for (const Difference& row : kDifferences)
        EXPECT_NE(std::find(names.begin(), names.end(), row.file), names.end()) << row.file;
}

}  // namespace
}  // namespace zorbit::e2e
