// The two reading passes over each input of a merge. Pass 1 (the structure pass) reads
// the chain of classic cross-reference sections and trailers from the newest one back
// along /Prev and lists every object; pass 2 (the object pass) reads every listed
// object's text and records its lines, kind, dictionary and stream position. Progress
// goes into the input's status label txtDoing(slot - 1); the reason of every failure is
// noted with MergeStatus::noteRefusal.
//
// Limits kept as behaviour: classic cross-reference tables only, one subsection per
// section, at most 350000 objects per subsection (first object number plus count),
// lines of at most 100 reads of 1000 bytes. An input whose newest trailer names
// /Encrypt is refused by pass 1 (its content could not be copied intact).
#pragma once

#include <string_view>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {

inline constexpr Long kMaxSubsectionObjects = 350000;

// Resets the tables and parses every accepted input (boPdfOk) with both passes. True
// when all passes succeeded and the object table has exactly lTotalObjects records.
bool ParseInputs(DocumentTables& tables, MergeStatus& status);

// Passes 1 and 2 for one slot (1 or 2), with their progress texts.
bool ParseDocument(DocumentTables& tables, MergeStatus& status, int slot);

// Pass 1 for one slot; the result is the last section read, boOk tells success.
XrefSection ReadSectionChain(DocumentTables& tables, MergeStatus& status, int slot);
// Reads the section at lXrefPos(slot).
XrefSection ReadXrefSection(DocumentTables& tables, MergeStatus& status, int slot);
// Fills the trailer values of a section from its trailer lines.
void ParseTrailer(DocumentTables& tables, MergeStatus& status, XrefSection& section);

// Pass 2 for slot 1 or 2.
bool DescribeObjects(DocumentTables& tables, MergeStatus& status, int slot);

// The first entry of the dictionary of the object at global index g (-1 when it has
// none). Pass 2 parses a stream's dictionary at once (it needs the /Length) and leaves
// that of a plain object to be parsed here, from its body line, the first time it is
// asked for: the merge itself reads only the stream lengths and the few dictionaries
// that it parses afresh, so most plain objects' entries are never needed.
Long ObjectDictionary(DocumentTables& tables, MergeStatus& status, Long g);

// The position of the first non-blank character after the object header
// "objNum gen obj" at start of the text, or -1 when the text does not start with that
// header (0 when nothing follows it).
Long CheckObjHeader(std::string_view text, Long start, Long objNum, Long gen);

}  // namespace quirebind::reading
