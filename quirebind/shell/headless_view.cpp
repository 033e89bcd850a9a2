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

void HeadlessView::messageBox(const std::string& text, const std::string& title, merge::MessageIcon /*icon*/,
                              bool /*plain*/) {
    messages_ << title << ": " << withNewlines(text) << std::endl;
}

void HeadlessView::mergeOutcome(const std::string& text) { messages_ << "quirebind: " << withNewlines(text) << std::endl; }

}  // namespace quirebind::shell
