// Where start() finds the window when none is named: beside the program, then along a search path
// as execvp reads it, over real files in a private directory.
#include "temp_dir.hpp"
#include "window_lookup.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::launcher::StartupError;
using lumen::launcher::detail::findWindow;
using lumen::testing::TempDir;

// What a directory of the fixture holds under the name lumen-startup.
enum class Entry { None, Window, Directory, NotExecutable };

struct LookupCase {
    const char* name;
    Entry beside;
    std::vector<Entry> onPath;  // the directories "p0", "p1", ... of the search path, in order
    int expected;               // -1: beside, 0..n: that path directory, -2: none (throws)
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class WindowLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    fs::path make(const std::string& directory, Entry entry) const {
        const fs::path dir = dir_ / directory;
        fs::create_directories(dir);
        const fs::path file = dir / "lumen-startup";
        if (entry == Entry::Directory) fs::create_directory(file);
        if (entry == Entry::Window || entry == Entry::NotExecutable) {
            std::ofstream(file) << "#!/bin/sh\nexit 0\n";
            fs::permissions(file, entry == Entry::Window ? fs::perms::owner_all
                                                         : fs::perms::owner_read | fs::perms::owner_write);
        }
        return dir;
    }
    TempDir dir_;
};

TEST_P(WindowLookup, FindsTheFirstExecutableFileInOrder) {
    const LookupCase& c = GetParam();
    const fs::path beside = make("beside", c.beside);
    std::string searchPath;
    std::vector<fs::path> pathDirs;
    for (std::size_t i = 0; i < c.onPath.size(); ++i) {
        pathDirs.push_back(make("p" + std::to_string(i), c.onPath[i]));
        searchPath += (i == 0 ? "" : ":") + pathDirs.back().string();
    }
    if (c.expected == -2) {
        try {
            findWindow(beside, searchPath.c_str());
            FAIL() << "found a window";
        } catch (const StartupError& error) {
            std::string expected = "Cannot start the startup window: lumen-startup not found; tried " +
                                   (beside / "lumen-startup").string();
            for (const fs::path& dir : pathDirs) expected += ", " + (dir / "lumen-startup").string();
            EXPECT_EQ(std::string(error.what()), expected);
        }
        return;
    }
    const fs::path found = findWindow(beside, searchPath.c_str());
    EXPECT_EQ(found, (c.expected == -1 ? beside : pathDirs[static_cast<std::size_t>(c.expected)]) / "lumen-startup");
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowLookup,
    ::testing::Values(
        LookupCase{"BesideFirst", Entry::Window, {Entry::Window}, -1},
        LookupCase{"OnPathOnly", Entry::None, {Entry::None, Entry::Window, Entry::Window}, 1},
        LookupCase{"DirectoryAndNotExecutableSkipped", Entry::Directory,
                   {Entry::Directory, Entry::NotExecutable, Entry::Window}, 2},
        LookupCase{"NotExecutableBesideSkipped", Entry::NotExecutable, {Entry::Window}, 0},
        LookupCase{"NoneListsEveryPlace", Entry::None, {Entry::None, Entry::Directory, Entry::NotExecutable}, -2}),
    [](const auto& p) { return std::string(p.param.name); });

// Empty entries are the current directory and an unset search path is execvp's default; an
// unknown program directory is left out and the reason why is given.
struct PathCase {
    const char* name;
    const char* searchPath;  // nullptr: unset
    const char* tried;       // the places after "tried "
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class SearchPathForms : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }
    TempDir dir_;
    char previous_[4096] = {};
};

TEST_P(SearchPathForms, TriesWhatExecvpWould) {
    try {
        const fs::path found = findWindow({}, GetParam().searchPath, "/proc/self/exe: gone");
        // /bin or /usr/bin could hold a real window; any answer must then be one of them.
        EXPECT_TRUE(GetParam().searchPath == nullptr) << found;
    } catch (const StartupError& error) {
        EXPECT_EQ(std::string(error.what()), std::string("Cannot start the startup window: lumen-startup not "
                                                         "found; tried ") +
                                                 GetParam().tried + " (not beside this program: /proc/self/exe: gone)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SearchPathForms,
    ::testing::Values(PathCase{"Empty", "", "./lumen-startup"},
                      PathCase{"EmptyEntries", ":/nonexistent-a::/nonexistent-b:",
                               "./lumen-startup, /nonexistent-a/lumen-startup, ./lumen-startup, "
                               "/nonexistent-b/lumen-startup, ./lumen-startup"},
                      PathCase{"Unset", nullptr, "/bin/lumen-startup, /usr/bin/lumen-startup"}),
    [](const auto& p) { return std::string(p.param.name); });

// The entry point itself: with nothing beside the test program, the window on PATH is started.
TEST(DefaultExecutable, FallsBackToPath) {
    TempDir dir;
    const fs::path window = dir / "lumen-startup";
    std::ofstream(window) << "#!/bin/sh\nexit 0\n";
    fs::permissions(window, fs::perms::owner_all);
    // The other tests of this program may run after this one: PATH goes back however it ends.
    struct PathGuard {
        const char* value = std::getenv("PATH");
        std::string saved = value != nullptr ? value : "";
        ~PathGuard() { value != nullptr ? ::setenv("PATH", saved.c_str(), 1) : ::unsetenv("PATH"); }
    } guard;
    ASSERT_EQ(::setenv("PATH", ("/nonexistent:" + dir.path()).c_str(), 1), 0);
    EXPECT_EQ(lumen::launcher::StartupWindow::defaultExecutable(), window);
}

}  // namespace
