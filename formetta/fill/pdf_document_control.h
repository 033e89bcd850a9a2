// The PDF document control the window hosts (PDF1): a document with pages whose
// objects (form field widgets) have a name and a text. The fill pass, the window
// and the save/print code talk to this interface only; poppler stays behind
// PopplerDocumentControl.
//
// No Qt here, so the fill pass and its tests stay GUI-free.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace formetta::fill {

enum class ObjectKind { Text, CheckBox, RadioButton, PushButton, Choice, Signature };

// A rectangle in page coordinates normalised to 0..1 (origin top left), as a
// view scales it onto the rendered page.
struct NormalRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// One object of a page. Objects belong to their control and stay valid until the
// document is closed or another one is opened.
class PdfObject {
public:
    virtual ~PdfObject() = default;

    // Attribute("Name"): the field's own partial name (a field NAME[0] inside
    // form1[0] is "NAME[0]"). Attribute("Text"): the current value as text (a
    // check box or radio button gives its on-state name when set, else ""; a
    // choice gives the chosen option). Any other attribute gives "".
    virtual std::string Attribute(std::string_view attributeName) const = 0;

    // setAttribute("Text", value) replaces the object's value:
    //  - text field: the text;
    //  - check box: ticked when the value, trimmed, is not empty and not one of
    //    0, N, NO, FALSE, OFF (any letter case), otherwise cleared. So the
    //    vocabulary's values tick what a form designer expects: MALE for "M",
    //    FEMALE for "F", never a box whose value is empty;
    //  - radio button (every button of a group carries the group's name): the
    //    button whose on-state name equals the value (letter case ignored) is
    //    switched on, which switches its siblings off; a value that clears a
    //    check box switches the button off (unless the group forbids having
    //    none on); any other value leaves it as it is;
    //  - choice: the option whose text or export value equals the value (letter
    //    case ignored) is chosen; an editable combo box without such an option
    //    takes the value as its text; otherwise the choice stays as it was.
    // Returns false, leaving the object as it was, for a push button, a
    // signature, a choice without a matching option, or an attribute other than
    // "Text". A change raises the control's change event.
    virtual bool setAttribute(std::string_view attributeName, const std::string& value) = 0;

    virtual ObjectKind kind() const = 0;
    virtual NormalRect rect() const = 0;
    virtual bool isReadOnly() const = 0;
};

// The view settings the window sets (their numbers are those the window uses).
enum class ViewProperty {
    PageMode = 5,      // 0: the pages one below the other, no side panel
    FitContainer = 11, // -1: the view fills the frame it sits in
    ScrollBars = 77    // 1: scroll bars shown when the pages do not fit
};

// What a finished print job hands to the printing side: the document with its
// changes written as one PDF file, and the pages the job printed (1-based, in
// order). The file is removed after submit returns.
struct PrintJob {
    std::string printer;
    bool confirm = false;  // let the user confirm (print dialog) before sending
    std::string pdfPath;
    std::vector<int> pages;
    int pageCount = 0;  // of the whole document
    int printSetting = 0;
};

// Sends a finished print job to a printer (implemented over CUPS by the
// printing code). Returns false and says why when the job could not be sent.
class PrintJobSink {
public:
    virtual ~PrintJobSink() = default;
    virtual bool submitPrintJob(const PrintJob& job, std::string& whyNot) = 0;
};

class PdfDocumentControl {
public:
    virtual ~PdfDocumentControl() = default;

    // Opens a document: 1 = opened, any other value = failure (0 file missing
    // or unreadable, 2 not a PDF document or damaged, 3 wrong password).
    virtual int openDocument(const std::string& path, const std::string& password) = 0;
    virtual bool isOpen() const = 0;
    // Closes the document so that its file can be replaced; pages and objects
    // are gone afterwards.
    virtual void closeDocument() = 0;

    // Number of pages; pages are numbered from 1. 0 when no document is open.
    virtual int pageCount() const = 0;
    // The objects of page `page` (1-based) in the page's order; empty for a page
    // that does not exist.
    virtual std::vector<PdfObject*> pageObjects(int page) = 0;

    virtual void setViewProperty(ViewProperty property, int value) = 0;
    virtual int viewProperty(ViewProperty property) const = 0;
    // Lays the view out again (after opening and after each resize).
    virtual void refreshView() = 0;

    // Zoom in percent; values are kept within 10..408.
    virtual void setZoom(int percent) = 0;
    virtual int zoom() const = 0;

    // Printing: a job collects pages and goes to the printer as ONE PDF document
    // when it ends. startPrintJob fails when a job is already running or no
    // document is open; printPage fails for a page that does not exist.
    virtual void setPrintSetting(int value) = 0;
    virtual bool startPrintJob(const std::string& printer, int confirm) = 0;
    virtual bool printPage(int page) = 0;
    virtual bool endPrintJob() = 0;
    // Why the last failing operation failed (empty after a success).
    virtual std::string lastError() const = 0;

    // Writes the document with its changes to `path` through a temporary file
    // renamed into place (also when `path` is the open document's own file).
    // Every filled value is kept visible to readers that flatten the form.
    virtual bool writeDocumentCopy(const std::string& path) = 0;

    // The change event: raised with the object whenever an object's value is
    // changed, by the program or by the user in the view.
    virtual void setChangeHandler(std::function<void(PdfObject&)> handler) = 0;
};

// True when a value ticks a check box (see PdfObject::setAttribute).
bool isTickingValue(std::string_view value);

}  // namespace formetta::fill
