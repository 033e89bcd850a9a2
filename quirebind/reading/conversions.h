// The lowest layer of PDF text handling: character classes, trimming by a set of
// characters, first-of / first-not-of searches and decimal numbers at the start of a
// text. PDF text holds one character per file byte; positions are 1-based and 0 means
// "not found". The character classes are our own byte sets, never <cctype>, so that
// no locale can change what counts as a blank or a digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quirebind::reading {

// Signed 32-bit counts, offsets and positions, and signed 16-bit ones where a 16-bit
// limit (32767) is part of the behaviour.
using Long = std::int32_t;
using Integer = std::int16_t;

// The value when it fits, nothing otherwise (never a silent wrap).
std::optional<Long> CheckedLong(std::int64_t value);
std::optional<Integer> CheckedInteger(std::int64_t value);

// The three character sets of the reader and the writer.
inline constexpr std::string_view kBlanks = " \r\n";
inline constexpr std::string_view kDelimiters = " ()<>[]{}/%\r\n";
inline constexpr std::string_view kKeywordEnds = " ()<>[]{}/%\r\n\\";

inline constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// True when the text is not empty and every character is 0 to 9.
bool IsAllDigits(std::string_view text);
// True when position <= length and the character there is in the set.
bool IsCharOfSetAt(std::string_view text, Long position, std::string_view set);
// First position >= start whose character is (not) in the set; 0 if none, if the text
// or the set is empty, or if start lies beyond the text.
Long FindFirstOf(std::string_view text, std::string_view set, Long start);
Long FindFirstNotOf(std::string_view text, std::string_view set, Long start);

std::string TrimTrailingSet(std::string_view text, std::string_view set);
std::string TrimSet(std::string_view text, std::string_view set);
std::string TrimLineEnds(std::string_view text);  // CR and LF
std::string TrimBlanks(std::string_view text);    // space, CR, LF
// The same trims as views into the caller's text (no copy).
std::string_view TrimTrailingSetView(std::string_view text, std::string_view set);
std::string_view TrimSetView(std::string_view text, std::string_view set);

// The text up to (not including) FindFirstOf(text, set, start); the whole text when
// there is no such character.
std::string LeftBeforeFirstOf(std::string_view text, std::string_view set, Long start);

// The decimal number that forms the first word of the text (words end at a space
// only): at most 10 digits, at most 2147483646, no sign, point or exponent. The
// length is the word's length (leading zeros count); 0 with length 0 when none.
Long ParseLeadingNumber(std::string_view text, Integer& length);
// ParseLeadingNumber of the first word after any blanks (space, CR, LF).
Long ParseNumberAfterBlanks(std::string_view text, Integer& length);

// The text ends with the word (plain byte comparison).
inline bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
inline bool StartsWith(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

}  // namespace quirebind::reading
