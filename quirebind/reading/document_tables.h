// The in-memory tables that describe the documents of a merge: the two inputs (slots 1
// and 2) and the output (slot 3). The reading passes fill them; the output passes read
// them and record their own results in some of the same fields. One set of tables
// lives as long as the merger; every parse of the inputs starts with
// ResetDocumentTables.
//
// Index rules: every object of every slot has one ObjectRecord at its global index
// (object number plus the object counts of the lower slots). Per-slot arrays are
// indexed 1 to 3 (element 0 is unused). The line, entry, trailer and missing-length
// arrays hold at least one element and a separate count of elements in use, and only
// grow during a merge.
//
// Records are plain values without pimpl or virtuals: a large document makes hundreds
// of thousands of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/line_reader.h"

namespace quirebind::reading {

class MergeStatus;

// State of an object record. The numbers are the ones the tables have always used.
enum class ObjectKind : Long {
    None = -1,          // nothing to copy: not described, or a free entry with generation 65535
    BareInteger = 0,    // described; its body is a bare integer (kept in sValue)
    Plain = 1,          // described; its text ends with "endobj"
    Stream = 2,         // described; a stream object
    Listed = 3,         // listed by a cross-reference entry, not yet described
};

inline constexpr Long kFreeListGeneration = 65535;
// The whole content of the filler object that stands at the second input's object 0.
inline constexpr std::string_view kFillerValue = "19540716";

struct ObjectRecord {
    Long lObjNum = 0;            // object number within its document
    Long lOffset = -1;           // 0-based offset of the object header in its input (later: in the output)
    Long lGen = -1;              // generation from the cross-reference entry
    std::string sXrefType;       // "n" or "f" (first character after the generation)
    ObjectKind lKind = ObjectKind::None;
    std::uint8_t bDoc = 1;       // document slot
    Long lFirstEntry = -1;       // first DictEntry of the object's dictionary
    bool boDictPending = false;  // a plain object's dictionary body not yet parsed into entries
                                 // (ObjectDictionary parses it when it is first asked for)
    Long lFirstLine = -1;        // header line in sObjLines
    Long lLastLine = -1;         // last (body) line in sObjLines
    std::string sValue;          // kind BareInteger: the integer; the filler: "19540716"
    Long lStreamStart = -1;      // 0-based offset of the first stream data byte
    Long lStreamLength = -1;     // direct /Length; -1 while indirect
    Long lLengthObj = -1;        // object number of an indirect /Length
    Long lLengthGen = -1;        // its generation (meaningful only with lLengthObj)
};

struct DictEntry {
    Long lNext = -1;             // next entry of the same dictionary; -1 = last
    std::string sKey;            // with its slash, e.g. "/Length"
    bool boNested = false;       // the value was parsed into its own chain
    std::string sValue;          // raw value text (a separating blank stays in front)
    Long lNestedFirst = -1;      // first entry of the nested chain
};

struct MissingLength {
    Long lStreamIndex = -1;      // global index of the stream object
    Long lStreamObjNum = -1;     // its object number
    Long lLengthIndex = -1;      // global index of the length object
    Long lLengthObjNum = -1;     // lLengthObj
    Long lLengthGen = -1;        // generation of the reference
    Integer iDoc = 0;            // document slot
};

// What reading one cross-reference section and its trailer yields.
struct XrefSection {
    Long lFirstObj = -1;
    Long lCount = -1;
    Long lFirstEntry = -1;       // first DictEntry of the trailer dictionary
    Long lFirstTrailerLine = -1;
    Long lLastTrailerLine = -1;
    Long lSize = -1;
    Long lPrev = -1;
    Long lRoot = -1;             // object number of the /Root reference
    Long lInfo = -1;
    Long lEncrypt = -1;          // object number of an /Encrypt reference
    std::string sId;             // /ID value text
    bool boOk = false;
    bool boEncryptNamed = false; // the trailer has an /Encrypt key (reference or not)
    bool boTrailerLineOpensDict = false;  // a "trailer" line held "<<" (its keys are not read)
    bool boXRefStmNamed = false; // the trailer names a cross-reference stream (/XRefStm): a hybrid file
};

// One column k of the section list for one slot.
struct SectionColumn {
    Long lFirstTrailerLine = -1;
    Long lLastTrailerLine = -1;
    Long lFirstEntry = -1;
    Long lSize = -1;
    Long lRoot = -1;
    Long lInfo = -1;
    Long lPrev = -1;
    Long lEncrypt = -1;
    std::string sId;
};

inline constexpr int kSlotCount = 3;
// The refusal limit of the dictionary parser's nesting.
inline constexpr Integer kMaxDictDepth = 100;

class DocumentTables {
public:
    DocumentTables();

