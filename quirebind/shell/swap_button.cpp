#include "quirebind/shell/swap_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <numbers>

namespace quirebind::shell {

namespace {

// The drawing is made in the picture box's own coordinates: twips, 825 x 825.
constexpr double kSize = 825.0;
const QColor kGreen(64, 128, 64);
const QColor kRed(240, 64, 64);
const QColor kBackground(240, 240, 240);
const QColor kShadow(128, 128, 128);

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// An arc of the ellipse centred (cx, cy) with vertical radius r and horizontal
// radius r / aspect, from start to end radians counter-clockwise from 3 o'clock.
void arc(QPainter& p, double cx, double cy, double r, double aspect, double start, double end) {
    const double rx = r / aspect;
    const QRectF box(cx - rx, cy - r, 2 * rx, 2 * r);
    p.drawArc(box, static_cast<int>(std::lround(degrees(start) * 16)),
              static_cast<int>(std::lround(degrees(end - start) * 16)));
}

}  // namespace

SwapButton::SwapButton(QWidget* parent) : QWidget(parent) {
    setObjectName("PictToggle");
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Swap the input files");
    setToolTip("Swap the 1st and 2nd input files");
}

void SwapButton::DrawSwapButton(bool pressed) {
    pressed_ = pressed;
    raise();
    update();
}

void SwapButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    p.scale(width() / kSize, height() / kSize);
    const double w = kSize;
    const double h = kSize;
    const double cx = w / 2;
    const double cy = h / 2;
    const double r = h * 0.375;
    const bool enabled = isEnabled();
    const QColor a = !enabled ? kBackground : (pressed_ ? kGreen : kRed);
    const QColor b = !enabled ? kBackground : (pressed_ ? kRed : kGreen);

    QPen pen(a, 3);
    pen.setCosmetic(true);  // three screen pixels whatever the scale
    p.setPen(pen);
    arc(p, cx - 70, cy, r, 2.0, 2.2776546544022462, 4.005530650777334);
    p.drawLine(QPointF(250, 200), QPointF(300, 300));
    p.drawLine(QPointF(250, 150), QPointF(130, 280));
    pen.setColor(b);
    p.setPen(pen);
    arc(p, cx + 70, cy, r, 2.0, 0.8639379981875437, 5.419247306992037);
    p.drawLine(QPointF(580, 650), QPointF(700, 550));
    p.drawLine(QPointF(580, 670), QPointF(520, 520));

    const bool sunken = pressed_ && enabled;
    pen.setColor(sunken ? kShadow : kBackground);
    p.setPen(pen);
    p.drawLine(QPointF(0, 0), QPointF(0, h));
    p.drawLine(QPointF(0, 0), QPointF(w, 0));
    pen.setColor(sunken ? kBackground : kShadow);
    p.setPen(pen);
    p.drawLine(QPointF(w - 10, 0), QPointF(w - 10, h));
    p.drawLine(QPointF(0, h - 10), QPointF(w, h - 10));

    if (hasFocus()) {
        // The keyboard focus: a dotted frame inside the border.
        QPen focus(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        focus.setCosmetic(true);
        p.setPen(focus);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(60, 60, w - 130, h - 130));
    }
}

void SwapButton::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit mouseDown();
        emit mouseUp();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SwapButton::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void SwapButton::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void SwapButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit mouseDown();
    }
}

void SwapButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    emit mouseUp();
    if (rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void SwapButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace quirebind::shell
