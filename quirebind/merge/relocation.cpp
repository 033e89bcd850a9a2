#include "relocation.h"

#include <array>
#include <optional>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/token_scanning.h"

namespace quirebind::merge {

using reading::DocumentTables;
using reading::MergeStatus;
using reading::ObjectKind;

namespace {

constexpr const char* kCrLf = "\r\n";

void renumberInPlace(std::string& line, Long shift);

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
                renumberInPlace(line, shift);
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
struct ScanClasses {
    std::array<bool, 256> white{};
    std::array<bool, 256> delimiter{};
    std::array<bool, 256> keywordEnd{};
    constexpr ScanClasses() {
        constexpr std::string_view kWhite{" \r\n\t\f\0", 6};
        constexpr std::string_view kOtherDelimiters = "()<>[]{}/%";
        for (char c : kWhite) {
            white[static_cast<unsigned char>(c)] = true;
            delimiter[static_cast<unsigned char>(c)] = true;
            keywordEnd[static_cast<unsigned char>(c)] = true;
        }
        for (char c : kOtherDelimiters) {
            delimiter[static_cast<unsigned char>(c)] = true;
            keywordEnd[static_cast<unsigned char>(c)] = true;
        }
        keywordEnd[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr ScanClasses kClasses;

bool isWhiteAt(std::string_view t, size_t i) { return kClasses.white[static_cast<unsigned char>(t[i])]; }
bool isDelimiterAt(std::string_view t, size_t i) { return kClasses.delimiter[static_cast<unsigned char>(t[i])]; }
bool isKeywordEndAt(std::string_view t, size_t i) { return kClasses.keywordEnd[static_cast<unsigned char>(t[i])]; }
// A word of a reference ends at white space or at the start of a comment.
bool endsWordAt(std::string_view t, size_t i) { return isWhiteAt(t, i) || t[i] == '%'; }

// The first index at or after i that is neither white space nor inside a comment.
size_t skipWhiteAndComments(std::string_view t, size_t i) {
    const size_t n = t.size();
    while (i < n) {
        if (isWhiteAt(t, i)) {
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

// The number word [from, to) as the reader's number rule takes it: 1 to 10 digits,
// at most 2147483646, ended by white space or a comment. -1 when it is not one.
Long numberWord(std::string_view t, size_t from, size_t to) {
    if (to >= t.size() || !endsWordAt(t, to) || to == from || to - from > 10) {
        return -1;
    }
    std::int64_t value = 0;
    for (size_t i = from; i < to; ++i) {
        if (!reading::IsDigitChar(t[i])) {
            return -1;
        }
        value = value * 10 + (t[i] - '0');
    }
    return value <= 2147483646 ? static_cast<Long>(value) : -1;
}

// One step of the reference scan with the keywords "obj" and "R" (1-based
// positions, results as reading::ScanObjectRef gives them). Where the words are
// separated by spaces only it finds exactly what ScanObjectRef finds; it also finds
// the references whose words are separated by other white space or comments. The
// renumbering walk runs it once per word of every line of the second document, so
// it works on lookup tables.
Long scanReference(std::string_view t, Long start, reading::ObjectRefScan& scan) {
    scan = reading::ObjectRefScan{};
    const size_t n = t.size();
    if (start < 1 || static_cast<size_t>(start) > n) {
        return 0;
    }
    size_t i = static_cast<size_t>(start) - 1;
    while (i < n && isDelimiterAt(t, i)) {
        ++i;
    }
    size_t j = i;
    while (j < n && !isDelimiterAt(t, j)) {
        ++j;
    }
    if (i >= n || j >= n) {
        return 0;  // no word, or no delimiter after it
    }
    const Long objNum = numberWord(t, i, j);
    if (objNum < 0) {
        return static_cast<Long>(j) + 1;
    }
    const size_t g = skipWhiteAndComments(t, j);
    size_t q = g;
    while (q < n && !endsWordAt(t, q)) {
        ++q;
    }
    if (g >= n || q >= n) {
        return 0;
    }
    const Long gen = numberWord(t, g, q);
    if (gen < 0) {
        // The scan goes on where that word starts: a reference may begin inside it,
        // behind a delimiter ("/Count 2" then "/Kids[3 0 R" on the next line).
        return static_cast<Long>(g) + 1;
    }
    const size_t k = skipWhiteAndComments(t, q);
    if (k >= n) {
        return 0;
    }
    size_t r = k;
    while (r < n && !isKeywordEndAt(t, r)) {
        ++r;
    }
    const std::string_view keyword = t.substr(k, r - k);
    if (keyword != "obj" && keyword != "R") {
        return static_cast<Long>(g) + 1;
    }
    scan.objNum = objNum;
    scan.gen = gen;
    scan.kwIndex = keyword == "obj" ? 0 : 1;
    scan.numPos = static_cast<Long>(i) + 1;
    scan.numLen = static_cast<reading::Integer>(j - i);
    return r < n ? static_cast<Long>(r) + 1 : 0;
}

// Renumbers the line in place; the loop of RenumberReferencesInLine.
void renumberInPlace(std::string& line, Long shift) {
    if (!mayHoldReference(line)) {
        return;
    }
    Long p = 1;
    while (p <= static_cast<Long>(line.size()) - 4) {
        reading::ObjectRefScan scan;
        const Long next = scanReference(line, p, scan);
        if (scan.objNum >= 0 && scan.gen >= 0) {
            const std::string number = std::to_string(std::int64_t{scan.objNum} + shift);
            line.replace(static_cast<size_t>(scan.numPos - 1), static_cast<size_t>(scan.numLen), number);
            if (next == 0) {
                break;
            }
            p = next + static_cast<Long>(number.size()) - scan.numLen;
        } else {
            if (next <= p) {  // nothing left, or no progress
                break;
            }
            p = next;
        }
    }
}

}  // namespace

bool LineReferencesObject(std::string_view line, Long objNum) {
    const std::string number = std::to_string(objNum);
    if (line.find(number) == std::string_view::npos || !mayHoldReference(line)) {
        return false;
    }
    Long p = 1;
    while (p <= static_cast<Long>(line.size())) {
        reading::ObjectRefScan scan;
        const Long next = scanReference(line, p, scan);
        if (scan.objNum == objNum && scan.kwIndex == 1) {
            return true;
        }
        if (next <= p) {
            return false;
        }
        p = next;
    }
    return false;
}

std::string RenumberReferencesInLine(std::string_view text, Long shift) {
    std::string line(text);
    renumberInPlace(line, shift);
    return line;
}

}  // namespace quirebind::merge