    // Per-slot values, index 1..3 (element 0 unused).
    std::array<bool, 4> boPdfOk{};
    std::array<int, 4> iFileNum{-1, -1, -1, -1};
    std::array<std::string, 4> sHeader1;
    std::array<std::string, 4> sHeader2;
    std::array<Long, 4> lXrefPos{-1, -1, -1, -1};
    std::array<Long, 4> lSize{};
    std::array<Long, 4> lNumSections{};
    std::array<Long, 4> lRootObj{-1, -1, -1, -1};
    std::array<Long, 4> lInfoObj{-1, -1, -1, -1};
    // The whole content of a small input, read when it was opened (see FileImage);
    // empty for a large one. ResetDocumentTables leaves them: they belong to the
    // open files, not to a parse.
    std::array<FileImage, 4> inputImages{};

    // Merge values, set once both inputs are parsed.
    Long lSize1 = 0;
    Long lSize2 = 0;
    Long lTotalObjects = 0;

    std::vector<ObjectRecord> objects;
    std::vector<std::string> sObjLines;
    Long lNumObjLines = 0;
    std::vector<DictEntry> dictEntries;
    Long lNumDictEntries = 0;
    std::vector<std::string> sTrailerLines;
    Long lNumTrailerLines = 0;
    std::vector<MissingLength> missingLengths;
    Long lNumMissingLengths = 0;

    // The section list: sections[slot][k], every slot with the same number of columns.
    std::array<std::vector<SectionColumn>, 4> sections;

    Integer iDictDepth = 0;

    // Empties every table before the inputs are parsed and chooses the output's
    // header lines (the input with the higher version; the first on a tie).
    void ResetDocumentTables();
    // Makes the object table reach lSize(1) + lSize(2) + lSize(3) records; new records
    // get their initial values and bDoc = slot. Pending window events are served once
    // per new record when status is given. False when memory runs out.
    bool GrowObjectTable(int slot, MergeStatus* status = nullptr);
    void InitObjectRecord(Long index);
    // Grows the section list to the largest lNumSections of the slots.
    bool GrowSectionList();
    void InitSection(Long k);

    // n for slot 1, n + lSize(1) for slot 2, n + lSize(1) + lSize(2) for slot 3, 0 otherwise
    // (-1 when the sum does not fit in 32 bits).
    Long GlobalIndexOf(Long objNum, int slot) const;
    // lObjNum of the record at the global index (-1 when there is no such record).
    Long ObjNumAt(Long globalIndex) const;
    // Upper bound of the object table (size - 1).
    Long objectUpperBound() const { return static_cast<Long>(objects.size()) - 1; }

    // Stores at index "count in use" (growing by exactly that element) and increments
    // the count. Return the index used, or -1 when memory runs out.
    Long AppendObjLine(std::string line);
    Long AppendTrailerLine(std::string line);
    Long AppendMissingLength(const MissingLength& record);
    // A new DictEntry with its initial values and the given key; -1 on lack of memory.
    Long NewDictEntry(std::string key);
    // The same with its key and value text copied in.
    Long NewDictEntry(std::string_view key, std::string_view value);

    // Column k of the section list for a slot (1..3).
    SectionColumn& section(int slot, Long k) { return sections.at(static_cast<size_t>(slot)).at(static_cast<size_t>(k)); }
    const SectionColumn& section(int slot, Long k) const { return sections.at(static_cast<size_t>(slot)).at(static_cast<size_t>(k)); }
};

}  // namespace quirebind::reading
