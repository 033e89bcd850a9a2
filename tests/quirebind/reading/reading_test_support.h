// Helpers of the reading tests: files in a private temporary folder, small PDF
// documents built in memory with exact offsets, and window ports that cancel.
#pragma once

#include <string>
#include <vector>

#include "quirebind/reading/reading.h"

namespace quirebind::reading::testing {

// A file with the given bytes in a private temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& bytes, const std::string& name = "doc.pdf");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// A classic PDF: header, objects 1..n (each "i 0 obj" EOL body EOL "endobj" EOL),
// one cross-reference section listing 0..n, a trailer and the tail.
struct PdfRecipe {
    std::vector<std::string> bodies;          // object i is bodies[i - 1]
    std::string trailerEntries = "/Root 1 0 R";  // added after /Size
    std::string eol = "\n";
    std::string header = "%PDF-1.4";
    std::string comment = "%\xE2\xE3\xCF\xD3";
    std::string entryEnd = " \n";             // the 2 bytes that end each 20-byte entry
    bool sizeEntry = true;                    // write /Size n + 1
    bool rawObjects = false;                  // bodies are whole object texts, header to end
};

struct BuiltPdf {
    std::string bytes;
    std::vector<long> offsets;  // offsets[i] = offset of object i (offsets[0] unused)
    long xrefOffset = 0;        // offset of the "xref" keyword
};

BuiltPdf BuildPdf(const PdfRecipe& recipe);

// An incremental update appended to a built document: the objects replace or add
// numbers (num, body); a new section with /Prev to the old one.
BuiltPdf AppendUpdate(const BuiltPdf& base, const std::vector<std::pair<int, std::string>>& objects,
                      const std::string& trailerEntries);

// The whole content of a file (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

// The classic 20-byte entry text "oooooooooo ggggg t" plus its 2-byte end.
std::string XrefEntry(long offset, int gen, char type, const std::string& end = " \n");

// A headless port that raises the cancel flag after a number of event pumps.
class CancellingPort final : public WindowPort {
public:
    CancellingPort(MergeStatus*& status, long pumpsBeforeCancel) : status_(status), left_(pumpsBeforeCancel) {}
    void letPendingEventsRun() override {
        if (left_-- == 0 && status_ != nullptr) {
            status_->abortRequested = true;
        }
    }
    void addLogLine(const std::string& line) override { logLines.push_back(line); }
    void statusTextChanged(int) override {}
    std::vector<std::string> logLines;

private:
    MergeStatus*& status_;
    long left_;
};

// Opens the named files as inputs 1 (and 2), checks them as a merge run does, and
// parses them. The files stay open until the object is destroyed.
class ParsedInputs {
public:
    // With images, each input is read whole when it is opened (as a merge opens it) and
    // the passes take their bytes from that image; without, from the file.
    ParsedInputs(const std::string& first, const std::string& second = "", bool withImages = false);
    ~ParsedInputs();
    ParsedInputs(const ParsedInputs&) = delete;
    ParsedInputs& operator=(const ParsedInputs&) = delete;

    HeadlessPort port;
    MergeStatus status{port};
    DocumentTables tables;
    bool ok = false;

    // The reason texts noted for a slot.
    std::string reasons(int slot) const { return status.refusalText(slot); }
};

}  // namespace quirebind::reading::testing
