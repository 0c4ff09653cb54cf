// Reading a resource from the server's resource text as Xlib gives it, without following includes:
// a table of the forms desktops write and the corners of the syntax, and the same answers as
// Xlib's own resource manager over many generated texts (none with an include line).
#include <lumen/startup/x_resources.hpp>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None) would rename gtest's own declarations.
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstring>
#include <random>

namespace {

using lumen::startup::kLongestResourceText;
using lumen::startup::resourceValue;

std::optional<std::string> xftDpi(std::string_view text) { return resourceValue(text, "Xft.dpi", "String"); }

// libX11 looks a name up among its quarks with memcmp over the whole name, reading past the end of
// a shorter stored name that already differs, which AddressSanitizer reports when that name ends
// its string pool. So the sanitizer build runs the reading alone, without asking Xlib.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAskXlib = false;
#else
constexpr bool kAskXlib = true;
#endif

// What Xlib gives: XrmGetResource over XrmGetStringDatabase, read as a C string.
std::optional<std::string> xlibValue(const std::string& text, const char* name, const char* className) {
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    std::optional<std::string> found;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, name, className, &type, &value) && value.addr != nullptr) {
        found = std::string(value.addr, strnlen(value.addr, value.size));
    }
    XrmDestroyDatabase(database);
    return found;
}

// The resource `name` of class "String" read from `text`, as Xlib reads it (where Xlib is asked).
::testing::AssertionResult readAsXlib(const std::string& text, const char* name = "Xft.dpi") {
    const auto read = resourceValue(text, name, "String");
    if (!kAskXlib) return ::testing::AssertionSuccess();
    const auto xlib = xlibValue(text, name, "String");
    if (read == xlib) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(text) << ": read as "
                                         << ::testing::PrintToString(read) << ", Xlib gives "
                                         << ::testing::PrintToString(xlib);
}

TEST(XResources, ReadsXftDpiAsXlibDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"none", "", std::nullopt},
        {"the plain line", "Xft.dpi: 192\n", "192"},
        {"no final line end", "Xft.dpi:\t192", "192"},
        {"loose", "*dpi: 144\n", "144"},
        {"loose in the middle", "Xft*dpi: 144\n", "144"},
        {"loose before both", "*Xft*dpi: 144\n", "144"},
        {"by any component", "?.dpi: 120\n", "120"},
        {"the first level by its class", "String.dpi: 120\n", "120"},
        {"other resources", "Xft.antialias: 1\nXcursor.size: 24\n*background: grey\n", std::nullopt},
        {"another program's", "Xterm.dpi: 120\nXft.dpix: 1\n", std::nullopt},
        {"the last level left out", "Xft*: 1\nXft.: 2\n", std::nullopt},
        {"a name too long", "Xft.dpi.x: 1\n*Xft.dpi.x: 1\n", std::nullopt},
        // The later of two equal lines; the more specific of two others, wherever it is.
        {"later lines win", "Xft.dpi: 96\nXft.dpi: 192\n", "192"},
        {"tight over loose", "Xft.dpi: 96\n*dpi: 192\nXft*dpi: 144\n", "96"},
        {"named over any", "Xft.dpi: 96\n?.dpi: 192\n", "96"},
        {"any over left out", "?.dpi: 96\n*dpi: 192\n", "96"},
        {"class over any", "?.dpi: 96\nString.dpi: 192\n", "192"},
        {"named, loose, over any", "?.dpi: 192\n*Xft.dpi: 96\n", "96"},
        {"the first level decides", "Xft*dpi: 96\n*Xft.dpi: 192\n", "96"},
        {"never any last", "Xft.?: 96\n*?: 192\n", std::nullopt},
        // Blanks, comments and directives.
        {"blanks around", " \t Xft.dpi \t :  \t 192 \n", "192 "},
        {"blanks inside a name", "Xft dpi: 1\nXft .dpi: 2\n", std::nullopt},
        {"comments", "! Xft.dpi: 96\nXft.dpi: 192 ! not a comment\n", "192 ! not a comment"},
        {"a comment does not continue", "Xft.dpi: 96\n! a \\\nXft.dpi: 192\n", "192"},
        {"an include line is skipped", "Xft.dpi: 96\n#include \"/dev/zero\"\n", "96"},
        {"an include before", "#include \"/nonexistent\"\nXft.dpi: 192\n", "192"},
        {"an indented include", "  # include \"/dev/zero\"\nXft.dpi: 192\n", "192"},
        {"a line without a colon", "Xft.dpi 192\nXft.dpi: 96\n", "96"},
        {"no value", "Xft.dpi:\n", ""},
        // Continuation lines and escapes.
        {"a continued value", "Xft.dpi: 1\\\n92\n", "192"},
        {"continued before the value", "Xft.dpi:\\\n  192\n", "192"},
        {"blanks after a join are kept", "Xft.dpi: 1\\\n 92\n", "1 92"},
        {"an escaped backslash ends the line", "Xft.dpi: 1\\\\\n92: x\n", "1\\"},
        {"octal", "Xft.dpi: \\061\\071\\062\n", "192"},
        {"a NUL ends the value", "Xft.dpi: 96\\000192\n", "96"},
        {"short octal", "Xft.dpi: \\61x\n", "61x"},
        {"an escaped line feed", "Xft.dpi: 1\\n2\n", "1\n2"},
        {"a stray backslash is dropped", "Xft.dpi: \\192\\q\n", "192q"},
        // The text ends at its first NUL byte.
        {"a NUL in the text", std::string("Xft.dpi: 96\n\0Xft.dpi: 192\n", 26), "96"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xftDpi(c.text), c.value) << c.name;
        if (kAskXlib) {
            EXPECT_EQ(xlibValue(c.text, "Xft.dpi", "String"), c.value) << c.name << " (Xlib)";
        }
    }
}

