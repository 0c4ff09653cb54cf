// libdecor's plugin for a window: a directory of one link.
#include "libdecor_plugin.hpp"

#include <filesystem>
#include <system_error>

namespace lumen::testing {

std::string libdecorPluginFile(const std::string& name) {
    return std::string(LUMEN_LIBDECOR_PLUGIN_DIR) + "/libdecor-" + name + ".so";
}

bool useLibdecorPlugin(SpawnOptions& options, const std::string& name, const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path plugin = libdecorPluginFile(name);
    std::error_code ec;
    if (!fs::is_regular_file(plugin, ec)) return false;
    fs::create_directories(dir, ec);
    if (ec) return false;
    fs::permissions(dir, fs::perms::owner_all, ec);
    // Whatever else is there (another plugin linked by an earlier run) would be loaded too.
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
    fs::create_symlink(plugin, fs::path(dir) / plugin.filename(), ec);
    if (ec) return false;
    options.setEnv.emplace_back("LIBDECOR_PLUGIN_DIR", dir);
    return true;
}

}  // namespace lumen::testing
