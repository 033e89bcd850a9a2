#include "formetta/startup/error_report.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#ifndef FORMETTA_VERSION
#define FORMETTA_VERSION "0.0.0"
#endif

namespace formetta::startup {

std::string_view programVersion() { return FORMETTA_VERSION; }

std::string standardDescription(int number) {
    switch (number) {
        case 3: return "Return without GoSub";
        case 5: return "Invalid procedure call or argument";
        case 6: return "Overflow";
        case 7: return "Out of memory";
        case 9: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case 52: return "Bad file name or number";
        case 53: return "File not found";
        case 54: return "Bad file mode";
        case 55: return "File already open";
        case 57: return "Device I/O error";
        case 58: return "File already exists";
        case 61: return "Disk full";
        case 62: return "Input past end of file";
        case 67: return "Too many files";
        case 68: return "Device unavailable";
        case 70: return "Permission denied";
        case 71: return "Disk not ready";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        case 91: return "Object variable or With block variable not set";
        case 94: return "Invalid use of Null";
        case 3021: return "No current record.";
        case 3024: return "Could not find file.";
        case 3031: return "Not a valid password.";
        case 3265: return "Item not found in this collection.";
        case 3420: return "Object invalid or no longer set.";
        default: return "Application-defined or object-defined error";
    }
}

std::string numberText(long long n) {
    std::string digits = std::to_string(n);
    return n < 0 ? digits : " " + digits;
}

std::string errorPrefix(std::string_view tag) {
    std::string prefix = "ZEP Version: ";
    prefix += programVersion();
    prefix += tag;
    return prefix;
}

std::string messageText(MessageForm form, std::string_view prefix, const Failure& f, int line) {
    const std::string tail =
        " Error Number: " + numberText(f.number) + " " + f.description;
    const std::string p(prefix);
    switch (form) {
        case MessageForm::None: return {};
        case MessageForm::MLine:
            return "Error Line: " + numberText(line) + " Error occured in " + p + tail;
        case MessageForm::MShort: return p + tail;
        case MessageForm::MOccured: return "Error occured in " + p + tail;
        case MessageForm::MErl: return p + " Erl " + numberText(line) + tail;
        case MessageForm::MUnload:
            return "Error occured in " + p + "Erl: " + numberText(line) + tail;
    }
    return {};
}

std::string recordText(RecordForm form, std::string_view prefix, const Failure& f, int line) {
    const std::string p(prefix);
    const std::string number = " Error Number: " + numberText(f.number);
    switch (form) {
        case RecordForm::None: return {};
        case RecordForm::LBlank: return " Error occured in " + p + number + " " + f.description;
        case RecordForm::LTight: return "Error occured in " + p + number + " " + f.description;
        case RecordForm::LErl:
            return " Error occured in " + p + number + " Erl: " + numberText(line) + " " +
                   f.description;
    }
    return {};
}

std::string generalDateTime(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::string format = nl_langinfo(D_FMT);
    // The short date of the C locale has a two-digit year; the log always
    // carries the full year.
    for (std::size_t at = format.find("%y"); at != std::string::npos; at = format.find("%y", at))
        format[at + 1] = 'Y';
    const char* timeFormat = nl_langinfo(T_FMT_AMPM);
    if (timeFormat == nullptr || *timeFormat == '\0') timeFormat = nl_langinfo(T_FMT);
    format += ' ';
    format += timeFormat;
    char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is the locale's own date and time form.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
#pragma GCC diagnostic pop
    return std::string(buffer, n);
}

std::string logRecordLine(const LocalTime& t, std::string_view term, std::string_view text) {
    std::string line = generalDateTime(t);
    line += term;
    line += text;
    line += "\r\n";
    return line;
}

void ErrorReporter::report(const ProcedureTag& tag, std::string_view prefix,
                           const Failure& failure, int line) {
    if (tag.message != MessageForm::None)
        showMessage(messageText(tag.message, prefix, failure, line));
    if (tag.record != RecordForm::None) appendRecord(recordText(tag.record, prefix, failure, line));
}

void ErrorReporter::showMessage(std::string_view text) { ui_.message(redacted(text)); }

bool ErrorReporter::askYesNo(std::string_view text) { return ui_.askYesNo(redacted(text)); }

bool ErrorReporter::appendRecord(std::string_view text) {
    const std::string record = logRecordLine(clock_.now(), state_.Term, redacted(text));
    const std::string path = state_.DataPath + "ELOG.TXT";
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (out) {
            out.write(record.data(), static_cast<std::streamsize>(record.size()));
            out.close();
            if (out) return true;
        }
    }
    std::cerr << "Formetta: unable to append to " << path << ": " << record;
    return false;
}

void ErrorReporter::addSecret(std::string secret) {
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

std::string ErrorReporter::redacted(std::string_view text) const {
    std::string out(text);
    auto blank = [&out](const std::string& secret) {
        if (secret.empty()) return;
        for (std::size_t at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + 5))
            out.replace(at, secret.size(), "*****");
    };
    // Longest first, so a password inside a connection text does not leave
    // the rest of that text readable.
    std::vector<const std::string*> all;
    for (const auto& s : secrets_) all.push_back(&s);
    all.push_back(&state_.DbPassword);
    all.push_back(&state_.installationDbPassword);
    std::sort(all.begin(), all.end(),
              [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* s : all) blank(*s);
    return out;
}

bool Procedure::ok(const Status& status) {
    if (status.ok()) return true;
    fail(status.failure());
    return false;
}

void Procedure::fail(const Failure& failure) {
    ++failures_;
    reporter_.report(tag_, prefix_, failure, line_);
}

}  // namespace formetta::startup
