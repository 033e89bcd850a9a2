#include "quirebind/shell/main_window_model.h"

#include <cmath>
#include <sys/stat.h>

#include "platform/pdf_reader.h"
#include "platform/process.h"
#include "quirebind/merge/file_services.h"
#include "quirebind/reading/pdf_detection.h"
#include "quirebind/shell/interrupt.h"

namespace quirebind::shell {

namespace {

constexpr const char* kTitle = kProductName;

std::string q(const std::string& text) { return "\"" + text + "\""; }

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int16_t SortValueOfSetting(const std::string& text) {
    // The leading numeric part: blanks, a sign, digits, a decimal fraction.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return 0;
    }
    std::string number;
    if (text[i] == '+' || text[i] == '-') {
        number += text[i++];
    }
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits) {
        return 0;
    }
    const double value = std::nearbyint(std::strtod(number.c_str(), nullptr));  // halves to even
    if (value < -32768.0 || value > 32767.0) {
        return 0;
    }
    return static_cast<int16_t>(value);
}

MainWindowModel::MainWindowModel(MainWindowView& view, Settings& settings, LogWindowModel& log,
                                 ProgramVersion version)
    : view_(view),
      settings_(settings),
      log_(log),
      version_(version),
      status_(static_cast<reading::WindowPort&>(*this)),
      engine_(std::make_unique<merge::TwoDocumentMerge>(static_cast<merge::MergeWindow&>(*this))),
      readerLookup_([] { return platform::FindAssociatedProgram("pdf"); }),
      viewHasEventLoop_(view.hasEventLoop()) {}

MainWindowModel::~MainWindowModel() = default;

// --- load and activation -------------------------------------------------

void MainWindowModel::Form_Load() {
    view_.outerSizeTwips(savedWidth, savedHeight);
    caption_ = std::string(kProductName) + " (version " + std::to_string(version_.major) + "." +
               std::to_string(version_.minor) + "." + std::to_string(version_.revision) + ")";
    view_.setCaption(caption_);
    settings_.CloseSettingsKey();

    switch (SortValueOfSetting(settings_.GetSettingOrDefault("MenuSort", "1"))) {
    case -2: MenuSortByDateRev_Click(); break;
    case -1: MenuSortLexicalRev_Click(); break;
    case 2: MenuSortByDate_Click(); break;
    default: MenuSortLexical_Click(); break;
    }

    boViewLogs = settings_.GetSettingOrDefault("MenuShowLogWindow", "1") == "1";
    ApplyLogWindowSetting();

    setDisplayOutputTicks(settings_.GetSettingOrDefault("DisplayOutputAfterMerge", "1") == "1");
    setCompatReaderTick(settings_.GetSettingOrDefault("CompatReader", "0") == "1");

    flags_.dirMergeRunning = false;
    controls_.cmdInput1 = true;
    RefreshControls();
    ResetDocuments();

    readerPath = readerLookup_ ? readerLookup_() : std::string();
    readerFound = !readerPath.empty();
    flags_.displayRunning = false;
}

void MainWindowModel::Form_Activate() {
    if (unloaded) {
        return;
    }
    if (activatedOnce) {
        // A run derives the controls itself; an activation in its middle must not
        // put the slot markers over its progress texts.
        if (!runActive()) {
            RefreshControls();
        }
        return;
    }
    activatedOnce = true;
    view_.centreOnScreen();
    log_.ClearLogScreen();
    if (boViewLogs) {
        status_.AddLogLine("[Quirebind-Form_Activate]=> Command line: " + merge::EscapeForLog(commandLineText));
    }
    ProcessCommandLine();
    if (unloaded) {
        return;
    }
    commandLineText.clear();
    RefreshControls();
    controls_.MenuOptViewOutput = readerFound;
    if (!readerFound) {
        flags_.displayOutput = false;
    }
    changed();
}

// --- deriving the controls -----------------------------------------------

void MainWindowModel::ShowFileName(int index) {
    controls_.txtFileName.at(static_cast<size_t>(index)) =
        reading::ShortenForDisplay(status_.sPdfM.at(static_cast<size_t>(index) + 1), kFileNameDisplayLength);
    changed();
}

