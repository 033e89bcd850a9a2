#include "quirebind/shell/headless_view.h"

#include <ostream>

#include "quirebind/merge/file_services.h"

namespace quirebind::shell {

namespace {

// CR LF and a lone CR as the stream's line ends; every other control character
// escaped, so that a file name cannot forge a line of its own.
std::string withNewlines(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            line += '\n';
        } else if (text[i] == '\n') {
            line += '\n';
        } else if (static_cast<unsigned char>(text[i]) < 32 || text[i] == 127) {
            line += merge::EscapeForLog(std::string(1, text[i]));
        } else {
            line += text[i];
        }
    }
    return line;
}

}  // namespace

HeadlessView::~HeadlessView() { flushLog(); }

void HeadlessView::logLine(const std::string& line) {
    if (!logBlock_.empty() && logBlock_.size() + line.size() + 1 > kLogBlockSize) {
        flushLog();
    }
    if (logBlock_.empty()) {
        logBlock_.reserve(kLogBlockSize);
        oldestLine_ = CoarseClock::now();
    }
    logBlock_ += line;
    logBlock_ += '\n';
    if (logBlock_.size() >= kLogBlockSize) {
        flushLog();
    }
}

void HeadlessView::flushLog() {
    if (logBlock_.empty()) {
        return;
    }
    // One write of the whole block (the error stream is not buffered).
    messages_.write(logBlock_.data(), static_cast<std::streamsize>(logBlock_.size()));
    messages_.flush();
    logBlock_.clear();
}

void HeadlessView::statusTextChanged(int /*index*/) {
    // A long run still shows its progress: lines wait at most about kLogDelay
    // after a label changes.
    if (!logBlock_.empty() && CoarseClock::now() - oldestLine_ >= kLogDelay) {
        flushLog();
    }
}

void HeadlessView::messageBox(const std::string& text, const std::string& title, merge::MessageIcon /*icon*/,
                              bool /*plain*/) {
    flushLog();
    messages_ << (title + ": " + withNewlines(text) + '\n') << std::flush;
}

void HeadlessView::mergeOutcome(const std::string& text) {
    flushLog();
    messages_ << ("quirebind: " + withNewlines(text) + '\n') << std::flush;
}

}  // namespace quirebind::shell
