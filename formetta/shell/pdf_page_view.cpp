#include "formetta/shell/pdf_page_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <functional>

namespace formetta::shell {

namespace {
// Grey gap around and between the pages, in pixels.
constexpr int kGap = 8;

// The in-place editor: Escape drops what was typed.
class FieldEditor final : public QLineEdit {
public:
    FieldEditor(QWidget* parent, std::function<void()> cancel)
        : QLineEdit(parent), cancel_(std::move(cancel)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            cancel_();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> cancel_;
};
}  // namespace

// Paints the pages; renders only the part of each page that is exposed, so a
// page at 408 percent costs what the viewport shows, not the whole page.
class PdfPageCanvas final : public QWidget {
public:
    PdfPageCanvas(fill::PdfViewControl& control, PdfPageView& view)
        : QWidget(&view), control_(control), view_(view) {
        setObjectName(QStringLiteral("pageCanvas"));
    }

    QRect pageRect(int page) const {
        int y = kGap;
        const double ppp = view_.pixelsPerPoint();
        for (int p = 1; p <= control_.pageCount(); ++p) {
            const QSizeF pts = control_.pageSizePoints(p);
            const QSize px(static_cast<int>(std::lround(pts.width() * ppp)),
                           static_cast<int>(std::lround(pts.height() * ppp)));
            if (p == page) return QRect(QPoint(kGap, y), px);
            y += px.height() + kGap;
        }
        return {};
    }

    QSize contentSize() const {
        int width = 0;
        int height = kGap;
        for (int p = 1; p <= control_.pageCount(); ++p) {
            const QRect r = pageRect(p);
            width = std::max(width, r.width());
            height += r.height() + kGap;
        }
        return QSize(width + 2 * kGap, height);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0x80, 0x80, 0x80));
        const double ppp = view_.pixelsPerPoint();
        for (int p = 1; p <= control_.pageCount(); ++p) {
            const QRect page = pageRect(p);
            const QRect exposed = page.intersected(event->rect());
            if (exposed.isEmpty()) continue;
            const QImage image = control_.renderPage(p, ppp, exposed.translated(-page.topLeft()));
            if (image.isNull())
                painter.fillRect(exposed, Qt::white);
            else
                painter.drawImage(exposed.topLeft(), image);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) view_.clickedAt(event->position().toPoint());
        QWidget::mousePressEvent(event);
    }

private:
    fill::PdfViewControl& control_;
    PdfPageView& view_;
};

PdfPageView::PdfPageView(fill::PdfViewControl& control, QWidget* parent)
    : QScrollArea(parent), control_(control), canvas_(new PdfPageCanvas(control, *this)) {
    setWidget(canvas_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    control_.setViewListener([this] { relayout(); });
    relayout();
}

double PdfPageView::pixelsPerPoint() const {
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    return control_.zoom() / 100.0 * dpi / 72.0;
}

QWidget* PdfPageView::canvas() const { return canvas_; }

void PdfPageView::relayout() {
    const bool scrollBars = control_.viewProperty(fill::ViewProperty::ScrollBars) != 0;
    setHorizontalScrollBarPolicy(scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (editor_ && !control_.isOpen()) {
        edited_ = nullptr;
        editor_->deleteLater();
    }
    canvas_->resize(canvas_->contentSize());
    canvas_->update();
}

PdfPageView::PagePoint PdfPageView::pagePointAt(QPoint point) const {
    for (int p = 1; p <= control_.pageCount(); ++p) {
        const QRect r = canvas_->pageRect(p);
        if (r.contains(point))
            return {p, (point.x() - r.left()) / static_cast<double>(r.width()),
                    (point.y() - r.top()) / static_cast<double>(r.height())};
    }
    return {};
}

QRect PdfPageView::objectRect(int page, const fill::NormalRect& rect) const {
    const QRect r = canvas_->pageRect(page);
    return QRect(r.left() + static_cast<int>(rect.left * r.width()),
                 r.top() + static_cast<int>(rect.top * r.height()),
                 static_cast<int>(std::ceil(rect.width * r.width())),
                 static_cast<int>(std::ceil(rect.height * r.height())));
}

void PdfPageView::clickedAt(QPoint point) {
    commitEditor();
    const PagePoint at = pagePointAt(point);
    if (at.page == 0) return;
    for (fill::PdfObject* object : control_.pageObjects(at.page)) {
        const fill::NormalRect r = object->rect();
        if (at.x < r.left || at.x > r.left + r.width || at.y < r.top || at.y > r.top + r.height)
            continue;
        if (object->isReadOnly()) return;
        if (object->kind() == fill::ObjectKind::CheckBox) {
            object->setAttribute("Text", object->Attribute("Text").empty() ? "Yes" : "Off");
            return;
        }
        if (object->kind() != fill::ObjectKind::Text) return;
        edited_ = object;
        auto* editor = new FieldEditor(canvas_, [this] { cancelEditor(); });
        editor->setObjectName(QStringLiteral("fieldEditor"));
        editor->setText(QString::fromStdString(object->Attribute("Text")));
        editor->setGeometry(objectRect(at.page, r));
        connect(editor, &QLineEdit::editingFinished, this, &PdfPageView::commitEditor);
        editor_ = editor;
        editor->show();
        editor->setFocus();
        editor->selectAll();
        return;
    }
}

void PdfPageView::cancelEditor() {
    if (!editor_) return;
    QLineEdit* editor = editor_;
    editor_ = nullptr;
    edited_ = nullptr;
    editor->hide();
    editor->deleteLater();
}

void PdfPageView::commitEditor() {
    if (!editor_) return;
    QLineEdit* editor = editor_;
    fill::PdfObject* object = edited_;
    editor_ = nullptr;
    edited_ = nullptr;
    const std::string text = editor->text().toStdString();
    editor->hide();
    editor->deleteLater();
    if (object && object->Attribute("Text") != text) object->setAttribute("Text", text);
}

}  // namespace formetta::shell
