// Save and print of the filled form, and what happens when the viewer window
// closes.
//
// Print sends the document to the current default printer after the print
// dialog. Save prints it to the PDF printer "QuilloraPDF", whose backend
// writes the job into the file named by the current user's settings value
// Software\QuilloraPDF\OutputFile (= TempName); Save makes that printer the
// default for the job and puts the previous default back afterwards. When the
// window closes, an unsaved document is saved and the saved file replaces the
// form file ViewFile.
//
// The window (frmMain) owns one SaveAndPrint and calls the handlers below
// from its buttons and closing events; everything the routines touch outside
// the program comes in through SavePrintServices, so tests hand fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formetta/fill/pdf_document_control.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/program_state.h"
#include "formetta/startup/runtime.h"
#include "platform/printing.h"
#include "platform/settings_store.h"

namespace formetta::fill {

// The document control's print and close operations, as Save and Print use
// them. Each failing operation reports its failure (number, description).
class PrintableDocument {
public:
    virtual ~PrintableDocument() = default;
    // The print setting set before every job (the control's property 78).
    virtual startup::Status setPrintSetting(int value) = 0;
    // Number of pages; pages are numbered from 1.
    virtual startup::Result<int> pageCount() = 0;
    // Starts a job on the printer; confirm 1 lets the user confirm it in the
    // print dialog, 0 prints directly.
    virtual startup::Status startPrintJob(const std::string& printer, int confirm) = 0;
    virtual startup::Status printPage(int page) = 0;
    // Ends the job; the pages printed since startPrintJob leave as one PDF
    // document.
    virtual startup::Status endPrintJob() = 0;
    // Closes the document so that its file can be replaced.
    virtual startup::Status closeDocument() = 0;
};

// PrintableDocument over the window's document control.
class ControlPrintableDocument final : public PrintableDocument {
public:
    explicit ControlPrintableDocument(PdfDocumentControl& control) : control_(control) {}
    startup::Status setPrintSetting(int value) override;
    startup::Result<int> pageCount() override;
    startup::Status startPrintJob(const std::string& printer, int confirm) override;
    startup::Status printPage(int page) override;
    startup::Status endPrintJob() override;
    startup::Status closeDocument() override;

private:
    startup::Status result(bool ok) const;
    PdfDocumentControl& control_;
};

// The name of the PDF printer Save prints to, and its settings key.
inline constexpr const char* kPdfPrinterName = "QuilloraPDF";
inline constexpr const char* kPdfPrinterKey = "Software\\QuilloraPDF";
// The command (run as root) that adds the PDF printer's queue when the
// package's installation could not, or the queue was removed later.
inline constexpr const char* kPdfPrinterQueueCommand =
    "/usr/libexec/quillora-pdf-printer/install.sh --queue-only";

// The store the PDF printer reads the current user's Software\QuilloraPDF
// values from: the settings folder under the user's home as the password
// database names it (~/.config/quillora/registry). The printer runs outside
// the user's session and cannot see XDG_CONFIG_HOME, so Save must write these
// values here whatever XDG_CONFIG_HOME says; pass this store as `registry`.
std::unique_ptr<platform::SettingsStore> openPdfPrinterSettingsStore();

struct SavePrintServices {
    const startup::ProgramState& state;  // ViewFile, TempName
    startup::ErrorReporter& reporter;    // message boxes, Yes/No, ELOG.TXT
    startup::EventPump& events;
    const startup::Clock& clock;
    platform::Printing& printing;
    // The current user's registry-shaped store (the root SaveRegistryEntry
    // writes below).
    platform::SettingsStore& registry;
    PrintableDocument& document;
    // WAIT_A_SEC; empty = let pending events run until the time has passed on
    // `clock`.
    std::function<void(double)> waitSeconds;
    // Longest extra wait, after the second Save waits anyway, for the PDF
    // printer's queue to finish the job before the result file is looked for.
    double queueWaitLimitSeconds = 30.0;
    // Another free name for the saved file, for when TempName is taken by a
    // file that is not this user's own (a colleague's on the same
    // workstation name); empty or nullopt: Save goes on with TempName and
    // reports what is in the way.
    std::function<std::optional<std::string>()> otherTempName{};
};

class SaveAndPrint {
public:
    explicit SaveAndPrint(SavePrintServices services)
        : s_(std::move(services)), tempName_(s_.state.TempName) {}

