// Telling the launcher that the user asked to close the window. The channel is one-way unless the
// launcher set LUMEN_STARTUP_REPORT_CLOSE=1 for the window: then each close request goes back to
// it as one byte, and the launcher decides what it means (a shell script's cancel, say). The
// window itself still only hides, and still ends only when the launcher closes its end.
//   CloseReport report(kChannelFd, std::getenv(kReportCloseVariable)); ... report.closeRequested();
#pragma once

namespace lumen::startup {

class CloseReport {
public:
    // `fd` is borrowed, as the progress channel's reader borrows it. `variable` is the value of
    // LUMEN_STARTUP_REPORT_CLOSE (nullptr when unset): reports are sent only when it is exactly "1".
    CloseReport(int fd, const char* variable) noexcept;

    bool enabled() const noexcept { return enabled_; }

    // Sends the one-byte close request when enabled. Never blocks and never raises SIGPIPE: a
    // launcher that does not read, or has already closed its end, must not hold up or end the
    // window, so a message that cannot go out now is dropped. Nothing is retried or reported.
    void closeRequested() const noexcept;

private:
    int fd_;
    bool enabled_;
};

}  // namespace lumen::startup
