#include "merge_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

#include "quirebind/merge/compat_module.h"
#include "quirebind/merge/file_services.h"
#include "quirebind/merge/output_writer.h"
#include "quirebind/merge/page_tree.h"
#include "quirebind/merge/relocation.h"
#include "quirebind/reading/line_reader.h"
#include "quirebind/reading/pdf_detection.h"
#include "quirebind/reading/reading_passes.h"

namespace quirebind::merge {

using reading::kFirstInput;
using reading::kOutput;
using reading::kSecondInput;

namespace {

const char* const kTitle = "Quirebind";
const char* const kCompatHint =
    " (the compatibility reader would accept it: quirebind-merge --compat, or Options > Accept all PDF files "
    "(compatibility reader))";

// The reason of a refusal that noted none.
const char* const kNotReadable = "it is not a PDF document that this program can read";

std::string systemError() { return std::strerror(errno); }

// The permissions a newly created file gets under the process's umask. The mask
// is read once: reading it means setting it, and nothing in this program changes it.
mode_t newFileMode() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return static_cast<mode_t>(0666) & ~mask;
}

// Whether the named file is the file whose status is `known`.
bool isFile(const std::string& name, const struct stat& known) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && st.st_dev == known.st_dev && st.st_ino == known.st_ino;
}

// The texts of the reasons noted for a slot (any slot when slot is negative),
// joined by "; ".
std::string reasonsOf(const reading::MergeStatus& status, int slot) {
    std::string text;
    for (const auto& reason : status.refusals()) {
        if (slot < 0 || reason.slot == slot) {
            text += (text.empty() ? "" : "; ") + reason.text;
        }
    }
    return text;
}

}  // namespace

std::string InputRefusalExplanation(const std::string& path, const reading::MergeStatus& status, bool compatReader) {
    std::string text = reasonsOf(status, -1);
    if (text.empty()) {
        text = kNotReadable;
    }
    if (!compatReader && CompatCheckDocument(path).ok) {
        text += kCompatHint;
    }
    return text;
}

std::string FirstDocumentAloneText(const std::string& second, const std::string& reason) {
    return "The output holds the first document alone: the second, \"" + second + "\", was left out (" + reason + ")";
}

bool IsAcceptableInput(const std::string& path, reading::MergeStatus* status, bool compatReader) {
    if (reading::IsThisDocumentApdf(path, status)) {
        return true;
    }
    if (!compatReader) {
        return false;
    }
    const compat::OpenCheck check = CompatCheckDocument(path);
    if (!check.ok) {
        if (check.readerMissing && status != nullptr) {
            status->AddLogLine("[IsAcceptableInput]=>" + check.reason);
        }
        return false;
    }
    if (status != nullptr) {
        for (int slot = 0; slot <= kOutput; ++slot) {
            for (const auto& reason : status->takeRefusals(slot)) {
                status->AddLogLine("[" + reason.routine + "]=>read by the compatibility reader; the standard reader "
                                   "refused it: " + reason.text);
            }
        }
    }
    return true;
}

bool TwoDocumentMerge::outputIsAnInput() const {
    const auto& slots = window_.status().sPdfM;
    const std::string& output = slots[kOutput];
    if (output.empty()) {
        return false;
    }
    // The names are compared as texts; the same file under another name (a link, a
    // relative path) is caught by its identity, so an input is never overwritten. An
    // output that does not exist yet is no input.
    if (output == slots[kFirstInput] || output == slots[kSecondInput]) {
        return true;
    }
    // A new private file cannot be an existing input: its exclusive creation
    // fails should any file have its name.
    if (window_.flags().outputIsNewPrivateFile) {
        return false;
    }
    struct stat out {};
    return ::stat(output.c_str(), &out) == 0 && (isFile(slots[kFirstInput], out) || isFile(slots[kSecondInput], out));
}

bool TwoDocumentMerge::checkInput(int slot) {
    const auto s = static_cast<size_t>(slot);
    auto& status = window_.status();
    tables_.boPdfOk[s] = false;
    tables_.iFileNum[s] = -1;
    tables_.inputImages[s].forget();
    const std::string& name = status.sPdfM[s];
    if (name.empty()) {
        return false;
    }
    tables_.iFileNum[s] = reading::OpenForRawReading(name, &tables_.inputImages[s]);
    if (tables_.iFileNum[s] < 0) {
        status.noteRefusal(slot, "cmdOK_Click", "cannot be opened for reading: " + systemError());
        return false;
    }
    if (reading::CheckPdfFile(tables_, tables_.iFileNum[s], slot, &status) > 0) {
        tables_.boPdfOk[s] = true;
    }
    return tables_.boPdfOk[s];
}

