#include "relocation.h"

#include <array>
#include <charconv>
#include <optional>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/token_scanning.h"

namespace quirebind::merge {

using reading::DocumentTables;
using reading::MergeStatus;
using reading::ObjectKind;

namespace {

constexpr const char* kCrLf = "\r\n";

void renumberInPlace(std::string& line, Long shift, std::string& scratch);

// True when the line, as the writer takes it, needs no trimming: no blank at its
// start and exactly one CR at its end, behind a character that is not blank.
bool isTrimmedLine(const std::string& line) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    const size_t n = line.size();
    return n >= 2 && line[n - 1] == '\r' && !isBlank(line[n - 2]) && !isBlank(line[0]);
}

// The value text of a bare-integer object as a 32-bit integer: blanks around an
// optional sign and decimal digits; nothing for any other text.
std::optional<Long> ToLong(std::string_view text) {
    const std::string_view t = reading::TrimSetView(text, reading::kBlanks);
    size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (!reading::IsDigitChar(t[i])) {
            return std::nullopt;
        }
        value = value * 10 + (t[i] - '0');
        if (value > (std::int64_t{1} << 31)) {
            return std::nullopt;
        }
    }
    return reading::CheckedLong(negative ? -value : value);
}

bool validIndex(const DocumentTables& tables, Long index) {
    return index >= 0 && index < static_cast<Long>(tables.objects.size());
}

// Checks one missing-length record and fills in its stream's length.
bool resolveMissingLength(DocumentTables& tables, MergeStatus& status, Long r) {
    const auto& record = tables.missingLengths.at(static_cast<size_t>(r));
    const auto refuse = [&](const std::string& why) {
        status.noteRefusal(record.iDoc, "RelocateObjects",
                           "stream object " + std::to_string(record.lStreamObjNum) + ": " + why);
        return false;
    };
    if (!validIndex(tables, record.lStreamIndex) || !validIndex(tables, record.lLengthIndex)) {
        return refuse("its /Length " + std::to_string(record.lLengthObjNum) + " " +
                      std::to_string(record.lLengthGen) + " R names an object outside the document");
    }
    auto& stream = tables.objects[static_cast<size_t>(record.lStreamIndex)];
    if (stream.lKind != ObjectKind::Stream || stream.lStreamLength != -1) {
        return refuse("not a stream whose length is still unknown");
    }
    const auto& length = tables.objects[static_cast<size_t>(record.lLengthIndex)];
    const auto value = ToLong(length.sValue);
    if (!value || *value < 0) {
        return refuse("its /Length object " + std::to_string(record.lLengthObjNum) +
                      " is not a non-negative integer");
    }
    if (length.lObjNum != record.lLengthObjNum || length.lGen != record.lLengthGen) {
        return refuse("its /Length names object " + std::to_string(record.lLengthObjNum) + " generation " +
                      std::to_string(record.lLengthGen) + ", but that object has generation " +
                      std::to_string(length.lGen));
    }
    stream.lStreamLength = *value;
    return true;
}

}  // namespace

bool RelocateObjects(DocumentTables& tables, MergeStatus& status) {
    status.setDoing(2, std::string("Pass #1 of building output file:") + " get missing lengths and relocate objects");
    const Long count = tables.lNumMissingLengths;
    for (Long r = 0; r < count; ++r) {
        if (static_cast<size_t>(r) >= tables.missingLengths.size() || !resolveMissingLength(tables, status, r)) {
            return false;
        }
    }
    status.appendDoing(2, "   -> OK : the missing length of " + std::to_string(count) + "  object" +
                              (count > 1 ? "s" : "") + " has been found" + kCrLf +
                              "Pass #2 for output file: compute new object numbers");
    const bool ok = RenumberSecondDocument(tables, status);
    status.appendDoing(2, std::string("   -> ") + (ok ? "OK" : "FAILED or cancelled") + kCrLf);
    return ok;
}

