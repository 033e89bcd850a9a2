#include "formetta/startup/shared_routines.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace formetta::startup {

void WAIT_A_SEC(double seconds, EventPump& events, const Clock& clock) {
    const double start = clock.monotonicSeconds();
    for (;;) {
        events.processEvents();
        if (clock.monotonicSeconds() - start >= seconds) return;
        // Give the other programs the processor between two rounds of events.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PHONEFORMAT(std::string& phone) {
    std::string digits;
    for (char c : phone)
        if (c >= '0' && c <= '9') digits += c;
    if (!digits.empty() && digits.front() == '1') digits.erase(0, 1);
    switch (digits.size()) {
        case 7:
            phone = "(306) " + digits.substr(0, 3) + "-" + digits.substr(3);
            break;
        case 10:
            phone = "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6);
            break;
        case 11:
            phone = digits;
            break;
        default:
            break;
    }
}

std::int16_t AgeInYears(const CalendarDate& pdtmDate1, const CalendarDate& today) {
    long long age = static_cast<long long>(today.year) - pdtmDate1.year;
    if (pdtmDate1.month > today.month)
        --age;
    else if (pdtmDate1.month == today.month && pdtmDate1.day > today.day)
        --age;
    age = std::clamp<long long>(age, std::numeric_limits<std::int16_t>::min(),
                                std::numeric_limits<std::int16_t>::max());
    return static_cast<std::int16_t>(age);
}

std::int16_t AgeInYears(const CalendarDate& pdtmDate1, const Clock& clock) {
    const LocalTime now = clock.now();
    return AgeInYears(pdtmDate1, CalendarDate{now.year, now.month, now.day});
}

}  // namespace formetta::startup
