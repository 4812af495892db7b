// SPDX-License-Identifier: BSD-2-Clause
// zorbit-decode as a user runs it: exit codes, one-line errors, outputs, bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string stream(const std::string& name) {
    return std::string(ZORBIT_FIXTURE_DIR) + "/streams/" + name;
}
std::string own(const std::string& name) {
    return std::string(HOST_FIXTURE_DIR) + "/" + name;
}

// A folder of this test process's own, so that parallel runs never share outputs; removed
// when the process ends.
std::string* g_folder = nullptr;
struct RemoveFolder {
    ~RemoveFolder() {
        if (g_folder != nullptr) std::filesystem::remove_all(*g_folder);
    }
} g_remove_folder;

const std::string& folder() {
    if (g_folder == nullptr) {
        std::string pattern = ::testing::TempDir() + "/zorbit_decode_XXXXXX";
        g_folder = new std::string(mkdtemp(pattern.data()));
    }
    return *g_folder;
}
std::string temp(const std::string& name) {
    return folder() + "/" + name;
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

// Runs the command through the shell: `before` goes in front of it (a cd, variables), `out`
// is where its standard output goes (captured when empty).
Outcome run(const std::string& arguments, const std::string& before = "",
            const std::string& out = "") {
    std::string out_file = temp("stdout"), err_file = temp("stderr");
    std::remove(out_file.c_str());
    std::string command = before + std::string(ZORBIT_DECODE_PATH) + " " + arguments + " " +
                          (out.empty() ? ">" + out_file : out) + " 2>" + err_file;
    int status = std::system(command.c_str());
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_file),
            read_file(err_file)};
}

int lines(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

// The lines of a framemd5 list that are pictures ("0, ...").
std::vector<std::string> picture_lines(const std::string& list) {
    std::vector<std::string> pictures;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0,", 0) == 0) pictures.push_back(line);
    }
    return pictures;
}

// Standard output of the ffmpeg command.
std::string ffmpeg(const std::string& arguments) {
    std::string out = temp("ffmpeg.out");
    std::string command = "ffmpeg -v quiet -nostdin " + arguments + " >" + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_file(out);
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Every file left in the test's folder, but the command's captured output.
std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        std::string name = entry.path().filename();
        if (name != "stdout" && name != "stderr" && name != "ffmpeg.out") names.push_back(name);
    }
    return names;
}

void clear_folder() {
    for (const std::string& name : leftovers()) std::filesystem::remove_all(temp(name));
}

TEST(ZorbitDecode, RefusesBadInputWithOneLineAndAnExitCode) {
    clear_folder();
    const std::string base = folder().substr(folder().rfind('/') + 1);
    write_file(temp("target.y4m"), "keep me");
    std::filesystem::create_symlink("target.y4m", temp("link.y4m"));
    std::filesystem::create_symlink("new.y4m", temp("dangling.y4m"));
    std::filesystem::create_hard_link(temp("target.y4m"), temp("hard.y4m"));
    std::filesystem::copy_file(stream("ffv1_yuv420p.avi"), temp("listed.avi"));
    write_file(temp("list.ffconcat"), "ffconcat version 1.0\nfile listed.avi\n");
    write_file(temp("list.m3u8"),
               "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nlisted.avi\n"
               "#EXT-X-ENDLIST\n");
    const std::vector<std::string> before = leftovers();
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {own("missing.mp4"), 1, "cannot open"},
        {"\"\"", 2, "empty file name"},
        {"-o \"\"", 2, "-o wants a value"},
        {"--md5=", 2, "--md5 wants a value"},
        {"--frames=0", 2, "--frames"},
        {"--seek 1e999", 2, "--seek"},
        {"--seek nan", 2, "--seek"},
        {"--seek -1", 2, "--seek"},
        {"--sheet", 2, "--sheet needs a value"},
        {"-q", 2, "unknown option -q"},
        {"--verify=yes", 2, "--verify takes no value"},
        {"--nonsense=1", 2, "unknown option --nonsense=1"},
        {"'concat:" + own("qtrle.mov") + "|" + own("qtrle.mov") + "'", 1, "not a local file"},
        {"'subfile,,start,0,end,0,:" + own("qtrle.mov") + "'", 1, "not a local file"},
        {"'data:video/mp4;base64,AAAA'", 1, "not a local file"},
        {"-y " + stream("ffv1_yuv420p.avi") + " -o " + stream("ffv1_yuv420p.avi"), 1,
         "is the input file"},
        {"-y " + stream("ffv1_yuv420p.avi") + " -o " + stream("../streams/ffv1_yuv420p.avi"), 1,
         "is the input file"},
        {"-y - -o " + stream("ffv1_yuv420p.avi") + " <" + stream("ffv1_yuv420p.avi"), 1,
         "is the input file"},
        {"-y file:" + stream("ffv1_yuv420p.avi") + " -o " + stream("ffv1_yuv420p.avi"), 1,
         "is the input file"},
        {"-o " + own("qtrle.mov"), 1, "exists (-y replaces it)"},
        {own("audio_only.wav"), 1, "no video stream"},
        {own("make_fixtures.sh"), 1, "cannot open"},
        {own("qtrle.mov"), 1, "plug-in cannot decode this stream"},
        {"--plugin " + own("missing.so"), 1, "cannot load plug-in"},
        {"--version --plugin " + own("missing.so"), 1, "cannot load plug-in"},
        {"--plugin " + std::string(NO_SYMBOL_LIBRARY), 1, "has no symbol"},
        {"--plugin " + std::string(WRONG_TEXTS_LIBRARY), 1, "not our plug-in"},
        {"-o /nonexistent-directory/out.y4m", 1, "cannot create"},
        {"--bogus", 2, "unknown option"},
        {"--frames 0", 2, "--frames"},
        {"--seek soon", 2, "--seek"},
        {"--md5 -o -", 2, "standard output"},
        {"a.mp4 b.mp4", 2, "one input file"},
        {"--format png -o x.y4m", 2, "--format wants y4m or yuv"},
        {"--format yuv", 2, "there is no -o"},
        {"--quiet " + own("missing.mp4"), 1, "cannot open"},
        // Outputs that are one file, by a new name spelt twice, a link or a hard link.
        {"-o " + temp("x.out") + " --md5=" + temp("x.out") + " --sheet " + temp("x.out"), 1,
         "are one file"},
        {"-o " + temp("x.out") + " --md5=" + temp("../" + base + "/x.out"), 1, "are one file"},
        {"-y -o " + temp("link.y4m") + " --md5=" + temp("target.y4m"), 1, "are one file"},
        {"-y -o " + temp("dangling.y4m") + " --md5=" + temp("new.y4m"), 1, "are one file"},
        {"-y -o " + temp("hard.y4m") + " --md5=" + temp("target.y4m"), 1, "are one file"},
        {"--md5 -y -o /dev/stdout", 1, "are one file"},
        {"-o " + temp("x.out") + " --md5=/proc/self/fd/9/x.out 9<" + folder(), 1, "are one file"},
        // Lists that would read other files, one of them the output.
        {"-y -o " + temp("listed.avi") + " " + temp("list.ffconcat"), 1, "concat list"},
        {temp("list.m3u8"), 1, "hls list"},
        // A raw stream on standard input can be read once only.
        {"--seek 0.2 --md5 - <" + stream("h264_annexb_inband.h264"), 1,
         "cannot seek in standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("zorbit-decode: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(leftovers(), before) << "nothing written, nothing removed";
    }
    EXPECT_EQ(read_file(temp("target.y4m")), "keep me");
    EXPECT_EQ(read_file(temp("listed.avi")), read_file(stream("ffv1_yuv420p.avi")));
    clear_folder();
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
    EXPECT_EQ(picture_lines(md5.out).size(), 5u) << md5.out;
    Outcome equals = run("--md5 --frames=5 " + stream("mpeg4_bframes_gop8.mp4"));
    EXPECT_EQ(equals.out, md5.out);
    Outcome y4m = run("-o - --frames 2 " + stream("ffv1_yuv420p.avi"));
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(y4m.out.size(), y4m.out.find('\n') + 1 + 2 * (6 + 64 * 48 * 3 / 2));
}