void TwoDocumentMerge::dropInput(int slot) {
    const auto s = static_cast<size_t>(slot);
    reading::CloseFileNumber(tables_.iFileNum[s]);
    tables_.inputImages[s].forget();
    tables_.iFileNum[s] = -1;
    tables_.sHeader1[s].clear();
    tables_.sHeader2[s].clear();
    tables_.lXrefPos[s] = -1;
    window_.status().sPdfM[s].clear();
}

bool TwoDocumentMerge::runPasses() {
    auto& status = window_.status();
    try {
        if (!reading::ParseInputs(tables_, status) || !RelocateObjects(tables_, status)) {
            return false;
        }
        PageTreeJoiner joiner(tables_, status);
        if (!joiner.PastePageCatalogs()) {
            return false;
        }
        outTrailer_ = joiner.outTrailer();
        droppedCatalogWarnings_ = joiner.droppedCatalogWarnings();
        lastOutputPages_ = joiner.outputPages();
        return true;
    } catch (const std::exception& error) {
        status.noteRefusal(0, "cmdOK_Click", std::string("a pass stopped on an error: ") + error.what());
        return false;
    }
}

bool TwoDocumentMerge::openOutput() {
    auto& status = window_.status();
    const std::string& name = status.sPdfM[kOutput];
    outputInPlace_ = window_.flags().outputIsNewPrivateFile;
    if (outputInPlace_) {
        // Created under its own name, never through a link, never over a file.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            status.noteRefusal(kOutput, "cmdOK_Click",
                               "cannot create the file \"" + EscapeForLog(name) + "\": " + systemError());
            return false;
        }
        tempPath_ = name;
        output_.attach(fd);
        tables_.iFileNum[kOutput] = fd;
        return true;
    }
    mode_t mode = newFileMode();
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || ::access(name.c_str(), W_OK) != 0) {
            status.noteRefusal(kOutput, "cmdOK_Click", "the output file is not a writable file");
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string fileName;
    std::string directory;
    SplitPath(name, fileName, directory);
    if (directory.empty()) {
        directory = (!name.empty() && name.front() == '/') ? "" : ".";
    }
    std::string pattern = directory + "/.quirebind-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        status.noteRefusal(kOutput, "cmdOK_Click",
                           "cannot create a file in \"" + EscapeForLog(directory) + "\": " + systemError());
        return false;
    }
    ::fchmod(fd, mode);
    tempPath_ = pattern;
    output_.attach(fd);
    tables_.iFileNum[kOutput] = fd;
    return true;
}

Long TwoDocumentMerge::writeOutput() {
    auto& status = window_.status();
    try {
        for (int slot : {kFirstInput, kSecondInput}) {
            const auto s = static_cast<size_t>(slot);
            if (tables_.inputImages[s].holds(tables_.iFileNum[s])) {
                output_.useInputImage(tables_.iFileNum[s], tables_.inputImages[s].bytes());
            }
        }
        OutputWriter writer(tables_, status, output_);
        if (window_.flags().compatReader) {
            writer.liftLineCounterLimit();
        }
        return writer.WriteOutputFile(outTrailer_);
    } catch (const std::exception& error) {
        status.noteRefusal(kOutput, "WriteOutputFile", std::string("the writer stopped on an error: ") + error.what());
        return -1;
    }
}

bool TwoDocumentMerge::compatAccepts(int slot) {
    const auto s = static_cast<size_t>(slot);
    const std::string& name = window_.status().sPdfM[s];
    // A missing or unreadable file stays refused: no reader can do better.
    if (!window_.flags().compatReader || name.empty() || tables_.iFileNum[s] < 0 || window_.status().abortRequested) {
        return false;
    }
    const compat::OpenCheck check = CompatCheckDocument(name, true);
    if (!check.ok) {
        window_.status().appendToRefusals(
            slot, (check.readerMissing ? "; " : "; the compatibility reader refused it too: ") + check.reason);
    }
    return check.ok;
}

