// Small text helpers with the program's own notion of blanks and letter case
// (ASCII only, never the locale's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formetta::startup {

// Leading and trailing blanks (spaces) removed.
std::string trimBlanks(std::string_view text);
// ASCII upper and lower case.
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
// The text with every control character (below 0x20, 0x7F and the Unicode
// line breaks) escaped as in every log and message, so that a path or name
// taken from settings cannot break a message's or log record's lines.
std::string printableText(std::string_view text);
// The numeric value of a text: optional blanks, an optional sign, digits with
// an optional decimal point and fraction, optional blanks. nullopt otherwise.
std::optional<double> parseNumber(std::string_view text);

}  // namespace formetta::startup