bool RenumberSecondDocument(DocumentTables& tables, MergeStatus& status) {
    const Long shift = tables.lSize1;
    const Long end = std::min<Long>(tables.lTotalObjects, static_cast<Long>(tables.objects.size()));
    std::string scratch;
    for (Long i = shift; i < end; ++i) {
        // CheckAbort lets the pending window events run before it answers.
        if (status.CheckAbort()) {
            status.noteRefusal(3, "RenumberSecondDocument", "cancelled at object " + std::to_string(i));
            return false;
        }
        auto& record = tables.objects[static_cast<size_t>(i)];
        if (record.lKind != ObjectKind::None && record.lKind != ObjectKind::Listed && record.lFirstLine >= 0) {
            for (Long j = record.lFirstLine; j <= record.lLastLine; ++j) {
                if (status.CheckAbort()) {
                    status.noteRefusal(3, "RenumberSecondDocument", "cancelled at object " + std::to_string(i));
                    return false;
                }
                auto& line = tables.sObjLines.at(static_cast<size_t>(j));
                renumberInPlace(line, shift, scratch);
                if (isTrimmedLine(line)) {
                    continue;
                }
                const std::string_view trimmed = reading::TrimSetView(line, reading::kBlanks);
                if (trimmed.size() + 1 != line.size() || line.back() != '\r' ||
                    (!trimmed.empty() && trimmed.data() != line.data())) {
                    line = std::string(trimmed) + '\r';
                }
            }
        }
        record.lObjNum = i;
    }
    return true;
}

