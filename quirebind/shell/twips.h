// Window geometry is given in twips (1/1440 inch): 15 twips make one pixel at
// 96 dots per inch, and the screen's logical dpi scales that.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <initializer_list>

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

// The geometry of a window in twips, enlarged as a whole by `scale` (1 or more)
// so that its texts fit at the user's font: the twips were made for a small
// 8-point system font, today's fonts need more room. Every position and size
// grows alike, so the arrangement and proportions stay.
class TwipsLayout {
public:
    TwipsLayout(const QWidget* widget, double scale) : dpi_(logicalDpi(widget)), scale_(scale) {}
    int px(double twips) const { return twipsToPixels(twips * scale_, dpi_); }
    void place(QWidget* widget, double left, double top, double width, double height) const {
        widget->setGeometry(px(left), px(top), px(width), px(height));
    }
    double scale() const { return scale_; }

private:
    double dpi_;
    double scale_;
};

// What one text needs: `pixels` at the widget's font, where the design gives
// `twips` (at scale 1).
struct TextNeed {
    double pixels;
    double twips;
};

// The smallest scale, at least 1, at which every need is met.
inline double scaleToFit(const QWidget* widget, std::initializer_list<TextNeed> needs) {
    const double dpi = logicalDpi(widget);
    double scale = 1.0;
    for (const TextNeed& need : needs) {
        scale = std::max(scale, need.pixels / (need.twips * dpi / 1440.0));
    }
    return scale;
}

// Room a push button needs around its text: its frame and margins.
inline constexpr int kButtonTextPadding = 12;

}  // namespace quirebind::shell
