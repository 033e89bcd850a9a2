#include "formetta/cli/shell_user_interface.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace formetta::cli {

std::string escapedLine(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void ShellUserInterface::say(std::string_view text) {
    err_ << "formetta: " << escapedLine(text) << '\n' << std::flush;
}

void ShellUserInterface::message(std::string_view text) {
    ++messageCount_;
    if (gathering_) {
        gathered_.emplace_back(text);
        return;
    }
    say(text);
}

void ShellUserInterface::cannotAsk(std::string_view what) {
    for (const std::string& text : gathered_) say(text);
    gathered_.clear();
    say(std::string(what) + " -- this needs an answer, which a run from a shell cannot give; "
                            "the run ends here (exit status 1)");
    exit_.endNow(1);
    // A recording exit returns; a run from a shell never goes on after this.
    std::fflush(nullptr);
    std::_Exit(1);
}

bool ShellUserInterface::askYesNo(std::string_view text) { cannotAsk(text); }

std::optional<std::string> ShellUserInterface::askPassword(std::string_view prompt) {
    cannotAsk(prompt);
}

void ShellUserInterface::showDataLocationWindow() {
    cannotAsk("The data-location window (set Paths/DataPath in the settings instead)");
}

bool ShellUserInterface::showSqlSettingsWindow() {
    cannotAsk("The SQL settings window (correct the first line of sql.txt instead)");
    return false;  // nobody to press OK: the connection is not tried again
}

}  // namespace formetta::cli
