// The launcher's status-text conversion (UTF-8 to the record's ISO 8859-1 bytes) on any bytes, with
// any room. Input: one byte choosing the room (0 to 255, or the whole text's), then the text.
// Checked: nothing is written past the room; the text cut to the room is the start of the whole
// text, and the whole of it when it fits; no control character but the line feed, no C1 control
// and no soft hyphen comes out; the result is at most twice as long as the input; and converting
// the result again, as UTF-8, gives it back unchanged (cleaning, composing and folding leave
// nothing that they would change).
// The same text goes through lumen-progress's reading of status texts, markup and all. Checked: the
// markup reader's text is never longer than its input, and written as markup again (with & < > and
// the carriage return as references) it reads back to itself, so it is UTF-8 without a NUL; a text
// without '<', '&' and carriage returns reads as itself or not at all; the status text in either
// reading is never longer than the input and has no line feed.
#include <lumen/launcher/latin1.hpp>

#include "markup_text.hpp"
#include "progress_script.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string utf8FromLatin1(std::string_view latin1) {
    std::string utf8;
    for (const char ch : latin1) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            utf8 += ch;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Markup whose text is `text`.
std::string asMarkup(std::string_view text) {
    std::string markup;
    for (const char ch : text) {
        switch (ch) {
            case '&': markup += "&amp;"; break;
            case '<': markup += "&lt;"; break;
            case '>': markup += "&gt;"; break;
            case '\r': markup += "&#13;"; break;
            default: markup += ch;
        }
    }
    return markup;
}

void checkStatusTexts(std::string_view text) {
    const std::optional<std::string> plain = lumen::progress::plainTextOfMarkup(text);
    if (plain) {
        check(plain->size() <= text.size());
        check(lumen::progress::plainTextOfMarkup(asMarkup(*plain)) == plain);
    }
    if (text.find_first_of("<&\r") == std::string_view::npos) check(!plain || *plain == text);
    for (const auto markup : {lumen::progress::Markup::Read, lumen::progress::Markup::Plain}) {
        const std::string shown = lumen::progress::statusText(text, markup);
        check(shown.size() <= text.size());
        check(shown.find('\n') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkStatusTexts(text);

    const std::string whole = lumen::launcher::latin1FromUtf8(text, SIZE_MAX);
    check(whole.size() <= 2 * text.size());
    for (const char ch : whole) {
        const auto byte = static_cast<unsigned char>(ch);
        check(byte == '\n' || (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte > 0x9F) && byte != 0xAD));
    }
    check(lumen::launcher::latin1FromUtf8(utf8FromLatin1(whole), SIZE_MAX) == whole);

    // A room of 255 stands for "all of it"; the others are cut short, often inside a fold.
    const std::size_t room = data[0] == 0xFF ? whole.size() : data[0];
    std::vector<unsigned char> out(room + 16, 0xA5);
    const std::size_t written = lumen::launcher::latin1FromUtf8(text, out.data(), room);
    check(written <= room);
    for (std::size_t i = written; i < out.size(); ++i) check(out[i] == 0xA5);
    check(std::memcmp(out.data(), whole.data(), written) == 0);
    check((written == whole.size()) == (whole.size() <= room));
    return 0;
}
