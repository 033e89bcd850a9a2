#include "quirebind/reading/reading_passes.h"

#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "quirebind/reading/dictionary_parser.h"
#include "quirebind/reading/line_reader.h"

namespace quirebind::reading {

namespace {

constexpr std::string_view kFailedOrCancelled = "FAILED or cancelled";
// The label of a large cross-reference table is refreshed every this many entries.
constexpr Long kEntriesPerLabel = 7738;
// The label of the object pass is refreshed every this many objects.
constexpr Long kObjectsPerLabel = 100;

size_t at(int slot) { return static_cast<size_t>(slot); }
int labelOf(int slot) { return slot - 1; }
bool isInputSlot(int slot) { return slot == 1 || slot == 2; }

std::string num(std::int64_t n) { return std::to_string(n); }

// The 1-based position right after a line read at `start` (its first line-end
// character is skipped; a second one is skipped by the next read). Nothing when it
// would leave the range of positions.
bool advance(Long start, const std::string& line, Long& pos) {
    const auto next = CheckedLong(std::int64_t{start} + static_cast<std::int64_t>(line.size()) + 1);
    if (!next) {
        return false;
    }
    pos = *next;
    return true;
}

// Why a line could not be read, in words.
std::string readFailure(Long status) {
    switch (status) {
    case kBeyondEnd:
        return "the file ends there";
    case kNoLineEnd:
        return "the line is longer than 100000 bytes";
    case kLengthFailed:
        return "the file length could not be obtained";
    case kPositionFailed:
        return "the file could not be positioned there";
    case kReadFailed:
        return "the bytes could not be read";
    default:
        return "the read failed (status " + num(status) + ")";
    }
}

// Everything one pass over one slot needs, so that its steps stay small.
struct SlotPass {
    DocumentTables& t;
    MergeStatus& st;
    int slot;
    const char* routine;

    // Bytes of object text the object pass may still read. In a sound document every
    // byte belongs to at most one object; damaged offsets that make objects overlap
    // would otherwise cost time and memory that grow with the square of their count.
    std::int64_t* textBudget = nullptr;

