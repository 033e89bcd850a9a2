#include "quirebind/merge/directory_merge.h"
#include "quirebind/merge/merge_run.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "quirebind/merge/file_services.h"
#include "quirebind/reading/pdf_detection.h"

namespace quirebind::merge {

namespace {

constexpr const char* kTag = "[Quirebind-MergeDirectory]=>";
constexpr const char* kTitle = "Quirebind";
constexpr const char* kFixomatTitle = "File Fixomat - Quirebind";
constexpr int kDateKeyLength = 16;
// Counts and slot numbers are 16-bit: a merge takes at most this many files and
// allocates at most this many slots.
constexpr int kMaxCount = 32767;

// A name in double quotes for a message box.
std::string q(const std::string& text) { return "\"" + text + "\""; }
// A name in double quotes for a log line: control characters escaped.
std::string lq(const std::string& text) { return "\"" + EscapeForLog(text) + "\""; }

// The name part of a path, escaped for a log line.
std::string namePart(const std::string& path) {
    std::string name;
    std::string directory;
    SplitPath(path, name, directory);
    return EscapeForLog(name);
}

bool canEnter(const std::string& directory) {
    struct stat st {};
    return !directory.empty() && ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(directory.c_str(), X_OK) == 0;
}

std::string asciiUpper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// The working data of one merge; its log lines name these fields.
class DirectoryMerge {
public:
    DirectoryMerge(const std::string& directory, DirectoryMergeHost& host)
        : directory_(directory), host_(host), window_(host.window()), status_(window_.status()) {}

    void run();

private:
    void log(const std::string& text) { status_.AddLogLine(kTag + text); }
    // The steps up to the pairwise merging; true when the pairs are to be merged.
    bool prepare();
    void fail(const std::string& reason) {
        if (outcome_.reason.empty()) {
            outcome_.reason = reason;
        }
    }
    // A failure with a message box of its own, shown once the merge has ended.
    void failWithMessage(const std::string& reason, const std::string& text, const char* title, MessageIcon icon) {
        fail(reason);
        message_ = text;
        messageTitle_ = title;
        messageIcon_ = icon;
    }
    bool collectFiles();
    bool chooseOutput();
    bool order();
    void mergeLevels();
    bool growSlots(int s);
    bool runPair(const std::string& first, const std::string& second, const std::string& output);
    bool outputCanBeReplaced();
    void cleanUp();

    std::string directory_;
    DirectoryMergeHost& host_;
    MergeWindow& window_;
    reading::MergeStatus& status_;

