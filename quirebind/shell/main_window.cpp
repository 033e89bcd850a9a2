#include "quirebind/shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "quirebind/shell/event_pump.h"
#include "quirebind/shell/sorting_options.h"
#include "quirebind/shell/swap_button.h"
#include "quirebind/shell/twips.h"

namespace quirebind::shell {

namespace {

constexpr double kClientWidth = 11310;
constexpr double kClientHeight = 6840;

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*" as Qt's name filters.
QStringList nameFilters(const std::string& filter) {
    const QStringList parts = qs(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype paren = description.indexOf('(');
        if (paren >= 0) {
            description = description.left(paren).trimmed();
        }
        QString pattern = parts[i + 1];
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filters << description + " (" + pattern.replace(';', ' ') + ")";
    }
    return filters;
}

// After a modal dialog closes, every window of the program is painted again as a
// whole: at a fractional scale the uncovered area alone leaves parts of old text.
void repaintProgramWindows() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            top->update();
            for (QWidget* child : top->findChildren<QWidget*>()) {
                child->update();
            }
        }
    }
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// The longest line the output's status label shows (pass #1 with a five-digit
// count); the labels are sized for it.
constexpr const char* kLongestStatusLine =
    "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length of "
    "99999  objects has been found";
// Lines of the status labels: four passes and the outcome.
constexpr int kStatusLines = 5;

}  // namespace

void showFileNameText(QLabel& label, const QString& name) {
    // The end of a name tells the file; when the box is too narrow, the start goes.
    const int room = label.contentsRect().width() - 2 * label.margin() - 4;
    const QString shown = label.fontMetrics().elidedText(name, Qt::ElideLeft, room);
    label.setText(shown);
    label.setToolTip(shown == name ? QString() : name);
}

void showStatusText(QLabel& label, const QString& text) {
    // The labels are sized for the passes' texts; a line that is still too wide
    // (an unusual file name) loses its middle, never its end.
    const int room = label.contentsRect().width();
    const QFontMetrics fm = label.fontMetrics();
    QStringList lines = text.split('\n');
    for (QString& line : lines) {
        if (fm.horizontalAdvance(line) > room) {
            line = fm.elidedText(line, Qt::ElideMiddle, room);
        }
    }
    label.setText(lines.join('\n'));
}

QString fitMessageText(const QString& text, const QFontMetrics& fm, int room) {
    // The box wraps its text at blanks; a path has none, so a word too wide for
    // the box loses its middle, never its start or its end (the file's name).
    QStringList lines = text.split('\n');
    for (QString& line : lines) {
        QStringList words = line.split(' ');
        for (QString& word : words) {
            if (fm.horizontalAdvance(word) > room) {
                word = fm.elidedText(word, Qt::ElideMiddle, room);
            }
        }
        line = words.join(' ');
    }
    return lines.join('\n');
}

void fitMessageBox(QMessageBox& box, const QString& full) {
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (label == nullptr) {
        return;
    }
    // The box sizes itself again for each new text: a few rounds find the fit.
    for (int round = 0; round < 3; ++round) {
        box.layout()->activate();
        const QString fitted = fitMessageText(full, label->fontMetrics(), label->contentsRect().width());
        if (fitted == label->text()) {
            return;
        }
        box.setText(fitted);
        if (box.detailedText().isEmpty()) {
            box.setDetailedText(full);  // the whole names, for reading or copying
        }
    }
}