// With the compatibility option on, the user wants every document taken as it is:
// when the standard reader's output would lose the second document's form fields
// or layers, both documents are read by the compatibility reader, which merges
// them. When it cannot read one of them, the standard reader's output stands,
// with its warning.
bool TwoDocumentMerge::compatKeepsSecondCatalog() {
    auto& status = window_.status();
    if (droppedCatalogWarnings_.empty()) {
        return false;
    }
    const auto warn = [&] {
        for (const auto& warning : droppedCatalogWarnings_) {
            status.noteWarning(2, "PastePageCatalogs", warning);
        }
        return false;
    };
    if (!window_.flags().compatReader || status.abortRequested) {
        return warn();
    }
    for (int slot : {kFirstInput, kSecondInput}) {
        const compat::OpenCheck check = CompatCheckDocument(status.sPdfM[static_cast<size_t>(slot)], true);
        if (!check.ok) {
            status.AddLogLine("[cmdOK_Click]=>the second document's form fields and layers cannot be kept: file #" +
                              std::to_string(slot) + ": " + EscapeForLog(check.reason));
            return warn();
        }
    }
    status.AddLogLine("[cmdOK_Click]=>the second document has form fields or layers: both documents are read by "
                      "the compatibility reader, which keeps them");
    return true;
}

// The reasons of the standard reader go to the log: the compatibility reader reads
// the inputs instead, so they are no refusals any more.
void TwoDocumentMerge::logStandardRefusals() {
    auto& status = window_.status();
    status.clearWarnings();
    for (int slot : {kFirstInput, kSecondInput, kOutput, 0}) {
        for (const auto& reason : status.takeRefusals(slot)) {
            const std::string what = slot == kFirstInput || slot == kSecondInput
                                         ? "file #" + std::to_string(slot) + " is read by the compatibility reader"
                                         : "the output is built by the compatibility reader";
            status.AddLogLine("[cmdOK_Click]=>" + what + "; the standard reader refused: " + reason.routine +
                              ": " + reason.text);
        }
    }
}

void TwoDocumentMerge::showCompatReading(int slot, const std::string& outcome) {
    auto& status = window_.status();
    const auto s = static_cast<size_t>(slot);
    const std::string prefix = "Parsing file #" + std::to_string(slot) + ": ";
    status.setDoing(slot - 1, prefix +
                                  reading::ShortenForDisplay(status.sPdfM[s], static_cast<int16_t>(116 - prefix.size())) +
                                  "\r\nPass #1 (compatibility reader: reading the document)   -> " + outcome);
}

// The whole output through the compatibility reader, into the open output file.
Long TwoDocumentMerge::writeWithCompat() {
    auto& status = window_.status();
    compat::MergeRequest request;
    request.first = status.sPdfM[kFirstInput];
    request.second = status.sPdfM[kSecondInput];
    request.outputFd = tables_.iFileNum[kOutput];
    request.leaveToExit = window_.flags().endsAfterRun;
    request.cancelled = [&status] { return status.CheckAbort(); };
    status.setDoing(2, "Pass #1 of building output file: copy the pages (compatibility reader)");
    const compat::MergeResult result = CompatMergeDocuments(request);
    for (const auto& warning : result.warnings) {
        status.noteWarning(0, "compatibility reader", warning);
    }
    lastOutputPages_ = result.firstPages + (request.second.empty() ? 0 : result.secondPages);
    if (!result.ok) {
        status.appendDoing(2, "   -> FAILED or cancelled\r\n");
        const int slot = result.failedSlot;
        if (slot == kFirstInput || slot == kSecondInput) {
            showCompatReading(slot, "FAILED or cancelled");
        }
        status.noteRefusal(slot, "compatibility reader", result.reason);
        return -1;
    }
    showCompatReading(kFirstInput, "OK\r\nPass #2 (compatibility reader: " + std::to_string(result.firstPages) +
                                       " pages)   -> OK");
    if (!request.second.empty()) {
        showCompatReading(kSecondInput, "OK\r\nPass #2 (compatibility reader: " +
                                            std::to_string(result.secondPages) + " pages)   -> OK");
    }
    status.appendDoing(2, std::string("   -> OK\r\n") +
                              "Pass #2 for output file: merge layers and form fields   -> OK\r\n" +
                              "Pass #3 of building output file: fixed information dictionary   -> OK\r\n" +
                              "Pass #4 of building output file: Write the output file");
    if (result.length < 0 || result.length > std::numeric_limits<Long>::max()) {
        status.noteRefusal(kOutput, "compatibility reader", "the output is larger than 2 GB");
        return -1;
    }
    return static_cast<Long>(result.length);
}

