#include "formetta/startup/shared_routines.h"

#include <gtest/gtest.h>

namespace formetta::startup {
namespace {

TEST(PhoneFormat, RewritesByDigitCount) {
    struct Case {
        const char* name;
        const char* phone;
        const char* expected;
    };
    const Case cases[] = {
        {"ten digits with dashes", "306-555-1212", "(306) 555-1212"},
        {"leading one dropped", "1 (306) 555 1212", "(306) 555-1212"},
        {"seven digits get the area code", "555-1212", "(306) 555-1212"},
        {"nine digits unchanged", "5551212x44", "5551212x44"},
        {"empty stays empty", "", ""},
        {"eleven digits starting with one", "14035551212", "(403) 555-1212"},
        {"eleven digits not starting with one", "44035551212", "44035551212"},
        {"twelve digits with leading one", "1-44035551212x", "44035551212"},
        {"only the first one dropped", "11-555-1212", "11-555-1212"},
        {"letters only", "call me", "call me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string phone = c.phone;
        PHONEFORMAT(phone);
        EXPECT_EQ(phone, c.expected);
    }
}

TEST(AgeInYears, CountsCompletedYears) {
    struct Case {
        const char* name;
        CalendarDate born;
        CalendarDate today;
        int expected;
    };
    const Case cases[] = {
        {"on the birthday", {1980, 3, 5}, {2020, 3, 5}, 40},
        {"day before the birthday", {1980, 3, 5}, {2020, 3, 4}, 39},
        {"month before the birthday", {1980, 3, 5}, {2020, 2, 28}, 39},
        {"month after the birthday", {1980, 3, 5}, {2020, 4, 1}, 40},
        {"born today", {2020, 3, 5}, {2020, 3, 5}, 0},
        {"leap day, not yet on Feb 28", {2000, 2, 29}, {2021, 2, 28}, 20},
        {"leap day, counted on Mar 1", {2000, 2, 29}, {2021, 3, 1}, 21},
        {"date in the future", {2030, 1, 1}, {2020, 6, 1}, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgeInYears(c.born, c.today), c.expected);
    }
}

TEST(AgeInYears, TakesTodayFromTheClock) {
    ManualClock clock;
    clock.wall = LocalTime{2024, 7, 1, 10, 0, 0, 0};
    EXPECT_EQ(AgeInYears(CalendarDate{1990, 7, 2}, clock), 33);
}

TEST(WaitASec, ProcessesEventsUntilTheTimeHasPassed) {
    ManualClock clock;
    clock.monotonic = 86399.0;
    ManualEventPump events;
    events.onProcess = [&clock] { clock.monotonic += 0.25; };
    WAIT_A_SEC(1.0, events, clock);
    EXPECT_EQ(events.calls, 4);
    WAIT_A_SEC(0.5, events, clock);
    EXPECT_EQ(events.calls, 6);
}

TEST(WaitASec, WallClockPassingMidnightDoesNotEndTheWaitEarlyOrLate) {
    ManualClock clock;
    clock.wall = LocalTime{2024, 12, 31, 23, 59, 59, 900};
    ManualEventPump events;
    events.onProcess = [&clock] {
        clock.monotonic += 0.125;
        clock.wall = LocalTime{2025, 1, 1, 0, 0, 0, 0};  // the wall clock restarts its day
    };
    WAIT_A_SEC(0.5, events, clock);
    EXPECT_EQ(events.calls, 4);
}

}  // namespace
}  // namespace formetta::startup
