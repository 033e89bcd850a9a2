// Window geometry is given in twips (1/1440 inch): 15 twips make one pixel at
// 96 dots per inch, and the screen's logical dpi scales that.
#pragma once

#include <QRect>
#include <QWidget>
#include <cmath>

namespace quirebind::shell {

inline double logicalDpi(const QWidget* widget) {
    return widget != nullptr ? widget->logicalDpiX() : 96.0;
}

inline int twipsToPixels(double twips, double dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }

inline double pixelsToTwips(int pixels, double dpi) { return pixels * 1440.0 / dpi; }

// Places the widget at left/top with width/height, all in twips.
inline void placeInTwips(QWidget* widget, double left, double top, double width, double height) {
    const double dpi = logicalDpi(widget);
    widget->setGeometry(twipsToPixels(left, dpi), twipsToPixels(top, dpi), twipsToPixels(width, dpi),
                        twipsToPixels(height, dpi));
}

}  // namespace quirebind::shell
