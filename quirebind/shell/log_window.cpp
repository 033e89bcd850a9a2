#include "quirebind/shell/log_window.h"

#include <QCloseEvent>

#include "quirebind/shell/twips.h"

namespace quirebind::shell {

namespace {

constexpr double kClientWidth = 13515;
constexpr double kClientHeight = 4155;
constexpr int kTimerInterval = 500;

}  // namespace

LogWindow::LogWindow(LogWindowModel& model)
    : model_(model), logText_(new QPlainTextEdit(this)), timerLog1_(new QTimer(this)) {
    setObjectName("LogWindow");
    setWindowTitle("Log of last actions");
    const double dpi = logicalDpi(this);
    resize(twipsToPixels(kClientWidth, dpi), twipsToPixels(kClientHeight, dpi));
    logText_->setObjectName("logText");
    logText_->setReadOnly(true);
    logText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logText_->setGeometry(rect());
    timerLog1_->setObjectName("timerLog1");
    timerLog1_->setInterval(kTimerInterval);
    connect(timerLog1_, &QTimer::timeout, this, [this] { model_.timerLog1_Timer(); });
    timerLog1_->start();
}

LogWindow::~LogWindow() {
    closingFromCode_ = true;
    timerLog1_->stop();
}

LogWindowModel::ViewFactory LogWindow::factory() {
    return [](LogWindowModel& model) -> std::unique_ptr<LogView> { return std::make_unique<LogWindow>(model); };
}

void LogWindow::showText(const std::string& text) {
    // CR LF ends a line in the log; the view wants LF alone.
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    logText_->setPlainText(shown);
    logText_->moveCursor(QTextCursor::End);
    logText_->ensureCursorVisible();
}

void LogWindow::showWindow() {
    move(0, 0);
    show();
}

void LogWindow::closeEvent(QCloseEvent* event) {
    // The program removes this window itself (ExitLogWindow); any close that
    // reaches it comes from the user's close box and is refused.
    if (model_.Form_QueryUnload(!closingFromCode_)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void LogWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    logText_->setGeometry(0, 0, std::max(0, width()), std::max(0, height()));
}

}  // namespace quirebind::shell