// With the compatibility option off: a refusal that the compatibility reader would
// not make says so.
void TwoDocumentMerge::addCompatHints(const std::array<std::string, 4>& names) {
    auto& status = window_.status();
    if (window_.flags().compatReader || status.abortRequested) {
        return;
    }
    // Only a refusal costs a look with the compatibility reader: a run that went
    // well opens nothing more. An output the run could not create, complete or
    // put in place is a matter of its folder, not of a reader: no hint there.
    bool outputRefused = false;
    for (const auto& reason : status.refusals()) {
        outputRefused = outputRefused || (reason.slot == kOutput && reason.routine != "cmdOK_Click");
    }
    outputRefused = outputRefused && lastOutputLength_ < 0;
    bool inputsOpen = true;
    for (int slot : {kFirstInput, kSecondInput}) {
        const auto s = static_cast<size_t>(slot);
        const bool refused = !status.refusalText(slot).empty();
        if (names[s].empty() || (!refused && !outputRefused)) {
            continue;
        }
        const bool opens = CompatCheckDocument(names[s]).ok;
        inputsOpen = inputsOpen && opens;
        if (refused && opens) {
            status.appendToRefusals(slot, kCompatHint);
        }
    }
    if (outputRefused && inputsOpen) {
        status.appendToRefusals(kOutput, kCompatHint);
    }
}

// Cuts the complete output to the written length, closes it and puts it in place.
// The temporary file is reached only through its open descriptor: in a folder that
// other users may write to, its name may stand for another file by now (a link to
// a file of this user's), and opening that name would cut that file. Before the
// rename, the name must still be the file that was written; the rename itself
// moves the name, never what a link points to.
Long TwoDocumentMerge::finishOutput(Long length) {
    auto& status = window_.status();
    if (beforeCompletion_) {
        beforeCompletion_(tempPath_);
    }
    const int fd = output_.fd();
    struct stat written {};
    const bool cut = output_.flush() && SetFileLength(fd, length, &written);
    const std::string cutError = cut ? std::string() : systemError();
    // A file made in place in a private folder has its name already, and nobody
    // else can have replaced it.
    struct stat named {};
    const bool stillOurs = cut && (outputInPlace_ || (::lstat(tempPath_.c_str(), &named) == 0 &&
                                                      written.st_dev == named.st_dev && written.st_ino == named.st_ino));
    const bool closed = output_.close();
    tables_.iFileNum[kOutput] = -1;
    if (!cut || !closed) {
        status.noteRefusal(kOutput, "cmdOK_Click",
                           "the output could not be completed: " + (cut ? systemError() : cutError));
        return -1;
    }
    if (!stillOurs) {
        status.noteRefusal(kOutput, "cmdOK_Click",
                           "the output could not be put in place: its temporary file \"" + EscapeForLog(tempPath_) +
                               "\" was replaced by another file");
        return -1;
    }
    if (!outputInPlace_ && ::rename(tempPath_.c_str(), status.sPdfM[kOutput].c_str()) != 0) {
        status.noteRefusal(kOutput, "cmdOK_Click", "the output could not be put in place: " + systemError());
        return -1;
    }
    tempPath_.clear();
    return length;
}