QString displayText(const std::string& text) {
    QString s = qs(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace('\r', '\n');
    return s;
}

// --- drop labels ---------------------------------------------------------------

DropLabel::DropLabel(Kind kind, int index, QWidget* parent) : QLabel(parent), kind_(kind), index_(index) {
    setObjectName(QString(kind == Kind::FileName ? "txtFileName_%1" : "txtDoing_%1").arg(index));
    setAcceptDrops(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

void DropLabel::dragEnterEvent(QDragEnterEvent* event) { dragOver(event); }

void DropLabel::dragMoveEvent(QDragMoveEvent* event) { dragOver(event); }

void DropLabel::dragOver(QDragMoveEvent* event) {
    if (model_ == nullptr) {
        return;
    }
    const bool files = event->mimeData()->hasUrls();
    const int effect = kind_ == Kind::FileName ? model_->txtFileName_OLEDragOver(index_, files, 1)
                                               : model_->txtDoing_OLEDragOver(index_, files, 1);
    if (effect != 0) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}


void DropLabel::dropEvent(QDropEvent* event) {
    if (model_ == nullptr) {
        return;
    }
    bool fileList = event->mimeData()->hasUrls();
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            fileList = false;  // only local paths make the shell's file list
        }
        paths.push_back(url.toLocalFile().toStdString());
    }
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (kind_ == Kind::FileName) {
        model_->txtFileName_OLEDragDrop(index_, fileList, paths);
    } else {
        model_->txtDoing_OLEDragDrop(index_, fileList, paths);
    }
}

// --- the window ------------------------------------------------------------------

QuirebindWindow::QuirebindWindow() {
    setObjectName("Quirebind");
    setWindowTitle("Quirebind");
    setWindowIcon(QIcon(":/quirebind/quirebind.png"));
    buildControls();
    buildMenus();
    // The window keeps its load-time size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        previousFocus_ = currentFocus_;
        currentFocus_ = windowName(now);
        if (model_ != nullptr && now != nullptr && now == windowHandle() &&
            activatedByProgramWindow(previousFocus_)) {
            model_->Form_Activate();
        }
    });
}

bool QuirebindWindow::activatedByProgramWindow(const QString& previous) {
    return previous == QLatin1String("LogWindow") || previous == QLatin1String("SortingOptions");
}

QString QuirebindWindow::windowName(const QWindow* window) {
    if (window == nullptr) {
        return {};
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window) {
            return top->objectName();
        }
    }
    return {};
}

QuirebindWindow::~QuirebindWindow() = default;

void QuirebindWindow::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("client");
    setCentralWidget(central);

    // The unit: twips enlarged until the longest texts fit at this font.
    const QFontMetrics fm(font());
    const double scale = scaleToFit(
        this, {
                  {static_cast<double>(fm.horizontalAdvance(kLongestStatusLine) + 4), 9900},
                  {static_cast<double>((kStatusLines - 1) * fm.lineSpacing() + fm.height()), 1000},
                  {static_cast<double>(fm.height() + 6), 350},          // a file-name box
                  {static_cast<double>(fm.height() + 6), 300},          // "Clear"
                  {static_cast<double>(fm.height() + 2), 210},          // a frame's title above its boxes
                  {static_cast<double>(fm.horizontalAdvance("Select...") + kButtonTextPadding), 900},
                  {static_cast<double>(fm.horizontalAdvance("Clear") + kButtonTextPadding), 900},
              });
    const TwipsLayout layout(this, scale);
    central->setFixedSize(layout.px(kClientWidth), layout.px(kClientHeight));

    cmdCancel_ = button("cmdCancel", "Exit", central);
    const std::array<const char*, 3> frameNames{"frameFileIn1", "frameFileIn2", "frameFileOut"};
    const std::array<const char*, 3> frameCaptions{"1st input file ", "2nd input file", "Output (result) file"};
    const std::array<double, 3> frameTops{60, 2050, 4000};
    std::array<QGroupBox*, 3> frames{};
    for (std::size_t i = 0; i < 3; ++i) {
        frames[i] = new QGroupBox(frameCaptions[i], central);
        frames[i]->setObjectName(frameNames[i]);
        layout.place(frames[i], 50, frameTops[i], 11120, 1890);
    }
    const std::array<double, 3> doingTops{645, 650, 650};
    const std::array<double, 3> doingHeights{1095, 1000, 1000};
    for (std::size_t i = 0; i < 3; ++i) {
        const int index = static_cast<int>(i);
        txtFileName_[i] = new DropLabel(DropLabel::Kind::FileName, index, frames[i]);
        txtFileName_[i]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        layout.place(txtFileName_[i], 60, 210, 10000, 350);
        txtDoing_[i] = new DropLabel(DropLabel::Kind::Doing, index, frames[i]);
        layout.place(txtDoing_[i], 60, doingTops[i], 9900, doingHeights[i]);
    }
    cmdInput1_ = button("cmdInput1", "Select...", frames[0]);
    cmdInput2_ = button("cmdInput2", "Select...", frames[1]);
    cmdOutput_ = button("cmdOutput", "Select...", frames[2]);
    for (QPushButton* b : {cmdInput1_, cmdInput2_, cmdOutput_}) {
        layout.place(b, 10110, 210, 900, 350);
    }
    CmdClr1_ = button("CmdClr1", "Clear", frames[0]);
    CmdClr2_ = button("CmdClr2", "Clear", frames[1]);
    CmdClrOut_ = button("CmdClrOut", "Clear", frames[2]);
    for (QPushButton* b : {CmdClr1_, CmdClr2_, CmdClrOut_}) {
        layout.place(b, 10110, 600, 900, 300);
    }
    PictToggle_ = new SwapButton(frames[0]);
    layout.place(PictToggle_, 10140, 990, 825, 825);

    // Exit / Cancel keeps its right edge and widens to the left, into Go's room,
    // as far as its longest caption needs.
    cmdOK_ = button("cmdOK", "Go! (launch PDF merge)", central);
    int cancelWidth = layout.px(1065);
    for (const char* caption : {kCaptionExit, kCaptionCancel, kCaptionCloseDisplay}) {
        cancelWidth = std::max(cancelWidth, fm.horizontalAdvance(caption) + kButtonTextPadding);
    }
    const int cancelRight = layout.px(10100 + 1065);
    const int cancelLeft = cancelRight - cancelWidth;
    cmdCancel_->setGeometry(cancelLeft, layout.px(6000), cancelWidth, layout.px(700));
    const int okLeft = layout.px(60);
    cmdOK_->setGeometry(okLeft, layout.px(6000), std::min(layout.px(10000), cancelLeft - layout.px(40) - okLeft),
                        layout.px(700));

    // Tab follows the window from top to bottom: each row's Select and Clear
    // (the first row's swap button after them), then Go and Exit.
    const QWidget* const order[] = {cmdInput1_, CmdClr1_, PictToggle_, cmdInput2_, CmdClr2_,
                                    cmdOutput_, CmdClrOut_, cmdOK_,       cmdCancel_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
    }
    cmdOK_->setDefault(true);
}

