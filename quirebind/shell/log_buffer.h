// The log's lines without any window: a ring of the last 300 lines assembled into
// one text of at most 32760 characters. Adding a line never touches a view, nor
// the text: the text is assembled from the ring when something asks for it (the
// view's timer, at most twice a second), so a run whose log nobody shows never
// pays for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quirebind::shell {

class LogBuffer {
public:
    static constexpr int kLineCount = 300;
    static constexpr std::size_t kMaxTextLength = 32760;

    // letPendingEventsRun lets the window's pending events run (AddLogLine does,
    // so the timer keeps ticking during long operations); may be empty.
    explicit LogBuffer(std::function<void()> letPendingEventsRun = {});

    void AddLogLine(const std::string& logString);
    void ClearLogBuffer();
    // Assembles the text from the ring now: oldest line first, newest last, each
    // ended by CR LF, empty lines skipped except the newest, cut at the front to
    // kMaxTextLength (never inside a UTF-8 sequence).
    void BuildLogText() const;
    // The text as the ring holds it since the last added line, or, after
    // prepareDisplay and until the next line, as prepared for the view; empty after
    // a clear until a line is added.
    const std::string& logText() const;
    // Replaces, in the held text, every character a view must not show (see
    // SanitizeForDisplay) and returns the text for the view.
    const std::string& prepareDisplay();

    std::array<std::string, kLineCount> logLines;
    int16_t newestIndex = 0;
    int16_t shownIndex = 0;
    bool bufferBusy = false;
    bool refreshBusy = false;

private:
    std::function<void()> letPendingEventsRun_;
    // The assembled text; stale (to be assembled on demand) once a line was added.
    mutable std::string logTextBuffer_;
    mutable bool textStale_ = false;
};

// The text as UTF-8 with every control character other than CR and LF, DEL and
// the codes 128 to 159 replaced by the inverted question mark. Bytes that are not
// valid UTF-8 are read as single Latin-1 characters (a PDF's raw bytes in a line).
std::string SanitizeForDisplay(const std::string& text);

// "&H" + the address in upper-case hexadecimal + ": " + each byte as two
// upper-case hexadecimal digits, separated by blanks; empty when length < 1.
std::string HexDump(std::uintptr_t address, const std::uint8_t* bytes, long length);

// Appends "[header]=>" + HexDump of buf[ind .. ind + lgr - 1]; nothing when the
// range lies outside the array.
void displayLogByteArray(LogBuffer& log, const std::string& header, const std::vector<std::uint8_t>& buf,
                         long ind, long lgr);

}  // namespace quirebind::shell