namespace {

// True when the line may hold an object header or a reference: the keyword of
// either ("obj" or "R") must occur in it. Most lines of a document do hold one,
// but numbers-only bodies and many content-free lines are skipped cheaply.
bool mayHoldReference(std::string_view line) {
    return line.find('R') != std::string_view::npos || line.find("obj") != std::string_view::npos;
}

// Character classes of the reference scan. A reference may be split anywhere the
// PDF syntax allows white space: any of its six white-space characters (NUL, TAB,
// LF, FF, CR, space) and comments ("%" to the end of the line). Linearized files of
// common producers break /Kids arrays between the number and the generation of a
// reference, and the object pass joins such lines with CR, so a scan that knew only
// the space would leave those references with their old numbers: the page would
// then point at an unrelated object of the output.
enum CharClass : unsigned char {
    kWhite = 1,       // NUL, TAB, LF, FF, CR, space
    kDelimiter = 2,   // white space and ()<>[]{}/%
    kKeywordEnd = 4,  // the delimiters and the backslash
    kWordEnd = 8,     // white space and "%": where a word of a reference ends
    kDigit = 16,
};
struct ScanClasses {
    std::array<unsigned char, 256> of{};
    constexpr ScanClasses() {
        constexpr std::string_view kWhiteChars{" \r\n\t\f\0", 6};
        constexpr std::string_view kOtherDelimiters = "()<>[]{}/%";
        for (char c : kWhiteChars) {
            of[static_cast<unsigned char>(c)] = kWhite | kDelimiter | kKeywordEnd | kWordEnd;
        }
        for (char c : kOtherDelimiters) {
            of[static_cast<unsigned char>(c)] |= kDelimiter | kKeywordEnd;
        }
        of[static_cast<unsigned char>('\\')] |= kKeywordEnd;
        of[static_cast<unsigned char>('%')] |= kWordEnd;
        for (char c = '0'; c <= '9'; ++c) {
            of[static_cast<unsigned char>(c)] |= kDigit;
        }
    }
};
constexpr ScanClasses kClasses;

bool has(char c, unsigned char classes) { return (kClasses.of[static_cast<unsigned char>(c)] & classes) != 0; }
bool isDelimiter(char c) { return has(c, kDelimiter); }
// A word of a reference ends at white space or at the start of a comment.
bool endsWord(char c) { return has(c, kWordEnd); }

// The first index at or after i that is neither white space nor inside a comment.
size_t skipWhiteAndComments(std::string_view t, size_t i) {
    const size_t n = t.size();
    while (i < n) {
        if (has(t[i], kWhite)) {
            ++i;
        } else if (t[i] == '%') {
            while (i < n && t[i] != '\r' && t[i] != '\n') {
                ++i;
            }
        } else {
            break;
        }
    }
    return i;
}

// Reads the word at `from` up to the first character of class `end` (its index in
// `to`) and gives its value when it is a number as the reader's number rule takes
// it: 1 to 10 digits, at most 2147483646, ended by white space or a comment; -1
// when it is not one.
Long readWord(std::string_view t, size_t from, unsigned char end, size_t& to) {
    const size_t n = t.size();
    size_t i = from;
    std::uint64_t value = 0;
    while (i < n && has(t[i], kDigit)) {
        value = value * 10 + static_cast<unsigned>(t[i] - '0');
        ++i;
        if (i - from > 10) {
            break;
        }
    }
    const bool digitsOnly = i < n && has(t[i], end);
    while (i < n && !has(t[i], end)) {
        ++i;
    }
    to = i;
    if (!digitsOnly || i == from || i - from > 10 || i >= n || !endsWord(t[i]) || value > 2147483646) {
        return -1;
    }
    return static_cast<Long>(value);
}

// An object header or reference found by the walk: the first number's text is
// [numStart, numEnd).
struct FoundReference {
    size_t numStart = 0;
    size_t numEnd = 0;
    Long objNum = -1;
    Long gen = -1;
    bool isHeader = false;  // keyword "obj"; else "R"
};

// The outcome of reading "number gen keyword" at the word that starts at or after
// `from`: the match, if any, and where the walk goes on (npos: nothing is left).
struct StepResult {
    bool found = false;
    size_t next = std::string_view::npos;
};

// One step of the reference walk with the keywords "obj" and "R", at the word
// that starts at i (not a delimiter). Where the words are separated by spaces only
// it finds exactly what reading::ScanObjectRef finds; it also finds the references
// whose words are separated by other white space or comments.
StepResult referenceAt(std::string_view t, size_t i, FoundReference& ref) {
    const size_t n = t.size();
    size_t j = i;
    const Long objNum = readWord(t, i, kDelimiter, j);
    if (j >= n) {
        return {};  // no word, or no delimiter after it
    }
    if (objNum < 0) {
        return {false, j};
    }
    const size_t g = skipWhiteAndComments(t, j);
    size_t q = g;
    const Long gen = readWord(t, g, kWordEnd, q);
    if (q >= n) {
        return {};
    }
    if (gen < 0) {
        // The walk goes on where that word starts: a reference may begin inside it,
        // behind a delimiter ("/Count 2" then "/Kids[3 0 R" on the next line).
        return {false, g};
    }
    const size_t k = skipWhiteAndComments(t, q);
    if (k >= n) {
        return {};
    }
    size_t r = k;
    while (r < n && !has(t[r], kKeywordEnd)) {
        ++r;
    }
    const bool isHeader = r - k == 3 && t[k] == 'o' && t[k + 1] == 'b' && t[k + 2] == 'j';
    if (!isHeader && !(r - k == 1 && t[k] == 'R')) {
        return {false, g};
    }
    ref = {i, j, objNum, gen, isHeader};
    return {true, r < n ? r : std::string_view::npos};
}

// Walks the line from its start, step by step, and hands every header and
// reference found to `found` until it returns false. A step needs five characters
// at least ("1 0 R"), so the walk stops when fewer are left.
template <class Found>
void walkReferences(std::string_view text, Found&& found) {
    const char* t = text.data();
    const size_t n = text.size();
    size_t from = 0;
    while (from + 5 <= n) {
        size_t i = from;
        while (i < n && isDelimiter(t[i])) {
            ++i;
        }
        if (i < n && !has(t[i], kDigit)) {
            // Not a number: the walk goes on at the delimiter behind the word, if any.
            size_t j = i + 1;
            while (j < n && !isDelimiter(t[j])) {
                ++j;
            }
            if (j >= n) {
                return;
            }
            from = j;
            continue;
        }
        FoundReference ref;
        const StepResult step = referenceAt(text, i, ref);
        if (step.found && !found(ref)) {
            return;
        }
        if (step.next == std::string_view::npos) {
            return;
        }
        from = step.next;
    }
}

// The line with every header and reference renumbered, into `out` (cleared first).
// False, and `out` left unspecified, when nothing was renumbered.
bool renumberInto(std::string_view line, Long shift, std::string& out) {
    out.clear();
    size_t copied = 0;
    walkReferences(line, [&](const FoundReference& ref) {
        out.append(line.data() + copied, ref.numStart - copied);
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, std::int64_t{ref.objNum} + shift);
        out.append(digits, static_cast<size_t>(written.ptr - digits));
        copied = ref.numEnd;
        return true;
    });
    if (copied == 0) {
        return false;
    }
    out.append(line.data() + copied, line.size() - copied);
    return true;
}