void QuirebindWindow::buildMenus() {
    auto named = [](QAction* action, const char* name) {
        action->setObjectName(name);
        return action;
    };
    auto tick = [&named](QMenu* menu, const char* caption, const char* name) {
        QAction* a = named(menu->addAction(caption), name);
        a->setCheckable(true);
        return a;
    };
    // The menus' Alt shortcuts: the "&" marks the underlined letter.
    MenuFile0_ = menuBar()->addMenu("&File");
    MenuFile0_->setObjectName("MenuFile0");
    named(MenuFile0_->addAction("&Merge all PDF in a Directory"), "MenuPdfMergeDir");
    named(MenuFile0_->addAction("E&xit"), "MenuFilExit");

    MenuOpt0_ = menuBar()->addMenu("&Options");
    MenuOpt0_->setObjectName("MenuOpt0");
    QMenu* sort = MenuOpt0_->addMenu("&Sorting order...");
    sort->setObjectName("MenuSortOpt0");
    MenuSortLexical_ = tick(sort, "&Lexical ordering", "MenuSortLexical");
    MenuSortLexicalRev_ = tick(sort, "Lexical ordering (&reverse)", "MenuSortLexicalRev");
    MenuSortByDate_ = tick(sort, "By &Date", "MenuSortByDate");
    MenuSortByDateRev_ = tick(sort, "By Date (r&everse)", "MenuSortByDateRev");
    QMenu* log = MenuOpt0_->addMenu("&Log window...");
    log->setObjectName("ShowLogWindow");
    MnuLogShow_ = tick(log, "&Show", "MnuLogShow");
    MnuLogHide_ = tick(log, "&Hide", "MnuLogHide");
    MenuOptViewOutput_ = MenuOpt0_->addMenu("&Display output document...");
    MenuOptViewOutput_->setObjectName("MenuOptViewOutput");
    MenuOptViewYes_ = tick(MenuOptViewOutput_, "&Display", "MenuOptViewYes");
    MenuOptViewNo_ = tick(MenuOptViewOutput_, "Do &not display", "MenuOptViewNo");
    MenuCompatReader_ = tick(MenuOpt0_, "&Accept all PDF files (compatibility reader)", "MenuCompatReader");
    named(MenuOpt0_->addAction("Select &TMP directory"), "MenuTmp0");
    named(MenuOpt0_->addAction("Set de&fault TMP directory"), "MenuDefaultTmp0");

    QMenu* about = menuBar()->addMenu("&About");
    about->setObjectName("MenuAbout0");
    named(about->addAction("&Quirebind"), "MenuAboutMerger");
    named(about->addAction("The Quillora &project"), "MenuAuthor");
    named(about->addAction("My portable document &reader"), "MenuPdfReader");
}

