// The swap button PictToggle: a picture box that draws two curved arrows (green
// and red) and a raised or sunken border, as the window has always drawn it.
#pragma once

#include <QWidget>

namespace quirebind::shell {

class SwapButton : public QWidget {
    Q_OBJECT
public:
    explicit SwapButton(QWidget* parent = nullptr);

    // DrawSwapButton(pressed): brings the button to the front and repaints it.
    void DrawSwapButton(bool pressed);
    bool pressed() const { return pressed_; }

signals:
    void clicked();
    void mouseDown();
    void mouseUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Space and Enter press it as a click does: the button is reachable by Tab.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace quirebind::shell
