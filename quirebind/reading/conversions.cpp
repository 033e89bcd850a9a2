#include "quirebind/reading/conversions.h"

#include <array>
#include <limits>

namespace quirebind::reading {

namespace {

// Membership in a short character set. The sets of this reader have at most a dozen
// characters, so for one character a linear look-up beats building a table.
bool inSet(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Integer> CheckedInteger(std::int64_t value) {
    if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max()) {
        return std::nullopt;
    }
    return static_cast<Integer>(value);
}

bool IsAllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!IsDigitChar(c)) {
            return false;
        }
    }
    return true;
}

bool IsCharOfSetAt(std::string_view text, Long position, std::string_view set) {
    if (position < 1 || static_cast<size_t>(position) > text.size()) {
        return false;
    }
    return inSet(text[static_cast<size_t>(position) - 1], set);
}

std::string TrimTrailingSet(std::string_view text, std::string_view set) {
    return std::string(TrimTrailingSetView(text, set));
}

std::string TrimSet(std::string_view text, std::string_view set) {
    return std::string(TrimSetView(text, set));
}

std::string TrimLineEnds(std::string_view text) {
    return TrimSet(text, "\r\n");
}

std::string TrimBlanks(std::string_view text) {
    return TrimSet(text, kBlanks);
}

std::string LeftBeforeFirstOf(std::string_view text, std::string_view set, Long start) {
    const Long p = FindFirstOf(text, set, start);
    if (p == 0) {
        return std::string(text);
    }
    return std::string(text.substr(0, static_cast<size_t>(p) - 1));
}

Long ParseLeadingNumber(std::string_view text, Integer& length) {
    // Only spaces end the word: a CR or LF after it makes it part of the word, so such a
    // word is not a number here.
    size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ') {
        ++begin;
    }
    size_t end = begin;
    while (end < text.size() && text[end] != ' ') {
        ++end;
    }
    const std::string_view word = text.substr(begin, end - begin);
    length = 0;
    if (word.empty() || word.size() >= 11) {
        return 0;
    }
    std::int64_t value = 0;
    for (char c : word) {
        if (!IsDigitChar(c)) {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    if (value > kLargestNumber) {
        return 0;
    }
    length = static_cast<Integer>(word.size());
    return static_cast<Long>(value);
}

Long ParseNumberAfterBlanks(std::string_view text, Integer& length) {
    const Long p = FindFirstNotOf(text, kBlanks, 1);
    if (p == 0) {
        length = 0;
        return 0;
    }
    const std::string_view rest = text.substr(static_cast<size_t>(p) - 1);
    const Long end = FindFirstOf(rest, kBlanks, 1);
    return ParseLeadingNumber(end == 0 ? rest : rest.substr(0, static_cast<size_t>(end) - 1), length);
}

}  // namespace quirebind::reading
