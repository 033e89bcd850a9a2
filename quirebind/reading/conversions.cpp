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
static_assert(kBlanks == " \r\n", "tableOf tells the blanks by their three characters");
constexpr ByteSet kBlankSet{kBlanks};
constexpr ByteSet kDelimiterSet{kDelimiters};
constexpr ByteSet kKeywordEndSet{kKeywordEnds};
constexpr ByteSet kLineEndSet{"\r\n"};
constexpr ByteSet kSpaceSet{" "};

// The table of a set: one of the prebuilt ones when the set is one of theirs (told by
// its length first, which differs between them), else one built into `local`.
const ByteSet& tableOf(std::string_view set, ByteSet& local) {
    // The named sets are mostly passed as themselves: their text is then found by address.
    if (set.data() == kBlanks.data()) {
        return kBlankSet;
    }
    if (set.data() == kDelimiters.data()) {
        return kDelimiterSet;
    }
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
        if (set[0] == ' ' && set[1] == '\r' && set[2] == '\n') {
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
size_t scanFrom(std::string_view text, const ByteSet& set, size_t from, bool member) {
    for (size_t i = from; i < text.size(); ++i) {
        if (set.contains(text[i]) == member) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The largest value a number of the PDF text may have: the reader has always accepted
// values below 2147483646.999, i.e. up to 2147483646.
constexpr std::int64_t kLargestNumber = 2147483646;

}  // namespace

std::optional<Long> CheckedLong(std::int64_t value) {
    if (value < std::numeric_limits<Long>::min() || value > std::numeric_limits<Long>::max()) {
        return std::nullopt;
    }
    return static_cast<Long>(value);
}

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

Long FindFirstOf(std::string_view text, std::string_view set, Long start) {
    if (text.empty() || set.empty() || start < 1 || static_cast<size_t>(start) > text.size()) {
        return 0;
    }
    ByteSet local;
    const size_t p = scanFrom(text, tableOf(set, local), static_cast<size_t>(start) - 1, true);
    return p == std::string_view::npos ? 0 : static_cast<Long>(p + 1);
}

Long FindFirstNotOf(std::string_view text, std::string_view set, Long start) {
    if (text.empty() || set.empty() || start < 1 || static_cast<size_t>(start) > text.size()) {
        return 0;
    }
    ByteSet local;
    const size_t p = scanFrom(text, tableOf(set, local), static_cast<size_t>(start) - 1, false);
    return p == std::string_view::npos ? 0 : static_cast<Long>(p + 1);
}

namespace {

std::string_view trimTrailing(std::string_view text, const ByteSet& set) {
    size_t n = text.size();
    while (n >= 1 && set.contains(text[n - 1])) {
        --n;
    }
    return text.substr(0, n);
}

}  // namespace

std::string_view TrimTrailingSetView(std::string_view text, std::string_view set) {
    ByteSet local;
    return trimTrailing(text, tableOf(set, local));
}

std::string_view TrimSetView(std::string_view text, std::string_view set) {
    ByteSet local;
    const ByteSet& bytes = tableOf(set, local);
    const size_t p = scanFrom(text, bytes, 0, false);
    if (p == std::string_view::npos) {
        return {};
    }
    return trimTrailing(text.substr(p), bytes);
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
