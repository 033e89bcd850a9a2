#include "formetta/fill/poppler_document_control.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QIODevice>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>

#include "formetta/fill/appearance_state_fix.h"
#include "formetta/fill/form_field_object.h"

namespace formetta::fill {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }
std::string fromQ(const QString& s) { return s.toStdString(); }

}  // namespace

// One widget of a form field.
class PopplerObject final : public FormFieldObject {
public:
    PopplerObject(PopplerDocumentControl& control, std::unique_ptr<Poppler::FormField> field)
        : control_(control), field_(std::move(field)) {}

    ObjectKind kind() const override {
        switch (field_->type()) {
            case Poppler::FormField::FormText:
                return ObjectKind::Text;
            case Poppler::FormField::FormChoice:
                return ObjectKind::Choice;
            case Poppler::FormField::FormSignature:
                return ObjectKind::Signature;
            case Poppler::FormField::FormButton:
                break;
        }
        switch (button()->buttonType()) {
            case Poppler::FormFieldButton::CheckBox:
                return ObjectKind::CheckBox;
            case Poppler::FormFieldButton::Radio:
                return ObjectKind::RadioButton;
            case Poppler::FormFieldButton::Push:
                break;
        }
        return ObjectKind::PushButton;
    }

    NormalRect rect() const override {
        const QRectF r = field_->rect();
        return NormalRect{r.left(), r.top(), r.width(), r.height()};
    }

    bool isReadOnly() const override { return field_->isReadOnly(); }

protected:
    QString ownName() const override { return field_->name(); }
    QString qualifiedName() const override { return field_->fullyQualifiedName(); }
    QString fieldText() const override { return textField()->text(); }
    void setFieldText(const QString& text) override { textField()->setText(text); }
    bool buttonState() const override { return button()->state(); }
    void setButtonState(bool on) override { button()->setState(on); }
    QString onStateName() const override { return button()->caption(); }
    QVector<QPair<QString, QString>> options() const override {
        return choice()->choicesWithExportValues();
    }
    QList<int> chosenOptions() const override { return choice()->currentChoices(); }
    void chooseOnly(int option) override { choice()->setCurrentChoices({option}); }
    bool editable() const override { return choice()->isEditable(); }
    QString editText() const override { return choice()->editChoice(); }
    void setEditText(const QString& text) override { choice()->setEditChoice(text); }
    void fail(std::string why) override { control_.fail(std::move(why)); }
    void changed() override { control_.objectChanged(*this); }

private:
    Poppler::FormFieldButton* button() const {
        return static_cast<Poppler::FormFieldButton*>(field_.get());
    }
    Poppler::FormFieldChoice* choice() const {
        return static_cast<Poppler::FormFieldChoice*>(field_.get());
    }
    Poppler::FormFieldText* textField() const {
        return static_cast<Poppler::FormFieldText*>(field_.get());
    }

    PopplerDocumentControl& control_;
    std::unique_ptr<Poppler::FormField> field_;
};

PopplerDocumentControl::PopplerDocumentControl() = default;
PopplerDocumentControl::~PopplerDocumentControl() = default;

int PopplerDocumentControl::openDocument(const std::string& path, const std::string& password) {
    closeDocument();
    if (!QFileInfo(toQ(path)).isFile()) {
        fail("no file " + path);
        return 0;
    }
    const QByteArray pw = QByteArray::fromStdString(password);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(toQ(path), pw, pw);
    if (!doc) {
        fail("not a PDF document that can be read: " + path);
        return 2;
    }
    if (doc->isLocked()) {
        fail("wrong password for " + path);
        return 3;
    }
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    doc_ = std::move(doc);
    path_ = path;
    pages_.resize(static_cast<std::size_t>(std::max(doc_->numPages(), 0)));
    fail({});
    notifyView();
    return 1;
}

bool PopplerDocumentControl::isOpen() const { return doc_ != nullptr; }

void PopplerDocumentControl::closeDocument() {
    if (!doc_) return;
    jobRunning_ = false;
    objects_.clear();
    pages_.clear();
    doc_.reset();
    path_.clear();
    notifyView();
}

int PopplerDocumentControl::pageCount() const { return doc_ ? doc_->numPages() : 0; }

std::vector<PdfObject*> PopplerDocumentControl::pageObjects(int page) {
    std::vector<PdfObject*> out;
    if (!doc_ || page < 1 || page > pageCount()) return out;
    auto& objects = objects_[page];
    if (objects.empty()) {
        if (Poppler::Page* p = pageAt(page)) {
            for (auto& field : p->formFields())
                objects.push_back(std::make_unique<PopplerObject>(*this, std::move(field)));
        }
    }
    for (auto& o : objects) out.push_back(o.get());
    return out;
}

void PopplerDocumentControl::setViewProperty(ViewProperty property, int value) {
    viewProperties_[property] = value;
    notifyView();
}

int PopplerDocumentControl::viewProperty(ViewProperty property) const {
    const auto it = viewProperties_.find(property);
    return it == viewProperties_.end() ? 0 : it->second;
}

