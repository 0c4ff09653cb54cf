// When the window draws: a frame is drawn only when it could differ from the one on screen, or
// when the screen lost it. A pure function of what the loop knows, so it is tested without SDL.
//   FrameSchedule schedule; if (schedule.due(message, ticks, accepted, exposed)) { ...; schedule.presented(ticks); }
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <cstdint>
#include <optional>

namespace lumen::startup {

// The sliding segment moves one pixel every 8 ms: frames within the same 8 ms are identical.
inline constexpr std::uint64_t kTicksPerBarStep = 8;

class FrameSchedule {
public:
    // True when a frame must be drawn at `ticks` (milliseconds): nothing was presented yet, a
    // record was accepted since the last frame, the window was exposed or shown again (its
    // pixels may be gone), or the total is open and the segment stands at another position than
    // in the last frame. Events that wake the loop early therefore cannot draw the same sliding
    // frame twice, however many arrive.
    bool due(const ProgressMessage& current, std::uint64_t ticks, bool recordAccepted, bool exposed) const noexcept {
        if (!lastPosition_ || recordAccepted || exposed) return true;
        return current.total == 0 && ticks / kTicksPerBarStep != *lastPosition_;
    }
    // Records that the frame composed for `ticks` is on screen.
    void presented(std::uint64_t ticks) noexcept { lastPosition_ = ticks / kTicksPerBarStep; }

private:
    std::optional<std::uint64_t> lastPosition_;
};

}  // namespace lumen::startup
