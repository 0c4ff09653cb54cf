// lumen-preview, the real program: its picture is the window's frame for the record it was given.
#include "child_process.hpp"
#include "missing_tool.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

#include "progress_records.hpp"

#include <lumen/ui/image.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::testing::ChildProcess;
using lumen::testing::SpawnOptions;

const std::string kPreview = std::string(LUMEN_BIN_DIR) + "/lumen-preview";

struct PreviewCase {
    const char* name;
    std::vector<std::string> args;  // after OUT.png
    std::uint64_t completed, total, ticks;
    std::string text;  // the record's bytes
    std::uint32_t scale = 1;
};

// Runs the tool with `options` after an output file `file` in `dir` and loads the picture it wrote (an empty
// image, with the failure recorded, when it did not succeed).
lumen::ui::Image runPreview(const lumen::testing::TempDir& dir, const std::string& file,
                            const std::vector<std::string>& options) {
    const std::string out = dir.path() + "/" + file;
    std::vector<std::string> args = {out};
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = args});
    const auto status = tool.waitExit(20s);
    if (!status || status->code != 0) {
        ADD_FAILURE() << "lumen-preview failed: " << tool.stderrText();
        return {};
    }
    return lumen::ui::loadImage(out);
}

class PreviewTool : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTool, DrawsWhatTheWindowDraws) {
    const auto& c = GetParam();
    lumen::testing::TempDir dir;
    const auto picture = runPreview(dir, "frame.png", c.args);
    const auto expected =
        lumen::testing::expectedPicture(lumen::testing::progressRecord(c.completed, c.total, c.text), c.scale, c.ticks)
            .pixels;
    EXPECT_EQ(picture.width, 640u * c.scale);
    EXPECT_EQ(picture.height, 190u * c.scale);
    EXPECT_EQ(picture.pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PreviewTool,
    ::testing::Values(
        PreviewCase{"Defaults", {}, 0, 0, 0, ""},
        PreviewCase{"Counts", {"--completed", "1", "--total", "3", "--text", "Loading textures"}, 1, 3, 0, "Loading textures"},
        PreviewCase{"Ticks", {"--ticks", "2400"}, 0, 0, 2400, ""},
        PreviewCase{"Utf8TextBecomesLatin1", {"--text", "caf\xC3\xA9 \xE2\x9C\x93", "--total", "2"}, 0, 2, 0, "caf\xE9 ?"},
        PreviewCase{"ScriptOutputCleaned", {"--text", "\xEF\xBB\xBF\x1B[1mcafe\xCC\x81\x1B[0m\t\xC5\x93uvre", "--total", "2"},
                    0, 2, 0, "caf\xE9 oeuvre"},
        PreviewCase{"RawBytes", {"--text-latin1-hex", "41e90a42", "--completed", "18446744073709551615", "--total", "7"},
                    18446744073709551615ull, 7, 0, "A\xE9\nB"},
        PreviewCase{"ScaleTwo", {"--scale", "2", "--completed", "2", "--total", "3", "--text", "Compiling shaders"},
                    2, 3, 0, "Compiling shaders", 2},
        PreviewCase{"ScaleThreeSliding", {"--ticks", "2400", "--scale", "3"}, 0, 0, 2400, "", 3},
        // Regression: "--completed=5" was an unknown option, while lumen-progress takes that form.
        PreviewCase{"ValuesAfterEquals", {"--completed=1", "--total=3", "--text=a=b", "--scale=2"}, 1, 3, 0, "a=b", 2},
        PreviewCase{"SlidingAfterEquals", {"--ticks=2400", "--text-latin1-hex=41e9"}, 0, 0, 2400, "A\xE9"}),
    [](const auto& p) { return std::string(p.param.name); });

// --text goes through the launcher's conversion, folds included: "\u0141\u00F3d\u017A\u2026"
// draws as the bytes "L\xF3dz..." (the letter with a stroke and the one with an acute that
// ISO 8859-1 lacks lose their marks, the ó it has stays, the ellipsis becomes three dots).
TEST(PreviewToolText, FoldedTextDrawsAsItsLatin1Bytes) {
    lumen::testing::TempDir dir;
    const auto folded = runPreview(dir, "folded.png", {"--text", "\xC5\x81\xC3\xB3" "d\xC5\xBA\xE2\x80\xA6"});
    const auto raw = runPreview(dir, "raw.png", {"--text-latin1-hex", "4cf3647a2e2e2e"});
    ASSERT_EQ(folded.width, 640u);
    EXPECT_EQ(folded.width, raw.width);
    EXPECT_EQ(folded.height, raw.height);
    EXPECT_EQ(folded.pixels, raw.pixels);
}

TEST(PreviewToolArguments, BadArgumentsExitTwoWithAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                        // no output file
        {"a.png", "--total"},                      // missing value
        {"a.png", "--total", "-1"},                // not an unsigned number
        {"a.png", "--completed", "18446744073709551616"},  // above 64 bits
        {"a.png", "--text-latin1-hex", "4"},       // odd digit count
        {"a.png", "--text-latin1-hex", "zz"},      // not hex
        {"a.png", "--text", "a", "--text", "b"},   // twice
        {"a.png", "--bogus"},
        {"a.png", "--scale", "0"},                 // scales are 1 to 8
        {"a.png", "--scale", "9"},
        {"a.png", "--scale", "1.5"},
        {"a.png", "b.png"},
        {"a.png", "--completed="},                 // an empty value
        {"a.png", "--total=x"},
        {"a.png", "--scale=0"},
        {"a.png", "--help=1"},                     // takes no value
        {"a.png", "--text=a", "--text-latin1-hex=41"},
    };
    for (const auto& args : cases) {
        ChildProcess tool(SpawnOptions{.program = kPreview, .args = args});
        const auto status = tool.waitExit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(tool.stderrText().rfind("lumen-preview: ", 0), 0u) << tool.stderrText();
    }
}