// --frames N gives N pictures, or all there are: the drain at the end counts too.
TEST(ZorbitDecode, FramesGivesExactlyThatManyPictures) {
    for (const char* file : {"h264_gop8_bframes.mp4", "hevc_main_bframes_hvc1.mp4",
                             "mpeg2_bframes_gop8.mpg", "mpeg4_bframes_xvid.avi"}) {
        SCOPED_TRACE(file);
        const size_t all = picture_lines(run("--md5 " + stream(file)).out).size();
        ASSERT_GT(all, 3u);
        for (size_t frames : {size_t(1), all - 2, all - 1, all, all + 1}) {
            Outcome r = run("--md5 --frames " + std::to_string(frames) + " " + stream(file));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(picture_lines(r.out).size(), std::min(frames, all)) << frames;
        }
    }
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

TEST(ZorbitDecode, SeekOnRawElementaryStreamsReadsForwardAndAHugeSeekIsClamped) {
    for (const char* file : {"h264_annexb_inband.h264", "mpeg2_size_change_160x120_to_320x240.m2v",
                             "mpeg4_inband.m4v"}) {
        SCOPED_TRACE(file);
        Outcome r = run("--seek 0.2 --verify --md5 " + stream(file));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("seek: to 0.200 s"), std::string::npos) << r.err;
    }
    Outcome huge = run("--seek 1e18 --md5 " + stream("mpeg2_bframes_gop8.mpg"));
    EXPECT_EQ(huge.status, 0) << huge.err;
    EXPECT_NE(huge.err.find("seek: to 1.0"), std::string::npos) << huge.err;  // the duration
}

TEST(ZorbitDecode, ExtremeAspectRatiosMakeABoundedContactSheet) {
    for (const char* file : {"tall_1x28000.mkv", "tall_2x100000.mkv"}) {
        SCOPED_TRACE(file);
        std::string sheet = temp("tall.png");
        Outcome r = run("-y --sheet " + sheet + " " + own(file));
        ASSERT_TRUE(r.exited) << "killed by a signal";
        EXPECT_EQ(r.status, 0) << r.err;
        std::string png = read_file(sheet);
        ASSERT_GT(png.size(), 24u);
        auto be32 = [&](size_t at) {
            return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) |
                   (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
        };
        EXPECT_EQ(be32(16), 1u + 8u);    // width: a one-pixel thumbnail and its margins
        EXPECT_EQ(be32(20), 160u + 8u);  // height: the box
    }
    clear_folder();
}

