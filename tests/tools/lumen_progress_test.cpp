// lumen-progress driven through its standard input, as a script would: with a stand-in window
// that records every record it gets, and once with the real window in a private Xvfb.
#include "child_process.hpp"
#include "poll_until.hpp"
#include "probe_output.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using lumen::testing::ChildProcess;
using lumen::testing::pollUntil;
using lumen::testing::ExitStatus;
using lumen::testing::ProbeOutput;
using lumen::testing::ReceivedMessage;
using lumen::testing::SpawnOptions;
using lumen::testing::TempDir;
using namespace std::chrono_literals;

const std::string kProgress = std::string(LUMEN_BIN_DIR) + "/lumen-progress";

// The message the window gets for a status text that is ISO 8859-1 already: the bytes the command
// must have made of what it read, stated here rather than converted by the code under test.
ReceivedMessage latin1Record(std::uint64_t completed, std::uint64_t total, const std::string& text) {
    return {280, lumen::testing::progressRecord(completed, total, text)};
}

// The command with its standard input on a pipe this test writes to.
class ProgressCommand {
public:
    ProgressCommand(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        child_ = std::make_unique<ChildProcess>(
            SpawnOptions{.program = kProgress, .args = std::move(args), .setEnv = std::move(env), .stdinFd = fds[0]});
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~ProgressCommand() { closeInput(); }
    ProgressCommand(const ProgressCommand&) = delete;
    ProgressCommand& operator=(const ProgressCommand&) = delete;

    bool started() const { return child_ && child_->started() && input_ >= 0; }
    void write(const std::string& text) {
        if (input_ >= 0 && ::write(input_, text.data(), text.size()) < 0) closeInput();
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    ChildProcess& process() { return *child_; }

private:
    std::unique_ptr<ChildProcess> child_;
    int input_ = -1;
};

class ProgressWithProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        previousPipe_ = std::signal(SIGPIPE, SIG_IGN);  // writes to a command that has exited
    }
    void TearDown() override { std::signal(SIGPIPE, previousPipe_); }

    std::unique_ptr<ProgressCommand> start(std::vector<std::string> args, const std::string& mode = "normal",
                                           int probeExit = 0) {
        args.insert(args.begin(), {"--window", LUMEN_PROBE_PATH});
        return std::make_unique<ProgressCommand>(
            std::move(args), std::vector<std::pair<std::string, std::string>>{
                                 {"LUMEN_PROBE_OUTPUT", output_.string()},
                                 {"LUMEN_PROBE_MODE", mode},
                                 {"LUMEN_PROBE_EXIT", std::to_string(probeExit)}});
    }

    // Waits until the newest record the window got equals `expected`.
    ::testing::AssertionResult shows(const ReceivedMessage& expected) {
        ProbeOutput out(output_);
        if (out.waitFor([&](const ProbeOutput& o) { return !o.records().empty() && o.records().back() == expected; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the window never got " << expected.record.completed << "/"
                                             << expected.record.total << " '" << lumen::testing::textOf(expected.record)
                                             << "'; it has:\n"
                                             << out.text();
    }
    static ReceivedMessage record(std::uint64_t completed, std::uint64_t total, const std::string& text) {
        return latin1Record(completed, total, text);
    }
    ProbeOutput output() {
        ProbeOutput out(output_);
        out.reload();
        return out;
    }

    TempDir dir_;
    std::filesystem::path output_ = dir_ / "probe.txt";
    void (*previousPipe_)(int) = SIG_DFL;
};

TEST_F(ProgressWithProbe, PercentagesAndStatusLinesReachTheWindow) {
    auto cmd = start({"--text", "Starting"});
    ASSERT_TRUE(cmd->started());
    EXPECT_TRUE(shows(record(0, 100, "Starting")));
    cmd->write("25\n");
    EXPECT_TRUE(shows(record(25, 100, "Starting")));
    cmd->write("# Loading maps\n");
    EXPECT_TRUE(shows(record(25, 100, "Loading maps")));
    cmd->write("garbage\n-3\n\n5O\n1e2\n");
    cmd->write("# Caf\xC3\xA9 \xE2\x9C\x93\n");
    EXPECT_TRUE(shows(record(25, 100, "Caf\xE9 ?")));
    cmd->write("67.5\n");
    EXPECT_TRUE(shows(record(67, 100, "Caf\xE9 ?")));
    // As scripts written for other progress dialogs put them.
    cmd->write("50%\n");
    EXPECT_TRUE(shows(record(50, 100, "Caf\xE9 ?")));
    cmd->write("# Step 1\\nof 3\n");
    EXPECT_TRUE(shows(record(50, 100, "Step 1")));
    cmd->write("150\n");
    EXPECT_TRUE(shows(record(100, 100, "Step 1")));

    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
    const ProbeOutput out = output();
    EXPECT_TRUE(out.ended());
    for (const ReceivedMessage& r : out.records()) {
        EXPECT_LE(r.record.completed, 100u) << "a bad line got through";
    }
}

TEST_F(ProgressWithProbe, PulsatesUntilTheFirstPercentage) {
    auto cmd = start({"--pulsate", "--text", "Waiting"});
    ASSERT_TRUE(cmd->started());
    EXPECT_TRUE(shows(record(0, 0, "Waiting")));
    cmd->write("# Still waiting\n");
    EXPECT_TRUE(shows(record(0, 0, "Still waiting")));
    cmd->write("40\n");
    EXPECT_TRUE(shows(record(40, 100, "Still waiting")));
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
}

TEST_F(ProgressWithProbe, AutoCloseEndsTheWindowAtHundredAndTheCommandAtEndOfInput) {
    auto cmd = start({"--auto-close"});
    ASSERT_TRUE(cmd->started());
    cmd->write("50\n# Almost\n100\n");
    ProbeOutput out(output_);
    ASSERT_TRUE(out.waitFor([](const ProbeOutput& o) { return o.ended(); })) << "the window stayed at 100";
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), record(100, 100, "Almost"));
    // What the producer still writes is read and dropped, so that it never meets a broken pipe.
    cmd->write("# More\n");
    EXPECT_FALSE(cmd->process().waitExit(200ms).has_value()) << "left while the input was still open";
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
    EXPECT_EQ(output().records().back(), record(100, 100, "Almost"));
}

TEST_F(ProgressWithProbe, WithoutAutoCloseHundredKeepsTheWindowUntilEndOfInput) {
    auto cmd = start({});
    ASSERT_TRUE(cmd->started());
    cmd->write("100\n");
    EXPECT_TRUE(shows(record(100, 100, "")));
    EXPECT_FALSE(cmd->process().waitExit(300ms).has_value());
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
}

TEST_F(ProgressWithProbe, LastLineWithoutLineFeedCounts) {
    auto cmd = start({});
    ASSERT_TRUE(cmd->started());
    cmd->write("# Last\n60");
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    const ProbeOutput out = output();
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), record(60, 100, "Last"));
}

