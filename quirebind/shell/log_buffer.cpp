#include "quirebind/shell/log_buffer.h"

namespace quirebind::shell {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kInvertedQuestionMark = "\xC2\xBF";

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; an invalid one is one Latin-1 byte.
std::uint32_t decodeAt(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = b0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07u;
    }
    if (extra > 0 && i + static_cast<std::size_t>(extra) < s.size()) {
        std::uint32_t v = cp;
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            v = (v << 6) | (b & 0x3Fu);
        }
        const bool overlong = (extra == 2 && v < 0x800) || (extra == 3 && (v < 0x10000 || v > 0x10FFFF));
        const bool surrogate = v >= 0xD800 && v <= 0xDFFF;
        if (ok && !overlong && !surrogate) {
            i += static_cast<std::size_t>(extra) + 1;
            return v;
        }
    }
    ++i;
    return b0;
}

}  // namespace

LogBuffer::LogBuffer(std::function<void()> letPendingEventsRun)
    : letPendingEventsRun_(std::move(letPendingEventsRun)) {}

void LogBuffer::AddLogLine(const std::string& logString) {
    bufferBusy = true;
    if (letPendingEventsRun_) {
        // Wait until a running refresh of the view has finished.
        letPendingEventsRun_();
        while (refreshBusy) {
            letPendingEventsRun_();
        }
    }
    newestIndex = static_cast<int16_t>((newestIndex + 1) % kLineCount);
    logLines[static_cast<std::size_t>(newestIndex)] = logString;
    textStale_ = true;
    bufferBusy = false;
}

const std::string& LogBuffer::logText() const {
    if (textStale_) {
        BuildLogText();
    }
    return logTextBuffer_;
}

void LogBuffer::BuildLogText() const {
    // Oldest line first, newest last; empty entries are skipped, except the newest
    // line, which always ends the text. Built front to back in one buffer.
    std::array<std::size_t, kLineCount> order{};
    std::size_t count = 0;
    std::size_t length = 0;
    for (int i = kLineCount - 1; i >= 1; --i) {
        const auto j = static_cast<std::size_t>((newestIndex + kLineCount - i) % kLineCount);
        if (!logLines[j].empty()) {
            order[count++] = j;
            length += logLines[j].size() + 2;
        }
    }
    const auto newest = static_cast<std::size_t>(newestIndex);
    order[count++] = newest;
    length += logLines[newest].size() + 2;

    std::string text;
    text.reserve(length);
    for (std::size_t k = 0; k < count; ++k) {
        text += logLines[order[k]];
        text += kCrLf;
    }
    if (text.size() > kMaxTextLength) {
        std::size_t cut = text.size() - kMaxTextLength;
        // Never start inside a UTF-8 sequence.
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            ++cut;
        }
        text.erase(0, cut);
    }
    logTextBuffer_ = std::move(text);
    textStale_ = false;
}

void LogBuffer::ClearLogBuffer() {
    bufferBusy = true;
    newestIndex = 0;
    logTextBuffer_.clear();
    textStale_ = false;
    for (std::string& line : logLines) {
        line.clear();
    }
    bufferBusy = false;
}

const std::string& LogBuffer::prepareDisplay() {
    logTextBuffer_ = SanitizeForDisplay(logText());
    return logTextBuffer_;
}

std::string SanitizeForDisplay(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t cp = decodeAt(text, i);
        const bool control = (cp < 32 && cp != 10 && cp != 13) || (cp >= 127 && cp <= 159);
        if (control) {
            out += kInvertedQuestionMark;
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

std::string HexDump(std::uintptr_t address, const std::uint8_t* bytes, long length) {
    if (length < 1 || bytes == nullptr) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string addr;
    do {
        addr.insert(addr.begin(), kDigits[address % 16]);
        address /= 16;
    } while (address != 0);
    std::string out = "&H" + addr + ": ";
    for (long k = 0; k < length; ++k) {
        const std::uint8_t b = bytes[k];
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        out += ' ';
    }
    out.pop_back();
    return out;
}

void displayLogByteArray(LogBuffer& log, const std::string& header, const std::vector<std::uint8_t>& buf, long ind,
                         long lgr) {
    if (ind < 0 || lgr < 0 || static_cast<std::size_t>(ind) + static_cast<std::size_t>(lgr) > buf.size()) {
        return;
    }
    const std::uint8_t* start = buf.data() + ind;
    log.AddLogLine("[" + header + "]=>" + HexDump(reinterpret_cast<std::uintptr_t>(start), start, lgr));
}

}  // namespace quirebind::shell
