#include "formetta/fill/poppler_core_document_control.h"

#include <Error.h>
#include <Form.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <PDFDocEncoding.h>
#include <Page.h>
#include <Stream.h>
#include <goo/GooString.h>

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "formetta/fill/appearance_state_fix.h"
#include "formetta/fill/form_field_object.h"
#include "platform/file_io.h"

namespace formetta::fill {

namespace {

// poppler's own error reports (a damaged cross-reference table it repairs,
// say) are no message of the program's: the outcome of each call says what
// matters.
void ignorePopplerError(ErrorCategory, Goffset, const char*) {}

// The text of a PDF string: UTF-16 with its byte order mark, else
// PDFDocEncoding; as the Qt binding reads names, values and options.
QString textOf(const GooString* s) {
    if (s == nullptr || s->getLength() == 0) return {};
    const std::string& bytes = s->toStr();
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
    if ((b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe)) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size() / 2));
    }
    int length = 0;
    const char* utf16 = pdfDocEncodingToUTF16(bytes, &length);
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16), length / 2);
    delete[] utf16;
    return text;
}

// A value as poppler takes field text: UTF-16BE after a byte order mark (the
// empty text as an empty string), as the Qt binding hands it over.
GooString unicodeText(const QString& s) {
    if (s.isEmpty()) return GooString();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(s.size()) * 2 + 2);
    bytes.push_back(static_cast<char>(0xfe));
    bytes.push_back(static_cast<char>(0xff));
    for (const QChar c : s) {
        bytes.push_back(static_cast<char>(c.row()));
        bytes.push_back(static_cast<char>(c.cell()));
    }
    return GooString(bytes);
}

// The written document, appended to a string. poppler writes an update as
// one formatted print per byte, name or number; the formats it uses for
// those (text with %s, %c, %i, %d, %lli, %lld and %%) are put together here,
// anything else goes through vsnprintf, so the bytes are those printf gives.
class StringOutStream final : public OutStream {
public:
    explicit StringOutStream(std::string& bytes) : bytes_(bytes) {}

    void close() override {}
    Goffset getPos() override { return static_cast<Goffset>(bytes_.size()); }
    void put(char c) override { bytes_.push_back(c); }

    void printf(const char* format, ...) override {
        va_list ap;
        va_start(ap, format);
        va_list again;
        va_copy(again, ap);
        const std::size_t before = bytes_.size();
        if (!simple(format, ap)) {
            bytes_.resize(before);
            formatted(format, again);
        }
        va_end(again);
        va_end(ap);
    }

private:
    template <typename Int>
    void number(Int n) {
        char digits[24];
        const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), n);
        bytes_.append(digits, static_cast<std::size_t>(end - digits));
    }

    // Appends the format's output when it uses only the conversions above;
    // false (part written) at any other.
    bool simple(const char* format, va_list ap) {
        for (const char* f = format; *f != '\0'; ++f) {
            if (*f != '%') {
                bytes_.push_back(*f);
                continue;
            }
            ++f;
            if (*f == '%') {
                bytes_.push_back('%');
            } else if (*f == 's') {
                bytes_.append(va_arg(ap, const char*));
            } else if (*f == 'c') {
                bytes_.push_back(static_cast<char>(va_arg(ap, int)));
            } else if (*f == 'i' || *f == 'd') {
                number(va_arg(ap, int));
            } else if (f[0] == 'l' && f[1] == 'l' && (f[2] == 'i' || f[2] == 'd')) {
                number(va_arg(ap, long long));
                f += 2;
            } else {
                return false;
            }
        }
        return true;
    }

    void formatted(const char* format, va_list ap) {
        char small[256];
        va_list again;
        va_copy(again, ap);
        const int n = std::vsnprintf(small, sizeof small, format, ap);
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
            bytes_.append(small, static_cast<std::size_t>(n));
        } else if (n > 0) {
            std::string large(static_cast<std::size_t>(n) + 1, '\0');
            std::vsnprintf(large.data(), large.size(), format, again);
            bytes_.append(large.data(), static_cast<std::size_t>(n));
        }
        va_end(again);
    }

    std::string& bytes_;
};

}  // namespace

// One widget of a form field.
class PopplerCoreObject final : public FormFieldObject {
public:
    PopplerCoreObject(PopplerCoreDocumentControl& control, ::Page& page, ::FormWidget& widget)
        : control_(control), page_(page), widget_(widget) {}