TEST_F(ProgressWithProbe, WindowThatDiesIsReportedAtOnceAndTheInputStillReadToItsEnd) {
    auto cmd = start({}, "exit-after-first", 4);
    ASSERT_TRUE(cmd->started());
    // The input stays open and quiet: the command must notice on its own.
    const std::string message = "lumen-progress: the window failed: it exited with status 4\n";
    pollUntil([&] { return cmd->process().stderrText() == message; }, 10s, 10ms);
    EXPECT_EQ(cmd->process().stderrText(), message) << "the command did not notice that the window ended";
    cmd->write("30\n");
    EXPECT_TRUE(cmd->process().running()) << "left while the input was still open";
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(cmd->process().stderrText(), message);
}

TEST_F(ProgressWithProbe, WindowFailingAtTheEndIsNotANormalClose) {
    auto cmd = start({}, "normal", 1);
    ASSERT_TRUE(cmd->started());
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(cmd->process().stderrText(), "lumen-progress: the window failed: it exited with status 1\n");
}

// Started with its input closed, the command once got that descriptor for its end of the channel
// and read the channel as its input, waiting forever for a line. A closed input is an ended one.
TEST_F(ProgressWithProbe, ClosedInputIsTheEndOfTheInput) {
    ChildProcess cmd(SpawnOptions{
        .program = "/bin/sh",
        .args = {"-c", "exec \"$0\" --window \"$1\" --text Closed <&-", kProgress, LUMEN_PROBE_PATH},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}, {"LUMEN_PROBE_MODE", "normal"}}});
    ASSERT_TRUE(cmd.started()) << cmd.error();
    const auto status = cmd.waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still reading a closed input";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << cmd.stderrText();
    EXPECT_EQ(cmd.stderrText(), "");
    const ProbeOutput out = output();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ReceivedMessage> expected = {record(0, 100, "Closed")};
    EXPECT_EQ(out.records(), expected) << out.text();
}

TEST_F(ProgressWithProbe, DemoRunsItsScriptAndCloses) {
    auto cmd = start({"--demo"});
    ASSERT_TRUE(cmd->started());
    const auto status = cmd->process().waitExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
    const ProbeOutput out = output();
    ASSERT_GE(out.records().size(), 5u) << out.text();
    EXPECT_EQ(out.records().front().record.total, 0u) << "the demo starts with a sliding bar";
    EXPECT_NE(out.records().front().record.textLength, 0u);
    EXPECT_EQ(out.records().back().record.completed, 100u);
    EXPECT_EQ(out.records().back().record.total, 100u);
    EXPECT_TRUE(out.ended());
}

// Regression: --text showed 'Line1\nLine2' with the backslash and the n, where the input line
// '# Line1\nLine2' shows Line1. The option's text is read as a '#' line's.
// Its markup too, unless --no-markup.
struct TextOptionCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* shown;
    std::uint64_t total = 100;  // 0 with --pulsate
    friend void PrintTo(const TextOptionCase& c, std::ostream* os) { *os << c.name; }
};

class TextOption : public ProgressWithProbe, public ::testing::WithParamInterface<TextOptionCase> {};

TEST_P(TextOption, IsReadAsAStatusLine) {
    auto cmd = start(GetParam().arguments);
    ASSERT_TRUE(cmd->started());
    EXPECT_TRUE(shows(record(0, GetParam().total, GetParam().shown)));
    cmd->write("# The next line\n");
    EXPECT_TRUE(shows(record(0, GetParam().total, "The next line")));
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextOption,
    ::testing::Values(TextOptionCase{"LiteralLineBreak", {"--text", "Line1\\nLine2"}, "Line1"},
                      TextOptionCase{"LiteralLineBreakAfterEquals", {"--text=Line1\\nLine2"}, "Line1"},
                      TextOptionCase{"LineFeed", {"--text", "Line1\nLine2"}, "Line1"},
                      TextOptionCase{"BlanksAround", {"--text", "  Installing \t"}, "Installing"},
                      TextOptionCase{"LeadingHashKept", {"--text", "#1 of 3"}, "#1 of 3"},
                      TextOptionCase{"PulsatingToo", {"--pulsate", "--text", "Wait\\nplease"}, "Wait", 0},
                      // Markup reaches the window as the text that the other dialogs show for it.
                      TextOptionCase{"MarkupRead", {"--text", "<big><b>Updating</b></big> Caf&#233; &amp; more"},
                                     "Updating Caf\xE9 & more"},
                      TextOptionCase{"NoMarkupAsItStands", {"--no-markup", "--text=<b>Bold</b> &amp;"},
                                     "<b>Bold</b> &amp;"}),
    [](const auto& p) { return std::string(p.param.name); });

