// The two-document merge run behind the main window's "Go! (launch PDF merge)"
// button: checks and opens the files of slots 1 to 3, runs the reading passes and
// the four output passes, reports each step in the status labels, and closes
// every file it opened, whatever happened. The directory merge runs it once for
// every pair of files.
//
// The output is written to a new temporary file in the output's folder and put in
// place of the output only when it is complete, so a failed or cancelled run never
// leaves a half-written output, and never destroys a file that stood there. An
// intermediate file of a directory merge, new in a folder of this user alone, is
// created in place instead (and removed again when the run fails).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "quirebind/merge/merge_window.h"
#include "quirebind/merge/output_file.h"
#include "quirebind/reading/document_tables.h"

namespace quirebind::merge {

using reading::Long;

// The input test of the file choosers, the drop and the directory merge: the
// standard reader's detection, or, when it refuses and the compatibility option is
// on, the compatibility reader. A file that only the compatibility reader accepts
// leaves no refusal, but a log line that says why the standard reader refused it.
bool IsAcceptableInput(const std::string& path, reading::MergeStatus* status, bool compatReader);

// Why IsAcceptableInput refused the file: the reasons the status holds, one a
// line, and, when the compatibility option is off and the compatibility reader
// would read the file, how to switch it on. Call it before the reasons are logged.
std::string InputRefusalExplanation(const std::string& path, const reading::MergeStatus& status, bool compatReader);

// What a run that wrote its output from the first document alone tells the user:
// the second document and why it was left out.
std::string FirstDocumentAloneText(const std::string& second, const std::string& reason);

class TwoDocumentMerge {
public:
    explicit TwoDocumentMerge(MergeWindow& window) : window_(window) {}

    // The merge run. Leaves behind the progress texts, closed files, the output
    // file, and sPdfM entries emptied for inputs that were refused and for an
    // output that could not be opened or written.
    void cmdOK_Click();

    reading::DocumentTables& tables() { return tables_; }
    const reading::DocumentTables& tables() const { return tables_; }
    // The output's trailer text built by the last run's pass #3.
    const std::string& outTrailer() const { return outTrailer_; }
    // The writer's result of the last run: the output length, or -1 when no output
    // was written.
    Long lastOutputLength() const { return lastOutputLength_; }
    // For tests: called with the temporary output's name once the output is
    // written, just before it is completed and put in place.
    void setBeforeCompletion(std::function<void(const std::string&)> hook) { beforeCompletion_ = std::move(hook); }
    // The number of pages of the last run's output; -1 when no output was written
    // or its page tree gives no count.
    Long lastOutputPages() const { return lastOutputLength_ >= 0 ? lastOutputPages_ : -1; }
    // The last run wrote its output from the first document alone: a second one
    // was named and refused. secondInputReason() says why.
    bool secondInputDropped() const { return lastOutputLength_ >= 0 && !secondInputReason_.empty(); }
    const std::string& secondInputReason() const { return secondInputReason_; }

private:
    void run();
    bool checkInput(int slot);
    void dropInput(int slot);
    bool outputIsAnInput() const;
    bool runPasses();
    bool openOutput();
    Long writeOutput();
    Long finishOutput(Long length);
    void discardOutput();
    void closeAll();
    bool compatAccepts(int slot);
    bool compatKeepsSecondCatalog();
    void logStandardRefusals();
    void showCompatReading(int slot, const std::string& outcome);
    Long writeWithCompat();
    void addCompatHints(const std::array<std::string, 4>& names);

    MergeWindow& window_;
    reading::DocumentTables tables_;
    OutputFile output_;
    // The file being written: a new file next to the output, or the output itself
    // when it is made in place (MergeFlags::outputIsNewPrivateFile); empty once
    // it is in place or removed.
    std::string tempPath_;
    bool outputInPlace_ = false;
    std::string outTrailer_;
    Long lastOutputLength_ = -1;
    // What the standard reader's output would lose with the second document's
    // catalog (form fields, layers), as warnings.
    std::vector<std::string> droppedCatalogWarnings_;
    std::function<void(const std::string&)> beforeCompletion_;
    Long lastOutputPages_ = -1;
    std::string secondInputReason_;
};

}  // namespace quirebind::merge