    ObjectKind kind() const override {
        switch (widget_.getType()) {
            case formText:
                return ObjectKind::Text;
            case formChoice:
                return ObjectKind::Choice;
            case formSignature:
                return ObjectKind::Signature;
            case formButton:
            case formUndef:
                break;
        }
        switch (button().getButtonType()) {
            case formButtonCheck:
                return ObjectKind::CheckBox;
            case formButtonRadio:
                return ObjectKind::RadioButton;
            case formButtonPush:
                break;
        }
        return ObjectKind::PushButton;
    }

    // The widget's rectangle on the page's crop box at 100 %, rotation
    // applied, normalised to 0..1.
    NormalRect rect() const override {
        const int rotation = page_.getRotate();
        double left = 0, top = 0, right = 0, bottom = 0;
        widget_.getRect(&left, &bottom, &right, &top);
        GfxState state(72.0, 72.0, page_.getCropBox(), rotation, true);
        const double* ctm = state.getCTM();
        double width = page_.getCropWidth();
        double height = page_.getCropHeight();
        if (((rotation / 90) % 2) == 1) std::swap(width, height);
        double m[6];
        for (int i = 0; i < 6; i += 2) {
            m[i] = ctm[i] / width;
            m[i + 1] = ctm[i + 1] / height;
        }
        const auto at = [&m](double x, double y) {
            return std::pair{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
        };
        const auto [x1, y1] = at(std::min(left, right), std::max(top, bottom));
        const auto [x2, y2] = at(std::max(left, right), std::min(top, bottom));
        return NormalRect{x1, y1, x2 - x1, y2 - y1};
    }

    bool isReadOnly() const override { return widget_.isReadOnly(); }

protected:
    QString ownName() const override { return textOf(widget_.getPartialName()); }
    QString qualifiedName() const override { return textOf(widget_.getFullyQualifiedName()); }
    QString fieldText() const override { return textOf(text().getContent()); }
    void setFieldText(const QString& value) override {
        const GooString content = unicodeText(value);
        text().setContent(&content);
    }
    bool buttonState() const override { return button().getState(); }
    void setButtonState(bool on) override { button().setState(on); }
    QString onStateName() const override {
        const char* on = button().getOnStr();
        return on == nullptr ? QString() : QString::fromUtf8(on);
    }
    // An option without an export value exports its shown text.
    QVector<QPair<QString, QString>> options() const override {
        QVector<QPair<QString, QString>> all;
        for (int i = 0; i < choice().getNumChoices(); ++i) {
            const QString shown = textOf(choice().getChoice(i));
            const GooString* exported = choice().getExportVal(i);
            all.append({shown, exported != nullptr ? textOf(exported) : shown});
        }
        return all;
    }
    QList<int> chosenOptions() const override {
        QList<int> chosen;
        for (int i = 0; i < choice().getNumChoices(); ++i)
            if (choice().isSelected(i)) chosen.append(i);
        return chosen;
    }
    void chooseOnly(int option) override {
        choice().deselectAll();
        choice().select(option);
    }
    bool editable() const override { return choice().isCombo() && choice().hasEdit(); }
    QString editText() const override {
        return editable() ? textOf(choice().getEditChoice()) : QString();
    }
    void setEditText(const QString& value) override {
        if (!editable()) return;
        const GooString content = unicodeText(value);
        choice().setEditChoice(&content);
    }
    void fail(std::string why) override { control_.fail(std::move(why)); }
    void changed() override { control_.objectChanged(*this); }

private:
    ::FormWidgetButton& button() const { return static_cast<::FormWidgetButton&>(widget_); }
    ::FormWidgetChoice& choice() const { return static_cast<::FormWidgetChoice&>(widget_); }
    ::FormWidgetText& text() const { return static_cast<::FormWidgetText&>(widget_); }

    PopplerCoreDocumentControl& control_;
    ::Page& page_;
    ::FormWidget& widget_;
};

PopplerCoreDocumentControl::PopplerCoreDocumentControl()
    : globals_(std::make_unique<GlobalParamsIniter>(ignorePopplerError)) {}

PopplerCoreDocumentControl::~PopplerCoreDocumentControl() { closeDocument(); }

int PopplerCoreDocumentControl::openDocument(const std::string& path,
                                             const std::string& password) {
    closeDocument();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        fail("no file " + path);
        return 0;
    }
    const std::optional<GooString> pw{GooString(password)};
    std::unique_ptr<PDFDoc> doc;
    if (held_ && held_->path == path) {
        // The stream belongs to the document; the bytes to docBytes_.
        docBytes_ = held_;
        auto* stream = new MemStream(docBytes_->bytes.data(), 0,
                                     static_cast<Goffset>(docBytes_->bytes.size()),
                                     Object(objNull));
        doc = std::make_unique<PDFDoc>(stream, pw, pw);
    } else {
        doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path), pw, pw);
    }
    if (!doc->isOk()) {
        if (doc->getErrorCode() == errEncrypted) {
            fail("wrong password for " + path);
            return 3;
        }
        fail("not a PDF document that can be read: " + path);
        return 2;
    }
    doc_ = std::move(doc);
    fail({});
    return 1;
}