// --demo does not read its input, and says so: a command writing into it is not spared the
// broken pipe when the demo ends, unlike with every other option.
TEST_F(ProgressWithProbe, DemoLeavesItsInputUnreadAndItsWriterMeetsABrokenPipe) {
    ChildProcess pipeline(SpawnOptions{
        .program = "/bin/bash",
        .args = {"-c", "yes | \"$0\" --window \"$1\" --demo; echo \"statuses ${PIPESTATUS[*]}\" >&2", kProgress,
                 LUMEN_PROBE_PATH},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}, {"LUMEN_PROBE_MODE", "normal"}}});
    ASSERT_TRUE(pipeline.started()) << pipeline.error();
    const auto status = pipeline.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << "the pipeline never ended";
    EXPECT_EQ(pipeline.stderrText(), "statuses " + std::to_string(128 + SIGPIPE) + " 0\n")
        << "(statuses: the writer's, then the command's)";
    EXPECT_TRUE(output().ended());
}

// Command lines written for another progress dialog, with only its name replaced, in a pipeline
// whose producer goes on writing (over 100 KiB, more than a pipe holds) after the window is done:
// the command must take every option, show what it can, and never kill the producer.
struct ScriptCase {
    const char* name;
    const char* arguments;  // as a script writes them (shell words)
    const char* lines;      // what the producer writes first, one per line
    const char* mark;       // the probe's line after which the producer writes the rest
    const char* mode;       // of the stand-in window
    int windowExit;
    int windowSignal;
    int status;             // the command's
    ReceivedMessage last;   // the last record the window got
    const char* messages;   // all the command writes to standard error
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class DialogScript : public ProgressWithProbe, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(DialogScript, RunsWithItsProducerUnharmed) {
    const ScriptCase& c = GetParam();
    const std::string script =
        "produce() {\n"
        "  printf '%s\\n' \"$LUMEN_LINES\"\n"
        "  for i in $(seq 100); do grep -qs \"^$LUMEN_MARK\" \"$LUMEN_PROBE_OUTPUT\" && break; sleep 0.1; done\n"
        "  sleep 0.3\n"
        "  printf '# more %s\\n' $(seq 20000)\n"
        "}\n"
        "produce | \"$0\" --window \"$1\" " + std::string(c.arguments) + "\n"
        "echo \"statuses ${PIPESTATUS[*]}\" >&2\n";
    ChildProcess pipeline(SpawnOptions{
        .program = "/bin/bash",
        .args = {"-c", script, kProgress, LUMEN_PROBE_PATH},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()},
                   {"LUMEN_PROBE_MODE", c.mode},
                   {"LUMEN_PROBE_EXIT", std::to_string(c.windowExit)},
                   {"LUMEN_PROBE_SIGNAL", std::to_string(c.windowSignal)},
                   {"LUMEN_LINES", c.lines},
                   {"LUMEN_MARK", c.mark}}});
    ASSERT_TRUE(pipeline.started()) << pipeline.error();
    const auto status = pipeline.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << "the pipeline never ended";
    const std::string text = pipeline.stderrText();
    const std::string expected = std::string(c.messages) + "statuses 0 " + std::to_string(c.status) + "\n";
    EXPECT_EQ(text, expected) << "(statuses: the producer's, then the command's)";
    const ProbeOutput out = output();
    ASSERT_FALSE(out.records().empty()) << out.text();
    EXPECT_EQ(out.records().back(), c.last) << out.text();
}