    bool fail(std::string text) const {
        st.noteRefusal(slot, routine, std::move(text));
        return false;
    }
    FileNumber file() const { return t.iFileNum[at(slot)]; }
    const std::string& label() const { return st.doing(labelOf(slot)); }
    void setLabel(const std::string& text) const { st.setDoing(labelOf(slot), text); }
    void appendLabel(std::string_view text) const { st.appendDoing(labelOf(slot), std::string(text)); }
};

// ---- structure pass --------------------------------------------------------------

// Reads lines from pos until the subsection header line ("xref" and blank lines are
// stepped over, so the section may be entered at its keyword or just after it).
bool readSubsectionHeader(const SlotPass& sp, Long& pos, std::string& line) {
    for (;;) {
        const Long r = ReadLineFromRandomFile(sp.file(), pos, kPassLineReading, line);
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
            return sp.fail("the line \"" + ShortenForDisplay(line, 60) + "\" at offset " + num(lineOffset) +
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
        return sp.fail("the cross-reference subsection header \"" + ShortenForDisplay(line, 60) +
                       "\" is not two numbers (only one subsection per section is supported)");
    }
    Integer d2 = 0;
    count = ParseLeadingNumber(rest, d2);
    return true;
}

// One entry line "oooooooooo ggggg n": checks its form and lists the object.
bool readXrefEntry(const SlotPass& sp, const std::string& line, Long n, Long lineOffset) {
    auto bad = [&](const char* what) {
        return sp.fail("cross-reference entry of object " + num(n) + " at offset " + num(lineOffset) + " " + what +
                       ": \"" + ShortenForDisplay(line, 40) + "\"");
    };
    if (line.size() < 18 || !IsDigitChar(line[0])) {
        return bad("is shorter than 18 characters or does not begin with a digit");
    }
    Integer d = 0;
    const Long offset = ParseLeadingNumber(line, d);
    if (d != 10) {
        return bad("has no 10-digit offset");
    }
    const std::string rest = TrimSet(std::string_view(line).substr(10), " ");
    if (rest.size() < 7 || !IsDigitChar(rest[0])) {
        return bad("has no generation and type");
    }
    const Long gen = ParseLeadingNumber(rest, d);
    if (d != 5) {
        return bad("has no 5-digit generation");
    }
    const std::string type = TrimSet(std::string_view(rest).substr(5), " ");
    if (type.empty()) {
        return bad("has no type letter");
    }
    const Long g = sp.t.GlobalIndexOf(n, sp.slot);
    ObjectRecord& rec = sp.t.objects[static_cast<size_t>(g)];
    if (rec.lKind == ObjectKind::None) {
        rec.lKind = ObjectKind::Listed;
        rec.lObjNum = n;
        rec.lGen = gen;
        rec.sXrefType = type.substr(0, 1);
        rec.bDoc = static_cast<std::uint8_t>(sp.slot);
        rec.lOffset = offset;
    } else if (rec.lObjNum != n) {
        // A newer section listed the object already; its entry wins.
        return sp.fail("object " + num(n) + " is listed under a different number in a newer section");
    }
    return true;
}

// The lines after the entries up to "startxref" (without those beginning with "trailer").
bool readTrailerLines(const SlotPass& sp, Long& pos, XrefSection& s) {
    std::string line;
    for (;;) {
        const Long r = ReadLineFromRandomFile(sp.file(), pos, kPassLineReading, line);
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
        return sp.fail("the cross-reference subsection \"" + ShortenForDisplay(line, 60) + "\" exceeds " +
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
    for (Long i = 1; i <= count; ++i) {
        const Long n = first + i - 1;
        if ((i - 1) % kEntriesPerLabel == 0) {
            sp.setLabel(prefix + num(n));
        }
        const Long r = ReadLineFromRandomFile(sp.file(), pos, kPassLineReading, line);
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
        }
    }
}

XrefSection ReadXrefSection(DocumentTables& tables, MergeStatus& status, int slot) {
    XrefSection s;
    if (!isInputSlot(slot)) {
        return s;
    }
    const SlotPass sp{tables, status, slot, "ReadXrefSection"};
    if (readSection(sp, s)) {
        ParseTrailer(tables, status, s);
        s.boOk = true;
    }
    return s;
}

namespace {

// Checks the section just read against the newest one and the limits, and takes its
// /Size into the slot. False (with the reason noted) when the chain must stop.
bool acceptSection(const SlotPass& sp, const XrefSection& s, bool newest, Long sectionOffset) {
    Long& size = sp.t.lSize[at(sp.slot)];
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
        return sp.fail("the newest trailer (section at offset " + num(sectionOffset) + ") has no /Size");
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

// ---- object pass ---------------------------------------------------------------------

Long CheckObjHeader(std::string_view text, Long start, Long objNum, Long gen) {
    if (start < 1 || std::int64_t{static_cast<std::int64_t>(text.size())} < std::int64_t{start} + 6) {
        return -1;
    }
    const size_t found = text.find("obj", static_cast<size_t>(start) - 1);
    if (found == std::string_view::npos) {
        return -1;
    }
    const Long p = static_cast<Long>(found) + 1;
    if (p < start + 3) {
        return -1;
    }
    const std::string_view head =
        TrimSetView(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(p - start)), kBlanks);
    Integer d = 0;
    const Long n = ParseLeadingNumber(head, d);
    if (d <= 0 || n != objNum) {
        return -1;
    }
    Integer d2 = 0;
    const Long g = ParseNumberAfterBlanks(head.substr(static_cast<size_t>(d)), d2);
    if (d2 < 1 || g != gen) {
        return -1;
    }
    return FindFirstNotOf(text, kBlanks, p + 3);
}

namespace {

// The filler that stands at the second input's object 0 (the head of its free list).
bool storeFiller(const SlotPass& sp, ObjectRecord& rec) {
    const Long n = sp.t.AppendObjLine("0 0 obj\r");
    const Long n2 = n < 0 ? -1 : sp.t.AppendObjLine(std::string(kFillerValue) + "\r");
    if (n2 < 0) {
        return sp.fail("out of memory for the object lines");
    }
    rec.lKind = ObjectKind::Plain;
    rec.sValue = std::string(kFillerValue);
    rec.lFirstLine = n;
    rec.lLastLine = n2;
    return true;
}

// The object's text from its offset up to "endobj" or "stream", lines joined with CR
// and trimmed; kw is the 0-based offset of the last "stream" keyword on the last line.
bool readObjectText(const SlotPass& sp, const ObjectRecord& rec, std::string& text, Long& kw) {
    Long pos = rec.lOffset + 1;
    text.clear();
    std::string line;
    for (;;) {
        const Long r = ReadLineFromRandomFile(sp.file(), pos, kPassLineReading, line);
        if (sp.st.CheckAbort()) {
            return sp.fail("cancelled");
        }
        if (r < 1) {
            return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) +
                           ": no \"endobj\" or \"stream\" before a read failed at offset " + num(pos - 1) + ": " +
                           readFailure(r));
        }
        const size_t s = line.rfind("stream");
        kw = s == std::string::npos ? -1 : r + static_cast<Long>(s) - 1;
        if (!advance(r, line, pos)) {
            return sp.fail("object " + num(rec.lObjNum) + " runs past 2 GB");
        }
        if (sp.textBudget != nullptr) {
            *sp.textBudget -= static_cast<std::int64_t>(line.size()) + 1;
            if (*sp.textBudget < 0) {
                return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) +
                               ": the objects' texts overlap far beyond the file's length (damaged "
                               "cross-reference offsets)");
            }
        }
        text += '\r';
        text += line;
        const std::string_view tail = TrimTrailingSetView(text, kBlanks);
        if (EndsWith(tail, "stream") || EndsWith(tail, "endobj")) {
            text = TrimBlanks(text);
            return true;
        }
    }
}

// Where the data of a stream starts: after "stream" and LF or CR LF.
bool findStreamStart(const SlotPass& sp, ObjectRecord& rec, Long kw) {
    std::string block;
    const Integer got = kw < 0 ? Integer{-1} : ReadBlockFromRandomFile(sp.file(), kw + 1, 8, block);
    if (got < 7 || !StartsWith(block, "stream")) {
        return sp.fail("object " + num(rec.lObjNum) + ": \"stream\" expected at offset " + num(kw));
    }
    std::int64_t start = 0;
    if (block[6] == '\n') {
        start = std::int64_t{kw} + 7;
    } else if (block[6] == '\r' && got >= 8 && block[7] == '\n') {
        start = std::int64_t{kw} + 8;
    } else {
        return sp.fail("object " + num(rec.lObjNum) + ": the \"stream\" keyword at offset " + num(kw) +
                       " is not followed by LF or CR LF");
    }
    const auto checked = CheckedLong(start);
    if (!checked || *checked < 0) {
        return sp.fail("object " + num(rec.lObjNum) + ": stream data beyond 2 GB");
    }
    rec.lStreamStart = *checked;
    return true;
}

// The /Length of a stream dictionary: direct, or a reference left for the output passes.
bool readStreamLength(const SlotPass& sp, Long g, Long firstGlobal) {
    ObjectRecord& rec = sp.t.objects[static_cast<size_t>(g)];
    for (Long i = rec.lFirstEntry; i >= 0; i = sp.t.dictEntries[static_cast<size_t>(i)].lNext) {
        const DictEntry& e = sp.t.dictEntries[static_cast<size_t>(i)];
        if (e.sKey != "/Length") {
            continue;
        }
        const std::string v = TrimBlanks(e.sValue);
        Integer d = 0;
        const Long n = ParseLeadingNumber(v, d);
        if (d < 1) {
            return sp.fail("object " + num(rec.lObjNum) + ": unreadable /Length \"" + ShortenForDisplay(v, 40) + "\"");
        }
        if (!EndsWith(v, "R")) {
            rec.lStreamLength = n;
            rec.lLengthObj = -1;
            return true;
        }
        rec.lLengthObj = n;
        Integer d2 = 0;
        rec.lLengthGen = ParseNumberAfterBlanks(std::string_view(v).substr(static_cast<size_t>(d)), d2);
        rec.lStreamLength = -1;
        if (d2 < 1) {
            return sp.fail("object " + num(rec.lObjNum) + ": unreadable /Length reference \"" +
                           ShortenForDisplay(v, 40) + "\"");
        }
        MissingLength m;
        m.lStreamIndex = g;
        m.lStreamObjNum = g - firstGlobal;
        m.lLengthObjNum = n;
        // A number beyond every table index stays outside the table (-1) rather than wrap.
        m.lLengthIndex = CheckedLong(std::int64_t{n} + firstGlobal).value_or(-1);
        m.lLengthGen = rec.lLengthGen;
        m.iDoc = static_cast<Integer>(sp.slot);
        if (sp.t.AppendMissingLength(m) < 0) {
            return sp.fail("out of memory for the missing lengths");
        }
        return true;
    }
    return true;
}

// Describes one listed object: its two lines, kind, dictionary and stream.
bool describeObject(const SlotPass& sp, Long g, Long firstGlobal) {
    std::string text;
    Long kw = -1;
    if (!readObjectText(sp, sp.t.objects[static_cast<size_t>(g)], text, kw)) {
        return false;
    }
    ObjectRecord& rec = sp.t.objects[static_cast<size_t>(g)];
    const Long p = CheckObjHeader(text, 1, rec.lObjNum, rec.lGen);
    if (p < 1) {
        return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) + ": the text does not begin with \"" +
                       num(rec.lObjNum) + " " + num(rec.lGen) + " obj\"");
    }
    std::string body = TrimBlanks(std::string_view(text).substr(static_cast<size_t>(p) - 1));