void MainWindowModel::deriveEnabledStates() {
    if (flags_.displayRunning) {
        return;
    }
    auto& s = status_.sPdfM;
    // While a merge runs nothing may change the slots or settings it reads:
    // choosers, Clear, swap and menus wait; Cancel stays.
    const bool locked = flags_.mergeRunning || flags_.dirMergeRunning;
    const bool first = !s[reading::kFirstInput].empty();
    const bool second = !s[reading::kSecondInput].empty();
    const bool output = !s[reading::kOutput].empty();
    controls_.cmdInput1 = !locked;
    controls_.CmdClr1 = first && !locked;
    controls_.cmdInput2 = first && !locked;
    controls_.cmdOutput = first && !locked;
    controls_.CmdClr2 = second && !locked;
    controls_.pictToggleVisible = true;
    controls_.PictToggle = controls_.CmdClr1 && controls_.CmdClr2;
    controls_.CmdClrOut = output && !locked;
    controls_.cmdOK = output && !locked;
    controls_.defaultButton = controls_.cmdOK ? merge::DefaultButton::Ok : merge::DefaultButton::Cancel;
    controls_.menusEnabled = !runActive();
}

void MainWindowModel::RefreshControls() {
    for (int i = 0; i < 3; ++i) {
        ShowFileName(i);
    }
    if (!flags_.displayRunning) {
        auto& s = status_.sPdfM;
        if (s[reading::kFirstInput].empty()) {
            s[reading::kSecondInput].clear();  // no second input without a first one
        }
        status_.setDoing(0, s[reading::kFirstInput].empty() ? "" : "1<");
        status_.setDoing(1, s[reading::kSecondInput].empty() ? "" : "2<");
        status_.setDoing(2, s[reading::kOutput].empty() ? "" : ">");
        deriveEnabledStates();
    }
    controls_.swapPressed = false;
    changed();
}

void MainWindowModel::LockForDisplay() {
    controls_.cmdInput1 = false;
    controls_.cmdInput2 = false;
    controls_.cmdOutput = false;
    controls_.cmdOK = false;
    controls_.menusEnabled = false;
    controls_.cmdCancelCaption = kCaptionCloseDisplay;
    controls_.hourglass = true;
    controls_.defaultButton = merge::DefaultButton::Cancel;
    changed();
    view_.focusCancel();
}

void MainWindowModel::ResetDocuments() {
    flags_.mergeRunning = false;
    status_.abortRequested = false;
    auto& t = engine_->tables();
    for (int slot = reading::kFirstInput; slot <= reading::kOutput; ++slot) {
        const auto s = static_cast<size_t>(slot);
        t.iFileNum[s] = -1;
        t.boPdfOk[s] = false;
        t.sHeader1[s].clear();
        t.sHeader2[s].clear();
        t.lXrefPos[s] = -1;
        controls_.txtFileName[s - 1].clear();
        status_.setDoing(slot - 1, "");
    }
    changed();
}

// --- what a merge run drives directly ------------------------------------

void MainWindowModel::showMessage(const std::string& text, const std::string& title, merge::MessageIcon icon) {
    view_.messageBox(text, title, icon, false);
}

void MainWindowModel::showPlainMessage(const std::string& text, const std::string& title) {
    view_.messageBox(text, title, merge::MessageIcon::Information, true);
}

void MainWindowModel::setHourglass(bool on) {
    controls_.hourglass = on;
    changed();
}

void MainWindowModel::setCancelCaption(const std::string& caption) {
    // Between the pairs of a directory merge the button still cancels the merge,
    // so it keeps saying so.
    controls_.cmdCancelCaption =
        (flags_.dirMergeRunning && caption == kCaptionExit) ? std::string(kCaptionCancel) : caption;
    changed();
}

void MainWindowModel::setOkEnabled(bool enabled) {
    if (enabled) {
        deriveEnabledStates();  // Go only with an output, and never during a run
    } else {
        controls_.cmdOK = false;
    }
    changed();
}

void MainWindowModel::setInputChoosersEnabled(bool enabled) {
    if (enabled) {
        deriveEnabledStates();
    } else {
        controls_.cmdInput1 = false;
        controls_.cmdInput2 = false;
        controls_.menusEnabled = false;
    }
    changed();
}

void MainWindowModel::setDefaultButton(merge::DefaultButton button) {
    controls_.defaultButton =
        (button == merge::DefaultButton::Ok && !controls_.cmdOK) ? merge::DefaultButton::Cancel : button;
    changed();
}

void MainWindowModel::focusOk() {
    if (controls_.cmdOK) {
        view_.focusOk();
    }
}

