// The document control over poppler-qt6: a page's objects are its form field
// widgets; Attribute("Name") is the field's own partial name.
//
// Saving and printing write the document with its changes (poppler's
// incremental update, WithChanges) into memory, clear the stale appearance
// states poppler leaves on refilled text fields (appearance_state_fix.h), and
// only then write a file, through a temporary file renamed into place; the
// open document's own file is never written in place, since poppler keeps
// reading from it.
//
// Values outside Latin-1 make poppler embed a whole system font in the saved
// document (about half a megabyte); the value is then kept exactly.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formetta/fill/pdf_view_control.h"

class QIODevice;
namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

namespace formetta::fill {

class PopplerObject;

class PopplerDocumentControl final : public PdfViewControl {
public:
    PopplerDocumentControl();
    ~PopplerDocumentControl() override;
    PopplerDocumentControl(const PopplerDocumentControl&) = delete;
    PopplerDocumentControl& operator=(const PopplerDocumentControl&) = delete;

    int openDocument(const std::string& path, const std::string& password) override;
    bool isOpen() const override;
    void closeDocument() override;
    int pageCount() const override;
    std::vector<PdfObject*> pageObjects(int page) override;

    void setViewProperty(ViewProperty property, int value) override;
    int viewProperty(ViewProperty property) const override;
    void refreshView() override;
    void setZoom(int percent) override;
    int zoom() const override;

    void setPrintSetting(int value) override;
    bool startPrintJob(const std::string& printer, int confirm) override;
    bool printPage(int page) override;
    bool endPrintJob() override;
    std::string lastError() const override;

    bool writeDocumentCopy(const std::string& path) override;
    void setChangeHandler(std::function<void(PdfObject&)> handler) override;

    QSizeF pageSizePoints(int page) const override;
    QImage renderPage(int page, double pixelsPerPoint, QRect region = {}) const override;
    void setViewListener(std::function<void()> listener) override;

    // Where finished print jobs go; without one, endPrintJob fails.
    void setPrintJobSink(PrintJobSink* sink) { sink_ = sink; }
    // The document's path as opened ("" when none is open).
    const std::string& documentPath() const { return path_; }
    // The document with its changes and the stale states cleared: the bytes
    // a print job carries and Save's PDF printer writes. Empty on failure
    // (lastError says why).
    std::string documentBytes();

    // Called by the objects.
    void objectChanged(PdfObject& object);
    void fail(std::string why) { lastError_ = std::move(why); }

private:
    void notifyView();
    Poppler::Page* pageAt(int page) const;

    std::unique_ptr<Poppler::Document> doc_;
    // Pages are loaded on first use; rendering (a const operation) may load one.
    mutable std::vector<std::unique_ptr<Poppler::Page>> pages_;
    std::map<int, std::vector<std::unique_ptr<PopplerObject>>> objects_;
    std::string path_;
    std::map<ViewProperty, int> viewProperties_;
    int zoom_ = 100;
    int printSetting_ = 0;
    bool jobRunning_ = false;
    PrintJob job_;
    PrintJobSink* sink_ = nullptr;
    std::string lastError_;
    std::function<void(PdfObject&)> changeHandler_;
    std::function<void()> viewListener_;
};

}  // namespace formetta::fill
