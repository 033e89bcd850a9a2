#include "quirebind/reading/reading_passes.h"

namespace quirebind::reading {

bool ParseInputs(DocumentTables& tables, MergeStatus& status) {
    (void)status;
    tables.ResetDocumentTables();
    return false;
}

bool ParseDocument(DocumentTables& tables, MergeStatus& status, int slot) {
    (void)tables;
    (void)status;
    (void)slot;
    return false;
}

XrefSection ReadSectionChain(DocumentTables& tables, MergeStatus& status, int slot) {
    (void)tables;
    (void)status;
    (void)slot;
    return {};
}

XrefSection ReadXrefSection(DocumentTables& tables, MergeStatus& status, int slot) {
    (void)tables;
    (void)status;
    (void)slot;
    return {};
}

void ParseTrailer(DocumentTables& tables, MergeStatus& status, XrefSection& section) {
    (void)tables;
    (void)status;
    (void)section;
}

bool DescribeObjects(DocumentTables& tables, MergeStatus& status, int slot) {
    (void)tables;
    (void)status;
    (void)slot;
    return false;
}

Long CheckObjHeader(std::string_view text, Long start, Long objNum, Long gen) {
    (void)text;
    (void)start;
    (void)objNum;
    (void)gen;
    return -1;
}

}  // namespace quirebind::reading
