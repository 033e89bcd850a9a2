#include "formetta/shell/frm_main.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>

#include <cmath>

#include "formetta/shell/pdf_page_view.h"

namespace formetta::shell {

int twipsToPixels(const QWidget& widget, int twips) {
    const int dpi = widget.logicalDpiX() > 0 ? widget.logicalDpiX() : 96;
    return static_cast<int>(std::lround(twips * static_cast<double>(dpi) / 1440.0));
}

int zoomForSliderValue(int value) {
    double z = value / 100.0 * 408.0;
    if (z > 408) z = 408;
    if (z < 10) z = 10;
    return static_cast<int>(std::lround(z));
}

frmMain::frmMain(FrmMainServices services, QWidget* parent) : QWidget(parent), s_(services) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Fillvane"));
    setWindowIcon(style()->standardIcon(QStyle::SP_FileIcon));
    buildControls();
    resize(tw(8720), tw(2090));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    s_.control.setChangeHandler([this](fill::PdfObject&) { s_.actions.setModified(true); });
}

frmMain::~frmMain() {
    s_.control.setChangeHandler({});
    s_.control.setViewListener({});
}

void frmMain::buildControls() {
    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(tw(left), tw(top), tw(width), tw(height));
    };
    Frame11_ = new QGroupBox(QStringLiteral("Progress"), this);
    Frame11_->setObjectName(QStringLiteral("Frame11"));
    place(Frame11_, 30, 90, 8685, 1995);
    lblStatus_ = new QLabel(Frame11_);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    place(lblStatus_, 870, 450, 7050, 450);
    ProgressBar1_ = new QProgressBar(Frame11_);
    ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1_->setRange(0, 100);
    ProgressBar1_->setValue(0);
    place(ProgressBar1_, 870, 1020, 7050, 435);

    FramePDF_ = new QFrame(this);
    FramePDF_->setObjectName(QStringLiteral("FramePDF"));
    place(FramePDF_, 90, 30, 13360, 13090);
    PDF1_ = new PdfPageView(s_.control, FramePDF_);
    PDF1_->setObjectName(QStringLiteral("PDF1"));
    place(PDF1_, 30, 30, 13330, 13010);

    Framex_ = new QFrame(this);
    Framex_->setObjectName(QStringLiteral("Framex"));
    place(Framex_, 13770, 60, 1810, 8660);
    auto button = [&](QPushButton*& b, const char* name, const char* caption, int top) {
        b = new QPushButton(QString::fromLatin1(caption), Framex_);
        b->setObjectName(QString::fromLatin1(name));
        place(b, 180, top, 1480, 770);
    };
    button(cmdPrint_, "cmdPrint", "Print", 240);
    button(cmdSave_, "cmdSave", "Save", 1140);
    button(cmdExit_, "cmdExit", "Exit", 2040);
    Label1_ = new QLabel(QStringLiteral("Zoom"), Framex_);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setAlignment(Qt::AlignCenter);
    place(Label1_, 330, 3030, 1180, 370);
    Slider1_ = new QSlider(Qt::Vertical, Framex_);
    Slider1_->setObjectName(QStringLiteral("Slider1"));
    Slider1_->setRange(0, 100);
    Slider1_->setInvertedAppearance(true);  // 0 (smallest zoom) at the top
    Slider1_->setValue(25);                 // about the control's first zoom, 100 percent
    place(Slider1_, 600, 3450, 570, 5050);

    connect(cmdPrint_, &QPushButton::clicked, this, &frmMain::cmdPrint_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &frmMain::cmdSave_Click);
    connect(cmdExit_, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    connect(Slider1_, &QSlider::valueChanged, this, &frmMain::Slider1_Scroll);
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (activated_) return;
    activated_ = true;
    // The window is shown first; the fill pass runs once it is on screen.
    QTimer::singleShot(0, this, &frmMain::Form_Activate);
}

void frmMain::Form_Activate() {
    Framex_->hide();
    PDF1_->hide();
    Frame11_->show();
    Frame11_->raise();
    s_.events.processEvents();

    filling_ = true;
    fill::FillPassServices fillServices{s_.control, s_.sources, *this, s_.events, s_.reporter,
                                        s_.monthNames};
    outcome_ = fill::MakeMeAPDF(s_.state.ViewFile, fillServices);
    filling_ = false;
    s_.actions.setModified(true);

    Frame11_->hide();
    s_.events.processEvents();
    // Where no window manager maximises windows (a bare X server), the window
    // takes the screen's working area itself.
    if (const QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
    showMaximized();
    Framex_->show();
    s_.events.processEvents();

    s_.control.setViewProperty(fill::ViewProperty::FitContainer, -1);
    s_.control.setViewProperty(fill::ViewProperty::ScrollBars, 1);
    PDF1_->resize(tw(13330), PDF1_->height());
    PDF1_->show();
    s_.control.setViewProperty(fill::ViewProperty::PageMode, 0);
    Form_Resize();
    s_.reporter.ui().setBusyPointer(false);
    filled_ = true;
    if (closeAfterFill_) close();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize() {
    const QSize outer = frameGeometry().size();
    Framex_->move(outer.width() - Framex_->width(), tw(30));
    FramePDF_->resize(std::max(0, outer.width() - (Framex_->width() + tw(120))),
                      std::max(0, outer.height() - tw(600)));
    PDF1_->move(0, 0);
    s_.control.setViewProperty(fill::ViewProperty::FitContainer, -1);
    if (s_.control.viewProperty(fill::ViewProperty::FitContainer) == -1)
        PDF1_->resize(FramePDF_->size());
    s_.control.refreshView();
}

void frmMain::Slider1_Scroll() { s_.control.setZoom(zoomForSliderValue(Slider1_->value())); }

void frmMain::cmdPrint_Click() {
    // Not in the middle of a save: the document is being printed to the PDF
    // printer.
    if (saving_) return;
    s_.actions.cmdPrint_Click();
}

void frmMain::cmdSave_Click() {
    // The save waits for the printer and lets clicks through meanwhile; a
    // second click does not start a second save inside the first.
    if (saving_) return;
    saving_ = true;
    s_.actions.cmdSave_Click();
    saving_ = false;
    if (closeAfterSave_) {
        closeAfterSave_ = false;
        close();
    }
}

void frmMain::cmdExit_Click() { close(); }

void frmMain::closeEvent(QCloseEvent* event) {
    if (filling_ || saving_) {
        // The fill pass is still walking the document's objects, or a save
        // is printing it: unloading now would close the document under it.
        // The close happens when it ends.
        (filling_ ? closeAfterFill_ : closeAfterSave_) = true;
        event->ignore();
        return;
    }
    if (!unloaded_) {
        unloaded_ = true;
        s_.actions.Form_QueryUnload();
        s_.actions.Form_Unload();
    }
    event->accept();
}

void frmMain::setStatus(const std::string& text) {
    lblStatus_->setText(QString::fromStdString(text));
}

void frmMain::setProgress(int percent) { ProgressBar1_->setValue(percent); }

}  // namespace formetta::shell
