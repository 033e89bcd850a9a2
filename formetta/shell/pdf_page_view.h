// The document view of the viewer window (PDF1's face): the pages one below
// the other, rendered by the document control at its zoom, in a scroll area.
// A click on a text field opens an editor over it; Enter or leaving the editor
// writes the text into the field, which raises the control's change event;
// Escape drops the edit. A
// click on a check box toggles it the same way.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

#include "formetta/fill/pdf_view_control.h"


namespace formetta::shell {

class PdfPageCanvas;

class PdfPageView final : public QScrollArea {
    Q_OBJECT
public:
    explicit PdfPageView(fill::PdfViewControl& control, QWidget* parent = nullptr);

    // Lays the pages out again at the control's zoom and repaints.
    void relayout();
    // The page and the position on it (0..1, origin top left) under a point of
    // the canvas; page 0 when the point is on no page.
    struct PagePoint {
        int page = 0;
        double x = 0;
        double y = 0;
    };
    PagePoint pagePointAt(QPoint canvasPoint) const;
    // Where an object of a page sits on the canvas.
    QRect objectRect(int page, const fill::NormalRect& rect) const;
    // Pixels per point at the control's zoom.
    double pixelsPerPoint() const;
    QWidget* canvas() const;
    // The open in-place editor, if any (for tests).
    QLineEdit* editor() const { return editor_; }

    // The canvas hands its clicks here.
    void clickedAt(QPoint canvasPoint);

private:
    void commitEditor();
    void cancelEditor();

    fill::PdfViewControl& control_;
    PdfPageCanvas* canvas_;
    QPointer<QLineEdit> editor_;
    fill::PdfObject* edited_ = nullptr;
};

}  // namespace formetta::shell
