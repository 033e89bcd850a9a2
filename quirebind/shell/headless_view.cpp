#include "quirebind/shell/headless_view.h"

#include <ostream>

namespace quirebind::shell {

void HeadlessView::messageBox(const std::string& text, const std::string& title, merge::MessageIcon /*icon*/,
                              bool /*plain*/) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            line += '\n';
        } else {
            line += text[i];
        }
    }
    messages_ << title << ": " << line << std::endl;
}

}  // namespace quirebind::shell
