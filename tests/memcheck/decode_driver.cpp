// Loads every file it is given through the library's own entry points, for scripts/memcheck.sh
// (the decoders under valgrind): a .ttf through Font, anything else through loadImage, and what
// loads is then used as the window would (tests/support/exercise_inputs.hpp). One line per file
// on standard error, so that valgrind's reports in the same stream follow the file they belong
// to. A file refused with the library's error is fine; exit status 1 only for anything else.
//   lumen_decode_driver tests/fixtures/regressions/*
#include "exercise_inputs.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::fprintf(stderr, "[decode] %s: ", argv[i]);
        try {
            if (path.extension() == ".ttf") {
                const lumen::ui::Font font(path);
                lumen::testing::exerciseFont(font);
                std::fprintf(stderr, "font loaded\n");
            } else {
                const lumen::ui::Image image = lumen::ui::loadImage(path);
                lumen::testing::exerciseImage(image);
                std::fprintf(stderr, "image %u x %u\n", image.width, image.height);
            }
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "refused (%s)\n", error.what());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "FAILED (%s)\n", error.what());
            status = 1;
        }
    }
    return status;
}