TEST(ZorbitDecode, ContactSheetShowsAnamorphicPicturesInTheirShape) {
    // 64x48 stored, 16:9 shown: 160x90 thumbnails, four to a row; five pictures, the last
    // drained at the end, make two rows.
    std::string sheet = temp("wide.png");
    Outcome r = run("--sheet " + sheet + " " + own("mpeg2_interlaced_16x9.mpg"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string png = read_file(sheet);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x94\0\0\0\xC0", 8));  // 660 x 192
    clear_folder();
}

TEST(ZorbitDecode, AnnexBCodecPrivateBytesReachThePlugin) {
    // An AVI whose SPS and PPS are only in its extradata: ffmpeg decodes all 50 pictures.
    Outcome r = run("--md5 --verify " + own("h264_extradata_only.avi"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("36 codec-private bytes"), std::string::npos) << r.err;
    EXPECT_EQ(picture_lines(r.out).size(), 50u) << r.err;
}

// Every fixture clip, whatever its container, as a user checks it: bit-identical to
// libavcodec's own decode and drain, with nothing left in the decoder at the end.
TEST(ZorbitDecode, VerifiesAndDrainsEveryFixtureClip) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        Outcome r = run("--verify --md5=/dev/null " + entry.path().string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("held at end: 0 "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not bit-identical"), std::string::npos) << r.err;
    }
}

// Renaming a finished temporary file over a device or a pipe would replace it (as root,
// even /dev/null): those are written in place, and need no -y.
TEST(ZorbitDecode, WritesIntoAPipeInPlace) {
    const std::string fifo = temp("md5.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader waits for a writer; bounded, so that a command that never starts cannot
    // leave it holding the test's output open.
    Outcome r = run("--md5=" + fifo, "timeout 60 cat " + fifo + " >" + temp("from_fifo") + " & ");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::remove(fifo.c_str());
}

TEST(ZorbitDecode, MirrorsTheStartOfAnH264StreamWithoutCodecPrivateBytes) {
    // Twelve pictures without parameter sets, an IDR first, then the whole stream. Without
    // codec-private bytes the instance opens at create and the IDR passes the gate, so no
    // packet is dropped: the first twelve reach the decoder and give no picture.
    Outcome r = run("--verify " + own("h264_parameter_sets_late.h264"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("start:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("held at end: 0 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("verify: 12 of 12"), std::string::npos) << r.err;
}

TEST(ZorbitDecode, WriteErrorsOnStandardOutputExitOne) {
    struct Case {
        const char* arguments;
        const char* out;
        const char* message;
    };
    const Case cases[] = {
        {"--md5", ">/dev/full", "cannot write standard output"},
        {"--md5", ">&-", "standard output is closed"},
        {"-o -", ">/dev/full", "cannot write standard output"},
        {"-o -", ">&-", "standard output is closed"},
        {"--version", ">/dev/full", "cannot write standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.out);
        Outcome r = run(c.arguments, "", c.out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(ZorbitDecode, AFailedRunLeavesNoPartialOutputAndSaysSo) {
    clear_folder();
    std::string outputs =
        " -o " + temp("out.y4m") + " --md5=" + temp("out.md5") + " --sheet " + temp("out.png");
    struct Case {
        std::string before;
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"", outputs + " " + own("qtrle.mov"), "plug-in cannot decode"},
        // Pictures are written, then the disk is full: a file size limit stands for it.
        {"trap '' XFSZ; ulimit -f 64; ", outputs, "File too large"},
        {"", outputs + " " + own("audio_only.wav"), "no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments, c.before);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << r.err;
        clear_folder();
    }
    // An AVI whose video chunks hold only zeros: nothing decodes, and no empty file is left.
    std::string avi = read_file(stream("mpeg4_bframes_xvid.avi"));
    for (size_t at = avi.find("00dc", avi.find("movi"));
         at != std::string::npos && at + 8 <= avi.size(); at = avi.find("00dc", at + 8)) {
        size_t size = uint8_t(avi[at + 4]) | uint8_t(avi[at + 5]) << 8 | uint8_t(avi[at + 6]) << 16;
        avi.replace(at + 8, std::min(size, avi.size() - at - 8),
                    std::min(size, avi.size() - at - 8), '\0');
    }
    std::string zeros =
        ::testing::TempDir() + "/" + folder().substr(folder().rfind('/') + 1) + "_zeros.avi";
    write_file(zeros, avi);
    Outcome nothing = run(outputs + " " + zeros);
    EXPECT_EQ(nothing.status, 1) << nothing.err;
    EXPECT_NE(nothing.err.find("no picture decoded"), std::string::npos) << nothing.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << nothing.err;
    std::remove(zeros.c_str());
    Outcome seek = run(cases[1].arguments, cases[1].before);
    EXPECT_NE(seek.err.find("(not written: \"" + temp("out.y4m") + "\""), std::string::npos)
        << seek.err;
}

// Two bind mounts of one folder give a new file two names that nothing but the file itself
// tells apart: the second output is refused, and neither is left behind. Mounting takes root,
// in a mount namespace of the command's own.
TEST(ZorbitDecode, OutputsThroughTwoBindMountsOfOneFolderAreOneFile) {
    clear_folder();
    std::filesystem::create_directory(temp("b1"));
    std::filesystem::create_directory(temp("b2"));
    const std::string mount = "unshare -m sh -c 'mount --bind " + temp("b1") + " " + temp("b2");
    if (geteuid() != 0 || std::system((mount + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no mount namespace (not root?)";
    }
    Outcome r = run("--frames 2 -o " + temp("b1/x.y4m") + " --md5=" + temp("b2/x.y4m") + "'",
                    mount + " && ");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp("b1")));
    clear_folder();
}

TEST(ZorbitDecode, ExistingOutputsAreReplacedOnlyWithY) {
    std::string y4m = temp("existing.y4m");
    write_file(y4m, "keep me");
    Outcome refused = run("--frames 1 -o " + y4m);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_file(y4m), "keep me");
    Outcome replaced = run("-y --frames 1 -o " + y4m);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(read_file(y4m).rfind("YUV4MPEG2 ", 0), 0u);
    clear_folder();
}

// -y puts a new file in the old one's place with its mode, and with its owner and group
// where the process may set them; another hard link keeps the old contents. In a folder the
// process may not write in, a file it may write is written in place, and it says so.
TEST(ZorbitDecode, YKeepsTheModeAndOwnerOrWritesInPlaceWhereTheFolderIsReadOnly) {
    clear_folder();
    const std::string replaced = temp("replaced.y4m");
    write_file(replaced, "old");
    chmod(replaced.c_str(), 0640);
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        ASSERT_EQ(chown(replaced.c_str(), nobody, nobody), 0);
    }
    std::filesystem::create_hard_link(replaced, temp("hard.y4m"));
    Outcome r = run("-y --frames 1 -o " + replaced);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(replaced.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
    }
    EXPECT_EQ(read_file(replaced).rfind("YUV4MPEG2 ", 0), 0u);
    EXPECT_EQ(read_file(temp("hard.y4m")), "old");
    clear_folder();
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string plugin = ZORBIT_PLUGIN_PATH_FOR_TESTS;
    if (!root || std::system((as_nobody + "test -r " + std::string(ZORBIT_DECODE_PATH) + " -a -r " +
                              plugin + " 2>/dev/null")
                                 .c_str()) != 0) {
        GTEST_SKIP() << "writing in place is tried as nobody, which takes root, setpriv, and a "
                        "build that nobody may read";
    }
    // A folder of root's that nobody may enter, holding a file anyone may write.
    struct stat own_folder {};
    ASSERT_EQ(stat(folder().c_str(), &own_folder), 0);
    chmod(folder().c_str(), 0755);
    std::filesystem::create_directory(temp("closed"));
    chmod(temp("closed").c_str(), 0755);
    const std::string open_file = temp("closed/open.y4m");
    write_file(open_file, std::string(300000, 'x'));  // longer than what replaces it
    chmod(open_file.c_str(), 0666);
    std::filesystem::create_hard_link(open_file, temp("closed/hard.y4m"));
    Outcome nobodys =
        run("--quiet -y --frames 1 --plugin " + plugin + " -o " + open_file, as_nobody);
    chmod(folder().c_str(), own_folder.st_mode & 07777);
    EXPECT_EQ(nobodys.status, 0) << nobodys.err;
    EXPECT_EQ(lines(nobodys.err), 1) << nobodys.err;
    EXPECT_NE(nobodys.err.find("writing it in place"), std::string::npos) << nobodys.err;
    // Through the other link: the new contents, the old ones cut to their length.
    EXPECT_EQ(read_file(temp("closed/hard.y4m")), run("--frames 1 -o -").out);
    std::set<std::string> names;  // nothing was created beside them
    for (const auto& entry : std::filesystem::directory_iterator(temp("closed"))) {
        names.insert(entry.path().filename());
    }
    EXPECT_EQ(names, (std::set<std::string>{"open.y4m", "hard.y4m"}));
    clear_folder();
}

// File names are quoted in messages, their control bytes escaped, so that each message
// stays one line whatever the names hold. The names reach the shell through the environment.
TEST(ZorbitDecode, FileNamesInMessagesAreQuotedAndOneLineEach) {
    clear_folder();
    const std::string odd = "new\nline\ttab \"quote\" \x1b[31mred\\";
    const std::string shown = "new\\nline\\ttab \\\"quote\\\" \\x1b[31mred\\\\";
    std::filesystem::copy_file(stream("ffv1_yuv420p.avi"), temp(odd + ".avi"));
    write_file(temp(odd + ".y4m"), "old");
    setenv("ODD", temp(odd).c_str(), 1);
    struct Case {
        std::string arguments;
        int status;
        std::string message;  // the whole line on standard error, up to its end
    };
    const Case cases[] = {
        {"\"$ODD.mp4\"", 1, "zorbit-decode: cannot open \"" + temp(shown) + ".mp4\": No such file"},
        {"-o \"$ODD.y4m\"", 1,
         "zorbit-decode: \"" + temp(shown) + ".y4m\" exists (-y replaces it)"},
        {"-o \"$ODD.out\" --md5=\"$ODD.out\"", 1,
         "zorbit-decode: \"" + temp(shown) + ".out\" and \"" + temp(shown) + ".out\" are one file"},
        {"--plugin \"$ODD.so\"", 1,
         "zorbit-decode: cannot load plug-in \"" + temp(shown) + ".so\""},
        {"a.avi \"$ODD.avi\"", 2,
         "zorbit-decode: one input file only, got \"a.avi\" and \"" + temp(shown) + ".avi\""},
        {"--md5=/dev/null \"$ODD.avi\"", 0, "input: \"" + temp(shown) + ".avi\" (avi, ffv1)"},
        {"--md5=/dev/null --seek 100 \"$ODD.avi\"", 0,
         "zorbit-decode: warning: --seek 100 is past the end of \"" + temp(shown) + ".avi\""},
        {"-o \"$ODD.new.y4m\" " + own("qtrle.mov"), 1, "zorbit-decode: the plug-in cannot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        size_t at = r.err.find(c.message);
        EXPECT_TRUE(at == 0 || (at != std::string::npos && r.err[at - 1] == '\n')) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(lines(r.err), 1) << r.err;
        }
    }
    unsetenv("ODD");
    clear_folder();
}

// On a terminal (a pty of `script`'s) the progress line names the input and shows how much
// is done and the time left; the input comes through a FIFO with a pause halfway, so that
// the line is drawn again while the clip decodes. Elsewhere there is no progress line.
TEST(ZorbitDecode, TheProgressLineShowsNameShareAndTimeLeftOnATerminalOnly) {
    clear_folder();
    const std::string fifo = temp("slow input.webm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Outcome plain = run("--md5=/dev/null " + stream("vp8.webm"));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("\033"), std::string::npos) << plain.err;
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script command";
    const std::string clip = stream("vp8.webm");
    const std::string feed =
        "( head -c 9000 " + clip + "; sleep 0.4; tail -c +9001 " + clip + " ) >'" + fifo + "' & ";
    const std::string typescript = temp("typescript");
    std::string command = feed + "script -qfec \"" + std::string(ZORBIT_DECODE_PATH) +
                          " --md5=/dev/null '" + fifo + "'\" /dev/null >" + typescript +
                          " 2>&1; wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string drawn = read_file(typescript);
    EXPECT_NE(drawn.find("\r\"slow input.webm\":   0% [..........] 1 pictures"), std::string::npos)
        << drawn;
    size_t later = drawn.find("\r\"slow input.webm\": ", 1);
    ASSERT_NE(later, std::string::npos) << drawn;
    const std::string second = drawn.substr(later, drawn.find('\033', later) - later);
    EXPECT_NE(second.find("% [#"), std::string::npos) << second;
    EXPECT_NE(second.find(" left"), std::string::npos) << second;
    EXPECT_NE(drawn.find("\r\033[Kinput: "), std::string::npos) << "cleared before the summary";
    clear_folder();
}

TEST(ZorbitDecode, OptionsFollowGetoptConventions) {
    clear_folder();
    std::filesystem::copy_file(stream("ffv1_yuv420p.avi"), temp("-odd.avi"));
    std::filesystem::copy_file(stream("ffv1_yuv420p.avi"), temp("concat:odd.avi"));
    struct Case {
        std::string before;
        std::string arguments;
    };
    const Case cases[] = {
        {"cd " + folder() + " && ", "--md5 --frames=2 -- -odd.avi"},
        {"", "--md5 --frames 2 - <" + stream("ffv1_yuv420p.avi")},
        {"", "--frames=2 --md5 file:" + temp("concat:odd.avi")},
        {"", stream("ffv1_yuv420p.avi") + " --frames=2 --md5"},  // options after the file
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments, c.before);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(picture_lines(r.out).size(), 2u) << r.out;
        if (expected.empty()) expected = r.out;
        EXPECT_EQ(r.out, expected);
    }
    clear_folder();
}

TEST(ZorbitDecode, Y4mHeaderAndMd5ListMatchTheFfmpegCommand) {
    struct Case {
        std::string path;
        // The plug-in converts these pictures into limited-range YUV 4:2:0, as libswscale does
        // by default; ffmpeg 7 and later keep a full-range source's range unless told.
        bool converted = false;
    };
    // clang-format off
    const Case cases[] = {
        {stream("h264_main_bframes.mp4")},
        {stream("mpeg2_bframes_gop8.mpg")},
        {stream("mpeg4_bframes_gop8.mp4")},
        {stream("mjpeg_yuvj422p.avi"), true},
        {stream("ffv1_yuv420p.avi")},
        {stream("huffyuv_rgb24.avi"), true},
        {stream("msmpeg4v3_div3.avi")},
        {stream("h264_main.mkv")},
        {own("mpeg2_interlaced_16x9.mpg")},  // It, A4:3, C420mpeg2
        {own("mpeg2_pulldown_3_2.m2v")},     // F30000:1001 for 24000/1001 coded
    };
    // clang-format on
    // The columns that differ: the timestamps (ours are the packets', in the stream's time
    // base) and the #tb line that gives their unit.
    auto without_timestamps = [](const std::string& list) {
        std::string kept;
        std::istringstream in(list);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#tb ", 0) == 0) continue;
            if (line.rfind("0,", 0) == 0) {
                std::vector<std::string> fields;
                std::istringstream columns(line);
                for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
                line = fields.size() == 6 ? fields[4] + "," + fields[5] : line;
            }
            kept += line + "\n";
        }
        return kept;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string to_yuv420p =
            std::string(c.converted ? " -vf scale=out_range=tv" : "") + " -pix_fmt yuv420p";
        Outcome y4m = run("--frames 1 -o - " + c.path);
        ASSERT_EQ(y4m.status, 0) << y4m.err;
        EXPECT_EQ(first_line(y4m.out), first_line(ffmpeg("-i " + c.path + " -frames:v 1" +
                                                         to_yuv420p + " -f yuv4mpegpipe -")));
        Outcome md5 = run("--md5 " + c.path);
        ASSERT_EQ(md5.status, 0) << md5.err;
        // Both drain the decoder at the end: every picture is in both lists.
        EXPECT_EQ(without_timestamps(md5.out),
                  without_timestamps(ffmpeg("-i " + c.path + to_yuv420p + " -f framemd5 -")));
        EXPECT_GT(md5.out.size(), 300u);
    }
}

TEST(ZorbitDecode, FindsThePluginByOptionThenEnvironmentAndPrintsVersions) {
    Outcome version = run("--version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_NE(version.out.find("zorbit-decode 1.0"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("FFmpeg "), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libavcodec "), std::string::npos) << version.out;
    EXPECT_NE(version.out.find(": ffmpeg / video / 1.0"), std::string::npos) << version.out;
    std::string no_symbol = std::string("ZORBIT_PLUGIN_PATH=") + NO_SYMBOL_LIBRARY + " ";
    Outcome from_environment = run("--frames 1", no_symbol);
    EXPECT_EQ(from_environment.status, 1);
    EXPECT_NE(from_environment.err.find("has no symbol"), std::string::npos)
        << from_environment.err;
    Outcome option_first =
        run("--frames 1 --plugin " + std::string(ZORBIT_PLUGIN_PATH_FOR_TESTS), no_symbol);
    EXPECT_EQ(option_first.status, 0) << option_first.err;
    // A copy outside the build tree looks in the installed plug-in directory (which may or
    // may not hold one).
    std::string copy = temp("zorbit-decode-copy");
    std::filesystem::copy_file(ZORBIT_DECODE_PATH, copy);
    std::string command = copy + " --version >" + temp("stdout") + " 2>&1";
    EXPECT_NE(std::system(command.c_str()), -1);
    EXPECT_NE(read_file(temp("stdout")).find("/zorbit/plugins/zor_mp4_dec.so"), std::string::npos);
    std::remove(copy.c_str());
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

// A sample whose NAL unit length runs past its end cannot become Annex B, and one of only
// zero bytes becomes an empty packet, which would end the stream for the decoder: either
// packet is dropped and the rest of the file still decodes, as libavcodec decodes it, the
// later GOPs as in the whole file.
TEST(ZorbitDecode, AnH264PacketTheAnnexBFilterRefusesOrEmptiesIsDroppedAndTheRestDecodes) {
    const std::string clip = stream("h264_gop8_bframes.mp4");  // an IDR every 8 pictures
    const std::string bytes = read_file(clip);
    const size_t mdat = bytes.find("mdat") - 4;
    ASSERT_LT(mdat, bytes.size());
    const auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    // The one track's samples lie back to back, each NAL unit after its 4-byte length; its
    // non-IDR slices (nal_unit_type 1) are samples of their own. The `nth` of those whose
    // length `fits`, from the first GOP.
    const size_t end = mdat + be32(mdat);
    const auto slice = [&](int nth, auto fits) {
        size_t at = mdat + 8;
        for (int found = 0; at + 5 <= end; at += 4 + be32(at)) {
            if ((bytes[at + 4] & 0x1F) == 1 && fits(be32(at)) && ++found == nth) break;
        }
        return at;
    };
    const size_t second = slice(2, [](uint32_t) { return true; });
    // Zeroed, a sample a multiple of 4 long is zero-length NAL units only.
    const size_t whole_units = slice(1, [](uint32_t length) { return length % 4 == 0; });
    ASSERT_LT(std::max(second, whole_units) + 5, end);
    std::string past_end = bytes, zeroed = bytes;
    past_end[second] = char(0x7F);  // a length far past the sample's end
    std::fill_n(zeroed.begin() + whole_units, 4 + be32(whole_units), '\0');
    const std::vector<std::string> whole = picture_lines(run("--md5 " + clip).out);
    ASSERT_EQ(whole.size(), 25u);
    struct Case {
        const char* name;
        const std::string& bytes;
        const char* why;  // the warning's reason for the packet
    };
    for (const auto& [name, damaged, why] :
         {Case{"length_past_end.mp4", past_end, "Invalid data"},
          Case{"zeroed_sample.mp4", zeroed, "no NAL unit left"}}) {
        SCOPED_TRACE(name);
        const std::string path = temp(name);
        write_file(path, damaged);
        const Outcome r = run("--verify --md5 " + path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("zorbit-decode: warning: 1 H.264 packets dropped"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(std::string("(the first: ") + why), std::string::npos) << r.err;
        const std::vector<std::string> pictures = picture_lines(r.out);
        ASSERT_GE(pictures.size(), 17u);
        EXPECT_TRUE(std::equal(whole.end() - 9, whole.end(), pictures.end() - 9));
        std::remove(path.c_str());
    }
}

// -y replaces what a name leads to, never the name itself when it is a link or a device.
TEST(ZorbitDecode, OutputsAreWrittenThroughLinksAndIntoDevicesInPlace) {
    clear_folder();
    write_file(temp("target.y4m"), "old");
    std::filesystem::create_symlink("target.y4m", temp("link.y4m"));
    std::filesystem::create_symlink("created.y4m", temp("dangling.y4m"));
    const std::string longest(255 - 4, 'n');  // a legal name as long as a name can be
    struct Case {
        std::string arguments;
        std::string out;
        std::string written;  // the file that must hold a Y4M stream afterwards
    };
    const Case cases[] = {
        {"-y -o " + temp("link.y4m"), "", temp("target.y4m")},
        {"-o " + temp("dangling.y4m"), "", temp("created.y4m")},
        {"-y -o /dev/stdout", ">" + temp("redirected.y4m"), temp("redirected.y4m")},
        {"-y -o /proc/self/fd/1", ">" + temp("descriptor.y4m"), temp("descriptor.y4m")},
        {"-o " + temp(longest + ".y4m"), "", temp(longest + ".y4m")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run("--frames 1 " + c.arguments, "", c.out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(c.written).rfind("YUV4MPEG2 W320 H240", 0), 0u);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(temp("link.y4m")));
    EXPECT_TRUE(std::filesystem::is_symlink(temp("dangling.y4m")));
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
    clear_folder();
}

// Each signal that ends a run leaves no temporary file, and the command ends by that signal.
// The contact sheet goes into a FIFO that nobody reads, so the run waits, its other two
// outputs begun, until the signal comes; SIGPIPE comes from a standard output whose reader
// is gone.
TEST(ZorbitDecode, ASignalRemovesTheTemporaryFilesAndEndsTheRun) {
    clear_folder();
    const std::string fifo = temp("sheet.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Every signal that ends a process by default and may come from outside it.
    const std::vector<int> ending = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT,  SIGUSR1,   SIGUSR2,
                                     SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU,  SIGVTALRM, SIGPROF,
                                     SIGPOLL, SIGSTKFLT, SIGPWR,  SIGRTMIN, SIGRTMAX};
    for (int signal_number : ending) {
        SCOPED_TRACE(strsignal(signal_number));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const bool broken_pipe = signal_number == SIGPIPE;
        std::vector<std::string> arguments = {"zorbit-decode", "--md5=" + temp("out.md5")};
        if (broken_pipe) {
            arguments.insert(arguments.end(), {"-o", "-"});
            close(out[0]);
        } else {
            arguments.insert(arguments.end(), {"-o", temp("out.y4m"), "--sheet", fifo});
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            int err = open(temp("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            for (int s : ending) signal(s, SIG_DFL);
            struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT, SIGABRT and SIGXCPU dump one
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(ZORBIT_DECODE_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        if (!broken_pipe) {
            // Both temporary files (".NAME.XXXXXX") exist once the run waits on the FIFO. The
            // outputs' own names come and go before that, as the same-file check probes them.
            auto temporaries = [] {
                std::vector<std::string> hidden;
                for (const std::string& name : leftovers()) {
                    if (name.front() == '.') hidden.push_back(name);
                }
                return hidden.size();
            };
            for (int i = 0; i < 2000 && temporaries() < 2; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(temporaries(), 2u);
            kill(child, signal_number);
            close(out[0]);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << read_file(temp("stderr"));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal_number);
        EXPECT_EQ(leftovers(), std::vector<std::string>{"sheet.fifo"});
    }
    // A file size limit: the shell says 128 + SIGXFSZ when it is not the command itself.
    Outcome limited = run("-o " + temp("out.y4m") + " --md5=" + temp("out.md5"), "ulimit -f 64; ");
    EXPECT_TRUE(!limited.exited || limited.status == 128 + SIGXFSZ) << limited.status;
    EXPECT_EQ(leftovers(), std::vector<std::string>{"sheet.fifo"});
    clear_folder();
}

TEST(ZorbitDecode, RawYuvForTheYuvExtensionOrFormatAndY4mOtherwise) {
    clear_folder();
    const std::string clip = stream("mpeg4_bframes_gop8.mp4");
    const std::string raw = ffmpeg("-i " + clip + " -pix_fmt yuv420p -f rawvideo -");
    ASSERT_GT(raw.size(), 0u);
    struct Case {
        std::string arguments;
        std::string file;
        bool y4m;
    };
    const Case cases[] = {
        {"-o " + temp("a.yuv"), temp("a.yuv"), false},
        {"-o " + temp("b.YUV"), temp("b.YUV"), false},
        {"--format yuv -o " + temp("c.y4m"), temp("c.y4m"), false},
        {"--format=y4m -o " + temp("d.yuv"), temp("d.yuv"), true},
        {"-o " + temp("e.raw"), temp("e.raw"), true},
        {"-o -", temp("stdout"), true},
        {"--format yuv -o -", temp("stdout"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = run(c.arguments + " " + clip);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string written = read_file(c.file);
        if (c.y4m) {
            EXPECT_EQ(written.rfind("YUV4MPEG2 ", 0), 0u);
        } else {
            EXPECT_TRUE(written == raw) << written.size() << " bytes, ffmpeg " << raw.size();
        }
    }
    clear_folder();
}

TEST(ZorbitDecode, QuietKeepsWarningsAndErrorsOnly) {
    Outcome quiet = run("--quiet --md5 " + stream("mpeg4_bframes_gop8.mp4"));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_GT(picture_lines(quiet.out).size(), 5u);
    Outcome past = run("--quiet --seek 100 --md5=/dev/null " + own("hevc_open_gop.mkv"));
    EXPECT_EQ(past.status, 0);
    EXPECT_EQ(lines(past.err), 1) << past.err;
    EXPECT_NE(past.err.find("warning: --seek 100 is past the end"), std::string::npos);
    // An IVF frame header whose size no memory holds ends the reading: a warning, in the
    // command's name as every other, after the pictures before it.
    std::string ivf = read_file(stream("vp9_two_shown_superframes.ivf"));
    size_t frame = 32;  // after the file header
    for (int skipped = 0; skipped < 3; ++skipped) {
        ASSERT_LE(frame + 12, ivf.size());
        frame += 12 + (uint8_t(ivf[frame]) | uint8_t(ivf[frame + 1]) << 8 |
                       uint8_t(ivf[frame + 2]) << 16 | size_t(uint8_t(ivf[frame + 3])) << 24);
    }
    ivf.replace(frame, 4, "\xf0\xff\xff\xff");
    const std::string cut = temp("unreadable_frame.ivf");
    write_file(cut, ivf);
    Outcome ended = run("--quiet --md5=/dev/null " + cut);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(lines(ended.err), 1) << ended.err;
    EXPECT_EQ(ended.err.rfind("zorbit-decode: warning: input ended early: read error", 0), 0u)
        << ended.err;
    std::remove(cut.c_str());
}

// Every seek lands on the start point at or before the target: a raw stream decodes as many
// pictures after it as the same stream in a container, and raw AV1, which libavformat
// cannot seek in, is read again instead of breaking.
TEST(ZorbitDecode, SeeksLandOnTheStartPointBeforeTheTargetInEveryInput) {
    struct Case {
        std::string file;
        const char* seek;
        size_t pictures;       // one before the seek, then the rest from the start point
        const char* duration;  // in the warning of a seek past the end
    };
    const Case cases[] = {
        // A CRA at 1.28 s (the 31st picture in decode order), leading pictures before it.
        {own("hevc_open_gop.mkv"), "1.4", 19, "(duration 2.000 s)"},
        {own("hevc_open_gop.hevc"), "1.4", 19, "(duration 2.000 s)"},
        // Keyframes at 0 and 0.48 s.
        {stream("av1_8bit.mp4"), "0.5", 5, "(duration 0.640 s)"},
        {own("av1_annexb.obu"), "0.5", 5, "(duration 0.640 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Outcome r = run("--verify --md5 --seek " + std::string(c.seek) + " " + c.file);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(picture_lines(r.out).size(), c.pictures) << r.err;
        EXPECT_EQ(r.err.find("input ended early"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        Outcome past = run("--md5=/dev/null --seek 1000 " + c.file);
        EXPECT_EQ(past.status, 0) << past.err;
        EXPECT_NE(past.err.find("--seek 1000 is past the end"), std::string::npos) << past.err;
        EXPECT_NE(past.err.find(c.duration), std::string::npos) << past.err;
    }
}

// What libavcodec's full decode of a clip (through ffprobe) says of each picture, in the
// order shown: whether decoding can start there, and when it is shown, in seconds from the
// stream's start as the command counts them. Raw streams without timestamps count
// pictures at the frame rate.
struct ShownPicture {
    bool key;
    double seconds;
    bool timed;  // by a timestamp of the stream
};

std::vector<ShownPicture> shown_pictures(const std::string& file, const std::string& scratch) {
    auto capture = [&](const std::string& arguments) {
        std::system(("ffprobe -v quiet -select_streams v:0 " + arguments + " " + file + " >" +
                     scratch + " 2>/dev/null")
                        .c_str());
        return read_file(scratch);
    };
    auto field = [](const std::string& line, const std::string& name) {
        size_t at = line.find(name + "=");
        if (at == std::string::npos) return std::string();
        at += name.size() + 1;
        return line.substr(at, line.find_first_of("|\n", at) - at);
    };
    std::string probed = capture(
        "-show_entries stream=start_time,r_frame_rate:frame=key_frame,pict_type,"
        "best_effort_timestamp_time -of compact=p=0");
    std::string stream = probed.substr(std::min(probed.find("r_frame_rate="), probed.size()));
    std::string rate = field(stream, "r_frame_rate");
    size_t slash = rate.find('/');
    double frame = slash == std::string::npos || rate[0] == '0'
                       ? 0.04
                       : std::stod(rate.substr(slash + 1)) / std::stod(rate);
    std::string start = field(stream, "start_time");
    std::istringstream frames(probed);
    std::vector<ShownPicture> pictures;
    double origin = start != "N/A" && !start.empty() ? std::stod(start) : 0;
    for (std::string line; std::getline(frames, line);) {
        std::string type = field(line, "pict_type");
        if (type.empty()) continue;  // a line of side data
        std::string time = field(line, "best_effort_timestamp_time");
        bool timed = time != "N/A";
        double seconds = timed              ? std::stod(time) - origin
                         : pictures.empty() ? 0
                                            : pictures.back().seconds + frame;
        // SVQ1 marks its P pictures key; an intra-only codec's pictures have type I or none.
        bool key = field(line, "key_frame") == "1" && (type == "I" || type == "?");
        pictures.push_back({key, seconds, timed});
    }
    // FFmpeg 7 on marks no CineForm picture key (its transform may span two pictures), where 5.1
    // marks each: with no key picture at all, the pictures come in packet order and the
    // container's key flags tell where decoding starts.
    if (std::none_of(pictures.begin(), pictures.end(), [](auto& p) { return p.key; })) {
        std::istringstream packets(capture("-show_entries packet=flags -of compact=p=0"));
        size_t at = 0;
        for (std::string line; std::getline(packets, line) && at < pictures.size(); ++at)
            pictures[at].key = line.find('K') != std::string::npos;
    }
    return pictures;
}

// Every clip, sought to several targets: the first picture after the seek is the last key
// picture shown at or before the target (the first one when there is none), and the pictures
// from there on are those of the whole decode, none shown before it. The first picture comes
// before the seek; the report says how many.
TEST(ZorbitDecode, EverySeekStartsAtTheLastKeyPictureAtOrBeforeTheTarget) {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBIT_FIXTURE_DIR) + "/streams")) {
        files.push_back(entry.path().string());
    }
    // Open GOPs, H.264 in MPEG-TS, a single GOP in MPEG-PS, H.263 intra pictures in AVI.
    for (const char* name :
         {"hevc_open_gop.mkv", "hevc_open_gop.hevc", "h264_interlaced.ts",
          "mpeg2_interlaced_16x9.mpg", "mpeg2_pulldown_3_2.m2v", "h263_gop4.avi"}) {
        files.push_back(own(name));
    }
    std::sort(files.begin(), files.end());
    // AVI marks every H.261 packet key and the plug-in takes any; H.261 has no picture type
    // (intra is chosen per macroblock), so nothing the command sees says which pictures are.
    const std::set<std::string> unmarked = {"h261.avi"};
    struct Result {
        std::string file;
        std::vector<std::string> failures;
    };
    std::vector<Result> results(files.size());
    std::atomic<size_t> next{0};
    auto work = [&](int worker) {
        const std::string scratch = temp("seek." + std::to_string(worker));
        auto md5 = [&](const std::string& arguments, std::string* err) {
            std::string command = std::string(ZORBIT_DECODE_PATH) + " --md5 " + arguments + " >" +
                                  scratch + " 2>" + scratch + ".err";
            bool ok = std::system(command.c_str()) == 0;
            if (err != nullptr) *err = read_file(scratch + ".err");
            std::vector<std::string> hashes;
            for (const std::string& line : picture_lines(read_file(scratch))) {
                hashes.push_back(line.substr(line.rfind(' ') + 1));
            }
            if (!ok) hashes.clear();
            return hashes;
        };
        for (size_t i; (i = next++) < files.size();) {
            const std::string& file = files[i];
            Result& result = results[i];
            result.file = file;
            std::string name = file.substr(file.rfind('/') + 1);
            std::vector<ShownPicture> pictures = shown_pictures(file, scratch);
            std::vector<std::string> whole = md5(file, nullptr);
            if (whole.empty()) continue;  // a clip the plug-in does not take
            if (whole.size() != pictures.size()) {
                result.failures.push_back("the whole decode gives " + std::to_string(whole.size()) +
                                          " pictures, ffprobe " + std::to_string(pictures.size()));
                continue;
            }
            if (unmarked.count(name)) continue;
            std::vector<size_t> keys;
            for (size_t p = 0; p < pictures.size(); ++p) {
                if (pictures[p].key) keys.push_back(p);
            }
            const double half = pictures.size() > 1 ? pictures[1].seconds / 2 : 0.02;
            std::vector<double> targets = {0, pictures.back().seconds + half,
                                           pictures[pictures.size() / 2].seconds + half / 2};
            for (size_t k = 1; k < keys.size() && k <= 2; ++k) {
                targets.push_back(pictures[keys[k]].seconds);
                // Without timestamps the command counts packets in decode order: a key picture
                // with leading pictures comes before its time, so just before it is unknown.
                if (pictures[keys[k]].timed) targets.push_back(pictures[keys[k]].seconds - half);
            }
            for (double target : targets) {
                size_t expected = keys.empty() ? 0 : keys.front();
                for (size_t key : keys) {
                    if (pictures[key].seconds <= target + 1e-6) expected = key;
                }
                char seek[32];
                std::snprintf(seek, sizeof seek, "%.6f", target);
                std::string err;
                std::vector<std::string> sought =
                    md5("--seek " + std::string(seek) + " " + file, &err);
                size_t before = 0;
                size_t at = err.find("s after ");
                if (at != std::string::npos) before = std::stoul(err.substr(at + 8));
                std::vector<std::string> after(sought.begin() + std::min(before, sought.size()),
                                               sought.end());
                std::vector<std::string> wanted(whole.begin() + expected, whole.end());
                if (after == wanted) continue;
                auto found =
                    after.empty() ? whole.end() : std::find(whole.begin(), whole.end(), after[0]);
                result.failures.push_back(
                    "--seek " + std::string(seek) + ": wanted picture " + std::to_string(expected) +
                    " and " + std::to_string(wanted.size()) + " pictures, got " +
                    (found == whole.end() ? std::string("another")
                                          : "picture " + std::to_string(found - whole.begin())) +
                    " and " + std::to_string(after.size()));
            }
        }
        std::remove(scratch.c_str());
        std::remove((scratch + ".err").c_str());
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 6; ++worker) workers.emplace_back(work, worker);
    for (std::thread& worker : workers) worker.join();
    for (const Result& result : results) {
        for (const std::string& failure : result.failures)
            ADD_FAILURE() << result.file << ": " << failure;
    }
}

// A read error before the seek ends the input early; after it, the run fails.
TEST(ZorbitDecode, AReadErrorAfterASeekIsAnError) {
    // Raw AV1 whose ninth temporal unit claims a frame unit larger than itself.
    std::string bytes = read_file(own("av1_annexb.obu"));
    auto leb128_end = [&](size_t at) {
        while (uint8_t(bytes.at(at)) & 0x80) ++at;
        return at + 1;
    };
    size_t unit = 0;
    for (int i = 0; i < 8; ++i) {
        size_t size_end = leb128_end(unit);
        size_t size = 0;
        for (size_t at = size_end; at-- > unit;) size = size << 7 | (uint8_t(bytes[at]) & 0x7F);
        unit = size_end + size;
    }
    bytes[leb128_end(unit)] = 0x7F;
    const std::string bad = temp("bad_unit.obu");
    write_file(bad, bytes);
    Outcome whole = run("--md5=/dev/null " + bad);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.err.find("input ended early: read error"), std::string::npos) << whole.err;
    Outcome sought = run("--md5=/dev/null --seek 0.5 " + bad);
    EXPECT_EQ(sought.status, 1) << sought.err;
    EXPECT_NE(
        sought.err.find("zorbit-decode: cannot read \"" + bad + "\" after seeking: read error"),
        std::string::npos)
        << sought.err;
    std::remove(bad.c_str());
}

// The first line of the Y4M stream equals ffmpeg's on every clip the plug-in decodes: the
// interlacing, range and siting of the first decoded picture where the stream's parameters
// leave them unknown (VP8's range) or say otherwise (h264_interlaced.ts: top field first in
// the stream, bottom first in the pictures).
TEST(ZorbitDecode, Y4mHeaderEqualsFfmpegsOnEveryFixture) {
    std::vector<std::string> files;
    for (const std::string& dir :
         {std::string(ZORBIT_FIXTURE_DIR) + "/streams", std::string(HOST_FIXTURE_DIR)}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            files.push_back(entry.path().string());
        }
    }
    // Three commands a file, a file to each of a few threads: output files of their own.
    struct Headers {
        bool decoded = false;
        std::string ours, theirs;
    };
    std::vector<Headers> headers(files.size());
    std::atomic<size_t> next{0};
    auto work = [&](int worker) {
        const std::string out = temp("header." + std::to_string(worker));
        auto capture = [&](const std::string& command) {
            bool ok = std::system((command + " >" + out + " 2>/dev/null").c_str()) == 0;
            return ok ? first_line(read_file(out)) : std::string();
        };
        for (size_t i; (i = next++) < files.size();) {
            const std::string& file = files[i];
            headers[i].ours = capture(std::string(ZORBIT_DECODE_PATH) + " --frames 1 -o - " + file);
            headers[i].decoded = !headers[i].ours.empty();
            if (!headers[i].decoded) continue;  // a file the plug-in does not take
            // The plug-in converts other formats into limited-range 4:2:0, as libswscale does.
            // ffprobe 9 puts an empty line (a stream group's) before the stream's.
            std::string format = capture(
                "ffprobe -v quiet -select_streams v:0 -show_entries "
                "stream=pix_fmt -of default=nw=1:nk=1 " +
                file + " | grep -m1 .");
            std::string convert = format == "yuv420p" ? "" : " -vf scale=out_range=tv";
            headers[i].theirs = capture("ffmpeg -v quiet -nostdin -i " + file + " -frames:v 1" +
                                        convert + " -pix_fmt yuv420p -f yuv4mpegpipe -");
        }
        std::remove(out.c_str());
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 6; ++worker) workers.emplace_back(work, worker);
    for (std::thread& worker : workers) worker.join();
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!headers[i].decoded) continue;
        ++compared;
        EXPECT_EQ(headers[i].ours, headers[i].theirs) << files[i];
    }
    EXPECT_GT(compared, 45u);
    // The same from standard input, which is read once only.
    for (const std::string& file :
         {stream("vp8.webm"), own("h264_interlaced.ts"), own("h264_limited_range.mp4")}) {
        SCOPED_TRACE(file);
        Outcome piped = run("--frames 1 -o - - <" + file);
        EXPECT_EQ(first_line(piped.out),
                  first_line(ffmpeg("-i " + file + " -frames:v 1 -f yuv4mpegpipe -")));
    }
}

// Every option the command takes is in its --help text and in its man page.
TEST(ZorbitDecode, HelpAndManPageListTheSameOptions) {
    Outcome help = run("--help");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> from_help, from_man;
    // "-h, --help", "--md5[=FILE]", "--seek SECONDS": the words that start with '-'.
    auto name_at = [](const std::string& text, size_t at) {
        size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    std::istringstream help_lines(help.out);
    for (std::string line; std::getline(help_lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;  // an option's own line
        std::string names = line.substr(0, line.find("  ", 2));
        for (size_t at = names.find('-'); at != std::string::npos; at = names.find(" -", at)) {
            at = names.find('-', at);
            std::string name = name_at(names, at);
            from_help.insert(name);
            at += name.size();
        }
    }
    // In the page: "\-o", "\-\-md5" on the line after each ".TP".
    std::ifstream man(std::string(HOST_SOURCE_DIR) + "/zorbit-decode.1");
    bool heading = false;
    for (std::string line; std::getline(man, line);) {
        if (heading && line.rfind(".B", 0) == 0) {
            for (size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) {
                bool long_option = line.compare(at + 2, 2, "\\-") == 0;
                std::string name = name_at(line, at + (long_option ? 4 : 2));
                from_man.insert((long_option ? "--" : "-") + name);
                at += (long_option ? 4 : 2) + name.size();
            }
        }
        heading = line == ".TP";
    }
    EXPECT_EQ(from_help, from_man);
    for (const char* option :
         {"-o", "-y", "--md5", "--sheet", "--seek", "--frames", "--plugin", "--verify", "--verbose",
          "--quiet", "--format", "--version", "-h", "--help"}) {
        EXPECT_TRUE(from_help.count(option)) << option;
    }
}

}  // namespace
