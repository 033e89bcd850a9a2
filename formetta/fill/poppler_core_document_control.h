// The document control for runs without a window (--output, --batch,
// --check): the same poppler library underneath as PopplerDocumentControl,
// reached through its own classes instead of its Qt binding, since the Qt
// binding writes a document through one formatted print per byte (about
// half of what a batch spent per patient).
//
// Fields behave exactly as in PopplerDocumentControl (the same poppler calls
// with the same text conversions), and documentBytes() gives the same bytes:
// the incremental update poppler writes, with the stale appearance states
// cleared (appearance_state_fix.h). It draws nothing and prints nothing: the
// view settings are kept but unused, and a print job is refused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formetta/fill/pdf_document_control.h"

class PDFDoc;
class GlobalParamsIniter;

namespace formetta::fill {

class PopplerCoreObject;

class PopplerCoreDocumentControl final : public PdfDocumentControl {
public:
    PopplerCoreDocumentControl();
    ~PopplerCoreDocumentControl() override;
    PopplerCoreDocumentControl(const PopplerCoreDocumentControl&) = delete;
    PopplerCoreDocumentControl& operator=(const PopplerCoreDocumentControl&) = delete;

    int openDocument(const std::string& path, const std::string& password) override;
    bool isOpen() const override;
    void closeDocument() override;
    int pageCount() const override;
    std::vector<PdfObject*> pageObjects(int page) override;

    void setViewProperty(ViewProperty property, int value) override;
    int viewProperty(ViewProperty property) const override;
    void refreshView() override {}
    void setZoom(int percent) override;
    int zoom() const override { return zoom_; }

    void setPrintSetting(int) override {}
    bool startPrintJob(const std::string& printer, int confirm) override;
    bool printPage(int page) override;
    bool endPrintJob() override;
    std::string lastError() const override { return lastError_; }

    // Not offered: a run from a shell writes documentBytes() itself.
    bool writeDocumentCopy(const std::string& path) override;
    void setChangeHandler(std::function<void(PdfObject&)> handler) override;

    // The document with its changes and the stale states cleared. Empty on
    // failure (lastError says why).
    std::string documentBytes();

    // A document file's bytes, read once.
    struct HeldFile {
        std::string path;
        std::string bytes;
    };
    // Reads the file at `path` (a regular file); nullptr, with the reason in
    // `why`, when it cannot be read.
    static std::shared_ptr<const HeldFile> readFile(const std::string& path, std::string& why);
    // From now on openDocument(held->path) parses these bytes instead of
    // reading the file again: a batch fills the same form for every patient
    // and reads it once, when it starts. Other paths open their files.
    void useHeldFile(std::shared_ptr<const HeldFile> held) { held_ = std::move(held); }

    // Called by the objects.
    void objectChanged(PdfObject& object);
    void fail(std::string why) { lastError_ = std::move(why); }

private:
    // poppler's global tables, kept while this control exists.
    std::unique_ptr<GlobalParamsIniter> globals_;
    std::shared_ptr<const HeldFile> held_;
    // The bytes the open document is parsed from, when held; kept as long as
    // the document.
    std::shared_ptr<const HeldFile> docBytes_;
    std::unique_ptr<PDFDoc> doc_;
    std::map<int, std::vector<std::unique_ptr<PopplerCoreObject>>> objects_;
    std::map<ViewProperty, int> viewProperties_;
    int zoom_ = 100;
    std::string lastError_;
    std::function<void(PdfObject&)> changeHandler_;
};

}  // namespace formetta::fill
