// Pass 2: the text, kind, dictionary and stream of every listed object; and the
// parse of the inputs that runs both passes.

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quirebind/reading/dictionary_parser.h"
#include "quirebind/reading/pass_support.h"
#include "quirebind/reading/reading_passes.h"

namespace quirebind::reading {

using namespace detail;

namespace {

// The decimal number of at most 10 digits at text[at] (a word the reader takes as a
// number); its end in `at`. -1 when there is none.
std::int64_t plainNumberAt(std::string_view text, size_t& at) {
    const size_t begin = at;
    std::int64_t value = 0;
    while (at < text.size() && IsDigitChar(text[at]) && at - begin < 11) {
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return at == begin || at - begin > 10 || value > kLargestNumber ? -1 : value;
}

}  // namespace

Long CheckObjHeader(std::string_view text, Long start, Long objNum, Long gen) {
    if (start < 1 || std::int64_t{static_cast<std::int64_t>(text.size())} < std::int64_t{start} + 6) {
        return -1;
    }
    {
        // The usual header, "N G obj" with one space between its words: read directly;
        // any other shape is judged by the general reading below.
        size_t at = static_cast<size_t>(start) - 1;
        const std::int64_t n = plainNumberAt(text, at);
        if (n >= 0 && at < text.size() && text[at] == ' ') {
            ++at;
            const std::int64_t g = plainNumberAt(text, at);
            if (g >= 0 && text.substr(at, 4) == " obj") {
                if (n != objNum || g != gen) {
                    return -1;
                }
                return FindFirstNotOf(text, kBlanks, static_cast<Long>(at) + 5);
            }
        }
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

// The line of the text on which "endobj" is followed by more text (such as
// "endobj xref"), trimmed; empty when there is none.
std::string keywordSharingItsLine(std::string_view text) {
    const size_t at = text.find("endobj");
    if (at == std::string_view::npos) {
        return {};
    }
    const size_t lineStart = text.find_last_of("\r\n", at);
    const size_t begin = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    const size_t end = text.find_first_of("\r\n", at);
    const std::string_view line = text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin);
    const std::string_view after = TrimSetView(line.substr(at - begin + 6), kBlanks);
    return after.empty() ? std::string() : std::string(TrimSetView(line, kBlanks));
}

// The text without its leading and trailing blanks, in its own storage.
void trimBlanksInPlace(std::string& text) {
    const std::string_view kept = TrimSetView(text, kBlanks);
    if (kept.empty()) {
        text.clear();
        return;
    }
    const auto begin = static_cast<size_t>(kept.data() - text.data());
    text.resize(begin + kept.size());
    text.erase(0, begin);
}

bool isLineEndChar(char c) { return c == '\r' || c == '\n'; }

// readObjectText below, taken straight from the image of the whole file: the same lines
// as the line reader gives (each after the run of line ends before it, up to the next
// line end) joined the same way, with the same budget. False, with nothing changed,
// when a line does not end within one buffer of where its read would start, the object
// does not end, or the budget runs out: the line reader's way then reads the object
// from its start and gives its results and its reasons.
bool objectTextFromImage(std::string_view image, Long offset, std::int64_t* budget, std::string& text, Long& kw) {
    const auto buffer = static_cast<size_t>(kPassLineReading.bufferSize);
    // The lines as [begin, end) in the image. A line ends the object when its end (the
    // blanks after it are spaces: a line holds no CR or LF) is one of the keywords: the
    // text before it never ends with one, or the object would have ended there.
    thread_local std::vector<std::pair<size_t, size_t>> lines;
    lines.clear();
    std::int64_t length = 0;
    bool ended = false;
    for (size_t pos = static_cast<size_t>(offset); pos < image.size() && !ended;) {
        const size_t end = std::min(image.size(), pos + buffer);
        size_t i = pos;
        while (i < end && isLineEndChar(image[i])) {
            ++i;
        }
        const size_t j = FindLineEnd(image, i, end);
        if (i == end || j == end) {
            return false;
        }
        lines.emplace_back(i, j);
        length += static_cast<std::int64_t>(j - i) + 1;
        const std::string_view tail = TrimTrailingSetView(image.substr(i, j - i), kBlanks);
        ended = EndsWith(tail, "stream") || EndsWith(tail, "endobj");
        pos = j + 1;
    }
    // The budget only shrinks line by line: below zero at the end means it ran out on
    // the way, which the line reader's way reports.
    if (!ended || (budget != nullptr && *budget - length < 0)) {
        return false;
    }
    if (budget != nullptr) {
        *budget -= length;
    }
    text.clear();
    text.reserve(static_cast<size_t>(length));
    for (const auto& [i, j] : lines) {
        text += '\r';
        text.append(image.data() + i, j - i);
    }
    const auto [i, j] = lines.back();
    const size_t s = image.substr(i, j - i).rfind("stream");
    kw = s == std::string_view::npos ? -1 : static_cast<Long>(i + s);
    trimBlanksInPlace(text);
    return true;
}

// The object's text from its offset up to "endobj" or "stream", lines joined with CR
// and trimmed; kw is the 0-based offset of the last "stream" keyword on the last line.
bool readObjectText(const SlotPass& sp, const ObjectRecord& rec, std::string& text, Long& kw) {
    if (const FileImage* image = sp.reader->image(); image != nullptr && rec.lOffset >= 0) {
        if (sp.st.CheckAbort()) {
            return sp.fail("cancelled");
        }
        if (objectTextFromImage(image->bytes(), rec.lOffset, sp.textBudget, text, kw)) {
            return true;
        }
    }
    Long pos = rec.lOffset + 1;
    text.clear();
    kw = -1;
    std::string line;
    for (;;) {
        const Long r = sp.reader->ReadLine(pos, kPassLineReading, line);
        if (sp.st.CheckAbort()) {
            return sp.fail("cancelled");
        }
        if (r < 1) {
            const std::string sharedLine = keywordSharingItsLine(text);
            if (!sharedLine.empty()) {
                return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) + ": its \"endobj\" shares a line with " +
                               "the text that follows it (" + quoted(sharedLine, 40) +
                               "); the reader takes \"endobj\" only at the end of a line");
            }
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
            trimBlanksInPlace(text);
            return true;
        }
    }
}

// Where the data of a stream starts: after "stream" and LF or CR LF.
bool findStreamStart(const SlotPass& sp, ObjectRecord& rec, Long kw) {
    std::string block;
    const Integer got = kw < 0 ? Integer{-1} : sp.reader->ReadBlock(kw + 1, 8, block);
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
            return sp.fail("object " + num(rec.lObjNum) + ": unreadable /Length " + quoted(v, 40));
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
            return sp.fail("object " + num(rec.lObjNum) + ": unreadable /Length reference " +
                           quoted(v, 40));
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
    if (p < 1 && rec.sXrefType == "f") {
        return sp.fail("object " + num(rec.lObjNum) + " is a free entry (type f) with generation " + num(rec.lGen) +
                       ", which the reader reads as an object: it takes only generation 65535 as free");
    }
    if (p < 1) {
        return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) + ": the text does not begin with \"" +
                       num(rec.lObjNum) + " " + num(rec.lGen) + " obj\"");
    }
    // The body is what follows the header, without the closing keyword and the blanks
    // around both; it is built in the text's own storage.
    std::string& body = text;
    body.erase(0, static_cast<size_t>(p) - 1);
    trimBlanksInPlace(body);

    const Long n = sp.t.AppendObjLine(num(rec.lObjNum) + " " + num(rec.lGen) + " obj\r");
    if (n < 0) {
        return sp.fail("out of memory for the object lines");
    }
    rec.lFirstLine = rec.lLastLine = n;
    const bool isStream = !EndsWith(body, "endobj");
    body.resize(body.size() - (isStream ? 6 : 6));  // "endobj" and "stream" are both 6 characters
    trimBlanksInPlace(body);
    rec.lKind = isStream ? ObjectKind::Stream : ObjectKind::Plain;
    const size_t bodyLength = body.size();
    body += isStream ? '\n' : '\r';
    const Long n2 = sp.t.AppendObjLine(std::move(body));
    if (n2 < 0) {
        return sp.fail("out of memory for the object lines");
    }
    rec.lLastLine = n2;
    // The body as stored (without the line end just added); the lines stay put until the
    // next object's are added.
    const std::string_view bodyText = std::string_view(sp.t.sObjLines[static_cast<size_t>(n2)]).substr(0, bodyLength);
    if (isStream && !findStreamStart(sp, rec, kw)) {
        return false;
    }

    if (!StartsWith(bodyText, "<<")) {
        if (bodyText.empty() || kDelimiters.find(bodyText.front()) == std::string_view::npos) {
            Integer d = 0;
            const Long value = ParseLeadingNumber(bodyText, d);
            if (d < 1) {
                return sp.fail("object " + num(rec.lObjNum) + " at offset " + num(rec.lOffset) + ": the body " +
                               quoted(bodyText, 40) + " is neither a dictionary, a delimited value nor an integer");
            }
            rec.lKind = ObjectKind::BareInteger;
            rec.sValue = num(value);
        } else {
            std::string& line = sp.t.sObjLines[static_cast<size_t>(n2)];
            line.resize(TrimTrailingSetView(line, kBlanks).size());
        }
        return true;
    }
    if (!isStream) {
        rec.boDictPending = true;
        return true;
    }
    DictionaryParser parser(sp.t, sp.st);
    const Long firstEntry = parser.ParseDictLines(sp.t.sObjLines, n2, n2, false);
    sp.t.objects[static_cast<size_t>(g)].lFirstEntry = firstEntry;
    return readStreamLength(sp, g, firstGlobal);
}

