// The lowest layer of PDF text handling: character classes, trimming by a set of
// characters, first-of / first-not-of searches and decimal numbers at the start of a
// text. PDF text holds one character per file byte; positions are 1-based and 0 means
// "not found". The character classes are our own byte sets, never <cctype>, so that
// no locale can change what counts as a blank or a digit.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quirebind::reading {

// Signed 32-bit counts, offsets and positions, and signed 16-bit ones where a 16-bit
// limit (32767) is part of the behaviour.
using Long = std::int32_t;
using Integer = std::int16_t;

// The value when it fits, nothing otherwise (never a silent wrap).
inline std::optional<Long> CheckedLong(std::int64_t value) {
    if (value < std::numeric_limits<Long>::min() || value > std::numeric_limits<Long>::max()) {
        return std::nullopt;
    }
    return static_cast<Long>(value);
}
std::optional<Integer> CheckedInteger(std::int64_t value);

// The three character sets of the reader and the writer.
inline constexpr std::string_view kBlanks = " \r\n";
inline constexpr std::string_view kDelimiters = " ()<>[]{}/%\r\n";
inline constexpr std::string_view kKeywordEnds = " ()<>[]{}/%\r\n\\";

// The largest value a number of the PDF text may have: the reader has always accepted
// values below 2147483646.999, i.e. up to 2147483646.
inline constexpr std::int64_t kLargestNumber = 2147483646;

inline constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// True when the text is not empty and every character is 0 to 9.
bool IsAllDigits(std::string_view text);
// True when position <= length and the character there is in the set.
bool IsCharOfSetAt(std::string_view text, Long position, std::string_view set);

namespace charsets {

// A character set as a 256-bit table, for scans over many characters: building it
// costs one step per set character, each test afterwards one load, where a linear
// look-up would search the whole set for every character of the text.
class ByteSet {
public:
    constexpr ByteSet() = default;
    constexpr explicit ByteSet(std::string_view set) {
        for (const char c : set) {
            const auto u = static_cast<unsigned char>(c);
            bits_[u >> 6U] |= std::uint64_t{1} << (u & 63U);
        }
    }
    constexpr bool contains(char c) const {
        const auto u = static_cast<unsigned char>(c);
        return ((bits_[u >> 6U] >> (u & 63U)) & 1U) != 0;
    }

private:
    std::array<std::uint64_t, 4> bits_{};
};

// The sets the reader scans with all the time, built once at compile time.
inline constexpr ByteSet kBlankSet{kBlanks};
inline constexpr ByteSet kDelimiterSet{kDelimiters};
inline constexpr ByteSet kKeywordEndSet{kKeywordEnds};
inline constexpr ByteSet kLineEndSet{"\r\n"};
inline constexpr ByteSet kSpaceSet{" "};

// The table of a set: one of the prebuilt ones when the set is one of theirs (told by
// its length first, which differs between them), else one built into `local`. The
// searches below are inline so that, for a set written at the call, this choice is
// made by the compiler.
inline const ByteSet& tableOf(std::string_view set, ByteSet& local) {
    switch (set.size()) {
    case 1:
        if (set[0] == ' ') {
            return kSpaceSet;
        }
        break;
    case 2:
        if (set[0] == '\r' && set[1] == '\n') {
            return kLineEndSet;
        }
        break;
    case kBlanks.size():
        if (set == kBlanks) {
            return kBlankSet;
        }
        break;
    case kDelimiters.size():
        if (set == kDelimiters) {
            return kDelimiterSet;
        }
        break;
    case kKeywordEnds.size():
        if (set == kKeywordEnds) {
            return kKeywordEndSet;
        }
        break;
    default:
        break;
    }
    local = ByteSet(set);
    return local;
}

// Index of the first character at or after `from` that is (or is not) in the set.
inline size_t scanFrom(std::string_view text, const ByteSet& set, size_t from, bool member) {
    for (size_t i = from; i < text.size(); ++i) {
        if (set.contains(text[i]) == member) {
            return i;
        }
    }
    return std::string_view::npos;
}

inline std::string_view trimTrailing(std::string_view text, const ByteSet& set) {
    size_t n = text.size();
    while (n >= 1 && set.contains(text[n - 1])) {
        --n;
    }
    return text.substr(0, n);
}

inline Long findFrom(std::string_view text, std::string_view set, Long start, bool member) {
    if (text.empty() || set.empty() || start < 1 || static_cast<size_t>(start) > text.size()) {
        return 0;
    }
    ByteSet local;
    const size_t p = scanFrom(text, tableOf(set, local), static_cast<size_t>(start) - 1, member);
    return p == std::string_view::npos ? 0 : static_cast<Long>(p + 1);
}

}  // namespace charsets

// First position >= start whose character is (not) in the set; 0 if none, if the text
// or the set is empty, or if start lies beyond the text.
inline Long FindFirstOf(std::string_view text, std::string_view set, Long start) {
    return charsets::findFrom(text, set, start, true);
}
inline Long FindFirstNotOf(std::string_view text, std::string_view set, Long start) {
    return charsets::findFrom(text, set, start, false);
}

std::string TrimTrailingSet(std::string_view text, std::string_view set);
std::string TrimSet(std::string_view text, std::string_view set);
std::string TrimLineEnds(std::string_view text);  // CR and LF
std::string TrimBlanks(std::string_view text);    // space, CR, LF

// The same trims as views into the caller's text (no copy).
inline std::string_view TrimTrailingSetView(std::string_view text, std::string_view set) {
    charsets::ByteSet local;
    return charsets::trimTrailing(text, charsets::tableOf(set, local));
}
inline std::string_view TrimSetView(std::string_view text, std::string_view set) {
    charsets::ByteSet local;
    const charsets::ByteSet& bytes = charsets::tableOf(set, local);
    const size_t p = charsets::scanFrom(text, bytes, 0, false);
    if (p == std::string_view::npos) {
        return {};
    }
    return charsets::trimTrailing(text.substr(p), bytes);
}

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