    const Long n = sp.t.AppendObjLine(num(rec.lObjNum) + " " + num(rec.lGen) + " obj\r");
    if (n < 0) {
        return sp.fail("out of memory for the object lines");
    }
    rec.lFirstLine = rec.lLastLine = n;
    const bool isStream = !EndsWith(body, "endobj");
    body.resize(body.size() - (isStream ? 6 : 6));  // "endobj" and "stream" are both 6 characters
    body = TrimBlanks(body);
    rec.lKind = isStream ? ObjectKind::Stream : ObjectKind::Plain;
    const Long n2 = sp.t.AppendObjLine(body + (isStream ? "\n" : "\r"));
    if (n2 < 0) {
        return sp.fail("out of memory for the object lines");
    }
    rec.lLastLine = n2;
    if (isStream && !findStreamStart(sp, rec, kw)) {
        return false;
    }

    if (!StartsWith(body, "<<")) {
        if (body.empty() || kDelimiters.find(body.front()) == std::string_view::npos) {
            Integer d = 0;
            const Long value = ParseLeadingNumber(body, d);
            if (d < 1) {
                return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) + ": the body \"" +
                               ShortenForDisplay(body, 40) + "\" is neither a dictionary, a delimited value nor an integer");
            }
            rec.lKind = ObjectKind::BareInteger;
            rec.sValue = num(value);
        } else {
            std::string& line = sp.t.sObjLines[static_cast<size_t>(n2)];
            line = TrimTrailingSet(line, kBlanks);
        }
        return true;
    }
    DictionaryParser parser(sp.t, sp.st);
    const Long firstEntry = parser.ParseDictLines(sp.t.sObjLines, n2, n2, false);
    sp.t.objects[static_cast<size_t>(g)].lFirstEntry = firstEntry;
    if (sp.t.objects[static_cast<size_t>(g)].lKind == ObjectKind::Stream) {
        return readStreamLength(sp, g, firstGlobal);
    }
    return true;
}

}  // namespace

