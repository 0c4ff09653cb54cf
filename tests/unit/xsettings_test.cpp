// Reading a settings daemon's list: the values found in lists of both byte orders, and nothing at
// all from a list that is not whole and well formed (any client may write the property).
#include "xsettings_list.hpp"

#include <lumen/startup/xsettings.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

using lumen::startup::xsettingsInteger;
using lumen::testing::XColour;
using lumen::testing::XSetting;
using lumen::testing::xsettingsList;

// As a GNOME session publishes them: strings and a colour around the two scale settings, names of
// every length modulo four (padding).
const std::vector<XSetting> kDesktop = {
    {"Net/ThemeName", std::string("Adwaita")},
    {"Gtk/ColorScheme", XColour{0x1234, 0x5678, 0x9abc}},
    {"Xft/DPI", 196608},
    {"Net/IconThemeName", std::string("")},
    {"Gdk/WindowScalingFactor", 2},
    {"Gtk/CursorThemeSize", -1},
    {"Gtk/Modules", std::string("gail:atk-bridge")},
};

TEST(XSettings, FindsIntegerSettingsInEitherByteOrder) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"Gdk/WindowScalingFactor", 2}, {"Xft/DPI", 196608},      {"Gtk/CursorThemeSize", -1},
        {"Net/ThemeName", std::nullopt},  // a string
        {"Gtk/ColorScheme", std::nullopt},  // a colour
        {"Gdk/WindowScaling", std::nullopt}, {"", std::nullopt},
    };
    for (const bool big : {false, true}) {
        const auto list = xsettingsList(kDesktop, 7, big);
        for (const Case& c : cases) EXPECT_EQ(xsettingsInteger(list, c.name), c.value) << c.name << (big ? " MSB" : " LSB");
    }
}

TEST(XSettings, TheFirstOfTwoSettingsOfOneNameCounts) {
    const auto list = xsettingsList({{"Xft/DPI", 1}, {"Xft/DPI", std::string("x")}, {"Xft/DPI", 3}}, 1, false);
    EXPECT_EQ(xsettingsInteger(list, "Xft/DPI"), 1);
}

TEST(XSettings, AnyCutOfTheListGivesNothing) {
    const auto list = xsettingsList(kDesktop, 7, false);
    for (std::size_t length = 0; length < list.size(); ++length) {
        EXPECT_EQ(xsettingsInteger(std::span(list).first(length), "Xft/DPI"), std::nullopt) << length;
    }
    EXPECT_EQ(xsettingsInteger(list, "Xft/DPI"), 196608);
}

TEST(XSettings, AMalformedListGivesNothing) {
    const auto good = xsettingsList({{"Gdk/WindowScalingFactor", 2}}, 1, false);
    ASSERT_EQ(xsettingsInteger(good, "Gdk/WindowScalingFactor"), 2);
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t byte;
    };
    const Case cases[] = {
        {"no byte order", 0, 2},
        {"an unknown type", 12, 3},
        {"a count beyond the bytes", 11, 0xff},   // 0xff000001 settings
        {"a name beyond the bytes", 15, 0xff},    // a name of 0xff17 bytes
    };
    for (const Case& c : cases) {
        auto bad = good;
        bad[c.offset] = c.byte;
        EXPECT_EQ(xsettingsInteger(bad, "Gdk/WindowScalingFactor"), std::nullopt) << c.name;
    }
    // A string whose length (bytes 36 to 39: after the 12-byte head, type, name length, a name
    // of 13 bytes padded to 16 and the serial) runs past the end: 0xff000007 bytes.
    auto longString = xsettingsList({{"Net/ThemeName", std::string("Adwaita")}, {"Xft/DPI", 1}}, 1, false);
    ASSERT_EQ(xsettingsInteger(longString, "Xft/DPI"), 1);
    longString[39] = 0xff;
    EXPECT_EQ(xsettingsInteger(longString, "Xft/DPI"), std::nullopt);
}

}  // namespace