TEST(XResources, TextOverTheBoundDeclaresNothing) {
    std::string text = "Xft.dpi: 192\n";
    text.resize(kLongestResourceText, '\n');
    EXPECT_EQ(xftDpi(text), "192");
    text += '\n';
    EXPECT_EQ(xftDpi(text), std::nullopt);
}

// Xlib gives up on the rest of the text at a line of more components than it holds.
TEST(XResources, StopsWhereXlibStops) {
    for (const int count : {99, 100, 101, 102}) {
        std::string text = "Xft.dpi: 96\n";
        for (int i = 0; i < count; ++i) text += i == 0 ? "a" : ".a";
        text += ": 1\nXft.dpi: 192\n";
        EXPECT_EQ(xftDpi(text), count <= 100 ? "192" : "96") << count << " components";
        EXPECT_TRUE(readAsXlib(text)) << count << " components";
    }
}

// Every name of up to three components (from those that can match and one that cannot, bound
// either way) alone, and many texts of several such lines, answered as Xlib answers them.
TEST(XResources, MatchesAsXlibDoes) {
    const char* const parts[] = {"Xft", "dpi", "String", "?", "x"};
    std::vector<std::string> names;
    for (int length = 1; length <= 3; ++length) {
        std::vector<int> at(static_cast<std::size_t>(length), 0);
        for (;;) {
            std::string name;
            for (const int a : at) name += std::string(a % 2 == 0 ? "." : "*") + parts[a / 2];
            names.push_back(name);
            std::size_t i = 0;
            while (i < at.size() && ++at[i] == 10) at[i++] = 0;
            if (i == at.size()) break;
        }
    }
    for (const std::string& name : names) {
        ASSERT_TRUE(readAsXlib(name + ": 1\n"));
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int lines = 2 + static_cast<int>(random() % 4);
        for (int line = 0; line < lines; ++line) {
            text += names[random() % names.size()] + ": " + std::to_string(line) + "\n";
        }
        ASSERT_TRUE(readAsXlib(text));
    }
}

// Texts made of the characters and words that matter to the syntax, in any order (no '#', so no
// include line), read as Xlib reads them.
TEST(XResources, ParsesAsXlibDoes) {
    const char* const pieces[] = {"Xft", "dpi", ".", "*", ":", " ", "\t", "\n", "\\", "!", "?",
                                  "0",   "7",   "9", "n", "\r", "\x01", "\xc3\xa9", "String"};
    std::mt19937 random(11);
    for (int i = 0; i < 50000; ++i) {
        std::string text = i % 2 == 0 ? "Xft.dpi:" : "";
        const int length = 1 + static_cast<int>(random() % 24);
        for (int p = 0; p < length; ++p) text += pieces[random() % std::size(pieces)];
        ASSERT_TRUE(readAsXlib(text));
        ASSERT_TRUE(readAsXlib(text, "Xft"));
    }
}

}  // namespace