// The 1-based positions where the slot's listed objects start, and those of its
// newest cross-reference table and of the file's end, which end the last objects.
std::vector<std::int64_t> objectStarts(const DocumentTables& tables, int slot, std::int64_t fileSize) {
    std::vector<std::int64_t> starts;
    const Long first = slot == 1 ? 0 : tables.lSize[1];
    const Long last = std::min<Long>(first + tables.lSize[at(slot)], static_cast<Long>(tables.objects.size()));
    starts.reserve(static_cast<size_t>(std::max<Long>(last - first, 0)) + 2);
    for (Long g = first; g < last; ++g) {
        const ObjectRecord& rec = tables.objects[static_cast<size_t>(g)];
        if (rec.lKind == ObjectKind::Listed && rec.lOffset >= 0 && rec.lGen != kFreeListGeneration) {
            starts.push_back(std::int64_t{rec.lOffset} + 1);
        }
    }
    if (tables.lXrefPos[at(slot)] >= 0) {
        starts.push_back(std::int64_t{tables.lXrefPos[at(slot)]} + 1);
    }
    starts.push_back(fileSize + 1);
    return starts;
}

}  // namespace

Long ObjectDictionary(DocumentTables& tables, MergeStatus& status, Long g) {
    if (g < 0 || static_cast<size_t>(g) >= tables.objects.size()) {
        return -1;
    }
    ObjectRecord& rec = tables.objects[static_cast<size_t>(g)];
    if (rec.boDictPending) {
        rec.boDictPending = false;
        const Long line = rec.lLastLine;
        if (line >= 0 && static_cast<size_t>(line) < tables.sObjLines.size()) {
            DictionaryParser parser(tables, status);
            const Long firstEntry = parser.ParseDictLines(tables.sObjLines, line, line, false);
            tables.objects[static_cast<size_t>(g)].lFirstEntry = firstEntry;
        }
    }
    return tables.objects[static_cast<size_t>(g)].lFirstEntry;
}