// The object number of a header line of the usual shape, "N G obj" and CR with
// N and G numbers as the walk takes them, and the end of N's text in `numEnd`; -1
// for any other line. On such a line the walk finds the header and nothing else.
Long usualHeaderNumber(std::string_view line, size_t& numEnd) {
    constexpr std::string_view kEnd = " obj\r";
    if (!line.ends_with(kEnd)) {
        return -1;
    }
    const std::string_view words = line.substr(0, line.size() - kEnd.size());
    const size_t space = words.find(' ');
    const auto number = [](std::string_view word) -> std::int64_t {
        if (word.empty() || word.size() > 10) {
            return -1;
        }
        std::int64_t value = 0;
        for (const char c : word) {
            if (!reading::IsDigitChar(c)) {
                return -1;
            }
            value = value * 10 + (c - '0');
        }
        return value <= 2147483646 ? value : -1;
    };
    if (space == std::string_view::npos || number(words.substr(space + 1)) < 0) {
        return -1;
    }
    const std::int64_t objNum = number(words.substr(0, space));
    numEnd = space;
    return static_cast<Long>(objNum);
}

// Renumbers the line in place: a header of the usual shape directly, any other
// line by the walk, building its new text in `scratch` (kept between calls, so
// that its storage is reused).
void renumberInPlace(std::string& line, Long shift, std::string& scratch) {
    size_t numEnd = 0;
    const Long header = usualHeaderNumber(line, numEnd);
    if (header >= 0) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, std::int64_t{header} + shift);
        line.replace(0, numEnd, digits, static_cast<size_t>(written.ptr - digits));
        return;
    }
    if (mayHoldReference(line) && renumberInto(line, shift, scratch)) {
        line.assign(scratch);
    }
}

}  // namespace

bool LineReferencesObjectByWalk(std::string_view line, Long objNum) {
    bool referenced = false;
    walkReferences(line, [&](const FoundReference& ref) {
        referenced = ref.objNum == objNum && !ref.isHeader;
        return !referenced;
    });
    return referenced;
}

bool LineReferencesObject(std::string_view line, Long objNum) {
    if (objNum < 0 || line.find('R') == std::string_view::npos) {
        return false;  // (a reference ends with the keyword "R")
    }
    // Every reference the walk finds starts a word (at the line's start or behind a
    // delimiter), and its first number is objNum's digits behind any zeros, ended by
    // white space or a comment. Only where such a word reads as a reference to
    // objNum may the walk find one there, so the walk runs only for those lines.
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, objNum);
    const std::string_view number(digits, static_cast<size_t>(written.ptr - digits));
    // (The search goes from one occurrence of the first digit to the next.)
    const auto find = [&](size_t from) {
        for (size_t at = line.find(number[0], from); at != std::string_view::npos; at = line.find(number[0], at + 1)) {
            if (line.size() - at < number.size()) {
                break;
            }
            if (line.compare(at, number.size(), number) == 0) {
                return at;
            }
        }
        return std::string_view::npos;
    };
    for (size_t at = find(0); at != std::string_view::npos; at = find(at + 1)) {
        const size_t end = at + number.size();
        if (end >= line.size() || !endsWord(line[end])) {
            continue;
        }
        size_t start = at;
        while (start > 0 && line[start - 1] == '0') {
            --start;
        }
        if (start > 0 && !isDelimiter(line[start - 1])) {
            continue;
        }
        FoundReference ref;
        if (referenceAt(line, start, ref).found && ref.objNum == objNum && !ref.isHeader) {
            return LineReferencesObjectByWalk(line, objNum);
        }
    }
    return false;
}

std::string RenumberReferencesInLine(std::string_view text, Long shift) {
    std::string line(text);
    std::string scratch;
    renumberInPlace(line, shift, scratch);
    return line;
}

}  // namespace quirebind::merge
