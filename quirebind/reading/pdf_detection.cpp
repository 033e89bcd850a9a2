#include "quirebind/reading/pdf_detection.h"

namespace quirebind::reading {

bool IsThisDocumentApdf(const std::string& sFileSpecif, MergeStatus* status) {
    (void)sFileSpecif;
    (void)status;
    return false;
}

Long CheckPdfFile(DocumentTables& tables, FileNumber fileNum, int slot, MergeStatus* status) {
    (void)tables;
    (void)fileNum;
    (void)slot;
    (void)status;
    return -1;
}

Long CheckPdfFile(FileNumber fileNum, MergeStatus* status) {
    DocumentTables unused;
    return CheckPdfFile(unused, fileNum, -1, status);
}

}  // namespace quirebind::reading
