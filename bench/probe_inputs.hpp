// What a probe hands the program it starts besides the command line: one end of a socket pair as
// descriptor 3 (--channel: our window's progress channel) and a pipe as standard input (--stdin).
//   ProbeInputs inputs; if (!inputs.open(options)) return 1; ...spawn with childChannel(), childStdin()...
#pragma once

#include "probe_command_line.hpp"

#include <lumen/startup/progress_message.hpp>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumen::bench {

// The probe keeps its ends open for the whole run, as a launcher would: the program sees its
// channel and its input end only when close() is called (or the object goes). Every descriptor is
// close-on-exec; the spawn hands the child's ends over itself.
class ProbeInputs {
public:
    ProbeInputs() = default;
    ~ProbeInputs() { close(); }
    ProbeInputs(const ProbeInputs&) = delete;
    ProbeInputs& operator=(const ProbeInputs&) = delete;

    // Opens the socket pair unless --channel is "none", and the pipe when --stdin gives a text.
    // False, with the reason written to standard error, when either cannot be opened.
    bool open(const ProbeOptions& options) {
        if (options.channel != "none" && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel_) != 0) {
            std::perror("socketpair");
            return false;
        }
        if (options.stdinText && pipe2(input_, O_CLOEXEC) != 0) {
            std::perror("pipe");
            return false;
        }
        return true;
    }

    // The child's ends, -1 when not opened: descriptor 3 and standard input of the program.
    int childChannel() const noexcept { return channel_[1]; }
    int childStdin() const noexcept { return input_[0]; }

    // Once the program holds them: the probe's copies would keep the program from seeing an end.
    void closeChildEnds() {
        closeOne(channel_[1]);
        closeOne(input_[0]);
    }

    // What the program reads at once: `record` when --channel is "known" (and nothing more after
    // it), the --stdin text. A failed send or write is reported on standard error; the run goes on.
    void feed(const ProbeOptions& options, const lumen::ProgressMessage& record) {
        if (options.channel == "known") {
            if (send(channel_[0], &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) std::perror("send");
        }
        if (options.stdinText) {
            const std::string& t = *options.stdinText;
            if (write(input_[1], t.data(), t.size()) != static_cast<ssize_t>(t.size())) std::perror("write");
        }
    }

    // Ends the channel and the input: our window exits 0 when its channel ends, a dialog when its
    // input does.
    void close() {
        closeOne(channel_[0]);
        closeOne(input_[1]);
        closeChildEnds();
    }

private:
    static void closeOne(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int channel_[2] = {-1, -1};
    int input_[2] = {-1, -1};
};

}  // namespace lumen::bench
