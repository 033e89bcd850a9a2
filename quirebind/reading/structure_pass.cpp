// Pass 1: the chain of cross-reference sections and trailers of one input.
#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "quirebind/reading/dictionary_parser.h"
#include "quirebind/reading/pass_support.h"
#include "quirebind/reading/reading_passes.h"

namespace quirebind::reading {

using namespace detail;

namespace {

// Reads lines from pos until the subsection header line ("xref" and blank lines are
// stepped over, so the section may be entered at its keyword or just after it).
bool readSubsectionHeader(const SlotPass& sp, Long& pos, std::string& line) {
    for (;;) {
        const Long r = sp.reader->ReadLine(pos, kPassLineReading, line);
        if (r < 1) {
            return sp.fail("no cross-reference subsection header at offset " + num(pos - 1) + ": " + readFailure(r));
        }
        const Long lineOffset = r - 1;
        if (!advance(r, line, pos)) {
            return sp.fail("the cross-reference section at offset " + num(lineOffset) + " runs past 2 GB");
        }
        const Long p = FindFirstNotOf(line, kBlanks, 1);
        if (p == 0) {
            continue;
        }
        const std::string word = LeftBeforeFirstOf(std::string_view(line).substr(static_cast<size_t>(p) - 1), kBlanks, 1);
        if (word == "xref") {
            continue;
        }
        if (line.size() < 3 || !IsDigitChar(line[0])) {
            return sp.fail("the line " + quoted(line, 60) + " at offset " + num(lineOffset) +
                           " is not a cross-reference subsection header (only classic cross-reference tables are "
                           "supported)");
        }
        return true;
    }
}

// Parses "first count" of a subsection header line.
bool parseSubsectionHeader(const SlotPass& sp, const std::string& line, Long& first, Long& count) {
    Integer d = 0;
    first = ParseLeadingNumber(line, d);
    const std::string rest = d > 0 ? TrimSet(std::string_view(line).substr(static_cast<size_t>(d)), " ") : std::string();
    if (d == 0 || !IsAllDigits(rest)) {
        return sp.fail("the cross-reference subsection header " + quoted(line, 60) +
                       " is not two numbers (only one subsection per section is supported)");
    }
    Integer d2 = 0;
    count = ParseLeadingNumber(rest, d2);
    return true;
}

// One entry line "oooooooooo ggggg n": checks its form and lists the object.
// The digits of text[from, from + count) as a number; -1 when one is not a digit.
std::int64_t digitsValue(std::string_view text, size_t from, size_t count) {
    std::int64_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (!IsDigitChar(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// An entry of the usual shape, "oooooooooo ggggg t" (10 and 5 digits, one space after
// each): its offset, generation and type, as the general reading below finds them.
// False for any other shape, which that reading then judges.
// The value of the eight ASCII digits at p, or -1 when one of them is not a digit: all
// eight checked and converted at once in one 64-bit word (byte 0 is the first digit).
std::int64_t eightDigitsValue(const char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native != std::endian::little) {
        return digitsValue(std::string_view(p, 8), 0, 8);
    }
    // Every byte 0x30 to 0x3F, and none of them above 0x39 (adding 6 would carry
    // into its high half, within the byte).
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
    if ((v & kHigh) != kZeros || ((v + 0x0606060606060606ULL) & kHigh) != kZeros) {
        return -1;
    }
    v -= kZeros;
    // Pairs, then fours, then the eight digits together.
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFULL;
    return static_cast<std::int64_t>(v);
}

bool plainXrefEntry(std::string_view line, Long& offset, Long& gen, char& type) {
    if (line.size() < 18 || line[10] != ' ' || line[16] != ' ' || line[17] == ' ') {
        return false;
    }
    const std::int64_t high = eightDigitsValue(line.data());
    const std::int64_t low = digitsValue(line, 8, 2);
    const std::int64_t o = high < 0 || low < 0 ? -1 : high * 100 + low;
    const std::int64_t g = digitsValue(line, 11, 5);
    if (o < 0 || o > kLargestNumber || g < 0) {
        return false;
    }
    offset = static_cast<Long>(o);
    gen = static_cast<Long>(g);
    type = line[17];
    return true;
}

// The entry at pos taken straight from the file's image when it has the usual 20-byte
// shape: any line ends left from the line before, then "oooooooooo ggggg t" and a line
// end, right after the type or after one space. lineStart and length are those of the
// line that ReadLine would give (its start, 1-based, and its length without the line
// end). False for every other shape, and near the end of the image, which the line
// reader and the general reading then take.
bool plainEntryInImage(std::string_view image, Long pos, Long& lineStart, size_t& length, Long& offset, Long& gen,
                       char& type) {
    if (pos < 1) {
        return false;
    }
    const auto from = static_cast<size_t>(pos) - 1;
    size_t i = from;
    while (i < image.size() && i < from + 2 && (image[i] == '\r' || image[i] == '\n')) {
        ++i;
    }
    if (image.size() < 20 || i > image.size() - 20) {
        return false;
    }
    const std::string_view entry = image.substr(i, 20);
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (lineEnd(entry[17])) {
        return false;
    }
    if (lineEnd(entry[18])) {
        length = 18;
    } else if (entry[18] == ' ' && lineEnd(entry[19])) {
        length = 19;
    } else {
        return false;
    }
    if (!plainXrefEntry(entry.substr(0, length), offset, gen, type)) {
        return false;
    }
    lineStart = pos + static_cast<Long>(i - from);
    return true;
}

bool recordXrefEntry(const SlotPass& sp, Long n, Long offset, Long gen, std::string_view type) {
    const Long g = sp.t.GlobalIndexOf(n, sp.slot);
    ObjectRecord& rec = sp.t.objects[static_cast<size_t>(g)];
    if (rec.lKind == ObjectKind::None) {
        rec.lKind = ObjectKind::Listed;
        rec.lObjNum = n;
        rec.lGen = gen;
        rec.sXrefType.assign(type.substr(0, 1));
        rec.bDoc = static_cast<std::uint8_t>(sp.slot);
        rec.lOffset = offset;
    } else if (rec.lObjNum != n) {
        // A newer section listed the object already; its entry wins.
        return sp.fail("object " + num(n) + " is listed under a different number in a newer section");
    }
    return true;
}

bool readXrefEntry(const SlotPass& sp, const std::string& line, Long n, Long lineOffset) {
    {
        Long offset = 0;
        Long gen = 0;
        char type = 0;
        if (plainXrefEntry(line, offset, gen, type)) {
            return recordXrefEntry(sp, n, offset, gen, std::string_view(&type, 1));
        }
    }
    auto bad = [&](const char* what) {
        return sp.fail("cross-reference entry of object " + num(n) + " at offset " + num(lineOffset) + " " + what +
                       ": " + quoted(line, 40));
    };
    if (line.size() < 18 || !IsDigitChar(line[0])) {
        return bad("is shorter than 18 characters or does not begin with a digit");
    }
    Integer d = 0;
    const Long offset = ParseLeadingNumber(line, d);
    if (d != 10) {
        return bad("has no 10-digit offset");
    }
    const std::string_view rest = TrimSetView(std::string_view(line).substr(10), " ");
    if (rest.size() < 7 || !IsDigitChar(rest[0])) {
        return bad("has no generation and type");
    }
    const Long gen = ParseLeadingNumber(rest, d);
    if (d != 5) {
        return bad("has no 5-digit generation");
    }
    const std::string_view type = TrimSetView(rest.substr(5), " ");
    if (type.empty()) {
        return bad("has no type letter");
    }
    return recordXrefEntry(sp, n, offset, gen, type);
}

// The lines after the entries up to "startxref" (without those beginning with "trailer").
bool readTrailerLines(const SlotPass& sp, Long& pos, XrefSection& s) {
    std::string line;
    for (;;) {
        const Long r = sp.reader->ReadLine(pos, kPassLineReading, line);
        if (r < 1) {
            return sp.fail("no \"startxref\" line after the trailer of the cross-reference section read at offset " +
                           num(sp.t.lXrefPos[at(sp.slot)]) + ": " + readFailure(r));
        }
        if (!advance(r, line, pos)) {
            return sp.fail("the trailer runs past 2 GB");
        }
        if (StartsWith(line, "startxref")) {
            break;
        }
        if (StartsWith(line, "trailer")) {
            s.boTrailerLineOpensDict = s.boTrailerLineOpensDict || line.find("<<") != std::string::npos;
            continue;
        }
        const Long idx = sp.t.AppendTrailerLine(line);
        if (idx < 0) {
            return sp.fail("out of memory for the trailer lines");
        }
        if (s.lFirstTrailerLine < 0) {
            s.lFirstTrailerLine = idx;
        }
    }
    if (s.lFirstTrailerLine < 0) {
        return sp.fail("the trailer of the cross-reference section read at offset " + num(sp.t.lXrefPos[at(sp.slot)]) +
                       " has no line of its own before \"startxref\" (a dictionary on the \"trailer\" line is not read)");
    }
    s.lLastTrailerLine = sp.t.lNumTrailerLines - 1;
    return true;
}

// The object number of a reference value "n g R"; -1 when the value is not one.
Long referencedObject(const std::string& value) {
    const std::string v = TrimSet(value, " ");
    if (v.size() <= 2 || v.back() != 'R') {
        return -1;
    }
    Integer d = 0;
    const Long n = ParseLeadingNumber(TrimSet(std::string_view(v).substr(0, v.size() - 1), " "), d);
    return d > 0 ? n : -1;
}

bool readSection(const SlotPass& sp, XrefSection& s) {
    Long pos = sp.t.lXrefPos[at(sp.slot)] + 1;
    std::string line;
    if (!readSubsectionHeader(sp, pos, line)) {
        return false;
    }
    Long first = 0;
    Long count = 0;
    if (!parseSubsectionHeader(sp, line, first, count)) {
        return false;
    }
    if (std::int64_t{first} + count > kMaxSubsectionObjects) {
        return sp.fail("the cross-reference subsection " + quoted(line, 60) + " exceeds " +
                       num(kMaxSubsectionObjects) + " objects");
    }
    sp.st.letPendingEventsRun();
    if (sp.st.CheckAbort()) {
        return sp.fail("cancelled");
    }
    s.lFirstObj = first;
    s.lCount = count;
    Long& size = sp.t.lSize[at(sp.slot)];
    if (size < first + count) {
        size = first + count;
    }
    if (!sp.t.GrowObjectTable(sp.slot, &sp.st)) {
        return sp.fail("out of memory for " + num(size) + " object records");
    }

    const std::string prefix = sp.label() + num(first) + "-";
    const FileImage* image = sp.reader->image();
    for (Long i = 1; i <= count; ++i) {
        const Long n = first + i - 1;
        if ((i - 1) % kEntriesPerLabel == 0) {
            sp.setLabel(prefix + num(n));
        }
        if (image != nullptr) {
            Long lineStart = 0;
            size_t length = 0;
            Long offset = 0;
            Long gen = 0;
            char type = 0;
            if (plainEntryInImage(image->bytes(), pos, lineStart, length, offset, gen, type)) {
                if (sp.st.CheckAbort()) {
                    return sp.fail("cancelled");
                }
                const auto next = CheckedLong(std::int64_t{lineStart} + static_cast<std::int64_t>(length) + 1);
                if (!next) {
                    return false;
                }
                pos = *next;
                if (!recordXrefEntry(sp, n, offset, gen, std::string_view(&type, 1))) {
                    return false;
                }
                continue;
            }
        }
        const Long r = sp.reader->ReadLine(pos, kPassLineReading, line);
        if (sp.st.CheckAbort()) {
            return sp.fail("cancelled");
        }
        if (r < 1) {
            return sp.fail("cross-reference entry of object " + num(n) + " at offset " + num(pos - 1) +
                           " could not be read: " + readFailure(r));
        }
        if (!advance(r, line, pos) || !readXrefEntry(sp, line, n, r - 1)) {
            return false;
        }
    }
    sp.setLabel(prefix + num(std::int64_t{first} + count - 1));
    return readTrailerLines(sp, pos, s);
}

}  // namespace

void ParseTrailer(DocumentTables& tables, MergeStatus& status, XrefSection& section) {
    DictionaryParser parser(tables, status);
    section.lFirstEntry =
        parser.ParseDictLines(tables.sTrailerLines, section.lFirstTrailerLine, section.lLastTrailerLine, true);
    for (Long i = section.lFirstEntry; i >= 0; i = tables.dictEntries[static_cast<size_t>(i)].lNext) {
        const DictEntry& e = tables.dictEntries[static_cast<size_t>(i)];
        Integer d = 0;
        if (StartsWith(e.sKey, "/Size")) {
            const Long n = ParseLeadingNumber(e.sValue, d);
            if (d > 0) {
                section.lSize = n;
            }
        } else if (StartsWith(e.sKey, "/Root")) {
            if (const Long n = referencedObject(e.sValue); n >= 0) {
                section.lRoot = n;
            }
        } else if (StartsWith(e.sKey, "/Info")) {
            if (const Long n = referencedObject(e.sValue); n >= 0) {
                section.lInfo = n;
            }
        } else if (StartsWith(e.sKey, "/Prev")) {
            const Long n = ParseLeadingNumber(e.sValue, d);
            if (d > 0) {
                section.lPrev = n;
            }
        } else if (StartsWith(e.sKey, "/Encrypt")) {
            section.boEncryptNamed = true;
            if (const Long n = referencedObject(e.sValue); n >= 0) {
                section.lEncrypt = n;
            }
        } else if (StartsWith(e.sKey, "/ID")) {
            section.sId = e.sValue;
        } else if (StartsWith(e.sKey, "/XRefStm")) {
            section.boXRefStmNamed = true;
        }
    }
}

XrefSection ReadXrefSection(DocumentTables& tables, MergeStatus& status, int slot) {
    XrefSection s;
    if (!isInputSlot(slot)) {
        return s;
    }
    WindowedFileReader reader(tables.iFileNum[at(slot)], &tables.inputImages[at(slot)]);
    SlotPass sp{tables, status, slot, "ReadXrefSection"};
    sp.reader = &reader;
    if (readSection(sp, s)) {
        ParseTrailer(tables, status, s);
        s.boOk = true;
    }
    return s;
}

namespace {

// True when the line has the form of a cross-reference subsection header: two
// numbers ("first count").
bool looksLikeSubsectionHeader(std::string_view line) {
    const std::string_view t = TrimSetView(line, kBlanks);
    const size_t blank = t.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    return IsAllDigits(t.substr(0, blank)) && IsAllDigits(TrimSetView(t.substr(blank), kBlanks));
}

// Why a trailer yielded no /Size, named after what the section's lines hold: the
// reader's one-subsection, one-line-per-piece model meets these layouts often.
std::string whyNoSize(const DocumentTables& t, const XrefSection& s) {
    bool comment = false;
    bool sizeAlone = false;
    bool anySize = false;
    for (Long i = s.lFirstTrailerLine; i >= 0 && i <= s.lLastTrailerLine; ++i) {
        const std::string_view line = TrimSetView(t.sTrailerLines.at(static_cast<size_t>(i)), kBlanks);
        if (i == s.lFirstTrailerLine && looksLikeSubsectionHeader(line)) {
            for (Long j = i; j <= s.lLastTrailerLine; ++j) {
                if (t.sTrailerLines.at(static_cast<size_t>(j)).find("/XRefStm") != std::string::npos) {
                    return "is not read: it is a hybrid file's section (several subsections, and objects that "
                           "only a cross-reference stream named by /XRefStm lists), and the reader reads one "
                           "subsection per section and no cross-reference streams";
                }
            }
            return "is not read: its cross-reference section has several subsections (as incremental updates "
                   "write them), and the reader reads one subsection per section";
        }
        comment = comment || StartsWith(line, "%");
        sizeAlone = sizeAlone || EndsWith(line, "/Size");
        anySize = anySize || line.find("/Size") != std::string_view::npos;
    }
    if (s.boTrailerLineOpensDict) {
        return "is not read: its dictionary opens on the \"trailer\" line, and the reader skips that line with "
               "the keys on it";
    }
    if (sizeAlone) {
        return "has /Size and its value on separate lines, which the reader does not join";
    }
    if (comment) {
        return "is not read: a comment line stands between the trailer and \"startxref\"";
    }
    return anySize ? "has no /Size that the reader can read" : "has no /Size";
}

// Checks the section just read against the newest one and the limits, and takes its
// /Size into the slot. False (with the reason noted) when the chain must stop.
bool acceptSection(const SlotPass& sp, const XrefSection& s, bool newest, Long sectionOffset) {
    Long& size = sp.t.lSize[at(sp.slot)];
    if (s.boXRefStmNamed) {
        // A hybrid file may keep objects (fonts, images, whole pages) only in the
        // cross-reference stream, which this reader does not read: the output would
        // miss them while the table alone looks complete.
        return sp.fail("the trailer of the section at offset " + num(sectionOffset) +
                       " names a cross-reference stream (/XRefStm): a hybrid file, and the reader would leave out "
                       "the objects that only that stream lists");
    }
    if (!newest) {
        if (s.lSize > size) {
            return sp.fail("the older trailer of the section at offset " + num(sectionOffset) + " has /Size " +
                           num(s.lSize) + ", more than the newest trailer's " + num(size));
        }
        return true;
    }
    if (s.boEncryptNamed) {
        // Encrypted strings and streams cannot be copied into another document and
        // still be read: refuse rather than write a damaged output.
        return sp.fail("encrypted document: the newest trailer (section at offset " + num(sectionOffset) +
                       ") names /Encrypt");
    }
    if (s.lSize <= 0) {
        return sp.fail("the newest trailer (section at offset " + num(sectionOffset) + ") " + whyNoSize(sp.t, s));
    }
    if (s.lSize > kMaxSubsectionObjects) {
        // No subsection can list an object at or beyond this number, so such a
        // document could never be described; refusing here also avoids allocating
        // records for the claimed count.
        return sp.fail("the newest trailer's /Size " + num(s.lSize) + " exceeds the " + num(kMaxSubsectionObjects) +
                       " objects a cross-reference subsection can list");
    }
    if (s.lSize > size) {
        size = s.lSize;
    }
    if (!sp.t.GrowObjectTable(sp.slot, &sp.st)) {
        return sp.fail("out of memory for " + num(size) + " object records");
    }
    return true;
}

void storeSection(DocumentTables& t, int slot, Long k, const XrefSection& s) {
    SectionColumn& c = t.section(slot, k);
    c.lFirstEntry = s.lFirstEntry;
    c.lFirstTrailerLine = s.lFirstTrailerLine;
    c.lLastTrailerLine = s.lLastTrailerLine;
    c.lSize = s.lSize;
    c.lRoot = s.lRoot;
    c.lInfo = s.lInfo;
    c.lPrev = s.lPrev;
    c.lEncrypt = s.lEncrypt;
    c.sId = s.sId;
}

}  // namespace

XrefSection ReadSectionChain(DocumentTables& tables, MergeStatus& status, int slot) {
    XrefSection s;
    const SlotPass sp{tables, status, slot, "ReadSectionChain"};
    if (!isInputSlot(slot) || !tables.boPdfOk[at(slot)]) {
        return s;
    }
    bool first = true;
    bool ok = true;
    // Offsets already read: a /Prev chain that returns to one of them is ended there.
    std::set<Long> visited;
    Long& xrefPos = tables.lXrefPos[at(slot)];
    while (xrefPos >= 1 && ok) {
        if (!visited.insert(xrefPos).second) {
            ok = sp.fail("the /Prev chain returns to the cross-reference section at offset " + num(xrefPos));
            break;
        }
        sp.appendLabel("+");
        const Long sectionOffset = xrefPos;
        s = ReadXrefSection(tables, status, slot);
        ok = s.boOk;
        if (!ok) {
            break;
        }
        ok = acceptSection(sp, s, first, sectionOffset);
        first = false;
        if (!ok) {
            break;
        }
        const Long k = tables.lNumSections[at(slot)];
        storeSection(tables, slot, k, s);
        if (tables.lRootObj[at(slot)] == -1) {
            tables.lRootObj[at(slot)] = s.lRoot;
        }
        if (tables.lInfoObj[at(slot)] == -1) {
            tables.lInfoObj[at(slot)] = s.lInfo;
        }
        xrefPos = s.lPrev >= 1 ? s.lPrev : -1;
        tables.lNumSections[at(slot)] = k + 1;
        ok = tables.GrowSectionList();
        if (!ok) {
            sp.fail("out of memory for the section list");
        }
    }
    // Every subsection must lie within the newest trailer's /Size.
    const Long s0 = tables.section(slot, 0).lSize;
    for (Long k = 1; k < tables.lNumSections[at(slot)]; ++k) {
        if (tables.section(slot, k).lSize > s0 && ok) {
            ok = sp.fail("an older trailer has /Size " + num(tables.section(slot, k).lSize) +
                         ", more than the newest trailer's " + num(s0));
        }
    }
    if (tables.lSize[at(slot)] != s0 && ok) {
        ok = sp.fail("a cross-reference subsection lists objects up to " + num(tables.lSize[at(slot)] - 1) +
                     ", beyond the newest trailer's /Size " + num(s0));
    }
    if (tables.lSize[at(slot)] != s0) {
        ok = false;
    }
    s.boOk = ok;
    return s;
}

}  // namespace quirebind::reading
