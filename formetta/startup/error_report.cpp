#include "formetta/startup/error_report.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/file_io.h"
#include "platform/text_escape.h"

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

namespace {

// A text as it may be shown or logged: control characters escaped.
std::string shownText(std::string_view text) { return platform::escapeControls(text, false); }

// Lines joined with CR LF, each escaped on its own.
std::string shownLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += "\r\n";
        text += shownText(line);
    }
    return text;
}

}  // namespace

void ErrorReporter::showMessage(std::string_view text) { ui_.message(shownText(redacted(text))); }

bool ErrorReporter::askYesNo(std::string_view text) {
    return ui_.askYesNo(shownText(redacted(text)));
}

void ErrorReporter::showMessageLines(const std::vector<std::string>& lines) {
    std::vector<std::string> masked;
    for (const std::string& line : lines) masked.push_back(redacted(line));
    ui_.message(shownLines(masked));
}

bool ErrorReporter::askYesNoLines(const std::vector<std::string>& lines) {
    std::vector<std::string> masked;
    for (const std::string& line : lines) masked.push_back(redacted(line));
    return ui_.askYesNo(shownLines(masked));
}

namespace {

// The folder part of a path ("." when it has none).
std::string folderOfPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void shareNewFile(int fd, const std::string& path) {
    struct stat info {};
    struct stat folder {};
    if (::fstat(fd, &info) == 0 && ::stat(folderOfPath(path).c_str(), &folder) == 0 &&
        folder.st_gid != info.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
    (void)::fchmod(fd, kSharedFileMode);
}

int openSharedLog(const std::string& path, std::string& whyNot) {
    // Never through a link (O_NOFOLLOW), never blocking on a pipe planted
    // under the name (O_NONBLOCK), appended in one write per record.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool created = true;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kSharedFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) {
        whyNot = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        whyNot = "it is not a plain file of its own";
        ::close(fd);
        return -1;
    }
    // Every member of the staff appends to the one log.
    if (created) shareNewFile(fd, path);
    return fd;
}

bool ErrorReporter::appendRecord(std::string_view text) {
    const std::string record =
        logRecordLine(clock_.now(), shownText(state_.Term), shownText(redacted(text)));
    const std::string path = state_.DataPath + "ELOG.TXT";
    std::string whyNot;
    const int fd = openSharedLog(path, whyNot);
    if (fd >= 0) {
        const bool written = platform::writeAll(fd, record.data(), record.size());
        if (!written) whyNot = std::strerror(errno);
        if (::close(fd) == 0 && written) return true;
        if (whyNot.empty()) whyNot = std::strerror(errno);
    }
    std::cerr << "Formetta: unable to append to " << shownText(path) << " (" << whyNot
              << "): " << record << std::flush;
    return false;
}

void ErrorReporter::addSecret(std::string secret) {
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

namespace {

bool isWordCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           byte >= 0x80 || c == '_';
}

// True when text[at, at + size) stands as a whole value: no letter or digit
// touches it on either side (an item's value "PWD=x;", a word, a quoted or
// bracketed value, the whole text). A password is never masked inside a
// word, so a short one does not blank out letters all over the text.
bool standsAsValue(std::string_view text, std::size_t at, std::size_t size) {
    const bool atStart = at == 0;
    const bool atEnd = at + size == text.size();
    return (atStart || !isWordCharacter(text[at - 1])) &&
           (atEnd || !isWordCharacter(text[at + size]));
}

}  // namespace

std::string ErrorReporter::redacted(std::string_view text) const {
    std::string out(text);
    auto blank = [&out](const std::string& secret) {
        if (secret.empty()) return;
        for (std::size_t at = out.find(secret); at != std::string::npos;) {
            if (standsAsValue(out, at, secret.size())) {
                out.replace(at, secret.size(), "*****");
                at = out.find(secret, at + 5);
            } else {
                at = out.find(secret, at + 1);
            }
        }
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