void QuirebindWindow::setModel(MainWindowModel* model) {
    model_ = model;
    MainWindowModel* m = model;
    for (std::size_t i = 0; i < 3; ++i) {
        txtFileName_[i]->setModel(m);
        txtDoing_[i]->setModel(m);
    }
    connect(cmdCancel_, &QPushButton::clicked, this, [m] { m->cmdCancel_Click(); });
    connect(cmdOK_, &QPushButton::clicked, this, [m] { m->cmdOK_Click(); });
    connect(cmdInput1_, &QPushButton::clicked, this, [m] { m->cmdInput1_Click(); });
    connect(cmdInput2_, &QPushButton::clicked, this, [m] { m->cmdInput2_Click(); });
    connect(cmdOutput_, &QPushButton::clicked, this, [m] { m->cmdOutput_Click(); });
    connect(CmdClr1_, &QPushButton::clicked, this, [m] { m->CmdClr1_Click(); });
    connect(CmdClr2_, &QPushButton::clicked, this, [m] { m->CmdClr2_Click(); });
    connect(CmdClrOut_, &QPushButton::clicked, this, [m] { m->CmdClrOut_Click(); });
    connect(PictToggle_, &SwapButton::clicked, this, [m] { m->PictToggle_Click(); });
    connect(PictToggle_, &SwapButton::mouseDown, this, [m] { m->PictToggle_MouseDown(); });
    connect(PictToggle_, &SwapButton::mouseUp, this, [m] { m->PictToggle_MouseUp(); });

    auto action = [this](const char* name) { return findChild<QAction*>(name); };
    const std::pair<const char*, void (MainWindowModel::*)()> handlers[] = {
        {"MenuPdfMergeDir", &MainWindowModel::MenuPdfMergeDir_Click},
        {"MenuFilExit", &MainWindowModel::MenuFilExit_Click},
        {"MenuSortLexical", &MainWindowModel::MenuSortLexical_Click},
        {"MenuSortLexicalRev", &MainWindowModel::MenuSortLexicalRev_Click},
        {"MenuSortByDate", &MainWindowModel::MenuSortByDate_Click},
        {"MenuSortByDateRev", &MainWindowModel::MenuSortByDateRev_Click},
        {"MnuLogShow", &MainWindowModel::MnuLogShow_Click},
        {"MnuLogHide", &MainWindowModel::MnuLogHide_Click},
        {"MenuOptViewYes", &MainWindowModel::MenuOptViewYes_Click},
        {"MenuOptViewNo", &MainWindowModel::MenuOptViewNo_Click},
        {"MenuCompatReader", &MainWindowModel::MenuCompatReader_Click},
        {"MenuTmp0", &MainWindowModel::MenuTmp0_Click},
        {"MenuDefaultTmp0", &MainWindowModel::MenuDefaultTmp0_Click},
        {"MenuAboutMerger", &MainWindowModel::MenuAboutMerger_Click},
        {"MenuAuthor", &MainWindowModel::MenuAuthor_Click},
        {"MenuPdfReader", &MainWindowModel::MenuPdfReader_Click},
    };
    for (const auto& [name, handler] : handlers) {
        connect(action(name), &QAction::triggered, this, [m, h = handler] { (m->*h)(); });
    }
}

// --- showing the model's state -------------------------------------------------