INSTANTIATE_TEST_SUITE_P(
    OfOtherDialogs, DialogScript,
    ::testing::Values(
        ScriptCase{"InstallerClosingAtHundred",
                   "--title=\"Installing\" --text=\"Preparing...\" --percentage=0 --auto-close --verbose",
                   "10\n# Copying files\n60\n100", "end", "normal", 0, 0, 0,
                   latin1Record(100, 100, "Copying files"),
                   "lumen-progress: --title has no effect: the window keeps the application's title\n"},
        ScriptCase{"PulsatingWithoutCancel", "--pulsate --no-cancel --title \"Please wait\" --text \"Working\"",
                   "# Still working", "record", "normal", 0, 0, 0, latin1Record(0, 0, "more 20000"), ""},
        ScriptCase{"PercentSignsWithAutoKill", "--auto-kill --title=Copying --percentage=10 --auto-close",
                   "25%\n# Half\n50%\n100%", "end", "normal", 0, 0, 0, latin1Record(100, 100, "Half"), ""},
        ScriptCase{"TimeRemainingAndSize", "--time-remaining --width=400 --height 100 --text=\"Downloading\"",
                   "# File 1\\nof 3\n40\n150", "record", "normal", 0, 0, 0, latin1Record(100, 100, "more 20000"),
                   ""},
        ScriptCase{"ModalWindowThatFails", "--modal --window-icon=info --width 500 --title Backup",
                   "5\n# Backing up", "record", "exit-after-first", 1, 0, 1, latin1Record(0, 100, ""),
                   "lumen-progress: the window failed: it exited with status 1\n"},
        ScriptCase{"ButtonsOfAWindowThatIsKilled",
                   "--ok-label=Done --cancel-label Stop --no-cancel --pulsate --auto-close", "# Waiting",
                   "record", "exit-after-first", 0, SIGKILL, 3, latin1Record(0, 0, ""),
                   "lumen-progress: the window was ended by signal 9 (SIGKILL)\n"},
        // A window that does not close was reported as ended by signal 9, as if someone else had
        // killed it: it is the command that ends it, after five seconds without progress.
        ScriptCase{"WindowThatDoesNotClose", "--text Hanging --no-cancel", "# Hanging", "record", "ignore-end", 0,
                   0, 1, latin1Record(0, 100, "more 20000"),
                   "lumen-progress: the window made no progress for 5 seconds after its input ended and was "
                   "ended\n"},
        // On a loaded machine a window took more than five seconds to close and was ended, so the
        // command failed although all had gone well. The stand-in works on after its input ends,
        // in bursts, for at least six seconds (longer on a loaded machine), and then exits 0.
        ScriptCase{"WindowSlowToClose", "--text Finishing --auto-kill", "# Finishing\n100", "record",
                   "busy-end:1200:100", 0, 0, 0, latin1Record(100, 100, "more 20000"), ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The option lines of public scripts that pipe into zenity --progress or yad --progress, as they
// are but for their variables, with "zenity" or "yad" replaced. Each of them once made the command
// exit 2 at once, and the producer, often a download, die of the broken pipe.
INSTANTIATE_TEST_SUITE_P(
    OfPublicScripts, DialogScript,
    ::testing::Values(
        // wget -O app.jar URL 2>&1 | grep -Eo "[0-9]{1,2}%" | yad --progress --borders=15 --no-buttons
        ScriptCase{"DownloadWithoutButtons", "--progress --borders=15 --no-buttons", "5%\n40%\n99%", "record",
                   "normal", 0, 0, 0, latin1Record(99, 100, "more 20000"), ""},
        // A first-login screen, its standard error sent to /dev/null.
        ScriptCase{"FirstLoginScreen",
                   "--progress --fullscreen --no-escape --undecorated --image /usr/share/pixmaps/logo.png "
                   "--text \"Setting up your computer\" --no-buttons --sticky --skip-taskbar --on-top",
                   "# Installing updates\n50", "record", "normal", 0, 0, 0, latin1Record(50, 100, "more 20000"), ""},
        // RackunSec/Demon-App-Store, das_functions/download_file.sh: wget piped through sed.
        ScriptCase{"AppStoreDownload",
                   "--progress --title=\"Download in Progress\" "
                   "--window-icon=/usr/share/demon/images/icons/64-icon.png "
                   "--image=/usr/share/demon/images/icons/64-icon.png --width=350 --center "
                   "--text=\"\\nDownloading Grafana ... \" --auto-close --no-buttons --undecorated",
                   "\n45\n#Downloading ...45%\n100\n#Done.", "end", "normal", 0, 0, 0,
                   latin1Record(100, 100, "Downloading ...45%"), ""},
        // ahallrq/redquasar-postinst, postinst-yad.sh: yad_progress, its variables expanded.
        ScriptCase{"PostInstallHelper",
                   "--progress --title=\"Post-install\" --text=\"Installing packages\" "
                   "--image=\"system-software-install\" --percentage=0 --auto-close --auto-kill --on-top --center "
                   "--no-escape --no-buttons --width=600",
                   "30\n# Configuring\n100", "end", "normal", 0, 0, 0, latin1Record(100, 100, "Configuring"), ""},
        // A client's first-login setup: tail -f setup.log | tee /dev/tty2 | yad --fullscreen ... &
        // (a value after its option: --log-height 500).
        ScriptCase{"SetupLogFullscreen",
                   "--fullscreen --no-buttons --title 'Potos Linux Client Setup' --progress --enable-log "
                   "--log-expanded --log-on-top --log-height 500 --text 'Please wait until the setup is finished'",
                   "TASK [common : install packages]\nok: [localhost]", "record", "normal", 0, 0, 0,
                   latin1Record(0, 100, "more 20000"), ""},
        // A download shown in a corner of the screen, with a timeout that does not come.
        ScriptCase{"DownloadInTheCorner",
                   "--progress --timeout=100 --auto-close --width=200 --height=20 --geometry=200x20-2-2 --no-buttons "
                   "--skip-taskbar --undecorated --on-top --title=\"Downloading\"",
                   "12\n# Downloading...  12%\n100", "end", "normal", 0, 0, 0,
                   latin1Record(100, 100, "Downloading...  12%"), ""},
        // run_with_progress of an installer: "$@" 2>&1 | yad --progress ...
        ScriptCase{"PulsatingWithBarText",
                   "--progress --title \"Instalando\" --text \"Instalando\" --progress-text=\"Aguarde\u2026\" "
                   "--pulsate --auto-close --width=500 --center --no-buttons",
                   "# step one", "record", "normal", 0, 0, 0, latin1Record(0, 0, "more 20000"), ""},
        // A video converter's progress, a button in place of Cancel.
        ScriptCase{"ButtonInPlaceOfCancel",
                   "--progress --title=\"Convirtiendo (1 / 3)...\" --text=\"video.mkv\" --percentage=0 --auto-close "
                   "--width=580 --no-buttons --button=\"Cancelar:1\"",
                   "10\n55\n100", "end", "normal", 0, 0, 0, latin1Record(100, 100, "video.mkv"), ""},
        // A live-system diagnosis: zenity ... <"$fifo".
        ScriptCase{"DiagnosisWithoutMarkup",
                   "--progress --no-markup --no-cancel --auto-close --title=\"Live diagnosis\" "
                   "--text=\"Preparing the checks...\" --percentage=0 --width=540",
                   "# Checking disks\n100", "end", "normal", 0, 0, 0, latin1Record(100, 100, "Checking disks"), ""},
        // A module installer: for p in ...; do echo $p; echo '#'$p'%'; done | yad --progress ...
        ScriptCase{"ModulesWithALog", "--progress --enable-log --log-height=128 --log-expanded --button=Cancel:1 "
                                      "--pulsate --auto-close",
                   "40\n#40%\n100", "end", "normal", 0, 0, 0, latin1Record(100, 100, "40%"), ""},
        // Options of zenity 4 and of GTK 3 together, and yad's optional values given as the next
        // word (yad takes "Details" as the log's label, not as an argument of its own).
        ScriptCase{"IconsClassesAndOptionalValues",
                   "--progress --icon=system-software-update --extra-button=Later --class=Updater --name=updater "
                   "--enable-log Details --expander Options --print-xid --text Working",
                   "20", "record", "normal", 0, 0, 0, latin1Record(20, 100, "more 20000"), ""},
        // zenity's --timeout=0 is no timeout at all.
        ScriptCase{"TimeoutZeroIsNone", "--progress --timeout=0 --auto-close", "60\n100", "end", "normal", 0, 0, 0,
                   latin1Record(100, 100, ""), ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A wrong command line is reported and exits 2, but not before the input has ended: exiting at once
// killed the command writing into it (over a megabyte here, far more than a pipe holds) with a
// broken pipe, and left its work half done. The window is never started.
struct UsageCase {
    const char* name;
    const char* arguments;  // shell words
    const char* message;    // after "lumen-progress: "
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class UsageError : public ProgressWithProbe, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageError, IsReportedOnceTheProducerHasEnded) {
    const UsageCase& c = GetParam();
    const std::string script = "seq 200000 | \"$0\" --window \"$1\" " + std::string(c.arguments) +
                               "\necho \"statuses ${PIPESTATUS[*]}\" >&2\n";
    ChildProcess pipeline(SpawnOptions{.program = "/bin/bash",
                                       .args = {"-c", script, kProgress, LUMEN_PROBE_PATH},
                                       .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}}});
    ASSERT_TRUE(pipeline.started()) << pipeline.error();
    const auto status = pipeline.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << "the pipeline never ended";
    EXPECT_EQ(pipeline.stderrText(), "lumen-progress: " + std::string(c.message) +
                                         "\nTry 'lumen-progress --help' for more information.\nstatuses 0 2\n")
        << "(statuses: the producer's, then the command's)";
    EXPECT_FALSE(std::filesystem::exists(output_)) << "a window was started";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", "--progress --no-such-option", "unknown option '--no-such-option'"},
        // Debian builds GTK 3 without it, and GTK 4 has no options: no dialog takes it.
        UsageCase{"GtkDebugging", "--progress --gdk-debug=all", "unknown option '--gdk-debug=all'"},
        UsageCase{"FlagWithAValue", "--progress --no-buttons=yes", "option '--no-buttons' takes no value"},
        UsageCase{"OwnFlagWithAValue", "--pulsate=false", "option '--pulsate' takes no value"},
        UsageCase{"MissingValueAtTheEnd", "--progress --borders", "option '--borders' needs a value"},
        // An optional value is never taken from the next option.
        UsageCase{"OptionAfterAnOptionalValue", "--enable-log --bogus", "unknown option '--bogus'"},
        UsageCase{"BadPercentage", "--percentage=half",
                  "option '--percentage' needs a number such as 40 or 40%, not 'half'"},
        UsageCase{"TimeoutWithAUnit", "--timeout=5s", "option '--timeout' needs a whole number of seconds, not '5s'"},
        UsageCase{"TimeoutOutOfRange", "--timeout 99999999999",
                  "option '--timeout' needs a whole number of seconds, not '99999999999'"},
        UsageCase{"UnknownSignal", "--kill-parent=FOO",
                  "option '--kill-parent' needs a signal such as TERM, SIGUSR1 or 9, not 'FOO'"},
        UsageCase{"Positional", "--title Setup stray", "unexpected argument 'stray'"},
        UsageCase{"DemoWithATimeout", "--demo --timeout=3",
                  "'--demo' runs its own script; it only combines with '--window'"}),
    [](const auto& p) { return std::string(p.param.name); });

// From a terminal there is no command to spare: the error ends the command at once, not when the
// user types Ctrl-D.
TEST_F(ProgressWithProbe, UsageErrorFromATerminalEndsAtOnce) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ChildProcess cmd(SpawnOptions{.program = kProgress, .args = {"--no-such-option"}, .stdinFd = terminal});
    ::close(terminal);
    ASSERT_TRUE(cmd.started()) << cmd.error();
    const auto status = cmd.waitExit(10s);
    ::close(master);
    ASSERT_TRUE(status.has_value()) << "still reading the terminal";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 2);
}

// --timeout closes the window and ends the command with zenity's status 5, and, as zenity and yad
// do, the command stops reading then: a producer that never ends ('yes') meets a closed pipe
// rather than keeping the pipeline alive forever.
TEST_F(ProgressWithProbe, TimeoutEndsABusyInputAndItsProducer) {
    ChildProcess pipeline(SpawnOptions{
        .program = "/bin/bash",
        .args = {"-c",
                 "yes '# Working' | \"$0\" --window \"$1\" --progress --timeout=1 --text Working\n"
                 "echo \"statuses ${PIPESTATUS[*]}\" >&2",
                 kProgress, LUMEN_PROBE_PATH},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}, {"LUMEN_PROBE_MODE", "normal"}}});
    ASSERT_TRUE(pipeline.started()) << pipeline.error();
    const auto status = pipeline.waitExit(60s);
    ASSERT_TRUE(status.has_value()) << "the timeout never came";
    EXPECT_EQ(pipeline.stderrText(), "statuses " + std::to_string(128 + SIGPIPE) + " 5\n")
        << "(statuses: the producer's, then the command's)";
    const ProbeOutput out = output();
    EXPECT_TRUE(out.ended()) << "the window was not closed: " << out.text();
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), record(0, 100, "Working"));
}

