// Small routines that several parts of Formetta share.
#pragma once

#include <cstdint>
#include <string>

#include "formetta/startup/runtime.h"

namespace formetta::startup {

// Returns once at least `seconds` (fractions allowed) have passed, letting the
// window system process pending events all the while. The time is measured on
// the monotonic clock, so a wait across midnight (or across a change of the
// wall clock) ends on time.
void WAIT_A_SEC(double seconds, EventPump& events, const Clock& clock);

// Rewrites a phone number in place: the digits of `phone` without a leading
// "1"; 7 digits become "(306) NNN-NNNN", 10 digits "(AAA) NNN-NNNN", 11 digits
// the bare digits; any other count leaves `phone` unchanged.
void PHONEFORMAT(std::string& phone);

// A calendar date.
struct CalendarDate {
    int year = 1900;
    int month = 1;
    int day = 1;
};

// Completed years from `pdtmDate1` to `today`. The result is a 16-bit count;
// a difference outside its range saturates.
std::int16_t AgeInYears(const CalendarDate& pdtmDate1, const CalendarDate& today);
// Same, with today from the clock.
std::int16_t AgeInYears(const CalendarDate& pdtmDate1, const Clock& clock);

}  // namespace formetta::startup