// A path whose creation this process is refused with EACCES. A directory without write permission
// refuses an ordinary user; root passes every permission bit, but sysfs lets nobody create a
// file. Empty when neither refuses (then there is no permission error to provoke here).
std::string refusedPath(const lumen::testing::TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::path locked = dir / "locked";
    std::error_code ec;
    fs::create_directory(locked, ec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, ec);
    for (const std::string& candidate : {(locked / "frame.png").string(), std::string("/sys/frame.png")}) {
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(candidate.c_str());
        } else if (errno == EACCES) {
            return candidate;
        }
    }
    return {};
}

struct OutputFailure {
    const char* name;
    const char* reason;  // strerror's text for the failure
    friend void PrintTo(const OutputFailure& c, std::ostream* os) { *os << c.name; }
};

class PreviewOutputFailures : public ::testing::TestWithParam<OutputFailure> {};

// The tool names the file and the system's reason, as command-line tools do; the library's own
// "Cannot write UI capture" said neither.
TEST_P(PreviewOutputFailures, NameTheFileAndTheReason) {
    const std::string name = GetParam().name;
    lumen::testing::TempDir dir;
    std::string path;
    if (name == "MissingDirectory") {
        path = dir.path() + "/no-such-dir/frame.png";
    } else if (name == "NotADirectory") {
        ASSERT_TRUE(lumen::testing::writeFile(dir / "file", {1, 2, 3}));
        path = dir.path() + "/file/frame.png";
    } else if (name == "PermissionDenied") {
        path = refusedPath(dir);
        if (path.empty()) GTEST_SKIP() << "no path here refuses this process with EACCES";
    } else if (name == "DiskFull") {
        path = "/dev/full";  // every write fails with ENOSPC
        if (!std::filesystem::exists(path)) LUMEN_SKIP_OR_FAIL("no /dev/full here");
    }
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = {path}});
    const auto status = tool.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(tool.stderrText(), "lumen-preview: cannot write " + path + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, PreviewOutputFailures,
                         ::testing::Values(OutputFailure{"MissingDirectory", "No such file or directory"},
                                           OutputFailure{"NotADirectory", "Not a directory"},
                                           OutputFailure{"PermissionDenied", "Permission denied"},
                                           OutputFailure{"DiskFull", "No space left on device"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Standard output, as /dev/stdout or as "-" (which once made a file named "-"): the picture goes
// down a pipe byte for byte.
TEST(PreviewToolOutput, WritesToStandardOutput) {
    lumen::testing::TempDir dir;
    const std::string file = dir.path() + "/frame.png";
    ChildProcess toFile(SpawnOptions{.program = kPreview, .args = {file, "--total", "3", "--completed", "1"}});
    const auto fileStatus = toFile.waitExit(20s);
    ASSERT_TRUE(fileStatus.has_value());
    ASSERT_EQ(fileStatus->code, 0) << toFile.stderrText();
    for (const std::string output : {"/dev/stdout", "-"}) {
        SCOPED_TRACE(output);
        const std::string piped = dir.path() + "/piped.png";
        const std::string command =
            "cd '" + dir.path() + "' && '" + kPreview + "' " + output + " --total 3 --completed 1 | cat > '" + piped + "'";
        ChildProcess toPipe(SpawnOptions{.program = "/bin/sh", .args = {"-c", command}});
        const auto pipeStatus = toPipe.waitExit(20s);
        ASSERT_TRUE(pipeStatus.has_value());
        ASSERT_EQ(pipeStatus->code, 0) << toPipe.stderrText();
        const auto bytes = lumen::testing::readFile(piped);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, lumen::testing::readFile(file));
        EXPECT_FALSE(std::filesystem::exists(dir / "-")) << "a file named '-' was written";
    }
}

// "-" on a standard output that refuses the picture is named as such, with the reason.
TEST(PreviewToolOutput, StandardOutputThatFailsIsNamed) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = {"-"}, .stdoutPath = "/dev/full"});
    const auto status = tool.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(tool.stderrText(), "lumen-preview: cannot write standard output: No space left on device\n");
}