std::shared_ptr<const PopplerCoreDocumentControl::HeldFile> PopplerCoreDocumentControl::readFile(
    const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto held = std::make_shared<HeldFile>();
    held->path = path;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) why = path + ": not a regular file";
    if (ok && !platform::readAll(fd, held->bytes)) {
        why = path + ": " + std::strerror(errno);
        ok = false;
    }
    ::close(fd);
    if (!ok) return nullptr;
    return held;
}

bool PopplerCoreDocumentControl::isOpen() const { return doc_ != nullptr; }

void PopplerCoreDocumentControl::closeDocument() {
    objects_.clear();
    doc_.reset();
    docBytes_.reset();
}

int PopplerCoreDocumentControl::pageCount() const {
    return doc_ ? std::max(doc_->getNumPages(), 0) : 0;
}

std::vector<PdfObject*> PopplerCoreDocumentControl::pageObjects(int page) {
    std::vector<PdfObject*> out;
    if (!doc_ || page < 1 || page > pageCount()) return out;
    auto& objects = objects_[page];
    if (objects.empty()) {
        if (::Page* p = doc_->getPage(page)) {
            const std::unique_ptr<FormPageWidgets> widgets = p->getFormWidgets();
            for (int i = 0; widgets && i < widgets->getNumWidgets(); ++i) {
                ::FormWidget* widget = widgets->getWidget(i);
                if (widget == nullptr || widget->getType() == formUndef) continue;
                objects.push_back(std::make_unique<PopplerCoreObject>(*this, *p, *widget));
            }
        }
    }
    for (auto& o : objects) out.push_back(o.get());
    return out;
}

void PopplerCoreDocumentControl::setViewProperty(ViewProperty property, int value) {
    viewProperties_[property] = value;
}

int PopplerCoreDocumentControl::viewProperty(ViewProperty property) const {
    const auto it = viewProperties_.find(property);
    return it == viewProperties_.end() ? 0 : it->second;
}

void PopplerCoreDocumentControl::setZoom(int percent) { zoom_ = std::clamp(percent, 10, 408); }

bool PopplerCoreDocumentControl::startPrintJob(const std::string&, int) {
    fail("no printing from this document control");
    return false;
}

bool PopplerCoreDocumentControl::printPage(int) {
    fail("no print job is running");
    return false;
}

bool PopplerCoreDocumentControl::endPrintJob() {
    fail("no print job is running");
    return false;
}

bool PopplerCoreDocumentControl::writeDocumentCopy(const std::string&) {
    fail("no copies are written by this document control");
    return false;
}

std::string PopplerCoreDocumentControl::documentBytes() {
    if (!doc_) {
        fail("no document is open");
        return {};
    }
    std::string bytes;
    StringOutStream out(bytes);
    const int error = doc_->saveAs(&out);
    if (error != errNone) {
        fail("poppler could not write the document (error " + std::to_string(error) + ")");
        return {};
    }
    clearStaleAppearanceStates(bytes);
    fail({});
    return bytes;
}

void PopplerCoreDocumentControl::setChangeHandler(std::function<void(PdfObject&)> handler) {
    changeHandler_ = std::move(handler);
}

void PopplerCoreDocumentControl::objectChanged(PdfObject& object) {
    if (changeHandler_) changeHandler_(object);
}

}  // namespace formetta::fill
