// The main window "Quirebind" without its widgets: the file slots and flags, the
// state of every control, and the window's handlers under their given names. The
// Qt window reads `controls()` and forwards its events here; tests drive the
// handlers directly with a fake view.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quirebind/merge/directory_merge.h"
#include "quirebind/merge/merge_run.h"
#include "quirebind/merge/merge_window.h"
#include "quirebind/reading/merge_status.h"
#include "quirebind/shell/log_window_model.h"
#include "quirebind/shell/main_window_view.h"
#include "quirebind/shell/settings.h"

namespace quirebind::shell {

inline constexpr const char* kProductName = "Quirebind";
inline constexpr int16_t kFileNameDisplayLength = 116;

// Captions of cmdCancel.
inline constexpr const char* kCaptionExit = "Exit";
inline constexpr const char* kCaptionCancel = "CANCEL (abort)";
inline constexpr const char* kCaptionCloseDisplay = "Close display window";

// Everything the window shows that the model decides.
struct MainControls {
    std::array<std::string, 3> txtFileName;
    bool cmdInput1 = true;
    bool cmdInput2 = false;
    bool cmdOutput = false;
    bool cmdOK = false;
    bool CmdClr1 = false;
    bool CmdClr2 = false;
    bool CmdClrOut = false;
    bool PictToggle = false;
    bool pictToggleVisible = true;
    bool swapPressed = false;
    std::string cmdCancelCaption = kCaptionExit;
    merge::DefaultButton defaultButton = merge::DefaultButton::Ok;
    bool hourglass = false;
    // File and Options menus; off while a merge runs or the output is shown.
    bool menusEnabled = true;
    bool MenuOptViewOutput = true;
    // Ticks.
    bool MenuSortLexical = false;
    bool MenuSortLexicalRev = false;
    bool MenuSortByDate = false;
    bool MenuSortByDateRev = false;
    bool MnuLogShow = false;
    bool MnuLogHide = false;
    bool MenuOptViewYes = false;
    bool MenuOptViewNo = false;
    bool MenuCompatReader = false;  // "Accept all PDF files (compatibility reader)"
};

// How an unload was asked for.
enum class UnloadMode { UserCloseBox, Code, SystemShutdown, TaskManager };

// Version numbers for the caption and the About box.
struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

class MainWindowModel final : public merge::MergeWindow,
                              public merge::DirectoryMergeHost,
                              private reading::WindowPort {
public:
    MainWindowModel(MainWindowView& view, Settings& settings, LogWindowModel& log, ProgramVersion version);
    ~MainWindowModel() override;

    // The program's argument text (arguments joined by single blanks).
    void setCommandLine(const std::string& text) { commandLineText = text; }
    // The reader lookup (FindAssociatedProgram("pdf") by default).
    void setReaderLookup(std::function<std::string()> lookup) { readerLookup_ = std::move(lookup); }

    const MainControls& controls() const { return controls_; }
    const std::string& caption() const { return caption_; }
    merge::TwoDocumentMerge& engine() { return *engine_; }

    // --- handlers of the main window -------------------------------------
    void Form_Load();
    void Form_Activate();
    void Form_Resize() {}
    // True when the unload is refused.
    bool Form_QueryUnload(UnloadMode mode);
    void cmdInput1_Click();
    void cmdInput2_Click();
    void cmdOutput_Click();
    void CmdClr1_Click();
    void CmdClr2_Click();
    void CmdClrOut_Click();
    void PictToggle_Click();
    void PictToggle_MouseDown();
    void PictToggle_MouseUp();
    void cmdCancel_Click();
    void cmdOK_Click();
    void MenuFilExit_Click();
    void MenuPdfMergeDir_Click();
    void MenuSortLexical_Click();
    void MenuSortLexicalRev_Click();
    void MenuSortByDate_Click();
    void MenuSortByDateRev_Click();
    void MnuLogShow_Click();
    void MnuLogHide_Click();
    void MenuOptViewYes_Click();
    void MenuOptViewNo_Click();
    // Switches the compatibility reader (setting CompatReader, "1" on, "0" off).
    void MenuCompatReader_Click();
    void MenuTmp0_Click();
    void MenuDefaultTmp0_Click();
    void MenuPdfReader_Click();
    void MenuAboutMerger_Click();
    void MenuAuthor_Click();

    // Drag and drop on the labels txtFileName(index) / txtDoing(index). A drop
    // carries the local paths of the shell's file list (hasFileList false when
    // the data offer no file list). Effects: 0 none, 1 copy.
    int txtFileName_OLEDragOver(int index, bool hasFileList, int offeredEffect);
    int txtDoing_OLEDragOver(int index, bool hasFileList, int offeredEffect);
    int txtFileName_OLEDragDrop(int index, bool hasFileList, const std::vector<std::string>& paths);
    int txtDoing_OLEDragDrop(int index, bool hasFileList, const std::vector<std::string>& paths);

    // --- public members of the window -------------------------------------
    void Leave() { cmdCancel_Click(); }
    void AbortOperation();
    void StopFixomatLogs() { boViewLogs = false; }
    void ProcessCommandLine();
    void ApplyLogWindowSetting();
    void ApplySortOption();
    void AskSortingOption();
    void ResetDocuments();
    // Escape in the main window: the Exit button when nothing runs; while a merge
    // or the display runs, the question whether to leave, and on Yes the run is
    // cancelled and the program ends once it has stopped.
    void EscapePressed();
    // A signal asked the program to end: a running merge or display is cancelled
    // (false: end once it has stopped); true when nothing runs and the program
    // may end now.
    bool interruptRequested();

    // --- merge::MergeWindow ------------------------------------------------
    reading::MergeStatus& status() override { return status_; }
    merge::MergeFlags& flags() override { return flags_; }
    void RefreshControls() override;
    void ShowFileName(int index) override;
    void LockForDisplay() override;
    void showMessage(const std::string& text, const std::string& title, merge::MessageIcon icon) override;
    void setHourglass(bool on) override;
    void setCancelCaption(const std::string& caption) override;
    void setOkEnabled(bool enabled) override;
    void setInputChoosersEnabled(bool enabled) override;
    void setDefaultButton(merge::DefaultButton button) override;
    void focusOk() override;
    void displayOutputDocument() override;

    // --- merge::DirectoryMergeHost ------------------------------------------
    merge::MergeWindow& window() override { return *this; }
    merge::PairResult runTwoDocumentMerge() override;
    std::string TempDirForMerge() override { return settings_.TempDirForMerge(view_); }
    std::string chooseOutputFile() override;
    void showPlainMessage(const std::string& text, const std::string& title) override;
    int16_t sortOption() const override { return sortOption_; }
    std::string commandLineOutput() const override { return commandLineOutput_; }

    // --- window state --------------------------------------------------------
    bool boViewLogs = false;
    bool activatedOnce = false;
    double savedWidth = 0;
    double savedHeight = 0;
    std::string commandLineText;
    std::string readerPath;
    bool readerFound = false;
    int16_t dropIndex = 0;
    // True once the window has been unloaded (or the program was told to end).
    bool unloaded = false;

    int16_t sortOptionValue() const { return sortOption_; }
    const std::string& commandLineOutputValue() const { return commandLineOutput_; }

private:
    // reading::WindowPort
    void letPendingEventsRun() override;
    void addLogLine(const std::string& line) override { log_.AddLogLine(line); }
    void statusTextChanged(int labelIndex) override { view_.statusTextChanged(labelIndex); }

    bool runActive() const { return flags_.mergeRunning || flags_.dirMergeRunning || flags_.displayRunning; }
    void changed() { view_.controlsChanged(); }
    void chooseInput(int slot);
    void setSort(int16_t value);
    void setDisplayOutputTicks(bool on);
    void setCompatReaderTick(bool on);
    void deriveEnabledStates();
    void writeSettingClosed(const std::string& name, const std::string& text);
    int checkDropFormat(int index, bool hasFileList, int offeredEffect);
    int ProcessOLEDragDrop(bool hasFileList, const std::vector<std::string>& paths);
    void dropFile(const std::string& name);
    void dropDirectory(const std::string& name);
    void logRefusals();
    void endAfterCommandLineMerge();
    // The message box for a file the input test refused: the reason (and the
    // compatibility hint) as its second paragraph. The reasons go to the log.
    void refuseInput(const std::string& name);
    // The outcome of a directory merge in the output's status label, the log, the
    // view, and (unless the merge is unattended) one message box.
    void showDirectoryMergeOutcome(const merge::DirectoryMergeOutcome& outcome);
    // Leaves when Escape asked for it during the run that just ended.
    void leaveIfAsked();

    MainWindowView& view_;
    Settings& settings_;
    LogWindowModel& log_;
    ProgramVersion version_;
    reading::MergeStatus status_;
    merge::MergeFlags flags_;
    std::unique_ptr<merge::TwoDocumentMerge> engine_;
    MainControls controls_;
    std::string caption_ = kProductName;
    int16_t sortOption_ = merge::kSortByName;
    std::string commandLineOutput_;
    // The last directory merge made its output.
    bool dirMergeMadeOutput_ = false;
    // The directory merge runs for the command line: the program ends after it.
    bool unattended_ = false;
    // Escape asked to leave once the running merge has stopped.
    bool leaveAfterRun_ = false;
    std::function<std::string()> readerLookup_;
    // The view's hasEventLoop, asked once.
    bool viewHasEventLoop_;
};

// The first sort value of a stored MenuSort text: its leading number, rounded
// half to even into 16 bits; 0 when there is none.
int16_t SortValueOfSetting(const std::string& text);

}  // namespace quirebind::shell
