// How often one kind of news is passed on: a launcher may send hundreds of records a second, and
// a screen reader that spoke each one would never catch up. The first change goes out at once;
// later ones at most once per interval, and the newest one is always sent in the end.
//   pacer.changed(now);  ...  if (pacer.due(now)) { send(newest); pacer.sent(now); }
//   wake up no later than pacer.nextDue()
#pragma once

#include <cstdint>
#include <limits>

namespace lumen::startup {

class EventPacer {
public:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    explicit constexpr EventPacer(std::uint64_t intervalMs) noexcept : interval_(intervalMs) {}

    // Something new waits to be told (times in milliseconds, from any fixed start).
    constexpr void changed() noexcept { pending_ = true; }
    constexpr bool pending() const noexcept { return pending_; }
    constexpr bool due(std::uint64_t now) const noexcept { return pending_ && now >= nextDue(); }
    constexpr void sent(std::uint64_t now) noexcept {
        pending_ = false;
        lastSent_ = now;
        everSent_ = true;
    }
    // When the waiting news may go out; kNever with nothing waiting.
    constexpr std::uint64_t nextDue() const noexcept {
        if (!pending_) return kNever;
        return everSent_ ? lastSent_ + interval_ : 0;
    }

private:
    std::uint64_t interval_;
    std::uint64_t lastSent_ = 0;
    bool everSent_ = false;
    bool pending_ = false;
};

}  // namespace lumen::startup