void MainWindowModel::cmdOK_Click() {
    if (flags_.mergeRunning || flags_.displayRunning) {
        return;
    }
    const std::string second = status_.sPdfM[reading::kSecondInput];
    engine_->cmdOK_Click();
    logRefusals();
    if (engine_->secondInputDropped() && !flags_.dirMergeRunning) {
        // The run went on with the first document alone: the labels of the passes
        // all say OK, so the user hears it here.
        const std::string text = merge::FirstDocumentAloneText(second, engine_->secondInputReason());
        status_.setDoing(1, text);
        showMessage(text, kTitle, merge::MessageIcon::Exclamation);
    }
    leaveIfAsked();
}

merge::PairResult MainWindowModel::runTwoDocumentMerge() {
    merge::PairResult result;
    if (flags_.mergeRunning || flags_.displayRunning) {
        return result;
    }
    engine_->cmdOK_Click();
    result.made = engine_->lastOutputLength() >= 0;
    result.pages = engine_->lastOutputPages();
    result.secondDropped = engine_->secondInputDropped();
    return result;
}

void MainWindowModel::showDirectoryMergeOutcome(const merge::DirectoryMergeOutcome& outcome) {
    const std::string text = merge::DescribeOutcome(outcome);
    status_.setDoing(2, text);
    status_.AddLogLine("[Quirebind-MergeDirectory]=>" + merge::EscapeForLog(text));
    view_.mergeOutcome(text);
    // One box after the merge: none when it already showed its own, when the user
    // cancelled its output dialog, or when nobody watches (the command line).
    if (unattended_ || outcome.outputDialogCancelled || !outcome.messageShown.empty()) {
        return;
    }
    showMessage(text, "File Fixomat - Quirebind",
                outcome.kind == merge::DirectoryMergeOutcome::Kind::Failed ? merge::MessageIcon::Exclamation
                                                                           : merge::MessageIcon::Information);
}

void MainWindowModel::EscapePressed() {
    if (!flags_.mergeRunning && !flags_.dirMergeRunning) {
        cmdCancel_Click();
        return;
    }
    if (leaveAfterRun_ || !view_.askYesNo("Do you want to leave Quirebind?", kTitle)) {
        return;
    }
    leaveAfterRun_ = true;
    status_.abortRequested = true;
}

void MainWindowModel::leaveIfAsked() {
    if (leaveAfterRun_ && !runActive()) {
        leaveAfterRun_ = false;
        AbortOperation();
    }
}

void MainWindowModel::displayOutputDocument() {
    const std::string output = status_.sPdfM[reading::kOutput];
    if (readerPath.empty() || output.empty()) {
        return;
    }
    // The reader gets the path as one argument of its own: no file name can be
    // read as quoting or as a further argument.
    platform::ProcessRecord process;
    if (!platform::LaunchProgram(std::vector<std::string>{readerPath, output}, process, false)) {
        return;
    }
    flags_.displayRunning = true;
    LockForDisplay();
    platform::WaitForProgramEnd(process, status_.abortRequested, [this] { letPendingEventsRun(); });
    flags_.displayRunning = false;
    status_.abortRequested = false;
    setHourglass(false);
    setCancelCaption(kCaptionExit);
    RefreshControls();
}

void MainWindowModel::letPendingEventsRun() {
    if (viewHasEventLoop_) {
        view_.letPendingEventsRun();
    }
    if (PendingInterrupt() != 0) {
        interruptRequested();
    }
}

bool MainWindowModel::interruptRequested() {
    if (!runActive()) {
        return true;
    }
    status_.abortRequested = true;
    return false;
}

void MainWindowModel::logRefusals() { merge::LogRefusals(status_); }

// --- choosers, Clear and swap --------------------------------------------

void MainWindowModel::chooseInput(int slot) {
    if (runActive()) {
        return;
    }
    FileDialogRequest request;
    request.title = slot == reading::kFirstInput ? "Quirebind - Please choose 1st input file"
                                                 : "Quirebind - Please choose 2nd input file";
    request.initialFile = status_.sPdfM[static_cast<size_t>(slot)];
    request.fileMustExist = true;
    const std::string name = view_.openFileDialog(request);
    if (name.empty()) {
        return;  // cancelled: nothing changes, the texts of the last merge stay
    }
    if (merge::IsAcceptableInput(name, &status_, flags_.compatReader)) {
        status_.sPdfM[static_cast<size_t>(slot)] = name;
    } else {
        refuseInput(name);
    }
    RefreshControls();
}

void MainWindowModel::refuseInput(const std::string& name) {
    const std::string reason = merge::InputRefusalExplanation(name, status_, flags_.compatReader);
    logRefusals();
    if (!flags_.dirMergeRunning) {
        showMessage(q(name) + "\r\n is not a suitable PDF document for this program\r\n\r\n" + reason, kTitle,
                    merge::MessageIcon::Exclamation);
    }
}

