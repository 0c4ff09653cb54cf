#include "dialog_options.hpp"

#include <algorithm>
#include <iterator>

namespace lumen::progress {
namespace {

// Why an option changes nothing, completing "--name has no effect: ".
constexpr std::string_view kTitle = "the window keeps the application's title";
constexpr std::string_view kSize = "the window has a fixed size";
constexpr std::string_view kPlace = "the window chooses its own place";
constexpr std::string_view kLayout = "the window keeps its own layout";
constexpr std::string_view kKind = "the window keeps its own kind and decorations";
constexpr std::string_view kParent = "the window has no parent window";
constexpr std::string_view kButtons = "the window has no buttons";
constexpr std::string_view kKeys = "the window takes no keys";
constexpr std::string_view kIcon = "the window shows no icon";
constexpr std::string_view kImage = "the window shows no image";
constexpr std::string_view kLog = "the window keeps no log";
constexpr std::string_view kBarText = "the bar shows no text of its own";
constexpr std::string_view kStatusLine = "the status line keeps its own look";
constexpr std::string_view kResult = "the command prints no result, and its exit status is its own";
constexpr std::string_view kNotGtk = "the window is not a GTK program";

using enum OptionValue;

// What zenity and yad take with --progress, found by running them: zenity 3.44 (GTK 3, Debian 12),
// zenity 4.1 (GTK 4, Debian 13) and yad 0.40 (GTK 3, both releases). Their --help texts are not
// enough: yad's shows "--hide-text=TEXT" for a flag and "--log-height" for an option that needs a
// number, and neither lists the hidden options zenity still takes.
constexpr DialogOption kOptions[] = {
    // zenity's general options, in both versions (4.1 calls --attach one that does nothing and no
    // longer lists --window-icon, and takes both). --timeout is lumen-progress's own. yad has
    // --title, --width, --height and --window-icon too.
    {"--title", Required, kTitle},
    {"--window-icon", Required, kIcon},
    {"--width", Required, kSize},
    {"--height", Required, kSize},
    {"--ok-label", Required, kButtons},
    {"--cancel-label", Required, kButtons},
    {"--extra-button", Required, kButtons},
    {"--modal", None, kParent},
    {"--attach", Required, kParent},
    // zenity's progress options, but for --text, --percentage, --pulsate, --auto-close, --auto-kill
    // and --no-cancel, which lumen-progress acts on.
    {"--time-remaining", None, "the window shows no time estimate"},
    // Options of zenity's message dialogs that it takes with --progress all the same: --icon-name
    // (3.44 and 4.1) and --icon (4.1). --no-markup is lumen-progress's own.
    {"--icon-name", Required, kIcon},
    {"--icon", Required, kIcon},

    // yad's general options (the same in Debian 12 and 13), but for --text, --timeout and
    // --no-markup, which lumen-progress acts on, and --kill-parent, which it honours.
    {"--posx", Required, kPlace},
    {"--posy", Required, kPlace},
    {"--geometry", Required, kPlace},
    {"--timeout-indicator", Required, "the window shows no countdown"},
    {"--text-align", Required, kStatusLine},
    {"--image", Required, kImage},
    {"--image-on-top", None, kImage},
    {"--icon-theme", Required, kIcon},
    {"--expander", Optional, "the window hides nothing behind an expander"},
    {"--button", Required, kButtons},
    {"--no-buttons", None, kButtons},
    {"--buttons-layout", Required, kButtons},
    {"--no-escape", None, kKeys},
    {"--escape-ok", None, kKeys},
    {"--borders", Required, kLayout},
    {"--always-print-result", None, kResult},
    {"--response", Required, kResult},
    {"--selectable-labels", None, kStatusLine},
    {"--sticky", None, kKind},
    {"--fixed", None, kSize},
    {"--on-top", None, kKind},
    {"--center", None, kPlace},
    {"--mouse", None, kPlace},
    {"--undecorated", None, kKind},
    {"--skip-taskbar", None, kKind},
    {"--maximized", None, kSize},
    {"--fullscreen", None, kSize},
    {"--no-focus", None, kKind},
    {"--close-on-unfocus", None, "the window does not close when it loses the focus"},
    {"--splash", None, kKind},
    {"--plug", Required, kParent},
    {"--tabnum", Required, kParent},
    {"--print-xid", Optional, "the window's X id belongs to the window program"},
    // yad's progress options, but for those zenity has too.
    {"--progress-text", Required, kBarText},
    {"--rtl", None, "the bar fills from left to right"},
    {"--enable-log", Optional, kLog},
    {"--log-expanded", None, kLog},
    {"--log-on-top", None, kLog},
    {"--log-height", Required, kLog},
    // yad takes the options of all its dialogs with any dialog, and ignores those it does not know.
    // Of the others only these two, which scripts pass to progress dialogs: --hide-text (a flag of
    // yad's entry dialog; newer yads hide the bar's text with it) and --ellipsize (yad's takes a
    // TYPE; zenity's, a flag of its message dialogs, is refused with --progress), in both forms.
    {"--hide-text", None, kBarText},
    {"--ellipsize", Optional, kStatusLine},

    // GTK 3's own options, which zenity 3.44 and yad take. Debian builds GTK 3 without --gtk-debug
    // and --gdk-debug, and GTK 4 has no command-line options: those are unknown options here too.
    {"--class", Required, "the window keeps its own class"},
    {"--name", Required, "the window keeps its own name"},
    {"--display", Required, "the window opens on the display its environment names"},
    {"--gtk-module", Required, kNotGtk},
    {"--g-fatal-warnings", None, kNotGtk},
};

}  // namespace

const DialogOption* findDialogOption(std::string_view name) {
    const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const DialogOption& option) { return option.name == name; });
    return found != std::end(kOptions) ? found : nullptr;
}

}  // namespace lumen::progress