    std::vector<std::string> filesToMerge;
    // The device and inode of each listed document (as the listing found them),
    // in the listing's order, until the output is chosen.
    std::vector<std::pair<dev_t, ino_t>> listedIds_;
    int iNumFilesToMerge = 0;
    std::vector<std::string> sTmpFiles;
    std::vector<std::string> tmpFilesToKill;
    int indBaseTmp = 0;
    int iLastIndex = 0;
    int indMaxTmp = -1;
    std::string output_;
    std::string tmpDir_;
    // This merge's own folder for intermediate files (inside tmpDir_); empty until made.
    std::string privateDir_;
    // The names of the intermediate files in privateDir_.
    std::unique_ptr<PrivateTempNames> tmpNames_;
    bool outputMade_ = false;
    DirectoryMergeOutcome outcome_;
    std::string message_;
    const char* messageTitle_ = kTitle;
    MessageIcon messageIcon_ = MessageIcon::Exclamation;

public:
    const DirectoryMergeOutcome& outcome() const { return outcome_; }
};

bool DirectoryMerge::collectFiles() {
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) {
        failWithMessage("the directory " + q(directory_) + " cannot be read",
                        "Merge of documents ABORTed\r(could not reach intput directory)", kFixomatTitle,
                        MessageIcon::Critical);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || asciiUpper(name) == "PAGEFILE.SYS") {
            continue;
        }
        const std::string path = directory_ + name;
        struct stat st {};
        const bool found = ::stat(path.c_str(), &st) == 0;
        // Only a regular file can hold a document; a pipe or a device would stop
        // the merge on its first read.
        if (found && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            log("File: " + lq(path) + "  is not acceptable for merging");
            log("File: " + lq(path) + "  is not a regular file");
            continue;
        }
        const bool usable = found && !S_ISDIR(st.st_mode) && IsAcceptableInput(path, &status_, window_.flags().compatReader);
        if (usable) {
            if (iNumFilesToMerge >= kMaxCount) {
                log("Out of memory - Could not extend filesToMerge()");
                fail("Out of memory - Could not extend filesToMerge()");
                ok = false;
                break;
            }
            filesToMerge.push_back(path);
            listedIds_.emplace_back(st.st_dev, st.st_ino);
            ++iNumFilesToMerge;
        } else {
            log("File: " + lq(path) + "  is not acceptable for merging");
            LogRefusals(status_);
        }
        if (status_.CheckAbort()) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

bool DirectoryMerge::chooseOutput() {
    output_ = host_.commandLineOutput();
    if (output_.empty()) {
        output_ = host_.chooseOutputFile();
        outcome_.outputDialogCancelled = output_.empty();
    }
    if (output_.empty()) {
        return false;
    }
    // An earlier result in the merged directory is the file about to be replaced,
    // never one of the documents to merge into it: found by its name, or by its
    // identity among those the listing found. An output that does not exist yet is
    // none of them.
    struct stat outputStatus {};
    const bool outputExists = ::stat(output_.c_str(), &outputStatus) == 0;
    for (int i = iNumFilesToMerge - 1; i >= 0; --i) {
        const auto at = static_cast<size_t>(i);
        const bool sameFile = outputExists && listedIds_[at].first == outputStatus.st_dev &&
                              listedIds_[at].second == outputStatus.st_ino;
        if (filesToMerge[at] == output_ || sameFile) {
            log("File: " + lq(filesToMerge[at]) + "  is the output file, not merged");
            filesToMerge.erase(filesToMerge.begin() + i);
            --iNumFilesToMerge;
        }
    }
    listedIds_.clear();
    // An existing output stays as it is until the new one is complete: the last
    // pair's run writes a new file next to it and renames it over the old one.
    std::string name;
    std::string outputDir;
    SplitPath(output_, name, outputDir);
    if (!canEnter(outputDir)) {
        failWithMessage("the folder of the output file " + q(output_) + " cannot be entered",
                        "The output file\r\n" + q(output_) + "\r\n cannot be created.\r\nI cannot do this operation!",
                        kTitle, MessageIcon::Exclamation);
        return false;
    }
    if (iNumFilesToMerge == 0) {
        failWithMessage("no document of the directory can be merged (the output is the only one)",
                        "NO INPUT FILE!  I DIDN'T DO ANYTHING", kTitle, MessageIcon::Exclamation);
        return false;
    }
    if (!outputCanBeReplaced()) {
        return false;
    }
    log("Request to merge towards: " + lq(output_) + "  the following files:");
    for (int i = 0; i < iNumFilesToMerge; ++i) {
        log("File name(" + std::to_string(i) + ") = " + lq(filesToMerge[static_cast<size_t>(i)]));
    }
    return true;
}

// An existing output must be a file this user may write, as for the two-document
// merge; checked before any work so that a refused output costs nothing.
bool DirectoryMerge::outputCanBeReplaced() {
    struct stat st {};
    if (::stat(output_.c_str(), &st) != 0) {
        return true;
    }
    if (S_ISREG(st.st_mode) && ::access(output_.c_str(), W_OK) == 0) {
        return true;
    }
    log("The output file " + lq(output_) + " is not a writable file: it is left as it is");
    fail("the output file " + q(output_) + " is not a writable file: it is left as it is");
    return false;
}

bool DirectoryMerge::order() {
    const int16_t sortOption = host_.sortOption();
    const bool byDate = sortOption == kSortByDate || sortOption == kSortByDateReversed;
    auto logAll = [this](const std::string& label) {
        for (int i = 0; i < iNumFilesToMerge; ++i) {
            log(label + "(" + std::to_string(i) + ") = " + lq(filesToMerge[static_cast<size_t>(i)]));
        }
    };
    if (byDate) {
        for (std::string& entry : filesToMerge) {
            entry = PrefixWithFileDate(entry, kDateKeyLength);
        }
        logAll("Prefixed file name");
    }
    if (iNumFilesToMerge > 1) {
        QuickSortNames(filesToMerge, 0, iNumFilesToMerge - 1, status_);
    }
    if (status_.CheckAbort()) {
        return false;
    }
    logAll("Sorted file name");
    if (byDate) {
        for (std::string& entry : filesToMerge) {
            entry.erase(0, kDateKeyLength);
        }
        logAll("De-prefixed sorted file name");
    }
    if (sortOption < 0) {
        for (int i = 0; i < iNumFilesToMerge / 2; ++i) {
            std::swap(filesToMerge[static_cast<size_t>(i)], filesToMerge[static_cast<size_t>(iNumFilesToMerge - 1 - i)]);
        }
        logAll("Reversed ordered file name");
    }
    return true;
}

bool DirectoryMerge::growSlots(int s) {
    if (s <= indMaxTmp) {
        return true;
    }
    try {
        if (s >= kMaxCount) {
            throw std::bad_alloc();
        }
        sTmpFiles.resize(static_cast<size_t>(s) + 1);
        tmpFilesToKill.resize(static_cast<size_t>(s) + 1);
    } catch (const std::bad_alloc&) {
        log(" Memory allocation problem!");
        fail("Memory allocation problem!");
        return false;
    }
    indMaxTmp = s;
    return true;
}

bool DirectoryMerge::runPair(const std::string& first, const std::string& second, const std::string& output) {
    log("sPdfM(1)= " + lq(first) + "  +  sPdfM(2)= \"" + namePart(second) + "\"  -> sPdfM(3)= \"" + namePart(output) +
        "\"");
    status_.sPdfM[reading::kFirstInput] = first;
    status_.sPdfM[reading::kSecondInput] = second;
    status_.sPdfM[reading::kOutput] = output;
    // The two-document run clears the cancel request as it starts: one made
    // since the last check must stop the merge here, not be lost.
    if (status_.abortRequested) {
        return false;
    }
    // An intermediate file is made in place in the private folder; the output
    // itself is written next to its name and put in place when complete.
    struct PrivateOutput {
        MergeFlags& flags;
        ~PrivateOutput() { flags.outputIsNewPrivateFile = false; }
    } const privateOutput{window_.flags()};
    privateOutput.flags.outputIsNewPrivateFile = output != output_;
    const PairResult result = host_.runTwoDocumentMerge();
    const bool made = result.made && !result.secondDropped;
    if (!made && !status_.abortRequested) {
        // Why the pair failed, in the user's words: the documents by their
        // names, the output (a private intermediate file or the output) as such.
        std::string why;
        for (const reading::RefusalReason& r : status_.refusals()) {
            const std::string who = r.slot == reading::kFirstInput    ? q(first) + ": "
                                    : r.slot == reading::kSecondInput ? q(second) + ": "
                                    : r.slot == reading::kOutput      ? "the output: "
                                                                      : "";
            why += (why.empty() ? "" : "; ") + who + r.text;
        }
        fail("the merge of " + q(first) + " and " + q(second) + " failed" + (why.empty() ? "" : ": " + why));
    }
    LogRefusals(status_);
    if (made && output == output_) {
        outcome_.pages = result.pages;
    }
    return made;
}

void DirectoryMerge::mergeLevels() {
    while (iNumFilesToMerge > 0) {
        log("iNumFilesToMerge: " + std::to_string(iNumFilesToMerge) + "   indBaseTmp: " + std::to_string(indBaseTmp) +
            "   iLastIndex: " + std::to_string(iLastIndex) + "   indMaxTmp: " + std::to_string(indMaxTmp));
        for (int i = 0; i <= iLastIndex; ++i) {
            if (status_.CheckAbort()) {
                output_.clear();
                return;
            }
            const int j = 2 * i;
            const auto at = static_cast<size_t>(j);
            if (j < iNumFilesToMerge - 1) {
                std::string target = output_;
                if (iNumFilesToMerge > 2) {
                    const int s = indBaseTmp + i;
                    if (s > indMaxTmp) {
                        if (!growSlots(s)) {
                            output_.clear();
                            return;
                        }
                        const std::string tmp = tmpNames_->next("Pdf");
                        sTmpFiles[static_cast<size_t>(s)] = tmp;
                        tmpFilesToKill[static_cast<size_t>(s)] = tmp;
                        if (tmp.empty()) {
                            log(" Temporary file allocation problem!");
                            fail("Temporary file allocation problem!");
                            output_.clear();
                            return;
                        }
                    }
                    target = sTmpFiles[static_cast<size_t>(s)];
                }
                const bool made = runPair(filesToMerge[at], filesToMerge[at + 1], target);
                if (!made) {
                    // Merging on would drop both documents of this pair from the
                    // result without a word.
                    log("The merge of " + lq(filesToMerge[at]) + " and " + lq(filesToMerge[at + 1]) +
                        " failed: no output is made so that no document is left out");
                    output_.clear();
                    return;
                }
                outputMade_ = target == output_;
            } else if (iNumFilesToMerge == 1) {
                outputMade_ = runPair(filesToMerge[at], "", output_);
            } else {
                const int s = indBaseTmp + iLastIndex;
                if (!growSlots(s)) {
                    output_.clear();
                    return;
                }
                log("sTmpFiles(" + std::to_string(s) + ") = filesToMerge(" + std::to_string(j) +
                    ") = " + namePart(filesToMerge[at]));
                sTmpFiles[static_cast<size_t>(s)] = filesToMerge[at];
                tmpFilesToKill[static_cast<size_t>(s)].clear();
            }
        }
        if (iNumFilesToMerge > 2) {
            for (int k = 0; k <= iLastIndex; ++k) {
                filesToMerge[static_cast<size_t>(k)] = sTmpFiles[static_cast<size_t>(indBaseTmp + k)];
            }
            for (auto k = static_cast<size_t>(iLastIndex) + 1; k < filesToMerge.size(); ++k) {
                filesToMerge[k].clear();
            }
            iNumFilesToMerge = iLastIndex + 1;
            iLastIndex = (iNumFilesToMerge - 1) / 2;
            indBaseTmp += iNumFilesToMerge;
        } else {
            iNumFilesToMerge = 0;
        }
    }
}

void DirectoryMerge::cleanUp() {
    for (int s = 0; s <= indMaxTmp; ++s) {
        const std::string& name = tmpFilesToKill[static_cast<size_t>(s)];
        if (!name.empty()) {
            log(" Kill " + lq(name));
            DeleteFileForced(name);
        }
    }
    // Whatever else a cancelled run left in the private folder goes with it.
    if (!privateDir_.empty() && !RemovePrivateTempDir(privateDir_)) {
        log(" Could not remove the folder " + lq(privateDir_));
    }
    privateDir_.clear();
}

bool DirectoryMerge::prepare() {
    if (!canEnter(directory_)) {
        failWithMessage("the directory " + q(directory_) + " cannot be entered",
                        "Merge of documents ABORTed\r(could not reach intput directory)", kFixomatTitle,
                        MessageIcon::Critical);
        return false;
    }
    if (!collectFiles()) {
        return false;
    }
    if (iNumFilesToMerge == 0) {
        failWithMessage("no PDF document in " + q(directory_) + " can be merged", "NO INPUT FILE!  I DIDN'T DO ANYTHING",
                        kTitle, MessageIcon::Exclamation);
        return false;
    }
    if (!chooseOutput() || !order()) {
        return false;
    }
    indMaxTmp = -1;
    indBaseTmp = 0;
    iLastIndex = (iNumFilesToMerge - 1) / 2;
    tmpDir_ = host_.TempDirForMerge();
    if (iNumFilesToMerge > 2 && tmpDir_.empty()) {
        log("Unable to get a temporary directory");
        fail("Unable to get a temporary directory");
        return false;
    }
    if (iNumFilesToMerge > 2) {
        std::string reason;
        privateDir_ = MakePrivateTempDir(tmpDir_, reason);
        if (privateDir_.empty()) {
            log("Unable to get a temporary directory: " + EscapeForLog(reason));
            fail("Unable to get a temporary directory: " + reason);
            return false;
        }
        tmpNames_ = std::make_unique<PrivateTempNames>(privateDir_);
    }
    return true;
}

void DirectoryMerge::run() {
    status_.AddLogLine(kTag);
    // A cancel request of an earlier run is no request to stop this one.
    status_.abortRequested = false;
    window_.flags().dirMergeRunning = true;
    const bool pairsRan = prepare();
    if (pairsRan) {
        mergeLevels();
        cleanUp();
    }

    // Judged by the runs' own results: an older file under the output's name
    // says nothing about this merge.
    if (outputMade_) {
        outcome_.kind = DirectoryMergeOutcome::Kind::Made;
        outcome_.output = output_;
    } else if (status_.abortRequested || outcome_.outputDialogCancelled) {
        outcome_.kind = DirectoryMergeOutcome::Kind::Cancelled;
    } else {
        outcome_.kind = DirectoryMergeOutcome::Kind::Failed;
        fail("no output was made");
    }
    // Every flag as a finished run leaves it, whichever way this one ended.
    status_.abortRequested = false;
    window_.flags().dirMergeRunning = false;
    if (pairsRan) {
        for (int slot = reading::kFirstInput; slot <= reading::kOutput; ++slot) {
            status_.sPdfM[static_cast<size_t>(slot)].clear();
        }
    }
    window_.RefreshControls();

    // Boxes only once the merge has ended.
    if (!message_.empty()) {
        window_.showMessage(message_, messageTitle_, messageIcon_);
        outcome_.messageShown = message_;
    }
    const std::string cmdOutput = host_.commandLineOutput();
    if (pairsRan && !cmdOutput.empty() && !outputMade_) {
        host_.showPlainMessage("Unable to Merge and Create " + cmdOutput, kTitle);
    }
}

}  // namespace

DirectoryMergeOutcome MergeDirectory(const std::string& directory, DirectoryMergeHost& host) {
    DirectoryMerge merge(directory, host);
    merge.run();
    return merge.outcome();
}

std::string DescribeOutcome(const DirectoryMergeOutcome& outcome) {
    switch (outcome.kind) {
    case DirectoryMergeOutcome::Kind::Made:
        return "Merged into " + q(outcome.output) +
               (outcome.pages < 0 ? std::string()
                                  : ": " + std::to_string(outcome.pages) + (outcome.pages == 1 ? " page" : " pages"));
    case DirectoryMergeOutcome::Kind::Cancelled:
        return "Merge of documents cancelled";
    case DirectoryMergeOutcome::Kind::Failed:
        break;
    }
    return "Merge of documents failed:\r\n" + outcome.reason;
}

void LogRefusals(reading::MergeStatus& status) {
    for (const reading::RefusalReason& r : status.refusals()) {
        status.AddLogLine("[" + r.routine + "]=> " + EscapeForLog(r.text));
    }
    status.clearRefusals();
}

std::string PrefixWithFileDate(const std::string& path, int keyLength) {
    std::string key;
    // Without blocking: a pipe put in place of the file must not stop the merge.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        std::tm local {};
        if (::fstat(fd, &st) == 0 && ::localtime_r(&st.st_mtime, &local) != nullptr) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            key = buf;
        }
        ::close(fd);
    }
    const auto length = static_cast<size_t>(keyLength < 0 ? 0 : keyLength);
    key.resize(length, ' ');
    return key + path;
}

void QuickSortNames(std::vector<std::string>& names, int low, int high, reading::MergeStatus& status) {
    if (status.CheckAbort() || high <= low) {
        return;
    }
    auto at = [&names](int k) -> std::string& { return names[static_cast<size_t>(k)]; };
    const int m = (low + high) / 2;
    const std::string pivot = at(m);
    at(m) = at(low);
    int i = low;
    int j = high;
    for (;;) {
        while (at(j) >= pivot && j > i) {
            --j;
        }
        if (j <= i) {
            at(i) = pivot;
            break;
        }
        at(i) = at(j);
        ++i;
        while (at(i) < pivot && i < j) {
            ++i;
        }
        if (i >= j) {
            i = j;
            at(j) = pivot;
            break;
        }
        at(j) = at(i);
    }
    QuickSortNames(names, low, i - 1, status);
    QuickSortNames(names, i + 1, high, status);
}

}  // namespace quirebind::merge
