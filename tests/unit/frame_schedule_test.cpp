// When the loop draws: only frames that differ from the one on screen, plus a redraw when the
// screen lost it. Events that wake the loop early (pointer motion) must not add frames.
#include <lumen/startup/frame_schedule.hpp>

#include "progress_records.hpp"

#include <gtest/gtest.h>

namespace {

using lumen::startup::FrameSchedule;
using lumen::testing::progressRecord;

TEST(FrameSchedule, DrawsOnlyWhatWouldDifferFromTheLastFrame) {
    const auto sliding = progressRecord(0, 0);
    const auto known = progressRecord(1, 3);
    struct Case {
        const char* name;
        bool known;            // the current record has a total
        std::uint64_t last;    // ticks of the last frame presented
        std::uint64_t now;
        bool accepted;
        bool exposed;
        bool due;
    };
    const Case cases[] = {
        {"sliding, same 8 ms step", false, 800, 807, false, false, false},
        {"sliding, next step", false, 800, 808, false, false, true},
        {"sliding, many steps on", false, 800, 840, false, false, true},
        {"sliding, step wraps at 5456 ms but the position moved", false, 5455, 5456, false, false, true},
        {"sliding, same step, record arrived", false, 800, 801, true, false, true},
        {"sliding, same step, exposed", false, 800, 801, false, true, true},
        {"known total, time passes", true, 800, 5000, false, false, false},
        {"known total, record arrived", true, 800, 800, true, false, true},
        {"known total, exposed", true, 800, 900, false, true, true},
    };
    for (const Case& c : cases) {
        FrameSchedule schedule;
        schedule.presented(c.last);
        EXPECT_EQ(schedule.due(c.known ? known : sliding, c.now, c.accepted, c.exposed), c.due) << c.name;
    }
}

TEST(FrameSchedule, TheFirstPassAlwaysDraws) {
    const FrameSchedule schedule;
    EXPECT_TRUE(schedule.due(progressRecord(1, 3), 0, false, false));
    EXPECT_TRUE(schedule.due(progressRecord(0, 0), 0, false, false));
}

// 590 motion events a second wake the loop about every 1.7 ms: it draws one frame per bar step,
// 125 a second, never the same position twice.
TEST(FrameSchedule, AStormOfWakeUpsDrawsOncePerBarStep) {
    const auto sliding = progressRecord(0, 0);
    FrameSchedule schedule;
    int frames = 0;
    for (std::uint64_t t = 0; t < 1000; t += 1) {
        if (schedule.due(sliding, t, false, false)) {
            schedule.presented(t);
            ++frames;
        }
    }
    EXPECT_EQ(frames, 125);
}

}  // namespace