void MainWindowModel::cmdInput1_Click() { chooseInput(reading::kFirstInput); }
void MainWindowModel::cmdInput2_Click() { chooseInput(reading::kSecondInput); }

void MainWindowModel::cmdOutput_Click() {
    if (runActive()) {
        return;
    }
    FileDialogRequest request;
    request.title = "Quirebind - Please choose output file";
    request.initialFile = status_.sPdfM[reading::kOutput];
    request.overwritePrompt = true;
    const std::string name = view_.saveFileDialog(request);
    if (name.empty()) {
        return;  // cancelled: nothing changes, the texts of the last merge stay
    }
    const std::string& in1 = status_.sPdfM[reading::kFirstInput];
    const std::string& in2 = status_.sPdfM[reading::kSecondInput];
    // The texts, and the files themselves: another spelling of an input's path
    // (a link, "..", a relative part) must never reach the deletion below.
    if (name == in1 || name == in2 || sameFile(name, in1) || sameFile(name, in2)) {
        if (!flags_.dirMergeRunning) {
            showMessage("The output file\r\n" + q(name) + "\r\n is also an input file.\r\nI cannot do this operation!",
                        kTitle, merge::MessageIcon::Exclamation);
        }
        RefreshControls();
        return;
    }
    merge::DeleteFileForced(name);
    std::string fileName;
    std::string directory;
    merge::SplitPath(name, fileName, directory);
    if (DirectoryCanBeEntered(directory)) {
        status_.sPdfM[reading::kOutput] = name;
    } else if (!flags_.dirMergeRunning) {
        showMessage("The output file\r\n" + q(name) + "\r\n cannot be created.\r\nI cannot do this operation!", kTitle,
                    merge::MessageIcon::Exclamation);
    }
    RefreshControls();
}

void MainWindowModel::CmdClr1_Click() {
    if (runActive()) {
        return;
    }
    auto& s = status_.sPdfM;
    if (!s[reading::kSecondInput].empty()) {
        s[reading::kFirstInput] = s[reading::kSecondInput];
        s[reading::kSecondInput].clear();
    } else {
        s[reading::kFirstInput].clear();
    }
    RefreshControls();
}

void MainWindowModel::CmdClr2_Click() {
    if (runActive()) {
        return;
    }
    status_.sPdfM[reading::kSecondInput].clear();
    RefreshControls();
}

void MainWindowModel::CmdClrOut_Click() {
    if (runActive()) {
        return;
    }
    status_.sPdfM[reading::kOutput].clear();
    RefreshControls();
}

void MainWindowModel::PictToggle_Click() {
    if (runActive()) {
        return;
    }
    auto& s = status_.sPdfM;
    if (!s[reading::kFirstInput].empty() && !s[reading::kSecondInput].empty()) {
        std::swap(s[reading::kFirstInput], s[reading::kSecondInput]);
    }
    RefreshControls();
}

void MainWindowModel::PictToggle_MouseDown() {
    controls_.swapPressed = true;
    changed();
}

void MainWindowModel::PictToggle_MouseUp() {
    controls_.swapPressed = false;
    changed();
}

// --- leaving -------------------------------------------------------------

void MainWindowModel::cmdCancel_Click() {
    if (!flags_.mergeRunning && !flags_.displayRunning && !flags_.dirMergeRunning) {
        AbortOperation();
        return;
    }
    status_.abortRequested = true;
    view_.letPendingEventsRun();
}

void MainWindowModel::MenuFilExit_Click() {
    if (runActive()) {
        return;
    }
    if (view_.askYesNo("Do you want to leave Quirebind?", kTitle)) {
        AbortOperation();
    }
}

void MainWindowModel::AbortOperation() {
    if (unloaded) {
        return;
    }
    Form_QueryUnload(UnloadMode::Code);
    unloaded = true;
    view_.unload();
}

bool MainWindowModel::Form_QueryUnload(UnloadMode mode) {
    if (mode != UnloadMode::UserCloseBox) {
        log_.ExitLogWindow();
        return false;
    }
    if (runActive()) {
        // A merge, a directory merge or the display still runs: the close box
        // asks it to stop and keeps the window.
        status_.abortRequested = true;
        return true;
    }
    if (!view_.askYesNo("Do you want to leave Quirebind?", kTitle)) {
        return true;
    }
    log_.ExitLogWindow();
    unloaded = true;
    return false;
}

}  // namespace quirebind::shell
