#include "formetta/fill/pdf_document_control.h"

#include "formetta/startup/text_util.h"

namespace formetta::fill {

bool isTickingValue(std::string_view value) {
    const std::string v = startup::toUpperAscii(startup::trimBlanks(value));
    if (v.empty()) return false;
    // "F" is not among them: it is the value that ticks a box named FEMALE.
    for (const char* off : {"0", "N", "NO", "FALSE", "OFF"})
        if (v == off) return false;
    return true;
}

}  // namespace formetta::fill