// Regression: out.jpg silently got PNG bytes. A name ending in another image type's extension, in
// any case, is refused before anything is drawn or written; .png in any case, no extension and
// endings that are no image type are written.
struct OutputNameCase {
    const char* name;
    const char* file;     // in the test's directory
    const char* refused;  // the ending named in the message; nullptr: written
    friend void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.name; }
};

class PreviewOutputName : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(PreviewOutputName, IsRefusedOnlyForAnotherImageType) {
    const OutputNameCase& c = GetParam();
    lumen::testing::TempDir dir;
    std::filesystem::create_directory(dir / "frames.jpg");
    const std::string path = dir.path() + "/" + c.file;
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = {path, "--total=2", "--completed=1"}});
    const auto status = tool.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    if (c.refused != nullptr) {
        EXPECT_EQ(status->code, 2);
        EXPECT_EQ(tool.stderrText(), "lumen-preview: '" + path + "' ends in " + c.refused +
                                         ", the ending of another image type, but the picture is always PNG: "
                                         "name it with .png, or give '-' for standard output\n"
                                         "Try 'lumen-preview --help'.\n");
        EXPECT_FALSE(std::filesystem::exists(path)) << "written all the same";
    } else {
        EXPECT_EQ(status->code, 0) << tool.stderrText();
        const auto picture = lumen::ui::loadImage(path);
        EXPECT_EQ(picture.width, 640u);
        EXPECT_EQ(picture.height, 190u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PreviewOutputName,
    ::testing::Values(OutputNameCase{"Jpeg", "out.jpg", ".jpg"}, OutputNameCase{"JpegLongUpperCase", "out.JPEG", ".JPEG"},
                      OutputNameCase{"WebpMixedCase", "out.WebP", ".WebP"},
                      OutputNameCase{"GifAfterOtherDots", "frame.v2.gif", ".gif"},
                      OutputNameCase{"Tiff", "scan.tiff", ".tiff"}, OutputNameCase{"Bmp", "a.bmp", ".bmp"},
                      OutputNameCase{"Png", "out.png", nullptr}, OutputNameCase{"PngUpperCase", "OUT.PNG", nullptr},
                      OutputNameCase{"NoExtension", "frame", nullptr},
                      OutputNameCase{"UnknownExtension", "frame.out", nullptr},
                      OutputNameCase{"ImageTypeOnlyInTheDirectory", "frames.jpg/frame", nullptr},
                      OutputNameCase{"HiddenFileNamedLikeAnExtension", ".jpg", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
