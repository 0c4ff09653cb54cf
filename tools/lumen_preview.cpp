// lumen-preview: draws the startup window's frame for one progress record into a PNG file (or
// standard output), with the window's own fonts (the "resources" directory beside this program)
// and no display.
#include "lumen_preview_help.hpp"  // kUsage, made from tools/manual/lumen-preview.txt
#include "standard_output.hpp"

#include <lumen/launcher/latin1.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>
#include <lumen/ui/capture.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

struct UsageError {
    std::string message;
};

std::uint64_t parseCount(std::string_view option, std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{std::string(option) + " takes an unsigned 64-bit decimal number, not '" +
                         std::string(text) + "'"};
    }
    return value;
}

std::string parseHex(std::string_view text) {
    if (text.size() % 2 != 0) throw UsageError{"--text-latin1-hex takes an even number of hex digits"};
    if (text.size() / 2 > lumen::startup::kMaxTextLength) throw UsageError{"--text-latin1-hex takes at most 256 bytes"};
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) {
            throw UsageError{"--text-latin1-hex: '" + std::string(text.substr(i, 2)) + "' is not a hex byte"};
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The output name that means standard output, as for other commands.
constexpr std::string_view kStandardOutput = "-";

// Endings of other image types. The picture is always PNG, and a file named out.jpg holding PNG
// bytes is opened by the wrong decoder, or shown as JPEG by a viewer that trusts the name and
// then refused, somewhere far from this command. Names ending in .png, in nothing, or in
// anything that is not an image type (frame.out, /dev/stdout) are written.
constexpr std::string_view kOtherImageEndings[] = {
    ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".avif",
    ".heic", ".heif", ".jxl", ".jp2", ".j2k", ".ico", ".cur", ".tga", ".pcx", ".ppm", ".pgm",
    ".pbm", ".pnm", ".pam", ".qoi", ".mng", ".psd", ".xcf", ".xpm", ".xbm", ".exr", ".hdr",
    ".dds", ".svg", ".svgz",
};

// Refuses `output` when its name ends in the ending of another image type, in any case.
void checkOutputName(const std::string& output) {
    const std::string ending = std::filesystem::path(output).extension().string();
    std::string lower = ending;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kOtherImageEndings), std::end(kOtherImageEndings), lower) !=
        std::end(kOtherImageEndings)) {
        throw UsageError{"'" + output + "' ends in " + ending +
                         ", the ending of another image type, but the picture is always PNG: name it "
                         "with .png, or give '-' for standard output"};
    }
}

struct Request {
    std::string output;  // a path, or kStandardOutput
    std::string_view answer;  // --help or --version: the text to print instead of a picture
    lumen::startup::ProgressMessage message = lumen::startup::initialProgressMessage();
    std::uint64_t ticks = 0;
    std::uint32_t scale = 1;
};

std::uint32_t parseScale(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > lumen::startup::kMaxFrameScale) {
        throw UsageError{"--scale takes a whole number from 1 to " + std::to_string(lumen::startup::kMaxFrameScale) +
                         ", not '" + std::string(text) + "'"};
    }
    return value;
}

// The request, or only an answer when the run is --help or --version.
Request parse(int argc, char** argv) {
    Request request;
    std::optional<std::string> text;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            request.answer = kUsage;
            return request;
        }
        if (arg == "--version") {
            request.answer = "lumen-preview " LUMEN_VERSION "\n";
            return request;
        }
        // "--name VALUE" or, as lumen-progress and most commands take it, "--name=VALUE".
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const auto value = [&]() -> std::string_view {
            if (equals != std::string_view::npos) return arg.substr(equals + 1);
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
        if (name == "--completed") {
            request.message.completed = parseCount(name, value());
        } else if (name == "--total") {
            request.message.total = parseCount(name, value());
        } else if (name == "--ticks") {
            request.ticks = parseCount(name, value());
        } else if (name == "--scale") {
            request.scale = parseScale(value());
        } else if (name == "--text" || name == "--text-latin1-hex") {
            if (text) throw UsageError{"give the status line once, with --text or --text-latin1-hex"};
            const std::string_view v = value();
            text = name == "--text" ? lumen::launcher::latin1FromUtf8(v, lumen::startup::kMaxTextLength) : parseHex(v);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option '" + std::string(arg) + "'"};
        } else if (request.output.empty()) {
            request.output = arg;
        } else {
            throw UsageError{"one output file only ('" + request.output + "' and '" + std::string(arg) + "')"};
        }
    }
    if (request.output.empty()) throw UsageError{"missing the output file OUT.png"};
    checkOutputName(request.output);
    if (text) {
        request.message.textLength = static_cast<std::uint32_t>(text->size());
        text->copy(reinterpret_cast<char*>(request.message.text), text->size());
    }
    return request;
}

[[noreturn]] void failWriting(const std::string& name, int error) {
    throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
}

// Saves the frame as a PNG at `path`. writeCapture reports only that the file failed ("Cannot
// write UI capture" for a missing directory and a refused permission alike), while a command
// must say which file and why: the library encodes, and the bytes are written here, where each
// open, write and close of the output has its errno. The output is opened as writeCapture would
// (created or truncated), so /dev/stdout and pipes keep working, and it is not touched unless
// the picture was made. "-" is standard output, which is written but left open.
void writeFrame(const lumen::ui::Canvas& frame, const std::string& path) {
    const std::vector<std::uint8_t> png = lumen::ui::encodeCapture(frame);
    if (path == kStandardOutput) {
        const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
        if (const int error = lumen::manual::writeStandardOutput(bytes)) failWriting("standard output", error);
        return;
    }
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) failWriting(path, errno);
    int error = 0;
    for (std::size_t done = 0; done < png.size() && error == 0;) {
        const ssize_t put = ::write(out, png.data() + done, png.size() - done);
        if (put >= 0) {
            done += static_cast<std::size_t>(put);
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    // close is where some file systems report a failed write.
    if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) failWriting(path, error);
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    try {
        request = parse(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "lumen-preview: %s\nTry 'lumen-preview --help'.\n", error.message.c_str());
        return 2;
    }
    if (!request.answer.empty()) {
        if (const int error = lumen::manual::writeStandardOutput(request.answer)) {
            std::fprintf(stderr, "lumen-preview: cannot write standard output: %s\n", std::strerror(error));
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    }
    try {
        const auto fonts = lumen::startup::loadScreenFonts(lumen::startup::resourceDirectory());
        const auto canvas = lumen::startup::composeFrame(fonts.regular, fonts.bold, request.message, request.ticks,
                                                        request.scale);
        writeFrame(canvas, request.output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumen-preview: %s\n", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
