// The compatibility reader: an opt-in second way of reading the inputs of a merge,
// for documents that Quirebind's own reader refuses (cross-reference streams,
// object streams, several subsections, free entries of any generation, any trailer
// layout, damaged tables that can be recovered, documents encrypted without a user
// password, ...). It is built on a PDF library; nothing outside this folder sees
// the library's types.
//
// The output keeps the rules of Quirebind's own writer: one classic
// cross-reference table, the fixed information dictionary, the first document's
// catalog, and the pages of the first document followed by those of the second.
// Optional-content layers (/OCProperties) and form fields (/AcroForm) of the second
// document are merged into the first one's, so every page shows what it showed.
// The output is never encrypted.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quirebind::compat {

// Whether the compatibility reader opens the document.
struct OpenCheck {
    bool ok = false;
    // When not ok: why, in plain words ("needs a password", "not a PDF document: ...").
    std::string reason;
    // When not ok because the compatibility reader itself could not be used (its
    // module is missing or of another version), not because of the document.
    bool readerMissing = false;
};

// Opens the document with an empty password and walks its page tree. With
// keepForMerge, the opened document is kept (the last two at most) for a merge
// that names the same file while it is unchanged; MergeDocuments hands every kept
// document back, used or not.
OpenCheck CheckDocument(const std::string& path, bool keepForMerge = false);

struct MergeRequest {
    std::string first;
    std::string second;  // empty: the first document alone is rewritten
    // An empty file open for writing; the output is written from offset 0 and the
    // descriptor stays open.
    int outputFd = -1;
    // Asked between pages; true stops the merge (nothing usable is written).
    std::function<bool()> cancelled;
    // The program ends right after this merge (the command-line tool): the
    // documents read for it are not freed one object at a time, which costs about
    // a tenth of the merge, but left for the end of the process.
    bool leaveToExit = false;
};

struct MergeResult {
    bool ok = false;
    // When not ok: which document failed (1 first, 2 second, 3 the output, 0 a
    // cancel) and why.
    int failedSlot = 0;
    std::string reason;
    long long length = -1;  // bytes written
    int firstPages = 0;
    int secondPages = 0;
    // What was repaired or left out on the way, one plain sentence each.
    std::vector<std::string> warnings;
};

MergeResult MergeDocuments(const MergeRequest& request);

}  // namespace quirebind::compat