bool DescribeObjects(DocumentTables& tables, MergeStatus& status, int slot) {
    SlotPass sp{tables, status, slot, "DescribeObjects"};
    if (!isInputSlot(slot)) {
        return false;
    }
    struct stat st {};
    if (::fstat(sp.file(), &st) != 0) {
        return sp.fail("the file length could not be obtained");
    }
    std::int64_t budget = 2 * static_cast<std::int64_t>(st.st_size) + (std::int64_t{1} << 20);
    sp.textBudget = &budget;
    const std::string base = sp.label();
    const Long first = slot == 1 ? 0 : tables.lSize[1];
    const Long last = first + tables.lSize[at(slot)] - 1;
    Long countdown = 1;
    for (Long g = first; g <= last; ++g) {
        if (status.CheckAbort()) {
            return sp.fail("cancelled");
        }
        if (--countdown == 0) {
            sp.setLabel(base + num(g - first) + "(" + num(g) + ")");
            countdown = kObjectsPerLabel;
        }
        if (tables.ObjNumAt(g) != g - first || tables.objects[static_cast<size_t>(g)].lKind != ObjectKind::Listed) {
            return sp.fail("object " + num(g - first) + " is not listed by any cross-reference entry");
        }
        ObjectRecord& rec = tables.objects[static_cast<size_t>(g)];
        if (rec.lGen == kFreeListGeneration) {
            if (slot == 2 && g == first && rec.bDoc == 2) {
                if (!storeFiller(sp, rec)) {
                    return false;
                }
            } else {
                rec.lKind = ObjectKind::None;
            }
            continue;
        }
        try {
            if (!describeObject(sp, g, first)) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            return sp.fail("object " + num(g - first) + ": out of memory");
        } catch (const std::length_error&) {
            return sp.fail("object " + num(g - first) + ": out of memory");
        }
    }
    sp.setLabel(base + num(last - first) + "(" + num(last) + ")");
    return true;
}

