// The part of the command line every window probe takes: --channel, --stdin, --hold, --timeout,
// --measure child:NAME, --help and the program after `--`; each probe reads its own options beside.
//   readProbeOptions(argc, argv, o, usage, [&](const std::string& arg, const auto& value) { ... });
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumen::bench {

// What every probe is told; a probe's own options struct derives from it.
struct ProbeOptions {
    std::string channel = "none";  // none, known, sliding
    std::optional<std::string> stdinText;
    double holdSeconds = 0;
    double timeoutSeconds = 20;
    std::string measuredName;  // empty: the spawned process itself
    std::vector<std::string> command;
};

// Writes "PROBE: WHY" and then `text` (the usage, ending in a newline) to standard error, and exits
// with status 2: what every probe does with a command line it cannot run.
[[noreturn]] inline void exitWithUsage(const char* probe, const char* why, const char* text) {
    std::fprintf(stderr, "%s: %s\n%s", probe, why, text);
    std::exit(2);
}

// Reads argv into `o`. Options it does not know go to `own(arg, value)`, which returns false when
// the probe does not know them either; `value(name)` takes the option's value. `usage(why)` says
// what is wrong and exits: for an unknown option, a missing value, a bad --measure and --help.
template <typename Usage, typename Own>
void readProbeOptions(int argc, char** argv, ProbeOptions& o, Usage usage, Own own) {
    int i = 1;
    const auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) usage((std::string("missing value for ") + name).c_str());
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) o.command.emplace_back(argv[i]);
            break;
        }
        // A number that does not read as one (std::stod, std::stol: invalid_argument,
        // out_of_range) is a command line the probe cannot run, like any other mistake.
        try {
            if (arg == "--channel") o.channel = value("--channel");
            else if (arg == "--stdin") o.stdinText = value("--stdin");
            else if (arg == "--hold") o.holdSeconds = std::stod(value("--hold"));
            else if (arg == "--timeout") o.timeoutSeconds = std::stod(value("--timeout"));
            else if (arg == "--measure") {
                const std::string what = value("--measure");
                const std::string prefix = "child:";
                if (what.rfind(prefix, 0) != 0 || what.size() == prefix.size()) usage("bad --measure");
                o.measuredName = what.substr(prefix.size());
            } else if (arg == "--help" || arg == "-h") {
                usage("help");
            } else if (!own(arg, value)) {
                usage(("unknown option " + arg).c_str());
            }
        } catch (const std::logic_error&) {
            usage(("not a number after " + arg + ": " + argv[i]).c_str());
        }
    }
}

// Whether --channel names one of the channels a probe can give: none, known or sliding.
inline bool isProbeChannel(const std::string& channel) {
    return channel == "none" || channel == "known" || channel == "sliding";
}

}  // namespace lumen::bench
