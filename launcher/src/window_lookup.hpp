// Where start() finds the window when the caller names none: beside the running program, then in
// each directory of a search path, as execvp searches PATH. Apart from StartupWindow so that tests
// can give it a program directory and a search path of their own.
#pragma once

#include <filesystem>
#include <string>

namespace lumen::launcher::detail {

inline constexpr char kWindowName[] = "lumen-startup";

// The first regular, executable file named lumen-startup in `programDirectory` (skipped when
// empty), then in each directory of `searchPath`, a colon-separated list in which an empty entry
// means the current directory; a null `searchPath` (PATH unset) searches "/bin:/usr/bin", as
// execvp does. A directory or a file without execute permission of that name is passed over.
// Throws StartupError naming every place tried, in order, when none qualifies;
// `programDirectoryError` (when not empty) says why the program's own directory was not tried.
std::filesystem::path findWindow(const std::filesystem::path& programDirectory, const char* searchPath,
                                 const std::string& programDirectoryError = {});

}  // namespace lumen::launcher::detail