bool DescribeObjects(DocumentTables& tables, MergeStatus& status, int slot) {
    SlotPass sp{tables, status, slot, "DescribeObjects"};
    if (!isInputSlot(slot)) {
        return false;
    }
    const FileImage& image = tables.inputImages[at(slot)];
    const std::int64_t fileSize = FileLengthOf(sp.file(), &image);
    if (fileSize < 0) {
        return sp.fail("the file length could not be obtained");
    }
    std::int64_t budget = 2 * fileSize + (std::int64_t{1} << 20);
    sp.textBudget = &budget;
    WindowedFileReader reader(sp.file(), &image);
    if (!image.holds(sp.file())) {
        reader.setObjectStarts(objectStarts(tables, slot, fileSize));
    }
    sp.reader = &reader;
    // Two lines per object and a few dictionary entries each: room made once instead of
    // many times over (the counts in use still grow entry by entry).
    try {
        const auto objects = static_cast<size_t>(std::max<Long>(tables.lSize[at(slot)], 0));
        tables.sObjLines.reserve(static_cast<size_t>(tables.lNumObjLines) + 2 * objects);
        tables.dictEntries.reserve(static_cast<size_t>(tables.lNumDictEntries) + 4 * objects);
    } catch (const std::exception&) {
        // Not enough memory for the estimate: the tables grow as they go.
    }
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
