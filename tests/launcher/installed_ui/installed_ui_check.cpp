// Uses the installed libraries the way an application would: reads and measures an installed
// font (stb_truetype), writes a PNG capture (stb_image_write) and builds a progress record. It
// includes capture.hpp and resource_file.hpp themselves, not through image.hpp and font.hpp, so
// that either header missing from the package shows.
//   installed-ui-check FONT OUTPUT.png   -> exit 0 when everything worked
#include <lumen/launcher/progress_report.hpp>
#include <lumen/ui/canvas.hpp>
#include <lumen/ui/capture.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/resource_file.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        if (lumen::ui::readResourceFile(argv[1]).empty()) return 5;
        const lumen::ui::Font font(argv[1]);
        const char32_t text[] = {U'L', U'u', U'm', U'e', U'n'};
        if (!(lumen::ui::measureText(font, text, 5, 21.0f, 0.0f) > 0.0f)) return 3;
        lumen::ui::writeCapture(lumen::ui::Canvas(8, 4), argv[2]);
        const lumen::launcher::ProgressMessage record = lumen::launcher::makeProgressRecord(1, 2, "ok");
        return record.textLength == 2 ? 0 : 4;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "installed-ui-check: %s\n", error.what());
        return 1;
    }
}
