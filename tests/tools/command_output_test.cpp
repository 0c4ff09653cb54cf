// --help and --version of the three programs, as a person or a script calls them: the text of the
// command's manual (tools/manual/NAME.txt) or its version, status 0; and, when standard output
// cannot take it, one line saying so and status 1 instead of a silent 0.
#include "child_process.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using lumen::testing::ChildProcess;
using lumen::testing::SpawnOptions;

struct Tool {
    const char* name;
    const char* cannotWrite;  // its line when standard output refuses the text, up to the reason
};

// The window writes its one failure line with the prefix its launchers look for.
constexpr Tool kTools[] = {
    {"lumen-startup", "LUMEN_STARTUP_UI Cannot write standard output: "},
    {"lumen-progress", "lumen-progress: cannot write standard output: "},
    {"lumen-preview", "lumen-preview: cannot write standard output: "},
};

struct AnswerCase {
    Tool tool;
    const char* option;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.tool.name << " " << c.option; }
};

std::string expectedText(const AnswerCase& c) {
    if (std::string(c.option) == "--version") return std::string(c.tool.name) + " " LUMEN_VERSION "\n";
    const auto bytes = lumen::testing::readFile(std::string(LUMEN_MANUAL_DIR) + "/" + c.tool.name + ".txt");
    return {bytes.begin(), bytes.end()};
}

// Started the way ChildProcess starts everything: no descriptor 3, which the window does not need
// for these two.
std::unique_ptr<ChildProcess> run(const AnswerCase& c, const std::string& stdoutPath) {
    return std::make_unique<ChildProcess>(SpawnOptions{.program = std::string(LUMEN_BIN_DIR) + "/" + c.tool.name,
                                                       .args = {c.option},
                                                       .stdoutPath = stdoutPath});
}

class CommandAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandAnswer, IsTheTextAndStatusZero) {
    lumen::testing::TempDir dir;
    const std::string out = dir.path() + "/out.txt";
    auto tool = run(GetParam(), out);
    ASSERT_TRUE(tool->started()) << tool->error();
    const auto status = tool->waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << tool->stderrText();
    EXPECT_EQ(tool->stderrText(), "");
    const auto bytes = lumen::testing::readFile(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expectedText(GetParam()));
}

// Regression: the text went into stdio's buffer, exit() flushed it into ENOSPC without a word,
// and the command exited 0 having written nothing.
TEST_P(CommandAnswer, ToAFullDiskIsAnErrorLineAndStatusOne) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    auto tool = run(GetParam(), "/dev/full");
    ASSERT_TRUE(tool->started()) << tool->error();
    const auto status = tool->waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(tool->stderrText(), std::string(GetParam().tool.cannotWrite) + "No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, CommandAnswer,
    ::testing::Values(AnswerCase{kTools[0], "--help"}, AnswerCase{kTools[0], "--version"},
                      AnswerCase{kTools[1], "--help"}, AnswerCase{kTools[1], "--version"},
                      AnswerCase{kTools[2], "--help"}, AnswerCase{kTools[2], "--version"}),
    [](const auto& p) {
        // "lumen-startup" "--help" -> "LumenStartupHelp"
        std::string name;
        bool wordStart = true;
        for (const char c : std::string(p.param.tool.name) + p.param.option) {
            if (c == '-') {
                wordStart = true;
            } else {
                name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                wordStart = false;
            }
        }
        return name;
    });

}  // namespace