    // Button Print: the document to the current default printer, confirmed
    // in the print dialog. Sets Printed, also when a step failed.
    void cmdPrint_Click();
    // Button Save: the document through the PDF printer into TempName (or a
    // free name beside it, see otherTempName), with up to three retries;
    // clears Modified. Each attempt's job is approved by number in the user's
    // store before its document is sent (drivers/pdf_printer_protocol.h),
    // and a file counts as saved only when it is the very file the printer
    // wrote for that job.
    void cmdSave_Click();
    // Any close request: offers to print a form whose name contains "VALID"
    // that was not printed. Never cancels the close.
    void Form_QueryUnload();
    // The window unloads: saves an unsaved document, closes it and puts the
    // saved file in place of ViewFile (atomically: ViewFile is either the old
    // form or the saved file, never missing or half-written). The saved file
    // is checked and copied through one descriptor, never taken by name.
    void Form_Unload();
    // The document control's change event.
    void PDF1_Change() { Modified = true; }
    // True once Form_Unload has put the saved file in place of ViewFile.
    bool formSaved() const { return formSaved_; }
    // The program's exit status once the window has unloaded: 0 when the
    // filled form was saved in place of ViewFile, else kExitNotSaved.
    int exitStatus() const { return formSaved_ ? 0 : startup::kExitNotSaved; }

    // Makes the named printer the current user's default. Always returns 0.
    std::int16_t SetTheDefaultByName(std::string& ThePrinterName);
    // Stores strData as value strvalue of key strPath in hKey (the store that
    // stands for the current user's registry root).
    void SaveRegistryEntry(platform::SettingsStore& hKey, const std::string& strPath,
                           const std::string& strvalue, const std::string& strData);

    // Flags of frmMain.
    bool Printed = false;
    bool Modified = false;

private:
    startup::Status setTheDefault(const std::string& name);
    // Takes away what earlier jobs left in the store (approval, numbers,
    // the written file's identity).
    void forgetEarlierJobs();
    // The "device:inode" the printer recorded for this program's own last
    // job (WrittenJob equals SentJob); empty when there is none.
    std::string writtenIdentity() const;
    // The saved file, open for reading, when the file under the current name
    // is the very one the printer wrote for this program's own last job (see
    // writtenIdentity) and holds a PDF document; -1 otherwise.
    int openOurResult() const;
    // Removes the file under the current name when it is the very file the
    // printer wrote (a result that is not taken); leaves anything else.
    void removeLeftResult();
    void printAllPages(startup::Procedure& proc, const std::string& printer, int confirm);
    void wait(double seconds);
    void waitForQueue(const std::string& printer);
    // What the user is told after the PDF printer could not be made the
    // default: the form was not saved, why, and what fixes it.
    std::vector<std::string> pdfPrinterProblem(const std::string& printer);

    SavePrintServices s_;
    // The name of the saved file: TempName, or the free name Save moved to.
    std::string tempName_;
    // Set when a Save of this run produced its file: only then does closing
    // put TempName in place of the form.
    bool saved_ = false;
    bool formSaved_ = false;
};

// File steps of Save and of closing, with the failures the program reports.
namespace files {
// Creates the file new (exclusively, never through a link, mode 0600) and
// closes it again. An old file of this user's own under the name is removed
// first; a link or another user's file there is refused (permission denied).
startup::Status createEmptyFile(const std::string& path);
startup::Status deleteFile(const std::string& path);
// True when something is under the name that is not this user's own
// regular file (a colleague's file, a link, a folder).
bool takenBySomebodyElse(const std::string& path);
// Opens this user's own regular file for reading, never through a link;
// -1 otherwise.
int openOwnFile(const std::string& path);
// Puts the content of the open file `fd` in place of `to` in one step: a
// copy into a temporary file beside `to` that is then renamed over it. The
// result keeps the mode of `to` (and its owner and group where this user may
// set them; a group that cannot be kept loses its rights). On failure `to`
// is unchanged.
startup::Status replaceFromDescriptor(int fd, const std::string& to);
// replaceFromDescriptor for this user's own file `from` (opened as
// openOwnFile does), which is removed once it has taken `to`'s place.
startup::Status replaceFile(const std::string& from, const std::string& to);
}  // namespace files

}  // namespace formetta::fill
