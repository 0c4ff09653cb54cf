// The options of other progress dialogs (zenity's and yad's --progress) that lumen-progress accepts
// and does nothing with, so that their scripts run with only the command replaced: each with the
// value it takes there and why it changes nothing here. The options lumen-progress acts on are its
// own (lumen_progress.cpp) and not in this table.
//   if (const DialogOption* o = findDialogOption("--borders")) { /* o->value, o->why */ }
#pragma once

#include <string_view>

namespace lumen::progress {

// How the original reads the option's value. zenity and yad both parse with GLib, whose rules these
// are; a script that works with them works here.
enum class OptionValue {
    None,      // a flag: "--name"
    Required,  // "--name=VALUE", or "--name VALUE" whatever VALUE starts with
    Optional,  // "--name", "--name=VALUE", or "--name VALUE" when VALUE does not start with '-'
};

struct DialogOption {
    std::string_view name;  // with its dashes: "--borders"
    OptionValue value;
    std::string_view why;   // completes "--borders has no effect: "
};

// The option called `name` (with its dashes, without "=VALUE"); nullptr when no other dialog takes
// it with --progress, or when lumen-progress acts on it itself.
const DialogOption* findDialogOption(std::string_view name);

}  // namespace lumen::progress
