// The window reads its two faces on a thread while SDL starts. Whatever happens on that thread
// reaches the window as loading them in place did: the same faces, the same first error; and the
// thread is joined even when the faces are never taken (SDL could not start).
#include "temp_dir.hpp"
#include "test_files.hpp"

#include <lumen/startup/screen_fonts.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using lumen::startup::ScreenFontsReader;
using lumen::testing::errorMessage;
using lumen::testing::TempDir;

TEST(ScreenFontsReader, HandsOverTheFacesLoadScreenFontsLoads) {
    ScreenFontsReader reading(fs::path(LUMEN_RESOURCES_DIR));
    const lumen::startup::ScreenFonts read = reading.take();
    const lumen::startup::ScreenFonts loaded = lumen::startup::loadScreenFonts(LUMEN_RESOURCES_DIR);
    EXPECT_EQ(read.regular.glyphIndex(U'ß'), loaded.regular.glyphIndex(U'ß'));
    EXPECT_EQ(read.bold.advance(read.bold.glyphIndex(U'W')), loaded.bold.advance(loaded.bold.glyphIndex(U'W')));
    EXPECT_NE(read.regular.advance(read.regular.glyphIndex(U'W')), read.bold.advance(read.bold.glyphIndex(U'W')));
}

// The error of the first face that fails, as loadScreenFonts throws it, reaches take().
TEST(ScreenFontsReader, TakeThrowsTheFirstFailure) {
    TempDir dir;
    EXPECT_EQ(errorMessage([&] { ScreenFontsReader(fs::path(dir.path())).take(); }),
              "Cannot open UI resource: " + (dir / "NotoSans-Regular.ttf").string());
    fs::copy_file(fs::path(LUMEN_RESOURCES_DIR) / "NotoSans-Regular.ttf", dir / "NotoSans-Regular.ttf");
    EXPECT_EQ(errorMessage([&] { ScreenFontsReader(fs::path(dir.path())).take(); }),
              "Cannot open UI resource: " + (dir / "NotoSans-Bold.ttf").string());
}

// Never taken, failed or not: the reader is only joined (a joinable thread left at destruction
// would end the process through std::terminate).
TEST(ScreenFontsReader, ANeverTakenReaderIsJoined) {
    TempDir dir;
    for (const fs::path& resources : {fs::path(LUMEN_RESOURCES_DIR), fs::path(dir.path())}) {
        ScreenFontsReader reading(resources);
    }
    SUCCEED();
}

}  // namespace
