// The log window "Log of last actions": a text view that a timer refreshes twice
// a second from the log's ring. Its close box does nothing; the main window's
// Hide menu entry closes it.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "quirebind/shell/log_window_model.h"

namespace quirebind::shell {

class LogWindow : public QWidget, public LogView {
    Q_OBJECT
public:
    explicit LogWindow(LogWindowModel& model);
    ~LogWindow() override;

    void showText(const std::string& text) override;
    bool isShown() const override { return isVisible(); }
    void showWindow() override;

    // The factory the log model uses to create this window.
    static LogWindowModel::ViewFactory factory();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LogWindowModel& model_;
    QPlainTextEdit* logText_;
    QTimer* timerLog1_;
    bool closingFromCode_ = false;
};

}  // namespace quirebind::shell
