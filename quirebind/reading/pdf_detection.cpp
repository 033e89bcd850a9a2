#include "quirebind/reading/pdf_detection.h"

#include "quirebind/reading/pass_support.h"


#include <cstdint>
#include <string_view>

namespace quirebind::reading {

namespace {

constexpr std::string_view kRoutine = "CheckPdfFile";
// Only this many bytes at the end of the file are searched for "startxref" and "%%EOF".
constexpr Long kTailBytes = 40;

bool isInputSlot(int slot) { return slot == 1 || slot == 2; }

void refuse(MergeStatus* status, int slot, std::string text) {
    if (status != nullptr) {
        status->noteRefusal(isInputSlot(slot) ? slot : 0, std::string(kRoutine), std::move(text));
    }
}

// The reason for a header or comment line that the 16-byte reader did not return.
std::string unreadableLine(const char* which, Long status) {
    if (status == kNoLineEnd) {
        return std::string("the ") + which + " line is longer than 16 bytes";
    }
    if (status == kBeyondEnd) {
        return std::string("the file ends before its ") + which + " line";
    }
    return std::string("the ") + which + " line could not be read (status " + std::to_string(status) + ")";
}

// Reads the header and comment lines (steps that leave the header texts as they were
// when they refuse). Returns false on a refusal.
bool checkHeaderLines(DocumentTables* tables, FileNumber fileNum, int slot, MergeStatus* status,
                      const FileImage* image) {
    std::string line;
    const Long r1 = ReadLineFromRandomFile(fileNum, 1, kHeaderLineReading, line, image);
    if (r1 < 0) {
        refuse(status, slot, unreadableLine("first", r1));
        return false;
    }
    if (!StartsWith(line, "%PDF-")) {
        refuse(status, slot, "the first line does not begin with \"%PDF-\"");
        return false;
    }
    if (line.size() < 8) {
        refuse(status, slot, "the header line " + detail::quoted(line, 16) + " is shorter than 8 characters");
        return false;
    }
    if (tables != nullptr && isInputSlot(slot)) {
        tables->sHeader1[static_cast<size_t>(slot)] = line + "\r";
    }
    // The second line is looked for right after the first line's length, counted from
    // the start of the file (leading line ends are skipped by the reader anyway).
    std::string line2;
    const Long r2 = ReadLineFromRandomFile(fileNum, static_cast<Long>(line.size()) + 1, kHeaderLineReading, line2, image);
    if (r2 < 0) {
        refuse(status, slot, unreadableLine("second", r2));
        return false;
    }
    if (!StartsWith(line2, "%") || line2.size() < 5) {
        refuse(status, slot, "the second line is not a comment line of at least 5 characters");
        return false;
    }
    if (tables != nullptr && isInputSlot(slot)) {
        tables->sHeader2[static_cast<size_t>(slot)] = line2 + "\r\n";
    }
    return true;
}

// The offset named by "startxref" in the last 40 bytes, or a reason.
Long findStartXref(FileNumber fileNum, const FileImage* image, std::string& why) {
    const std::int64_t length = FileLengthOf(fileNum, image);
    if (length < 0) {
        why = "the file length could not be obtained";
        return -1;
    }
    if (length < kTailBytes) {
        why = "the file is shorter than 40 bytes";
        return -1;
    }
    const auto tailPos = CheckedLong(length - kTailBytes + 1);
    if (!tailPos) {
        why = "the file is larger than 2 GB";
        return -1;
    }
    std::string tail;
    if (ReadBlockFromRandomFile(fileNum, *tailPos, static_cast<Integer>(kTailBytes), tail, image) != kTailBytes) {
        why = "the last 40 bytes could not be read";
        return -1;
    }
    const size_t eof = tail.find("%%EOF");
    if (eof == std::string::npos) {
        why = "no \"%%EOF\" within the last 40 bytes";
        return -1;
    }
    const size_t sx = tail.find("startxref");
    if (sx == std::string::npos) {
        why = "no \"startxref\" within the last 40 bytes";
        return -1;
    }
    const size_t numberFrom = sx + 9;
    Integer length2 = 0;
    Long x = 0;
    if (eof > numberFrom) {
        x = ParseNumberAfterBlanks(std::string_view(tail).substr(numberFrom, eof - numberFrom), length2);
    }
    if (length2 < 1) {
        why = "no offset between \"startxref\" and \"%%EOF\"";
        return -1;
    }
    return x;
}

// The check itself; results are recorded only when tables are given and slot is 1 or 2.
Long checkPdfFile(DocumentTables* tables, FileNumber fileNum, int slot, MergeStatus* status,
                  const FileImage* image) {
    const bool record = tables != nullptr && isInputSlot(slot);
    if (record) {
        tables->lXrefPos[static_cast<size_t>(slot)] = -1;
    }
    if (!checkHeaderLines(record ? tables : nullptr, fileNum, slot, status, image)) {
        return -1;
    }
    // From here on a refusal also forgets the header lines.
    auto refuseTail = [&](std::string text) {
        if (record) {
            tables->sHeader1[static_cast<size_t>(slot)].clear();
            tables->sHeader2[static_cast<size_t>(slot)].clear();
        }
        refuse(status, slot, std::move(text));
        return Long{-1};
    };
    std::string why;
    const Long x = findStartXref(fileNum, image, why);
    if (x < 0) {
        return refuseTail(why);
    }
    std::string head;
    const Integer got = ReadBlockFromRandomFile(fileNum, x + 1, 6, head, image);
    if (got < 4 || !StartsWith(head, "xref")) {
        // An object header there is a cross-reference stream; anything else means the
        // offset is wrong (a damaged or edited file).
        const bool objectThere = got >= 1 && IsDigitChar(head[0]);
        return refuseTail("no \"xref\" at the startxref offset " + std::to_string(x) +
                          (objectThere ? " (cross-reference streams are not supported)"
                                       : " (nothing there starts a cross-reference section: the offset is wrong, the "
                                         "file is damaged or was changed)"));
    }
    std::int64_t p = std::int64_t{x} + 4;
    for (size_t i = 4; i < 6 && i < head.size(); ++i) {
        if (head[i] == '\r' || head[i] == '\n') {
            ++p;
        }
    }
    const auto pos = CheckedLong(p);
    if (!pos) {
        return refuseTail("the cross-reference offset " + std::to_string(x) + " is too large");
    }
    if (record) {
        tables->lXrefPos[static_cast<size_t>(slot)] = *pos;
    }
    return *pos;
}

}  // namespace

Long CheckPdfFile(DocumentTables& tables, FileNumber fileNum, int slot, MergeStatus* status) {
    const FileImage* image = isInputSlot(slot) ? &tables.inputImages[static_cast<size_t>(slot)] : nullptr;
    return checkPdfFile(&tables, fileNum, slot, status, image);
}

Long CheckPdfFile(FileNumber fileNum, MergeStatus* status) {
    return checkPdfFile(nullptr, fileNum, -1, status, nullptr);
}

bool IsThisDocumentApdf(const std::string& sFileSpecif, MergeStatus* status) {
    if (sFileSpecif.empty()) {
        return false;
    }
    FileImage image;
    RawInputFile file(sFileSpecif, &image);
    if (!file.isOpen()) {
        if (status != nullptr) {
            status->noteRefusal(0, "IsThisDocumentApdf", "\"" + sFileSpecif + "\" could not be opened for reading");
        }
        return false;
    }
    return checkPdfFile(nullptr, file.fileNum(), -1, status, &image) > 0;
}

}  // namespace quirebind::reading
