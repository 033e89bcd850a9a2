// Deciding whether a file is a PDF document this reader can handle, from its first two
// lines, its last 40 bytes and the bytes where "startxref" points. Objects are not
// parsed. A document whose newest cross-reference data is a stream (no "xref" at the
// startxref offset), whose header line is longer than 16 bytes, or whose second line is
// not a comment of at least 5 characters is refused.
#pragma once

#include <string>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/line_reader.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {

// True when the named file passes CheckPdfFile. Never fails loudly: an empty name, a
// missing or unreadable file is simply False. When status is given, the reason of a
// refusal is noted there (slot 0, routine "IsThisDocumentApdf").
bool IsThisDocumentApdf(const std::string& sFileSpecif, MergeStatus* status = nullptr);

// Checks an open file. For slot 1 or 2 it records sHeader1, sHeader2 and lXrefPos of
// that slot; any other slot records nothing. Returns the 0-based offset just past the
// "xref" keyword and its line end (> 0), or -1 when the file is refused (the reason is
// noted in status when given).
Long CheckPdfFile(DocumentTables& tables, FileNumber fileNum, int slot, MergeStatus* status = nullptr);

// The same check without tables (records nothing).
Long CheckPdfFile(FileNumber fileNum, MergeStatus* status = nullptr);

}  // namespace quirebind::reading
