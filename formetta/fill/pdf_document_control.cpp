#include "formetta/fill/pdf_document_control.h"

#include "formetta/startup/text_util.h"

namespace formetta::fill {

bool isTickingValue(std::string_view value) {
    const std::string v = startup::toUpperAscii(startup::trimBlanks(value));
    if (v.empty()) return false;
    for (const char* off : {"0", "N", "NO", "F", "FALSE", "OFF"})
        if (v == off) return false;
    return true;
}

}  // namespace formetta::fill