TEST_F(ProgressWithProbe, TimeoutEndsAQuietInput) {
    auto cmd = start({"--timeout", "1", "--text", "Waiting"});
    ASSERT_TRUE(cmd->started());  // and its input stays open, and quiet
    const auto status = cmd->process().waitExit(60s);
    ASSERT_TRUE(status.has_value()) << "the timeout never came";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 5) << cmd->process().stderrText();
    EXPECT_EQ(cmd->process().stderrText(), "");
    const ProbeOutput out = output();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ReceivedMessage> expected = {record(0, 100, "Waiting")};
    EXPECT_EQ(out.records(), expected) << out.text();
}

// yad's --kill-parent: when the command exits, the script that started it gets the signal.
struct KillParentCase {
    const char* name;
    const char* arguments;
    int signal;
    friend void PrintTo(const KillParentCase& c, std::ostream* os) { *os << c.name; }
};

class KillParent : public ProgressWithProbe, public ::testing::WithParamInterface<KillParentCase> {};

TEST_P(KillParent, SignalsTheScriptAtTheEnd) {
    const KillParentCase& c = GetParam();
    ChildProcess script(SpawnOptions{
        .program = "/bin/bash",
        .args = {"-c", "echo 100 | \"$0\" --window \"$1\" --auto-close " + std::string(c.arguments) +
                           "; echo 'went on' >&2",
                 kProgress, LUMEN_PROBE_PATH},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}, {"LUMEN_PROBE_MODE", "normal"}}});
    ASSERT_TRUE(script.started()) << script.error();
    const auto status = script.waitExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->exited) << script.stderrText();
    EXPECT_EQ(status->code, c.signal);
    EXPECT_EQ(script.stderrText(), "");
    EXPECT_TRUE(output().ended());
}

