// The document control as the window's document view needs it: the control's
// operations plus rendering at the zoom and a notification when the view must
// be drawn again.
#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

#include <functional>

#include "formetta/fill/pdf_document_control.h"

namespace formetta::fill {

class PdfViewControl : public PdfDocumentControl {
public:
    // Size of page `page` (1-based) in points (1/72 inch); empty when there is
    // no such page.
    virtual QSizeF pageSizePoints(int page) const = 0;
    // The page rendered with its form fields at `pixelsPerPoint` (zoom / 100
    // times the screen's pixels per point); with a region, only that part (in
    // pixels of the whole rendered page), so a view at a high zoom renders
    // what it shows, not the whole page. A null image when it cannot be
    // rendered.
    virtual QImage renderPage(int page, double pixelsPerPoint, QRect region = {}) const = 0;
    // Called whenever what the view shows changes: a document opened or
    // closed, the zoom, a view property, refreshView, an object's value.
    virtual void setViewListener(std::function<void()> listener) = 0;
};

}  // namespace formetta::fill