void QuirebindWindow::controlsChanged() {
    if (model_ == nullptr) {
        return;
    }
    const MainControls& c = model_->controls();
    for (std::size_t i = 0; i < 3; ++i) {
        showFileNameText(*txtFileName_[i], qs(c.txtFileName[i]));
    }
    cmdInput1_->setEnabled(c.cmdInput1);
    cmdInput2_->setEnabled(c.cmdInput2);
    cmdOutput_->setEnabled(c.cmdOutput);
    cmdOK_->setEnabled(c.cmdOK);
    CmdClr1_->setEnabled(c.CmdClr1);
    CmdClr2_->setEnabled(c.CmdClr2);
    CmdClrOut_->setEnabled(c.CmdClrOut);
    PictToggle_->setVisible(c.pictToggleVisible);
    PictToggle_->setEnabled(c.PictToggle);
    if (PictToggle_->pressed() != c.swapPressed) {
        PictToggle_->DrawSwapButton(c.swapPressed);
    }
    cmdCancel_->setText(qs(c.cmdCancelCaption));
    cmdOK_->setDefault(c.defaultButton == merge::DefaultButton::Ok);
    cmdCancel_->setDefault(c.defaultButton == merge::DefaultButton::Cancel);
    if (c.hourglass) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
    MenuFile0_->menuAction()->setEnabled(c.menusEnabled);
    MenuOpt0_->menuAction()->setEnabled(c.menusEnabled);
    MenuOptViewOutput_->menuAction()->setEnabled(c.MenuOptViewOutput);
    MenuSortLexical_->setChecked(c.MenuSortLexical);
    MenuSortLexicalRev_->setChecked(c.MenuSortLexicalRev);
    MenuSortByDate_->setChecked(c.MenuSortByDate);
    MenuSortByDateRev_->setChecked(c.MenuSortByDateRev);
    MnuLogShow_->setChecked(c.MnuLogShow);
    MnuLogHide_->setChecked(c.MnuLogHide);
    MenuOptViewYes_->setChecked(c.MenuOptViewYes);
    MenuOptViewNo_->setChecked(c.MenuOptViewNo);
    MenuCompatReader_->setChecked(c.MenuCompatReader);
}

void QuirebindWindow::statusTextChanged(int index) {
    if (model_ == nullptr) {
        return;
    }
    statusPending_.at(static_cast<std::size_t>(index)) = true;
    const merge::MergeFlags& flags = model_->flags();
    const bool running = flags.mergeRunning || flags.dirMergeRunning;
    if (!EventPump::tooSoonForUpdate(lastStatusUpdate_) || !running) {
        showPendingStatusTexts();
        return;
    }
    // Too soon after the last update: the text goes on screen with the next pump,
    // or as soon as the event loop runs again (the end of a merge).
    if (!statusFlushQueued_) {
        statusFlushQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            statusFlushQueued_ = false;
            showPendingStatusTexts();
        });
    }
}

void QuirebindWindow::showPendingStatusTexts() {
    if (model_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < txtDoing_.size(); ++i) {
        if (statusPending_[i]) {
            statusPending_[i] = false;
            showStatusText(*txtDoing_[i], displayText(model_->status().doing(static_cast<int>(i))));
            // The whole frame: a longer text before may have been painted over
            // the label's edge at a fractional scale.
            txtDoing_[i]->parentWidget()->update();
        }
    }
}

void QuirebindWindow::letPendingEventsRun() {
    if (EventPump::due()) {
        showPendingStatusTexts();
        QCoreApplication::processEvents();
    }
}

// --- dialogs --------------------------------------------------------------------