void PopplerDocumentControl::refreshView() { notifyView(); }

void PopplerDocumentControl::setZoom(int percent) {
    zoom_ = std::clamp(percent, 10, 408);
    notifyView();
}

int PopplerDocumentControl::zoom() const { return zoom_; }

void PopplerDocumentControl::setPrintSetting(int value) { printSetting_ = value; }

bool PopplerDocumentControl::startPrintJob(const std::string& printer, int confirm) {
    if (!doc_) {
        fail("no document is open");
        return false;
    }
    if (jobRunning_) {
        fail("a print job is already running");
        return false;
    }
    job_ = PrintJob{};
    job_.printer = printer;
    job_.confirm = confirm != 0;
    job_.pageCount = pageCount();
    job_.printSetting = printSetting_;
    jobRunning_ = true;
    fail({});
    return true;
}

bool PopplerDocumentControl::printPage(int page) {
    if (!jobRunning_) {
        fail("no print job is running");
        return false;
    }
    if (page < 1 || page > pageCount()) {
        fail("no page " + std::to_string(page));
        return false;
    }
    job_.pages.push_back(page);
    fail({});
    return true;
}

bool PopplerDocumentControl::endPrintJob() {
    if (!jobRunning_) {
        fail("no print job is running");
        return false;
    }
    jobRunning_ = false;
    if (job_.pages.empty()) {
        fail("the print job has no pages");
        return false;
    }
    if (!sink_) {
        fail("no printer connection");
        return false;
    }
    const std::string bytes = documentBytes();
    if (bytes.empty()) return false;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/formetta-print-XXXXXX.pdf"));
    if (!file.open() || file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                            static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        fail("cannot write the print file: " + fromQ(file.errorString()));
        return false;
    }
    job_.pdfPath = fromQ(file.fileName());
    std::string why;
    if (!sink_->submitPrintJob(job_, why)) {
        fail(why.empty() ? std::string("the printer did not take the job") : why);
        return false;
    }
    fail({});
    return true;
}

std::string PopplerDocumentControl::lastError() const { return lastError_; }

namespace {

// A write-only device that appends to a string. poppler writes the unchanged
// part of a document one byte at a time; a QBuffer grows its array on every
// such write, which made writing the document the dearest step of a fill.
class StringDevice final : public QIODevice {
public:
    explicit StringDevice(std::string& bytes) : bytes_(bytes) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        bytes_.append(data, static_cast<std::size_t>(size));
        return size;
    }

private:
    std::string& bytes_;
};

}  // namespace

std::string PopplerDocumentControl::documentBytes() {
    if (!doc_) {
        fail("no document is open");
        return {};
    }
    std::string bytes;
    StringDevice device(bytes);
    std::unique_ptr<Poppler::PDFConverter> converter = doc_->pdfConverter();
    converter->setOutputDevice(&device);
    converter->setPDFOptions(Poppler::PDFConverter::WithChanges);
    if (!converter->convert()) {
        fail("poppler could not write the document (error " +
             std::to_string(static_cast<int>(converter->lastError())) + ")");
        return {};
    }
    clearStaleAppearanceStates(bytes);
    return bytes;
}

bool PopplerDocumentControl::writeDocumentCopy(const std::string& path) {
    const std::string bytes = documentBytes();
    if (bytes.empty()) return false;
    QSaveFile file(toQ(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        fail("cannot write " + path + ": " + fromQ(file.errorString()));
        return false;
    }
    fail({});
    return true;
}

void PopplerDocumentControl::setChangeHandler(std::function<void(PdfObject&)> handler) {
    changeHandler_ = std::move(handler);
}

Poppler::Page* PopplerDocumentControl::pageAt(int page) const {
    if (!doc_ || page < 1 || page > pageCount()) return nullptr;
    auto& p = pages_[static_cast<std::size_t>(page - 1)];
    if (!p) p = doc_->page(page - 1);
    return p.get();
}

QSizeF PopplerDocumentControl::pageSizePoints(int page) const {
    if (!doc_ || page < 1 || page > pageCount()) return {};
    Poppler::Page* p = pageAt(page);
    return p ? p->pageSizeF() : QSizeF();
}

QImage PopplerDocumentControl::renderPage(int page, double pixelsPerPoint, QRect region) const {
    if (!doc_ || page < 1 || page > pageCount()) return {};
    Poppler::Page* p = pageAt(page);
    if (!p) return {};
    const double dpi = 72.0 * pixelsPerPoint;
    if (region.isEmpty()) return p->renderToImage(dpi, dpi);
    return p->renderToImage(dpi, dpi, region.x(), region.y(), region.width(), region.height());
}

void PopplerDocumentControl::setViewListener(std::function<void()> listener) {
    viewListener_ = std::move(listener);
}

void PopplerDocumentControl::objectChanged(PdfObject& object) {
    if (changeHandler_) changeHandler_(object);
    notifyView();
}

void PopplerDocumentControl::notifyView() {
    if (viewListener_) viewListener_();
}

}  // namespace formetta::fill
