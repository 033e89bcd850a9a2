#include "quirebind/reading/dictionary_parser.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include "quirebind/reading/token_scanning.h"

namespace quirebind::reading {

namespace {

// Raises the nesting depth for the lifetime of one parser call and lowers it again on
// every way out.
class DepthLevel {
public:
    explicit DepthLevel(Integer& depth) : depth_(depth) { ++depth_; }
    ~DepthLevel() { --depth_; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;
    bool tooDeep() const { return depth_ > kMaxDictDepth; }

private:
    Integer& depth_;
};

std::string_view from(std::string_view text, Long position) {
    return text.substr(static_cast<size_t>(position) - 1);
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || isLineEnd(c); }

// A key or a value as an entry keeps it: without the line ends in front and without the
// blanks (space, CR, LF) behind.
std::string_view entryPart(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && isLineEnd(text[begin])) {
        ++begin;
    }
    size_t end = text.size();
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

constexpr std::array<bool, 256> kIsDelimiter = [] {
    std::array<bool, 256> table{};
    for (const char c : kDelimiters) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

// FindFirstOf(text, kDelimiters, 2): where the key that starts the entry ends.
Long keyEnd(std::string_view text) {
    for (size_t i = 1; i < text.size(); ++i) {
        if (kIsDelimiter[static_cast<unsigned char>(text[i])]) {
            return static_cast<Long>(i + 1);
        }
    }
    return 0;
}

}  // namespace

Long DictionaryParser::ParseDictLines(const std::vector<std::string>& lines, Long first, Long last, bool nested) {
    if (first < 0 || last < first || static_cast<size_t>(last) >= lines.size()) {
        return -1;
    }
    if (first == last) {
        // One line: parsed where it stands (the parse adds entries, never lines).
        return ParseDictionary(TrimSetView(lines[static_cast<size_t>(first)], kBlanks), 1, nested).firstEntry;
    }
    std::string text;
    try {
        size_t total = 0;
        for (Long i = first; i <= last; ++i) {
            total += lines[static_cast<size_t>(i)].size();
        }
        text.reserve(total);
        for (Long i = first; i <= last; ++i) {
            text += lines[static_cast<size_t>(i)];
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return ParseDictionary(TrimSetView(text, kBlanks), 1, nested).firstEntry;
}

DictParse DictionaryParser::ParseDictionary(std::string_view text, Long start, bool nested) {
    try {
        return parseDictionary(text, start, nested);
    } catch (const std::exception&) {
        // Memory ran out: the dictionary is refused; the depth count was restored on
        // the way out of every level.
        return DictParse{};
    }
}

EntryParse DictionaryParser::ParseDictEntry(std::string_view inner, Long start, bool nested) {
    try {
        return parseDictEntry(inner, start, nested);
    } catch (const std::exception&) {
        return EntryParse{};
    }
}

DictParse DictionaryParser::parseDictionary(std::string_view text, Long start, bool nested) {
    DictParse out;
    status_.letPendingEventsRun();
    DepthLevel level(tables_.iDictDepth);
    if (status_.CheckAbort() || level.tooDeep()) {
        return out;
    }
    const Long p = FindFirstNotOf(text, kBlanks, start);
    if (p == 0) {
        return out;
    }
    const std::string_view t = TrimTrailingSetView(from(text, p), " ");
    if (!StartsWith(t, "<<") || !EndsWith(t, ">>") || t.size() < 4) {
        return out;
    }
    const std::string_view inner = t.substr(2, t.size() - 4);
    const Long base = p + 2;
    if (inner.find('/') == std::string_view::npos) {
        // No key at all: an empty dictionary is fine, anything else is not a dictionary.
        out.result = inner.find_first_not_of(kBlanks) == std::string_view::npos ? 0 : -1;
        return out;
    }
    EntryParse e = ParseDictEntry(inner, 1, nested);
    out.firstEntry = e.entry;
    Long cur = e.entry;
    Long next = e.next;
    while (next >= 1 && cur >= 0) {
        e = ParseDictEntry(inner, next, nested);
        tables_.dictEntries[static_cast<size_t>(cur)].lNext = e.entry;
        cur = e.entry;
        next = e.next;
    }
    out.result = next == 0 ? 0 : next + base - 1;
    return out;
}

EntryParse DictionaryParser::parseDictEntry(std::string_view inner, Long start, bool nested) {
    EntryParse out;
    status_.letPendingEventsRun();
    DepthLevel level(tables_.iDictDepth);
    if (status_.CheckAbort() || level.tooDeep()) {
        return out;
    }
    const Long p = FindFirstNotOf(inner, kBlanks, start);
    if (p == 0) {
        out.next = 0;
        return out;
    }
    const std::string_view t = from(inner, p);
    if (t.front() != '/') {
        return out;
    }
    const Long len = static_cast<Long>(t.size());
    // Every top-level slash starts the next entry; a stray ">" ends this one.
    Long k = PdfLookUpForSeparator(t, "/>", 2);
    if (k <= 0) {
        k = len + 1;
    } else if (t[static_cast<size_t>(k) - 1] == '>' && k > 2 &&
               t.substr(1, static_cast<size_t>(k) - 2).find('<') != std::string_view::npos) {
        // A ">" after an unbalanced "<" (for instance an escaped one): the entry runs
        // to the end of the text.
        k = (len > k && t.substr(static_cast<size_t>(k) - 1, 2) == ">>") ? len + 2 : len + 1;
    }
    const std::string_view e = t.substr(0, static_cast<size_t>(std::min(k - 1, len)));
    const Long q = keyEnd(e);

    std::string_view key;
    std::string_view value;
    if (q < 1) {
        key = entryPart(e);
    } else {
        key = entryPart(e.substr(0, static_cast<size_t>(q) - 1));
        value = entryPart(e.substr(static_cast<size_t>(q) - 1));
    }
    const Long idx = tables_.NewDictEntry(key, value);
    if (idx < 0) {
        return out;
    }
    out.entry = idx;
    out.next = p + k - 1;

    if (nested) {
        const std::string_view trimmed = TrimSetView(tables_.dictEntries[static_cast<size_t>(idx)].sValue, kBlanks);
        if (trimmed.size() > 7 && StartsWith(trimmed, "<<") && EndsWith(trimmed, ">>")) {
            // A copy: the entry's own text may move with the table.
            const std::string v(trimmed);
            // The entry table may move while the nested dictionary is parsed: refer to the
            // entry by its index only.
            const DictParse nestedParse = ParseDictionary(v, 1, nested);
            if (nestedParse.firstEntry <= 0) {
                out.next = -1;
            } else {
                DictEntry& entry = tables_.dictEntries[static_cast<size_t>(idx)];
                entry.lNestedFirst = nestedParse.firstEntry;
                entry.boNested = true;
            }
        }
    }
    return out;
}

}  // namespace quirebind::reading