std::string QuirebindWindow::runFileDialog(const FileDialogRequest& request, bool save) {
    QFileDialog dialog(this, qs(request.title));
    dialog.setObjectName("ComDlgPdf");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(request.filter));
    dialog.setDefaultSuffix(qs(request.defaultExtension));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.initialFile.empty()) {
        dialog.selectFile(qs(request.initialFile));
    }
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    repaintProgramWindows();
    if (!accepted) {
        return {};
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

std::string QuirebindWindow::openFileDialog(const FileDialogRequest& request) { return runFileDialog(request, false); }

std::string QuirebindWindow::saveFileDialog(const FileDialogRequest& request) { return runFileDialog(request, true); }

void QuirebindWindow::messageBox(const std::string& text, const std::string& title, merge::MessageIcon icon,
                                 bool plain) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    if (!plain) {
        switch (icon) {
        case merge::MessageIcon::Exclamation: qicon = QMessageBox::Warning; break;
        case merge::MessageIcon::Information: qicon = QMessageBox::Information; break;
        case merge::MessageIcon::Critical: qicon = QMessageBox::Critical; break;
        case merge::MessageIcon::Question: qicon = QMessageBox::Question; break;
        }
    }
    const QString full = displayText(text);
    QMessageBox box(qicon, qs(title), full, QMessageBox::Ok, this);
    box.setObjectName("MessageBox");
    // Once the box has its size, a word too wide for its text loses its middle.
    QTimer::singleShot(0, &box, [&box, full] { fitMessageBox(box, full); });
    box.exec();
    repaintProgramWindows();
}

bool QuirebindWindow::askYesNo(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Question, qs(title), displayText(text), QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("QuestionBox");
    box.setDefaultButton(QMessageBox::No);
    const bool yes = box.exec() != QMessageBox::No;
    repaintProgramWindows();
    return yes;
}

int16_t QuirebindWindow::askSortingOption(int16_t current) {
    const int16_t answer = SortingOptions::ask(current, nullptr);
    repaintProgramWindows();
    return answer;
}

std::string QuirebindWindow::BrowseForFolder(const std::string& start, const std::string& title, bool /*includeFiles*/,
                                             bool /*centre*/) {
    // A dialog with this window as parent opens centred over it.
    QFileDialog dialog(this, qs(title), qs(start));
    dialog.setObjectName("BrowseForFolder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

// --- the window itself -----------------------------------------------------------

void QuirebindWindow::outerSizeTwips(double& width, double& height) {
    adjustSize();
    const double dpi = logicalDpi(this);
    width = pixelsToTwips(frameGeometry().width(), dpi);
    height = pixelsToTwips(frameGeometry().height(), dpi);
}

void QuirebindWindow::setCaption(const std::string& caption) { setWindowTitle(qs(caption)); }

void QuirebindWindow::centreOnScreen() {
    const QScreen* s = screen();
    if (s == nullptr || model_ == nullptr) {
        return;
    }
    const double dpi = logicalDpi(this);
    const QRect area = s->geometry();
    move(area.x() + static_cast<int>((area.width() - twipsToPixels(model_->savedWidth, dpi)) / 2.0),
         area.y() + static_cast<int>((area.height() - twipsToPixels(model_->savedHeight, dpi)) / 2.0));
}

void QuirebindWindow::bringToFront() {
    raise();
    activateWindow();
}

void QuirebindWindow::focusOk() { cmdOK_->setFocus(); }

void QuirebindWindow::focusCancel() { cmdCancel_->setFocus(); }

void QuirebindWindow::unload() {
    closingFromCode_ = true;
    close();
}

void QuirebindWindow::endProgram(int exitCode) {
    closingFromCode_ = true;
    hide();
    QCoreApplication::exit(exitCode);
}

void QuirebindWindow::closeEvent(QCloseEvent* event) {
    if (closingFromCode_ || model_ == nullptr) {
        event->accept();
        return;
    }
    if (model_->Form_QueryUnload(UnloadMode::UserCloseBox)) {
        event->ignore();
    } else {
        event->accept();
    }
}

void QuirebindWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (model_ == nullptr) {
        return;
    }
    // Activations reach Form_Activate through the focus changes (see the
    // constructor): only another window of the program counts as one.
    if (event->type() == QEvent::WindowStateChange && model_->activatedOnce && isMaximized()) {
        // Maximizing brings the window back to its normal state and size.
        QTimer::singleShot(0, this, [this] { showNormal(); });
    }
}

void QuirebindWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (model_ != nullptr) {
            model_->EscapePressed();
        }
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* target = cmdOK_->isDefault() ? cmdOK_ : cmdCancel_;
        if (target->isEnabled()) {
            target->click();
        }
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace quirebind::shell