INSTANTIATE_TEST_SUITE_P(Signals, KillParent,
                         ::testing::Values(KillParentCase{"TermByDefault", "--kill-parent", SIGTERM},
                                           KillParentCase{"NamedInTheNextWord", "--kill-parent USR1", SIGUSR1},
                                           KillParentCase{"Numbered", "--kill-parent=1", SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

// Closing the window cancels, as other dialogs' Cancel does: the command closes the window, stops
// reading (its producer meets a closed pipe) and exits 1 without a word, so "... && poweroff" does
// not go on; --auto-kill first hangs up the script that started it. With --no-cancel the window is
// only hidden, the close request is not even asked for, and everything runs to its end.
struct CancelCase {
    const char* name;
    const char* arguments;
    const char* asked;      // LUMEN_STARTUP_REPORT_CLOSE as the window got it ("-": unset)
    const char* messages;   // all the script writes to standard error
    int hangUp;             // the script itself dies of this signal (0: it exits 0)
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelByClosing : public ProgressWithProbe, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelByClosing, EndsTheCommandAsTheOtherDialogsDo) {
    const CancelCase& c = GetParam();
    // The stand-in window sends its close request after the second record (request-close).
    const std::string script =
        "produce() {\n"
        "  printf '# one\\n'\n"
        "  for i in $(seq 100); do grep -qs '^sent request' \"$LUMEN_PROBE_OUTPUT\" && break; sleep 0.1; done\n"
        "  printf '# more %s\\n' $(seq 20000)\n"
        "}\n"
        "produce | \"$0\" --window \"$1\" " + std::string(c.arguments) + "\n"
        "statuses=(\"${PIPESTATUS[@]}\")\n"
        "[ \"${statuses[1]}\" = 0 ] && echo 'went on' >&2\n"
        "echo \"statuses ${statuses[*]}\" >&2\n";
    ChildProcess pipeline(SpawnOptions{.program = "/bin/bash",
                                       .args = {"-c", script, kProgress, LUMEN_PROBE_PATH},
                                       .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()},
                                                  {"LUMEN_PROBE_MODE", "request-close"},
                                                  {"LUMEN_PROBE_EXIT", "0"}}});
    ASSERT_TRUE(pipeline.started()) << pipeline.error();
    const auto status = pipeline.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << "the script never ended";
    EXPECT_EQ(status->exited, c.hangUp == 0);
    EXPECT_EQ(status->code, c.hangUp == 0 ? 0 : c.hangUp);
    EXPECT_EQ(pipeline.stderrText(), c.messages);
    ProbeOutput out = output();
    EXPECT_EQ(out.value("env " LUMEN_REPORT_CLOSE_VARIABLE), c.asked);
    // The window is closed either way, never left behind (the stand-in writes "end" when its
    // channel ends).
    EXPECT_TRUE(out.waitFor([](const ProbeOutput& o) { return o.ended(); })) << out.text();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CancelByClosing,
    ::testing::Values(CancelCase{"CloseCancels", "--auto-close --text Updating", "1", "statuses 141 1\n", 0},
                      CancelCase{"NoCancelOnlyHides", "--no-cancel --text Updating", "-",
                                 "went on\nstatuses 0 0\n", 0},
                      CancelCase{"AutoKillHangsUpTheScript", "--auto-kill", "1", "", SIGHUP}),
    [](const auto& p) { return std::string(p.param.name); });

// Under "ulimit -n 8" the command failed with "fcntl: Invalid argument". Five open files are
// enough for it; with fewer it says that the limit is the reason. (Only the soft limit is lowered:
// the stand-in window raises its own again, see channel_probe.cpp.)
struct LimitCase {
    const char* name;
    int limit;          // ulimit -n
    int status;
    const char* messages;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class UnderALimitOfOpenFiles : public ProgressWithProbe, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(UnderALimitOfOpenFiles, TheWindowStartsOrTheCommandSaysWhy) {
    const LimitCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime in the command needs descriptors of its own (a pipe for each type
    // check of an exception, /proc at the leak check), which a limit this low does not leave.
    if (c.status != 0) GTEST_SKIP() << "no room for the sanitizer runtime under ulimit -n " << c.limit;
#endif
    ChildProcess cmd(SpawnOptions{
        .program = "/bin/sh",
        .args = {"-c", "ulimit -S -n \"$2\" && exec \"$0\" --window \"$1\" --text Limited", kProgress, LUMEN_PROBE_PATH,
                 std::to_string(c.limit)},
        .setEnv = {{"LUMEN_PROBE_OUTPUT", output_.string()}, {"LUMEN_PROBE_MODE", "normal"}}});
    ASSERT_TRUE(cmd.started()) << cmd.error();
    const auto status = cmd.waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, c.status);
    EXPECT_EQ(cmd.stderrText(), c.messages);
    const ProbeOutput out = output();
    const std::vector<ReceivedMessage> expected = {record(0, 100, "Limited")};
    EXPECT_EQ(out.records(), c.status == 0 ? expected : std::vector<ReceivedMessage>{}) << out.text();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UnderALimitOfOpenFiles,
    ::testing::Values(LimitCase{"EightAsReported", 8, 0, ""}, LimitCase{"Five", 5, 0, ""},
                      LimitCase{"Four", 4, 1,
                                "lumen-progress: Cannot start the startup window " LUMEN_PROBE_PATH
                                ": no descriptors left for the channel (socketpair: Too many open files): it needs "
                                "two, one numbered 3 or above and one 4 or above, and this process may have only 4 "
                                "files open (ulimit -n)\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The fault "text that scripts really print": an input saved with a byte-order mark and a status
// line in colour, with a tab and a decomposed letter, as a script's own output brings them.
TEST_F(ProgressWithProbe, ByteOrderMarksAndColoursOfAScript) {
    auto cmd = start({});
    ASSERT_TRUE(cmd->started());
    cmd->write("\xEF\xBB\xBF# \x1B[1;32mCafe\xCC\x81\x1B[0m\tready\n");
    EXPECT_TRUE(shows(record(0, 100, "Caf\xE9 ready")));
    cmd->write("\xEF\xBB\xBF" "40\n");
    EXPECT_TRUE(shows(record(40, 100, "Caf\xE9 ready")));
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
}

// Runs the command through the shell with both output streams joined; returns the exit status.
int runCaptured(const std::string& arguments, std::string& output) {
    const std::string command = kProgress + " " + arguments + " </dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct CommandLineCase {
    const char* name;
    const char* arguments;
    int status;
    const char* output;  // expected somewhere in the output
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersWithStatusAndMessage) {
    std::string output;
    EXPECT_EQ(runCaptured(GetParam().arguments, output), GetParam().status) << output;
    EXPECT_NE(output.find(GetParam().output), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CommandLineCase{"Help", "--help", 0, "Usage: lumen-progress [OPTION]..."},
        CommandLineCase{"ShortHelp", "-h", 0, "Usage: lumen-progress [OPTION]..."},
        CommandLineCase{"Version", "--version", 0, "lumen-progress 0."},
        CommandLineCase{"UnknownOption", "--bogus", 2,
                        "lumen-progress: unknown option '--bogus'\nTry 'lumen-progress --help'"},
        CommandLineCase{"MissingValue", "--text", 2, "option '--text' needs a value"},
        CommandLineCase{"MissingValueOfInertOption", "--title", 2, "option '--title' needs a value"},
        CommandLineCase{"BadPercentage", "--percentage=half", 2,
                        "option '--percentage' needs a number such as 40 or 40%, not 'half'"},
        CommandLineCase{"EmptyWindow", "--window=", 2, "option '--window' needs a path"},
        CommandLineCase{"Positional", "stray", 2, "unexpected argument 'stray'"},
        CommandLineCase{"DemoWithScriptOptions", "--demo --auto-close", 2, "'--demo' runs its own script"},
        CommandLineCase{"MissingWindow", "--window /nonexistent/lumen-startup", 1,
                        "lumen-progress: Cannot start the startup window /nonexistent/lumen-startup: "
                        "No such file or directory"},
        CommandLineCase{"WindowIsDirectory", "--window=/tmp", 1, "/tmp: Is a directory"}),
    [](const auto& p) { return std::string(p.param.name); });

// Every option zenity and yad take with --progress, in the forms they take it, as running them
// showed: zenity 3.44 (Debian 12), zenity 4.1 (Debian 13) and yad 0.40 (both). "--name=VALUE" needs
// a value, "--name[=VALUE]" may take one, "--name" takes none; VALUE is an example. (yad's
// --kill-parent, which would signal this test, has its own test above.)
struct Original {
    const char* name;
    std::vector<std::string> options;
    friend void PrintTo(const Original& o, std::ostream* os) { *os << o.name; }
};

const Original kOriginals[] = {
    {"Zenity344",
     {"--progress", "--title=Setup", "--window-icon=info", "--width=300", "--height=100", "--timeout=0",
      "--ok-label=Done", "--cancel-label=Stop", "--extra-button=Later", "--modal", "--attach=4242", "--text=Working",
      "--percentage=5", "--pulsate", "--auto-close", "--auto-kill", "--no-cancel", "--time-remaining", "--no-markup",
      "--icon-name=info", "--class=Setup", "--name=setup", "--display=:0", "--gtk-module=canberra-gtk-module",
      "--g-fatal-warnings"}},
    {"Zenity41",
     {"--progress", "--title=Setup", "--width=300", "--height=100", "--timeout=0", "--ok-label=Done",
      "--cancel-label=Stop", "--extra-button=Later", "--modal", "--attach=4242", "--window-icon=info", "--icon=info",
      "--icon-name=info", "--text=Working", "--percentage=5", "--pulsate", "--auto-close", "--auto-kill", "--no-cancel",
      "--time-remaining", "--no-markup"}},
    {"Yad040",
     {"--progress", "--title=Setup", "--window-icon=info", "--width=300", "--height=100", "--posx=10", "--posy=10",
      "--geometry=300x100+10+10", "--timeout=0", "--timeout-indicator=bottom", "--text=Working", "--text-align=center",
      "--image=info", "--image-on-top", "--icon-theme=Adwaita", "--expander[=More]", "--button=Stop:1",
      "--no-buttons", "--buttons-layout=center", "--no-markup", "--no-escape", "--escape-ok", "--borders=15",
      "--always-print-result", "--response=3", "--selectable-labels", "--sticky", "--fixed", "--on-top", "--center",
      "--mouse", "--undecorated", "--skip-taskbar", "--maximized", "--fullscreen", "--no-focus",
      "--close-on-unfocus", "--splash", "--plug=42", "--tabnum=1", "--print-xid[=/tmp/xid]", "--progress-text=Step",
      "--percentage=5", "--pulsate", "--auto-close", "--auto-kill", "--rtl", "--enable-log[=Log]", "--log-expanded",
      "--log-on-top", "--log-height=200", "--hide-text", "--ellipsize[=end]", "--class=Setup", "--name=setup",
      "--display=:0", "--gtk-module=canberra-gtk-module", "--g-fatal-warnings"}},
};

// How a script writes the values: "--name=VALUE"; "--name VALUE"; optional values left out.
enum class ValueForm { Attached, NextWord, Omitted };

const char* nameOf(ValueForm form) {
    switch (form) {
    case ValueForm::Attached: return "Attached";
    case ValueForm::NextWord: return "NextWord";
    case ValueForm::Omitted: return "Omitted";
    }
    return "";
}
void PrintTo(ValueForm form, std::ostream* os) { *os << nameOf(form); }

std::vector<std::string> written(const Original& original, ValueForm form) {
    std::vector<std::string> words;
    for (const std::string& option : original.options) {
        const std::size_t optional = option.find("[=");
        const std::size_t equals = option.find('=');
        const std::string name = option.substr(0, optional != std::string::npos ? optional : equals);
        if (equals == std::string::npos) {
            words.push_back(option);
        } else if (form == ValueForm::NextWord) {
            words.push_back(name);
            words.push_back(option.substr(equals + 1, optional != std::string::npos ? option.size() - equals - 2
                                                                                   : std::string::npos));
        } else if (optional != std::string::npos) {
            words.push_back(form == ValueForm::Omitted ? name
                                                       : name + option.substr(equals, option.size() - equals - 1));
        } else {
            words.push_back(option);
        }
    }
    return words;
}

class OriginalOptions : public ProgressWithProbe,
                        public ::testing::WithParamInterface<std::tuple<Original, ValueForm>> {};

TEST_P(OriginalOptions, AreAllAcceptedInTheirForms) {
    const auto& [original, form] = GetParam();
    auto cmd = start(written(original, form));
    ASSERT_TRUE(cmd->started());
    cmd->write("# ok\n50\n");
    cmd->closeInput();
    const auto status = cmd->process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0) << cmd->process().stderrText();
    EXPECT_EQ(cmd->process().stderrText(), "");
    const ProbeOutput out = output();
    ASSERT_FALSE(out.records().empty()) << out.text();
    EXPECT_EQ(out.records().back(), record(50, 100, "ok"));
}

INSTANTIATE_TEST_SUITE_P(
    OfZenityAndYad, OriginalOptions,
    ::testing::Values(std::tuple(kOriginals[0], ValueForm::Attached), std::tuple(kOriginals[0], ValueForm::NextWord),
                      std::tuple(kOriginals[1], ValueForm::Attached), std::tuple(kOriginals[1], ValueForm::NextWord),
                      std::tuple(kOriginals[2], ValueForm::Attached), std::tuple(kOriginals[2], ValueForm::NextWord),
                      std::tuple(kOriginals[2], ValueForm::Omitted)),  // only yad has optional values
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + nameOf(std::get<1>(p.param)); });

TEST(CommandHelp, DocumentsEveryOptionAndTheExitStatus) {
    std::string help;
    ASSERT_EQ(runCaptured("--help", help), 0);
    for (const char* word : {"--text", "--percentage", "--pulsate", "--auto-close", "--timeout", "--window", "--demo",
                             "--verbose", "--help", "--version", "--no-cancel", "--auto-kill", "--kill-parent",
                             "--no-markup", "--progress", "#TEXT", "50%", "Exit status",
                             lumen::startup::kBackgroundTestVariable, "SDL_RENDER_DRIVER"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // And every option of the other dialogs, with the form of its value: "--title=", "--expander[",
    // "--modal" as a word of its own.
    const auto mentions = [&](const std::string& option) {
        const std::size_t value = option.find_first_of("[=");
        if (value != std::string::npos) return help.find(option.substr(0, value + 1)) != std::string::npos;
        for (std::size_t at = help.find(option); at != std::string::npos; at = help.find(option, at + 1)) {
            const char next = at + option.size() < help.size() ? help[at + option.size()] : ' ';
            if (next == ' ' || next == '\n' || next == ',') return true;
        }
        return false;
    };
    for (const Original& original : kOriginals) {
        for (const std::string& option : original.options) {
            EXPECT_TRUE(mentions(option)) << original.name << ": " << option;
        }
    }
}

// With the real window: the command finds lumen-startup beside itself and the bar follows the input.
// The window must show composeFrame's frame of the record the command builds from that input (the
// kit's builder, as report() uses it); the bar's place and colours are stated on their own in
// window_launcher_test.cpp.
TEST(ProgressWithWindow, BarFollowsTheInputAndEndOfInputClosesTheWindow) {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    lumen::testing::X11WindowSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    ProgressCommand cmd({}, {{"DISPLAY", session.display()}, {"SDL_VIDEO_DRIVER", "x11"},
                             {lumen::startup::kBackgroundTestVariable, "0"}});
    ASSERT_TRUE(cmd.started());
    lumen::testing::XProbe x(session.display());
    ASSERT_TRUE(x.waitForWindow(lumen::startup::kWindowTitle, 15s, true).has_value()) << cmd.process().stderrText();
    cmd.write("# Halfway\n50\n");
    EXPECT_TRUE(lumen::testing::showsFrame(
        x, lumen::testing::expectedFrame(lumen::launcher::makeProgressRecord(50, 100, "Halfway")), 10s))
        << "the window never showed 50 of 100 and Halfway";
    cmd.closeInput();
    const auto status = cmd.process().waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0) << cmd.process().stderrText();
    std::signal(SIGPIPE, previous);
}

// With the real window: closing it cancels the command (status 1, no message) and the window goes.
TEST(ProgressWithWindow, ClosingTheWindowCancels) {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    lumen::testing::X11WindowSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    ProgressCommand cmd({"--text", "Updating"}, {{"DISPLAY", session.display()}, {"SDL_VIDEO_DRIVER", "x11"},
                             {lumen::startup::kBackgroundTestVariable, "0"}});
    ASSERT_TRUE(cmd.started());
    lumen::testing::XProbe x(session.display());
    const auto window = x.waitForWindow(lumen::startup::kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << cmd.process().stderrText();
    cmd.write("# Halfway\n50\n");
    x.requestClose(*window);
    const auto status = cmd.process().waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "closing the window did not end the command";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(cmd.process().stderrText(), "");
    EXPECT_TRUE(pollUntil([&] { return !x.findWindow(lumen::startup::kWindowTitle).has_value(); }, 10s, 20ms))
        << "the window stayed";
    std::signal(SIGPIPE, previous);
}

}  // namespace
