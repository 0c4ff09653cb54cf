#include <lumen/startup/close_report.hpp>

#include <lumen/startup/progress_message.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace lumen::startup {

CloseReport::CloseReport(int fd, const char* variable) noexcept
    : fd_(fd), enabled_(variable != nullptr && std::strcmp(variable, kReportCloseValue) == 0) {}

void CloseReport::closeRequested() const noexcept {
    if (!enabled_) return;
    const unsigned char message[kCloseRequestSize] = {kCloseRequestByte};
    // One byte cannot be cut in two, so even a stream socket delivers it whole or not at all.
    // An interrupted send is tried again; any other failure drops the message.
    while (::send(fd_, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace lumen::startup
