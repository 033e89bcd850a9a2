#include "quirebind/reading/token_scanning.h"

#include <array>

namespace quirebind::reading {

namespace {

// The closing delimiter that balances the opening one at start - 1, counting only
// delimiters of the same kind. A delimiter right after a backslash is ignored (an
// escaped backslash is not recognised as such, which is how the reader has always
// behaved).
Long findClose(std::string_view text, Long start, char open, char close) {
    if (start < 2 || text.empty() || static_cast<size_t>(start) > text.size()) {
        return static_cast<Long>(text.size()) + 1;
    }
    char previous = text[static_cast<size_t>(start) - 2];
    Long depth = 0;
    for (size_t i = static_cast<size_t>(start) - 1; i < text.size(); ++i) {
        const char c = text[i];
        if (previous != '\\' && c == close) {
            if (depth < 1) {
                return static_cast<Long>(i + 1);
            }
            --depth;
        } else if (previous != '\\' && c == open) {
            ++depth;
        }
        previous = c;
    }
    return 0;
}

// The text from 1-based position `from` through position `through` (both included,
// clipped to the text), so that a number is never looked for beyond the character
// that ends its word.
std::string_view wordWindow(std::string_view text, Long from, Long through) {
    const size_t begin = static_cast<size_t>(from) - 1;
    if (through <= 0 || static_cast<size_t>(through) >= text.size()) {
        return text.substr(begin);
    }
    return text.substr(begin, static_cast<size_t>(through) - begin);
}

constexpr unsigned char kOpens = 1;
constexpr unsigned char kSeparates = 2;
using Roles = std::array<unsigned char, 256>;

constexpr Roles rolesFor(std::string_view separators) {
    Roles role{};
    role[static_cast<unsigned char>('(')] = kOpens;
    role[static_cast<unsigned char>('<')] = kOpens;
    role[static_cast<unsigned char>('[')] = kOpens;
    for (const char s : separators) {
        role[static_cast<unsigned char>(s)] |= kSeparates;
    }
    return role;
}

constexpr std::string_view kEntrySeparators = "/>";
constexpr Roles kEntrySeparatorRoles = rolesFor(kEntrySeparators);

}  // namespace

Long FindCloseParen(std::string_view text, Long start) { return findClose(text, start, '(', ')'); }
Long FindCloseAngle(std::string_view text, Long start) { return findClose(text, start, '<', '>'); }
Long FindCloseBracket(std::string_view text, Long start) { return findClose(text, start, '[', ']'); }

Long PdfLookUpForSeparator(std::string_view sTringToLook, std::string_view sSeparators, Long lIndStart) {
    const std::string_view text = sTringToLook;
    const Long len = static_cast<Long>(text.size());
    if (lIndStart < 1 || text.empty() || lIndStart > len || sSeparators.empty()) {
        return 0;
    }
    // What each character may do (open a group, end the search, or neither), so that
    // the scan steps over plain text with one look-up per character. The separators of
    // a dictionary's entries have their table made once.
    Roles local;
    const Roles& role =
        sSeparators == kEntrySeparators ? kEntrySeparatorRoles : (local = rolesFor(sSeparators), local);
    // The character before the one at hand is always the text's own (after a group,
    // its closing delimiter), so a backslash is looked up rather than carried along.
    size_t k = static_cast<size_t>(lIndStart) - 1;
    while (k < text.size()) {
        const unsigned char what = role[static_cast<unsigned char>(text[k])];
        if (what == 0) {
            ++k;
            continue;
        }
        const char c = text[k];
        const auto i = static_cast<Long>(k + 1);
        const bool escaped = k > 0 && text[k - 1] == '\\';
        if ((what & kOpens) != 0 && !escaped) {
            const Long j = c == '(' ? FindCloseParen(text, i + 1)
                         : c == '<' ? FindCloseAngle(text, i + 1)
                                    : FindCloseBracket(text, i + 1);
            // A group that is never closed ends the search: nothing after it can be
            // told apart from the group's own text.
            if (j <= 0 || j > len) {
                return 0;
            }
            k = static_cast<size_t>(j);
        } else if ((what & kSeparates) != 0) {
            return i;
        } else {
            ++k;
        }
    }
    return 0;
}

Long ScanObjectRef(std::string_view text, Long start, std::span<const std::string> keywords, ObjectRefScan& scan) {
    const Long len = static_cast<Long>(text.size());
    if (start < 1 || start > len) {
        return 0;
    }
    bool useKeywords = !keywords.empty();
    for (const std::string& k : keywords) {
        if (k.empty()) {
            useKeywords = false;
        }
    }
    scan.objNum = scan.gen = scan.kwIndex = -1;

    scan.numPos = FindFirstNotOf(text, kDelimiters, start);
    if (scan.numPos == 0) {
        return 0;
    }
    const Long p = FindFirstOf(text, kDelimiters, scan.numPos);
    if (p <= scan.numPos) {
        return 0;
    }
    scan.objNum = ParseLeadingNumber(wordWindow(text, scan.numPos, p), scan.numLen);
    if (scan.numLen != p - scan.numPos) {
        scan.objNum = -1;
        return p;
    }

    const Long genPos = FindFirstNotOf(text, kBlanks, p);
    if (genPos == 0) {
        scan.objNum = scan.gen = -1;
        return 0;
    }
    const Long q = FindFirstOf(text, kBlanks, genPos);
    if (q <= genPos && useKeywords) {
        scan.objNum = scan.gen = -1;
        return 0;
    }
    const Long genWordLength = q > genPos ? q - genPos : len - genPos + 1;
    Integer g = 0;
    scan.gen = ParseLeadingNumber(wordWindow(text, genPos, q), g);
    if (g != genWordLength) {
        scan.objNum = scan.gen = -1;
        return q;
    }
    if (!useKeywords) {
        scan.kwIndex = 0;
        return q;
    }

    const Long kwPos = FindFirstNotOf(text, kBlanks, q);
    if (kwPos == 0) {
        scan.objNum = scan.gen = -1;
        return 0;
    }
    const Long r = FindFirstOf(text, kKeywordEnds, kwPos);
    const size_t kwBegin = static_cast<size_t>(kwPos) - 1;
    const std::string_view word = r == 0 ? text.substr(kwBegin) : text.substr(kwBegin, static_cast<size_t>(r - kwPos));
    for (size_t i = 0; i < keywords.size(); ++i) {
        if (word == keywords[i]) {
            scan.kwIndex = static_cast<Long>(i);
            return r;
        }
    }
    scan.objNum = scan.gen = -1;
    return genPos;
}

}  // namespace quirebind::reading
