#include "formetta/startup/runtime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>

namespace formetta::startup {

LocalTime SystemClock::now() const {
    const auto clockNow = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clockNow);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        clockNow.time_since_epoch()) % 1000;
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms.count() < 0 ? 0 : ms.count());
    return t;
}

double SystemClock::monotonicSeconds() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void ProcessExit::endNow(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void StreamUserInterface::message(std::string_view text) {
    out_ << "Formetta: " << text << '\n' << std::flush;
}

bool StreamUserInterface::askYesNo(std::string_view text) {
    out_ << "Formetta: " << text << " [Yes/No] -> No (no display to ask on)\n" << std::flush;
    return false;
}

std::optional<std::string> StreamUserInterface::askPassword(std::string_view prompt) {
    out_ << "Formetta: " << prompt << " -> cancelled (no display to ask on)\n" << std::flush;
    return std::nullopt;
}

void StreamUserInterface::showDataLocationWindow() {
    out_ << "Formetta: the data-location window needs a display; set Paths/DataPath instead\n"
         << std::flush;
}

bool StreamUserInterface::showSqlSettingsWindow() {
    out_ << "Formetta: the SQL settings window needs a display; edit sql.txt instead\n"
         << std::flush;
    return false;
}

void RecordingUserInterface::message(std::string_view text) {
    shown.push_back("message: " + std::string(text));
}

bool RecordingUserInterface::askYesNo(std::string_view text) {
    shown.push_back("yesno: " + std::string(text));
    if (yesNoAnswers.empty()) return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

std::optional<std::string> RecordingUserInterface::askPassword(std::string_view prompt) {
    shown.push_back("password: " + std::string(prompt));
    if (passwordAnswers.empty()) return std::nullopt;
    auto answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
}

void RecordingUserInterface::showDataLocationWindow() {
    shown.emplace_back("window: data location");
    if (onDataLocationWindow) onDataLocationWindow();
}

bool RecordingUserInterface::showSqlSettingsWindow() {
    shown.emplace_back("window: sql settings");
    if (onSqlSettingsWindow) onSqlSettingsWindow();
    if (sqlSettingsAnswers.empty()) return false;
    const bool ok = sqlSettingsAnswers.front();
    sqlSettingsAnswers.pop_front();
    return ok;
}

}  // namespace formetta::startup
