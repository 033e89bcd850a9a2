// The directory merge: every PDF document of one directory that the reader
// accepts, merged into one output file in a chosen order (by name or by last
// modification time, forward or reversed). The files are merged pairwise, level
// after level, through temporary files, each pair by the two-document run, until
// one file is left, which is written under the output name. Every step goes to
// the log with the tag "[Quirebind-MergeDirectory]=>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quirebind/merge/merge_window.h"
#include "quirebind/reading/conversions.h"

namespace quirebind::merge {

// Sort orders of a directory merge (the window's sortOption).
inline constexpr int16_t kSortByName = 1;
inline constexpr int16_t kSortByNameReversed = -1;
inline constexpr int16_t kSortByDate = 2;
inline constexpr int16_t kSortByDateReversed = -2;

// What the two-document run of one pair left behind.
struct PairResult {
    bool made = false;            // it wrote its output
    reading::Long pages = -1;     // the output's page count; -1 when unknown
    bool secondDropped = false;   // it wrote the first document alone
};

// How a directory merge ended; the window and the run without a display both
// report it with DescribeOutcome.
struct DirectoryMergeOutcome {
    enum class Kind { Made, Failed, Cancelled };
    Kind kind = Kind::Failed;
    std::string output;           // the output's name
    reading::Long pages = -1;     // its page count when made; -1 when unknown
    std::string reason;           // why it failed
    // The user cancelled the output dialog (no box is worth showing for that).
    bool outputDialogCancelled = false;
    // The message box the merge showed for this end after it ended; empty when none.
    std::string messageShown;

    bool made() const { return kind == Kind::Made; }
};

// The outcome in words: the output's name and page count, the reason of a
// failure, or that the merge was cancelled. Lines are separated by CR LF.
std::string DescribeOutcome(const DirectoryMergeOutcome& outcome);

// What a directory merge needs besides the merge window.
class DirectoryMergeHost {
public:
    virtual ~DirectoryMergeHost() = default;
    virtual MergeWindow& window() = 0;
    // The two-document run (cmdOK_Click) on the names in sPdfM(1..3); a pair is
    // judged by its result, never by a name. The reasons of its refusals stay in
    // the status for the merge to read and log.
    virtual PairResult runTwoDocumentMerge() = 0;
    // The directory for temporary files ending with "/": the configured one, else
    // one the user picks; empty when neither.
    virtual std::string TempDirForMerge() = 0;
    // The save dialog "Quirebind: Choose the OUTPUT FILE"; empty when cancelled.
    virtual std::string chooseOutputFile() = 0;
    // A message box with an OK button and no icon.
    virtual void showPlainMessage(const std::string& text, const std::string& title) = 0;
    virtual int16_t sortOption() const = 0;
    // The output named on the command line; empty in interactive use.
    virtual std::string commandLineOutput() const = 0;
};

// Merges the directory (a path ending with "/"). The outcome is the output file,
// the log, the messages and the result. The merge clears the cancel request at
// its start and at its end, however it ends, so that one Cancel never reaches
// the next merge.
//
// The intermediate files of the pairwise levels live in a folder of this user
// alone, made for the merge inside the temporary directory and removed with
// everything in it at its end (also after a cancel or a failure). An existing
// output stays untouched until the new one is complete and put in its place.
DirectoryMergeOutcome MergeDirectory(const std::string& directory, DirectoryMergeHost& host);

// The file's last modification time as local "YYYYMMDDhhmmss", padded with
// blanks (or cut) to keyLength characters, followed by the path. The key is all
// blanks when the time cannot be read.
std::string PrefixWithFileDate(const std::string& path, int keyLength);

// Writes the reasons of refusals that the status holds to the log, one line each
// with the routine's tag ("[IsThisDocumentApdf]=> ..."), and forgets them.
void LogRefusals(reading::MergeStatus& status);

// Sorts names[low..high] in place, by byte values (case-sensitive). Lets the
// window's events run at every step and stops early on a cancel request.
void QuickSortNames(std::vector<std::string>& names, int low, int high, reading::MergeStatus& status);

}  // namespace quirebind::merge
