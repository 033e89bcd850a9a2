// "Let pending events run" for the long loops of a merge, at most once every few
// milliseconds of wall time: the passes ask for it per object and per line, tens
// of thousands of times a second, and processing the window's events (and
// repainting) each time costs many times the merge itself. Once per interval is
// far more often than a user sees a change, and a click on Cancel still reaches
// the merge within that interval.
#pragma once

#include <time.h>

#include <chrono>

namespace quirebind::shell {

// A monotonic clock read at the kernel's last tick (CLOCK_MONOTONIC_COARSE, a
// resolution of a few milliseconds): several times cheaper to read than the
// precise clock, and precise enough for intervals of EventPump::kInterval.
struct CoarseClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CoarseClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

class EventPump {
public:
    // How often pending events run at most during a long loop.
    static constexpr std::chrono::milliseconds kInterval{15};

    // True when the last run of the pending events is at least kInterval ago (by
    // CoarseClock); the caller then runs them (run() does both).
    static bool due();
    // Runs the pending events when they are due; true when they ran.
    static bool run();
    // True when a label update made now would come sooner than kInterval after
    // the last one (the caller then keeps the text for the next pump).
    static bool tooSoonForUpdate(CoarseClock::time_point& last);
};

}  // namespace quirebind::shell
