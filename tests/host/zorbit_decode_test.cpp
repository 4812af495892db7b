// zorbit-decode as a user runs it: exit codes, one-line errors, outputs, bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string stream(const std::string& name) {
    return std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name;
}
std::string own(const std::string& name) {
    return std::string(HOST_FIXTURE_DIR) + "/" + name;
}
std::string temp(const std::string& name) {
    // The process id keeps suites that run side by side (two build trees) apart.
    return ::testing::TempDir() + "/decode_" + std::to_string(getpid()) + "_" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    bool exited;  // false: killed by a signal
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::string& arguments) {
    std::string out = temp("stdout"), err = temp("stderr");
    std::string command =
        std::string(ZORBIT_DECODE_PATH) + " " + arguments + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out),
            read_file(err)};
}

int lines(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

TEST(ZorbitDecode, RefusesBadInputWithOneLineAndAnExitCode) {
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {own("missing.mp4"), 1, "cannot open"},
        {own("audio_only.wav"), 1, "no video stream"},
        {own("make_fixtures.sh"), 1, "cannot open"},
        {own("rawvideo.avi"), 1, "plug-in cannot decode this stream"},
        {"--plugin " + own("missing.so"), 1, "cannot load plug-in"},
        {"--plugin " + std::string(NO_SYMBOL_LIBRARY), 1, "has no symbol"},
        {"--plugin " + std::string(WRONG_TEXTS_LIBRARY), 1, "not our plug-in"},
        {"-o /nonexistent-directory/out.y4m", 1, "cannot create"},
        {"--bogus", 2, "unknown option"},
        {"--frames 0", 2, "--frames"},
        {"--seek soon", 2, "--seek"},
        {"--md5 -o -", 2, "standard output"},
        {"a.mp4 b.mp4", 2, "one input file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("zorbit-decode: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(ZorbitDecode, TheSampleDecodesIntoY4mAndASheetAndVerifies) {
    std::string y4m = temp("sample.y4m"), sheet = temp("sample.png");
    Outcome r = run("-o " + y4m + " --sheet " + sheet + " --verify");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string video = read_file(y4m);
    EXPECT_EQ(video.rfind("YUV4MPEG2 W320 H240 F25:1", 0), 0u);
    EXPECT_EQ(read_file(sheet).substr(1, 3), "PNG");
    EXPECT_NE(r.err.find("\"MP4 FILE\" / \"avc1\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("probe: 10"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("held at end"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bit-identical"), std::string::npos) << r.err;
    // One FRAME record per delivered picture, each 320x240 4:2:0.
    size_t frame_size = 6 + 320 * 240 * 3 / 2;
    size_t header = video.find('\n') + 1;
    EXPECT_EQ((video.size() - header) % frame_size, 0u);
    EXPECT_GT((video.size() - header) / frame_size, 60u);
}

TEST(ZorbitDecode, Md5ListFramesLimitAndY4mOnStandardOutput) {
    Outcome md5 = run("--md5 --frames 5 " + stream("mpeg4_bframes_gop8.mp4"));
    EXPECT_EQ(md5.status, 0) << md5.err;
    EXPECT_EQ(lines(md5.out), 5) << md5.out;
    Outcome y4m = run("-o - --frames 2 " + stream("ffv1_yuv420p.avi"));
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(y4m.out.size(), y4m.out.find('\n') + 1 + 2 * (6 + 64 * 48 * 3 / 2));
}

TEST(ZorbitDecode, SeekResetsAndDecodingGoesOnBitIdentical) {
    for (const char* file :
         {"h264_gop8_bframes.mp4", "mpeg4_bframes_gop8.mp4", "mpeg2_bframes_gop8.mpg"}) {
        SCOPED_TRACE(file);
        Outcome r = run("--seek 0.5 --verify --md5 " + stream(file));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(lines(r.out), 5);
    }
}

TEST(ZorbitDecode, TruncatedAndCorruptFilesEndInAClearErrorOrAPartialDecode) {
    std::vector<std::pair<std::string, std::string>> damaged;
    for (const char* file : {"h264_main_bframes.mp4", "mpeg4_bframes_xvid.avi", "mpeg2.ts",
                             "mjpeg_yuvj420p.avi", "h264_main.mkv"}) {
        std::string bytes = read_file(stream(file));
        damaged.emplace_back(std::string("truncated_") + file, bytes.substr(0, bytes.size() / 2));
        std::string corrupt = bytes;
        for (size_t i = corrupt.size() / 3; i < corrupt.size() * 2 / 3; i += 7) corrupt[i] ^= 0x5A;
        damaged.emplace_back(std::string("corrupt_") + file, corrupt);
    }
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        std::string path = temp(name);
        write_file(path, bytes);
        Outcome r = run("--md5 " + path);
        ASSERT_TRUE(r.exited) << "killed by a signal";
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        if (r.status == 1) {
            EXPECT_NE(r.err.find("zorbit-decode: "), std::string::npos) << r.err;
        }
        std::remove(path.c_str());
    }
}

}  // namespace