bool ParseDocument(DocumentTables& tables, MergeStatus& status, int slot) {
    if (!isInputSlot(slot) || !tables.boPdfOk[at(slot)]) {
        return false;
    }
    const int label = labelOf(slot);
    const std::string prefix = "Parsing file #" + num(slot) + ": ";
    status.setDoing(label, prefix +
                               ShortenForDisplay(status.sPdfM[at(slot)], static_cast<int16_t>(116 - prefix.size())) +
                               "\r\nPass #1 (getting general document structure):    \r\n");
    tables.iDictDepth = 0;
    XrefSection r;
    try {
        r = ReadSectionChain(tables, status, slot);
    } catch (const std::exception&) {
        // Memory ran out somewhere on the way: the pass fails like any other.
        status.noteRefusal(slot, "ReadSectionChain", "out of memory");
        r.boOk = false;
    }
    tables.iDictDepth = 0;
    status.appendDoing(label, std::string("   -> ") + (r.boOk ? "OK" : std::string(kFailedOrCancelled)));
    if (!r.boOk) {
        return false;
    }
    status.appendDoing(label, "\r\nPass #2 (getting description of the objects):\r\n+");
    tables.iDictDepth = 0;
    bool ok = false;
    try {
        ok = DescribeObjects(tables, status, slot);
    } catch (const std::exception&) {
        status.noteRefusal(slot, "DescribeObjects", "out of memory");
    }
    tables.iDictDepth = 0;
    status.appendDoing(label, std::string("   -> ") + (ok ? "OK" : std::string(kFailedOrCancelled)));
    return ok;
}

bool ParseInputs(DocumentTables& tables, MergeStatus& status) {
    tables.ResetDocumentTables();
    bool ok = false;
    if (tables.boPdfOk[1]) {
        ok = ParseDocument(tables, status, 1);
        if (ok && tables.boPdfOk[2]) {
            ok = ParseDocument(tables, status, 2);
        }
    }
    tables.lSize1 = tables.lSize[1];
    tables.lSize2 = tables.lSize[2];
    tables.lTotalObjects = tables.lSize1 + tables.lSize2;
    if (tables.objectUpperBound() != tables.lTotalObjects - 1) {
        ok = false;
    }
    return ok;
}

}  // namespace quirebind::reading