// Drops an output that was not completed: emptied through its descriptor, then its
// name removed (unlink removes a link, never what it points to). The name is never
// opened again.
void TwoDocumentMerge::discardOutput() {
    if (output_.isOpen()) {
        SetFileLength(output_.fd(), 0);
    }
    output_.close();
    tables_.iFileNum[kOutput] = -1;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

void TwoDocumentMerge::closeAll() {
    for (int slot : {kFirstInput, kSecondInput}) {
        reading::CloseFileNumber(tables_.iFileNum[static_cast<size_t>(slot)]);
        tables_.inputImages[static_cast<size_t>(slot)].forget();
    }
    if (output_.isOpen() || !tempPath_.empty()) {
        discardOutput();
    }
    tables_.iFileNum[kOutput] = -1;
}

void TwoDocumentMerge::cmdOK_Click() {
    try {
        run();
    } catch (const std::exception& error) {
        // Nothing may escape into the window's event handler: close what is open,
        // keep an existing output as it was, and return the window to idle.
        window_.status().noteRefusal(0, "cmdOK_Click", std::string("the run stopped on an error: ") + error.what());
        closeAll();
        window_.flags().mergeRunning = false;
        window_.setHourglass(false);
        window_.setCancelCaption("Exit");
        window_.setOkEnabled(true);
        window_.setInputChoosersEnabled(true);
        window_.RefreshControls();
    }
}

void TwoDocumentMerge::run() {
    auto& status = window_.status();
    auto& flags = window_.flags();
    flags.mergeRunning = true;
    status.abortRequested = false;
    status.clearRefusals();
    lastOutputLength_ = -1;
    lastOutputPages_ = -1;
    secondInputReason_.clear();
    outTrailer_.clear();

    if (outputIsAnInput()) {
        if (!flags.dirMergeRunning) {
            window_.showMessage("The output file is also an input file!\r\nThis operation cannot be done.", kTitle,
                                MessageIcon::Exclamation);
        }
        status.noteRefusal(kOutput, "cmdOK_Click", "the output file is also an input file");
        flags.mergeRunning = false;
        return;
    }

    status.setDoing(0, "");
    status.setDoing(1, "");
    status.setDoing(2, "");
    window_.setInputChoosersEnabled(false);

    const std::array<std::string, 4> names = status.sPdfM;
    bool viaCompat = false;
    if (!checkInput(kFirstInput)) {
        if (!compatAccepts(kFirstInput)) {
            dropInput(kFirstInput);
            window_.ShowFileName(0);
            flags.mergeRunning = false;
            window_.RefreshControls();
            addCompatHints(names);
            return;
        }
        viaCompat = true;
    }
    window_.RefreshControls();
    const bool secondOk = checkInput(kSecondInput);
    window_.RefreshControls();
    if (!secondOk) {
        if (compatAccepts(kSecondInput)) {
            viaCompat = true;
        } else {
            dropInput(kSecondInput);
            window_.RefreshControls();
        }
    }

    window_.RefreshControls();
    window_.setCancelCaption("CANCEL (abort)");
    window_.setHourglass(true);
    window_.setOkEnabled(false);
    window_.setDefaultButton(DefaultButton::Cancel);

    bool writerRan = false;
    Long length = -1;
    droppedCatalogWarnings_.clear();
    bool passesOk = !viaCompat && runPasses();
    if (passesOk && compatKeepsSecondCatalog()) {
        viaCompat = true;
    }
    if (!viaCompat && !passesOk && flags.compatReader && !status.abortRequested) {
        // The standard reader refused an input during its passes (or could not
        // build the output from it): the compatibility reader takes the inputs.
        viaCompat = (status.refusalText(kFirstInput).empty() || compatAccepts(kFirstInput)) &&
                    (status.refusalText(kSecondInput).empty() || compatAccepts(kSecondInput));
    }
    if (viaCompat) {
        logStandardRefusals();
        passesOk = true;
    }
    if (passesOk && !status.sPdfM[kOutput].empty()) {
        if (!openOutput()) {
            if (!flags.dirMergeRunning) {
                window_.showMessage("Could not open output file: " + EscapeForLog(status.sPdfM[kOutput]), kTitle,
                                    MessageIcon::Exclamation);
            }
            tables_.iFileNum[kOutput] = -1;
            status.sPdfM[kOutput].clear();
            window_.ShowFileName(2);
        } else {
            writerRan = true;
            length = viaCompat ? writeWithCompat() : writeOutput();
            if (length >= 0) {
                length = finishOutput(length);
            }
        }
    }

    status.appendDoing(2, std::string("   -> ") + (writerRan && length >= 0 ? "OK" : "FAILED or cancelled") + "\r\n");
    if (writerRan && length < 0) {
        discardOutput();
        status.sPdfM[kOutput].clear();
    }
    lastOutputLength_ = writerRan ? length : -1;
    closeAll();
    addCompatHints(names);
    if (!names[kSecondInput].empty() && status.sPdfM[kSecondInput].empty()) {
        secondInputReason_ = reasonsOf(status, kSecondInput);
        if (secondInputReason_.empty()) {
            secondInputReason_ = kNotReadable;
        }
    }

    flags.mergeRunning = false;
    window_.setHourglass(false);
    window_.setCancelCaption("Exit");
    window_.setOkEnabled(true);
    window_.setDefaultButton(DefaultButton::Ok);
    window_.focusOk();
    window_.setInputChoosersEnabled(true);

    if (!status.sPdfM[kOutput].empty() && flags.displayOutput && !flags.dirMergeRunning) {
        window_.displayOutputDocument();
    }
}

}  // namespace quirebind::merge
