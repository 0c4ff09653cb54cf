// lumen-preview: draws the startup window's frame for one progress record into a PNG file, with
// the window's own fonts (the "resources" directory beside this program) and no display.
#include "lumen_preview_help.hpp"  // kUsage, made from tools/manual/lumen-preview.txt

#include <lumen/launcher/latin1.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>
#include <lumen/ui/capture.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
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

struct Request {
    std::string output;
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

// Returns nothing when the run is already answered (--help, --version).
std::optional<Request> parse(int argc, char** argv) {
    Request request;
    std::optional<std::string> text;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return std::nullopt;
        }
        if (arg == "--version") {
            std::printf("lumen-preview %s\n", LUMEN_VERSION);
            return std::nullopt;
        }
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError{std::string(arg) + " needs a value"};
            return argv[++i];
        };
        if (arg == "--completed") {
            request.message.completed = parseCount(arg, value());
        } else if (arg == "--total") {
            request.message.total = parseCount(arg, value());
        } else if (arg == "--ticks") {
            request.ticks = parseCount(arg, value());
        } else if (arg == "--scale") {
            request.scale = parseScale(value());
        } else if (arg == "--text" || arg == "--text-latin1-hex") {
            if (text) throw UsageError{"give the status line once, with --text or --text-latin1-hex"};
            const std::string_view v = value();
            text = arg == "--text" ? lumen::launcher::latin1FromUtf8(v, lumen::startup::kMaxTextLength) : parseHex(v);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option '" + std::string(arg) + "'"};
        } else if (request.output.empty()) {
            request.output = arg;
        } else {
            throw UsageError{"one output file only ('" + request.output + "' and '" + std::string(arg) + "')"};
        }
    }
    if (request.output.empty()) throw UsageError{"missing the output file OUT.png"};
    if (text) {
        request.message.textLength = static_cast<std::uint32_t>(text->size());
        text->copy(reinterpret_cast<char*>(request.message.text), text->size());
    }
    return request;
}

[[noreturn]] void failWriting(const std::string& path, int error) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

// Saves the frame as a PNG at `path`. writeCapture reports only that the file failed ("Cannot
// write UI capture" for a missing directory and a refused permission alike), while a command
// must say which file and why: the library encodes, and the bytes are written here, where each
// open, write and close of the output has its errno. The output is opened as writeCapture would
// (created or truncated), so /dev/stdout and pipes keep working, and it is not touched unless
// the picture was made.
void writeFrame(const lumen::ui::Canvas& frame, const std::string& path) {
    const std::vector<std::uint8_t> png = lumen::ui::encodeCapture(frame);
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
    std::optional<Request> request;
    try {
        request = parse(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "lumen-preview: %s\nTry 'lumen-preview --help'.\n", error.message.c_str());
        return 2;
    }
    if (!request) return EXIT_SUCCESS;
    try {
        const auto fonts = lumen::startup::loadScreenFonts(lumen::startup::resourceDirectory());
        const auto canvas = lumen::startup::composeFrame(fonts.regular, fonts.bold, request->message, request->ticks,
                                                        request->scale);
        writeFrame(canvas, request->output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumen-preview: %s\n", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
