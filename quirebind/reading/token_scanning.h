// Token-level scanning of PDF text on top of the character classes: the next
// separator at the top level of a text (stepping over strings, hex strings,
// dictionaries and arrays), the delimiter that balances an opening one, and the
// "number number keyword" sequence of indirect references and object headers.
// Positions are 1-based; 0 means nothing was found.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quirebind/reading/conversions.h"

namespace quirebind::reading {

// The position of the first character at or after lIndStart that is one of
// sSeparators and lies at the top level; 0 when there is none (also when a group that
// starts on the way is never closed).
Long PdfLookUpForSeparator(std::string_view sTringToLook, std::string_view sSeparators, Long lIndStart);

// The position of the ")" / ">" / "]" that balances the opening delimiter at start - 1;
// 0 when none does; Len + 1 when start is invalid (start < 2, empty text, start > Len).
Long FindCloseParen(std::string_view text, Long start);
Long FindCloseAngle(std::string_view text, Long start);
Long FindCloseBracket(std::string_view text, Long start);

// What ScanObjectRef recognised. On a call that returns at once (start outside the
// text) the fields keep the values they had.
struct ObjectRefScan {
    Long objNum = -1;
    Long gen = -1;
    Long kwIndex = -1;   // index of the matching keyword; 0 when keywords are not used
    Long numPos = 0;     // position of the first number's text
    Integer numLen = 0;  // length of the first number's text
};

// Reads "objNum gen keyword" at start. Returns the position from which the caller
// continues scanning (0 when nothing is left). A match leaves objNum and gen >= 0.
Long ScanObjectRef(std::string_view text, Long start, std::span<const std::string> keywords, ObjectRefScan& scan);

}  // namespace quirebind::reading
