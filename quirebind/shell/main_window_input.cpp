// The main window's work from outside: the command line, files and directories
// dropped on its labels, and the directory-merge entry that both lead to.
#include <sys/stat.h>
#include <unistd.h>

#include "quirebind/merge/file_services.h"
#include "quirebind/reading/pdf_detection.h"
#include "quirebind/shell/main_window_model.h"

namespace quirebind::shell {

namespace {

constexpr const char* kDropTag = "[Quirebind-ProcessOLEDragDrop]=>";
constexpr int kEffectNone = 0;
constexpr int kEffectCopy = 1;

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    return buffer.substr(0, buffer.find('\0'));
}

// A relative path read against the starting directory, so that it names the same
// file whatever the program's current directory is later.
std::string absoluteFromStart(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const std::string cwd = currentDirectory();
    return cwd.empty() ? path : WithTrailingSlash(cwd) + path;
}

}  // namespace

void MainWindowModel::writeSettingClosed(const std::string& name, const std::string& text) {
    settings_.CloseSettingsKey();
    settings_.WriteSetting(name, text);
    settings_.CloseSettingsKey();
}

void MainWindowModel::ProcessCommandLine() {
    const auto p = commandLineText.find('|');
    if (p == std::string::npos) {
        return;
    }
    commandLineOutput_ = absoluteFromStart(commandLineText.substr(0, p));
    std::string dir = absoluteFromStart(commandLineText.substr(p + 1));
    unattended_ = true;
    if (!DirectoryCanBeEntered(dir)) {
        // Nothing can be merged: a script that ordered the merge must hear it,
        // and the exit status must not say that the output was made.
        struct stat st {};
        const bool exists = ::stat(dir.c_str(), &st) == 0;
        const std::string why = !exists                ? "does not exist"
                                : !S_ISDIR(st.st_mode) ? "is not a directory"
                                                       : "cannot be entered";
        status_.AddLogLine("[Quirebind-ProcessCommandLine]=>The directory \"" + merge::EscapeForLog(dir) + "\" " + why);
        showMessage("The directory\r\n\"" + dir + "\"\r\n " + why + ": nothing was merged.",
                    "File Fixomat - Quirebind", merge::MessageIcon::Critical);
        endAfterCommandLineMerge();
        return;
    }
    dir = WithTrailingSlash(TrimBlanks(dir));
    writeSettingClosed("MergeCurDir", dir);
    MenuPdfMergeDir_Click();
    endAfterCommandLineMerge();
}

void MainWindowModel::endAfterCommandLineMerge() {
    // For the scripts that order it: 0 when this merge made the output (named on
    // the command line or chosen in the save dialog), 1 when not. An older file
    // under that name does not count.
    unloaded = true;
    view_.endProgram(dirMergeMadeOutput_ ? 0 : 1);
}

void MainWindowModel::MenuPdfMergeDir_Click() {
    if (flags_.mergeRunning || flags_.displayRunning || flags_.dirMergeRunning) {
        return;
    }
    dirMergeMadeOutput_ = false;
    status_.AddLogLine("[Quirebind-MenuPdfMergeDir_Click]");
    flags_.dirMergeRunning = true;
    setCancelCaption(kCaptionCancel);
    RefreshControls();

    const std::string cur = currentDirectory();
    settings_.CloseSettingsKey();
    std::string d = settings_.GetSettingOrDefault("MergeCurDir", cur);
    if (!DirectoryCanBeEntered(d)) {
        d = cur;
        writeSettingClosed("MergeCurDir", d);
    }
    if (d.empty()) {
        showPlainMessage("Merge of documents cancelled", "File Fixomat - Quirebind");
        flags_.dirMergeRunning = false;
        setCancelCaption(kCaptionExit);
        RefreshControls();
        return;
    }
    d = WithTrailingSlash(TrimBlanks(d));
    writeSettingClosed("MergeCurDir", d);
    const merge::DirectoryMergeOutcome outcome = merge::MergeDirectory(d, *this);
    dirMergeMadeOutput_ = outcome.made();
    logRefusals();
    setCancelCaption(kCaptionExit);
    showDirectoryMergeOutcome(outcome);
    leaveIfAsked();
}

