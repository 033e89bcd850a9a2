// The option menus of the main window (sort order, log window, display of the
// output, temporary directory) and the reader and About boxes.
#include "quirebind/shell/main_window_model.h"

namespace quirebind::shell {

namespace {

constexpr const char* kMakerLine = "Made by the Quillora project";
constexpr const char* kAuthorLabel = "Questions, wishes and reports:";
constexpr const char* kAuthorAddress = "the Quillora project's issue tracker";

}  // namespace

void MainWindowModel::setSort(int16_t value) {
    sortOption_ = value;
    ApplySortOption();
}

void MainWindowModel::MenuSortLexical_Click() { setSort(merge::kSortByName); }
void MainWindowModel::MenuSortLexicalRev_Click() { setSort(merge::kSortByNameReversed); }
void MainWindowModel::MenuSortByDate_Click() { setSort(merge::kSortByDate); }
void MainWindowModel::MenuSortByDateRev_Click() { setSort(merge::kSortByDateReversed); }

void MainWindowModel::ApplySortOption() {
    const int16_t v = sortOption_;
    if (v == merge::kSortByName || v == merge::kSortByNameReversed || v == merge::kSortByDate ||
        v == merge::kSortByDateReversed) {
        controls_.MenuSortLexical = v == merge::kSortByName;
        controls_.MenuSortLexicalRev = v == merge::kSortByNameReversed;
        controls_.MenuSortByDate = v == merge::kSortByDate;
        controls_.MenuSortByDateRev = v == merge::kSortByDateReversed;
        changed();
    }
    writeSettingClosed("MenuSort", std::to_string(v));
}

void MainWindowModel::AskSortingOption() {
    sortOption_ = view_.askSortingOption(sortOption_);
    ApplySortOption();
}

void MainWindowModel::MnuLogShow_Click() {
    boViewLogs = true;
    ApplyLogWindowSetting();
}

void MainWindowModel::MnuLogHide_Click() {
    boViewLogs = false;
    ApplyLogWindowSetting();
}

void MainWindowModel::ApplyLogWindowSetting() {
    controls_.MnuLogShow = boViewLogs;
    controls_.MnuLogHide = !boViewLogs;
    changed();
    writeSettingClosed("MenuShowLogWindow", boViewLogs ? "1" : "0");
    if (boViewLogs) {
        if (!log_.isShown()) {
            log_.show();
        }
        view_.bringToFront();
    } else {
        log_.ExitLogWindow();
    }
}

void MainWindowModel::setDisplayOutputTicks(bool on) {
    flags_.displayOutput = on;
    controls_.MenuOptViewYes = on;
    controls_.MenuOptViewNo = !on;
    changed();
}

void MainWindowModel::MenuOptViewYes_Click() {
    setDisplayOutputTicks(true);
    writeSettingClosed("DisplayOutputAfterMerge", "1");
}

void MainWindowModel::MenuOptViewNo_Click() {
    setDisplayOutputTicks(false);
    writeSettingClosed("DisplayOutputAfterMerge", "0");
}

void MainWindowModel::setCompatReaderTick(bool on) {
    flags_.compatReader = on;
    controls_.MenuCompatReader = on;
    changed();
}

void MainWindowModel::MenuCompatReader_Click() {
    const bool on = !flags_.compatReader;
    setCompatReaderTick(on);
    writeSettingClosed("CompatReader", on ? "1" : "0");
}

void MainWindowModel::MenuTmp0_Click() { settings_.ChooseTempDir(view_); }

void MainWindowModel::MenuDefaultTmp0_Click() { settings_.SetDefaultTempDir(); }

std::string MainWindowModel::chooseOutputFile() {
    FileDialogRequest request;
    request.title = "Quirebind: Choose the OUTPUT FILE";
    request.overwritePrompt = true;
    return view_.saveFileDialog(request);
}

void MainWindowModel::MenuPdfReader_Click() {
    if (readerPath.empty()) {
        showMessage("\rOn this computer, there is no reader for portable documents!", kProductName,
                    merge::MessageIcon::Exclamation);
    } else {
        showMessage("\rOn this computer, the reader for portable documents is:\r\r" + readerPath + "\r\r",
                    kProductName, merge::MessageIcon::Information);
    }
}

void MainWindowModel::MenuAboutMerger_Click() {
    showMessage(std::string("\r") + kProductName + "\rversion # " + std::to_string(version_.major) + "." +
                    std::to_string(version_.minor) + "." + std::to_string(version_.revision) + "\r\r" + kMakerLine +
                    "\r\r",
                kProductName, merge::MessageIcon::Information);
}

void MainWindowModel::MenuAuthor_Click() {
    showMessage(std::string("\r") + kAuthorLabel + "\r\r" + kAuthorAddress + "\r\r", kProductName,
                merge::MessageIcon::Information);
}

}  // namespace quirebind::shell