// --- drag and drop -----------------------------------------------------------

int MainWindowModel::checkDropFormat(int index, bool hasFileList, int offeredEffect) {
    dropIndex = static_cast<int16_t>(index);
    if (runActive()) {
        return kEffectNone;  // nothing may change the slots of a running merge
    }
    return hasFileList ? (offeredEffect & kEffectCopy) : kEffectNone;
}

int MainWindowModel::txtFileName_OLEDragOver(int index, bool hasFileList, int offeredEffect) {
    return checkDropFormat(index, hasFileList, offeredEffect);
}

int MainWindowModel::txtDoing_OLEDragOver(int index, bool hasFileList, int offeredEffect) {
    return checkDropFormat(index, hasFileList, offeredEffect);
}

int MainWindowModel::txtFileName_OLEDragDrop(int index, bool hasFileList, const std::vector<std::string>& paths) {
    dropIndex = static_cast<int16_t>(index);
    return ProcessOLEDragDrop(hasFileList, paths);
}

int MainWindowModel::txtDoing_OLEDragDrop(int index, bool hasFileList, const std::vector<std::string>& paths) {
    dropIndex = static_cast<int16_t>(index);
    return ProcessOLEDragDrop(hasFileList, paths);
}

int MainWindowModel::ProcessOLEDragDrop(bool hasFileList, const std::vector<std::string>& paths) {
    if (runActive()) {
        return kEffectNone;
    }
    if (!hasFileList || paths.size() != 1) {
        RefreshControls();
        return kEffectNone;
    }
    const std::string& name = paths.front();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        RefreshControls();  // it vanished after the drag started
        return kEffectNone;
    }
    if (S_ISDIR(st.st_mode)) {
        dropDirectory(name);
    } else {
        dropFile(name);
    }
    return kEffectNone;
}

void MainWindowModel::dropDirectory(const std::string& name) {
    status_.AddLogLine(std::string(kDropTag) + "Index: " + std::to_string(dropIndex) + " * directory name: <" +
                       merge::EscapeForLog(name) + "> has been stored for later use");
    if (DirectoryCanBeEntered(name)) {
        writeSettingClosed("MergeCurDir", WithTrailingSlash(TrimBlanks(name)));
        AskSortingOption();
        // The merge refreshes the controls itself and ends with its outcome in
        // the output's status label, which must stay there.
        MenuPdfMergeDir_Click();
        return;
    }
    RefreshControls();
}

void MainWindowModel::dropFile(const std::string& name) {
    status_.AddLogLine(std::string(kDropTag) + "Index: " + std::to_string(dropIndex) + " * file name: <" + merge::EscapeForLog(name) + ">");
    auto& s = status_.sPdfM;
    switch (dropIndex) {
    case 0:
        if (merge::IsAcceptableInput(name, &status_, flags_.compatReader)) {
            s[reading::kFirstInput] = name;
            RefreshControls();
        } else {
            CmdClr1_Click();
            refuseInput(name);
        }
        break;
    case 1: {
        RefreshControls();
        if (!controls_.cmdInput2) {
            dropIndex = 0;  // no first input yet: the drop fills it
        }
        const bool ok = merge::IsAcceptableInput(name, &status_, flags_.compatReader);
        s[static_cast<size_t>(dropIndex) + 1] = ok ? name : std::string();
        RefreshControls();
        if (!ok) {
            refuseInput(name);
        }
        break;
    }
    case 2:
        if (!s[reading::kFirstInput].empty()) {
            s[reading::kOutput] = name;
        }
        RefreshControls();
        break;
    default:
        RefreshControls();
        break;
    }
}

}  // namespace quirebind::shell
