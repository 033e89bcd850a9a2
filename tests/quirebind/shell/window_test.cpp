// The Qt windows on the offscreen platform: widgets found by their object names,
// modal dialogs closed by a helper that checks it found and clicked a button.
#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>

#include "platform/settings_store.h"
#include "quirebind/shell/log_window.h"
#include "quirebind/shell/main_window.h"
#include "quirebind/shell/sorting_options.h"
#include "quirebind/shell/swap_button.h"
#include "quirebind/shell/twips.h"
#include "shell_test_support.h"

using namespace quirebind::shell;

namespace {

// Waits for the next modal dialog and clicks the button that `pick` chooses.
class DialogCloser : public QObject {
public:
    using Pick = std::function<QAbstractButton*(QWidget*)>;
    explicit DialogCloser(Pick pick) : pick_(std::move(pick)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                return;
            }
            timer_.stop();
            dialogTitle = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                dialogText = box->text();
            }
            if (QAbstractButton* button = pick_(modal)) {
                clicked = true;
                button->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();  // keep the test from hanging; `clicked` stays false
            }
        });
        timer_.start(20);
    }

    bool clicked = false;
    QString dialogTitle;
    QString dialogText;

private:
    Pick pick_;
    QTimer timer_;
};

DialogCloser::Pick messageBoxButton(QMessageBox::StandardButton which) {
    return [which](QWidget* w) -> QAbstractButton* {
        auto* box = qobject_cast<QMessageBox*>(w);
        return box != nullptr ? box->button(which) : nullptr;
    };
}

// Answers the modal dialogs that open one after the other, each with the next
// pick; records their titles and texts.
class DialogSequence : public QObject {
public:
    explicit DialogSequence(std::vector<DialogCloser::Pick> picks) : picks_(std::move(picks)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal == last_.data() && ++waited_ > 20) {
                // Still open 200 ms after its answer (a file dialog may not yet
                // have listed its folder): the same answer again, a few times.
                waited_ = 0;
                if (++retries_ > 5) {
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                        dialog->reject();  // no answer works: keep the test from hanging
                    }
                } else if (QAbstractButton* button = picks_[next_ - 1](modal)) {
                    button->click();
                }
                return;
            }
            if (modal == nullptr || modal == last_.data() || next_ >= picks_.size()) {
                return;
            }
            last_ = modal;
            waited_ = 0;
            retries_ = 0;
            titles.push_back(modal->windowTitle());
            // A box's whole text: its details hold it when a long name was shortened.
            auto* box = qobject_cast<QMessageBox*>(modal);
            texts.push_back(box == nullptr                   ? QString()
                            : box->detailedText().isEmpty() ? box->text()
                                                            : box->detailedText());
            if (QAbstractButton* button = picks_[next_++](modal)) {
                button->click();
            }
        });
        timer_.start(10);
    }
    bool done() const { return next_ == picks_.size(); }

    QStringList titles;
    QStringList texts;

private:
    std::vector<DialogCloser::Pick> picks_;
    std::size_t next_ = 0;
    int waited_ = 0;
    int retries_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// The save dialog answered with this file (accepted as its Save button does,
// without waiting for the dialog to list the folder).
DialogCloser::Pick saveAs(const std::string& path) {
    return [path](QWidget* w) -> QAbstractButton* {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            // The name typed into the name field, as a user does: the dialog may
            // still be listing its folder, which would clear a selection.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                name->setText(QString::fromStdString(path));
            } else {
                dialog->selectFile(QString::fromStdString(path));
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        }
        return nullptr;
    };
}

DialogCloser::Pick dialogCancel() {
    return [](QWidget* w) -> QAbstractButton* {
        auto* buttons = w->findChild<QDialogButtonBox*>();
        return buttons != nullptr ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    };
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<platform::MemorySettingsStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<LogWindowModel> log;
    std::unique_ptr<QuirebindWindow> window;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<shelltest::TempDir> dir;

    template <typename T>
    T* child(const char* name) {
        T* found = window->findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no widget named %s", name);
        }
        return found;
    }
    std::string& slot(int s) { return model->status().sPdfM.at(static_cast<size_t>(s)); }

private slots:
    void init() {
        dir = std::make_unique<shelltest::TempDir>();
        store = std::make_unique<platform::MemorySettingsStore>();
        settings = std::make_unique<Settings>(*store, [] { return std::string("/tmp/"); }, DirectoryCanBeEntered);
        log = std::make_unique<LogWindowModel>(LogWindow::factory(), [] { QCoreApplication::processEvents(); });
        window = std::make_unique<QuirebindWindow>();
        model = std::make_unique<MainWindowModel>(*window, *settings, *log, ProgramVersion{1, 1, 9});
        model->setReaderLookup([] { return std::string(); });
        window->setModel(model.get());
        model->Form_Load();
        window->show();
        model->Form_Activate();
    }
    void cleanup() {
        model->AbortOperation();
        window.reset();
        model.reset();
        log.reset();
    }

    void geometryFromTwips() {
        // The twips geometry, enlarged as a whole for the font: the client area
        // keeps its proportions and every control its place in them.
        const double dpi = logicalDpi(window.get());
        QCOMPARE(window->windowTitle(), QString("Quirebind (version 1.1.9)"));
        const QSize client = child<QWidget>("client")->size();
        const double scale = client.width() / (11310 * dpi / 1440.0);
        QVERIFY(scale >= 1.0);
        const TwipsLayout layout(window.get(), scale);
        QVERIFY(std::abs(client.height() - layout.px(6840)) <= 1);
        QCOMPARE(child<QPushButton>("cmdOK")->height(), layout.px(700));
        QCOMPARE(child<QWidget>("PictToggle")->geometry(),
                 QRect(layout.px(10140), layout.px(990), layout.px(825), layout.px(825)));
        QCOMPARE(child<QWidget>("cmdCancel")->geometry().right() + 1, layout.px(10100 + 1065));
        QVERIFY(child<QWidget>("cmdOK")->geometry().right() < child<QWidget>("cmdCancel")->x());
        QCOMPARE(child<QWidget>("txtDoing_2")->parentWidget()->objectName(), QString("frameFileOut"));
        // The window keeps its load-time size.
        const QSize before = window->size();
        window->resize(before + QSize(100, 100));
        QCOMPARE(window->size(), before);
    }

    void controlsFollowTheModel() {
        auto* ok = child<QPushButton>("cmdOK");
        auto* clear1 = child<QPushButton>("CmdClr1");
        QVERIFY(!ok->isEnabled());
        QVERIFY(!clear1->isEnabled());
        QVERIFY(child<QPushButton>("cmdCancel")->isDefault());
        slot(1) = "/x/a.pdf";
        slot(2) = "/x/b.pdf";
        slot(3) = "/x/out.pdf";
        model->RefreshControls();
        QVERIFY(ok->isEnabled() && ok->isDefault());
        QCOMPARE(child<QLabel>("txtDoing_0")->text(), QString("1<"));
        QCOMPARE(child<QLabel>("txtFileName_1")->text(), QString("/x/b.pdf"));
        QVERIFY(child<SwapButton>("PictToggle")->isEnabled());
        QTest::mouseClick(child<SwapButton>("PictToggle"), Qt::LeftButton);
        QCOMPARE(slot(1), std::string("/x/b.pdf"));
        QTest::mouseClick(clear1, Qt::LeftButton);
        QCOMPARE(slot(1), std::string("/x/a.pdf"));
        QCOMPARE(slot(2), std::string());
        QVERIFY(!child<QWidget>("PictToggle")->isEnabled());
        QVERIFY(window->findChild<QAction*>("MenuSortLexical")->isChecked());
    }

    void exitMenuAsksWithNoAsDefault() {
        DialogCloser no(messageBoxButton(QMessageBox::No));
        window->findChild<QAction*>("MenuFilExit")->trigger();
        QVERIFY(no.clicked);
        QCOMPARE(no.dialogText, QString("Do you want to leave Quirebind?"));
        QVERIFY(window->isVisible());

        DialogCloser yes(messageBoxButton(QMessageBox::Yes));
        window->close();  // the close box asks the same question
        QVERIFY(yes.clicked);
        QVERIFY(!window->isVisible());
    }

    void closeBoxDuringAMergeCancelsIt() {
        model->flags().mergeRunning = true;
        window->close();
        QVERIFY(window->isVisible());
        QVERIFY(model->status().abortRequested);
        model->flags().mergeRunning = false;
    }

    void cancelledOutputDialogChangesNothing() {
        slot(1) = "/x/a.pdf";
        model->RefreshControls();
        DialogCloser cancel(dialogCancel());
        QTest::mouseClick(child<QPushButton>("cmdOutput"), Qt::LeftButton);
        QVERIFY(cancel.clicked);
        QCOMPARE(cancel.dialogTitle, QString("Quirebind - Please choose output file"));
        QCOMPARE(slot(3), std::string());
    }

    void refusedInputShowsTheWarning() {
        const std::string text = dir->str() + "/t.pdf";
        shelltest::writeText(text, "text\n");
        slot(1) = text;  // as the dialog's initial file
        DialogCloser choose([](QWidget* w) -> QAbstractButton* {
            auto* buttons = w->findChild<QDialogButtonBox*>();
            return buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
        });
        DialogCloser* warning = nullptr;
        QTimer::singleShot(200, [&warning] { warning = new DialogCloser(messageBoxButton(QMessageBox::Ok)); });
        QTest::mouseClick(child<QPushButton>("cmdInput1"), Qt::LeftButton);
        QVERIFY(choose.clicked);
        QVERIFY(warning != nullptr && warning->clicked);
        QCOMPARE(warning->dialogText,
                 QString::fromStdString("\"" + text + "\"\n is not a suitable PDF document for this program\n\n"
                                        "the first line does not begin with \"%PDF-\""));
        delete warning;
    }

    // Form_Activate runs when another window of the program hands the activation
    // back, not after a message box, a file dialog or another application: the
    // outcome of a merge stays on screen until then.
    void resultsStayOnScreen() {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* outcome = child<QLabel>("txtDoing_2");
        const QString failed("   -> FAILED or cancelled\n");
        slot(1) = "/x/a.pdf";
        slot(3) = "/x/out.pdf";
        model->RefreshControls();
        model->status().setDoing(2, "   -> FAILED or cancelled\r\n");
        QCOMPARE(outcome->text(), failed);

        DialogCloser about(messageBoxButton(QMessageBox::Ok));
        window->findChild<QAction*>("MenuAboutMerger")->trigger();
        QVERIFY(about.clicked);
        window->activateWindow();  // as the window manager does when the box closes
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(outcome->text(), failed);

        DialogCloser cancel(dialogCancel());
        QTest::mouseClick(child<QPushButton>("cmdOutput"), Qt::LeftButton);
        QVERIFY(cancel.clicked);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(outcome->text(), failed);

        // The focus coming back from outside the program (another application).
        QVERIFY(!QuirebindWindow::activatedByProgramWindow(QString()));

        // The log window hands the activation back: markers again.
        window->findChild<QAction*>("MnuLogShow")->trigger();
        QWidget* logWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "LogWindow" && w->isVisible()) {
                logWindow = w;
            }
        }
        QVERIFY(logWindow != nullptr);
        QVERIFY(QuirebindWindow::activatedByProgramWindow(QuirebindWindow::windowName(logWindow->windowHandle())));
        logWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(logWindow));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_COMPARE(outcome->text(), QString(">"));
        window->findChild<QAction*>("MnuLogHide")->trigger();
    }

    void droppedFileFillsTheSlot() {
        const std::string a = dir->str() + "/a.pdf";
        shelltest::writeTextPdf(a, "A", 1);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
        auto* label = child<QLabel>("txtFileName_0");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &drop);
        QCOMPARE(slot(1), a);
        QCOMPARE(label->text(), QString::fromStdString(a));
    }

    void logWindowIgnoresItsCloseBox() {
        window->findChild<QAction*>("MnuLogShow")->trigger();
        QWidget* logWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "LogWindow" && w->isVisible()) {
                logWindow = w;
            }
        }
        QVERIFY(logWindow != nullptr);
        QCOMPARE(logWindow->windowTitle(), QString("Log of last actions"));
        log->AddLogLine("a line\twith a tab");
        QTRY_VERIFY(logWindow->findChild<QPlainTextEdit*>("logText")->toPlainText().endsWith(
            QString::fromUtf8("\na line\xC2\xBFwith a tab\n")));
        logWindow->close();
        QVERIFY(logWindow->isVisible());
        window->findChild<QAction*>("MnuLogHide")->trigger();
        QVERIFY(!log->isLoaded());
    }

    void sortingDialogKeepsOneOptionSelected() {
        SortingOptions dialog;
        dialog.setSortOption(-2);
        auto option = [&dialog](int i) { return dialog.findChild<QRadioButton*>(QString("Option1_%1").arg(i)); };
        QVERIFY(option(3)->isChecked());
        QCOMPARE(option(2)->text(), QString("last modification date and  time"));
        QCOMPARE(option(0)->parentWidget()->objectName(), QString("Frame1"));
        QCOMPARE(option(1)->parentWidget(), static_cast<QWidget*>(&dialog));
        QTest::mouseClick(option(1), Qt::LeftButton);
        for (int i : {0, 2, 3}) {
            QVERIFY(!option(i)->isChecked());
        }
        QVERIFY(option(1)->isChecked());
        QCOMPARE(dialog.sortOption(), int16_t{-2});  // nothing chosen yet
        dialog.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(dialog.sortOption(), int16_t{-1});
    }

    void swapButtonDrawsItsArrowsOnlyWhenEnabled() {
        auto countColour = [](const QImage& image, QColor colour) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    n += (std::abs(p.red() - colour.red()) < 30 && std::abs(p.green() - colour.green()) < 30 &&
                          std::abs(p.blue() - colour.blue()) < 30)
                             ? 1
                             : 0;
                }
            }
            return n;
        };
        SwapButton button;
        button.resize(55, 55);
        button.setEnabled(false);
        QImage off = button.grab().toImage();
        QCOMPARE(countColour(off, QColor(240, 64, 64)), 0);
        button.setEnabled(true);
        QImage on = button.grab().toImage();
        QVERIFY(countColour(on, QColor(240, 64, 64)) > 10);
        QVERIFY(countColour(on, QColor(64, 128, 64)) > 10);
    }

    // A Cancel during a directory merge ends it with "cancelled" in the output's
    // label and one box; the next merge runs and ends with its output's name and
    // page count.
    void directoryMergeShowsHowItEndedAndACancelDoesNotStopTheNext() {
        const std::string first = dir->str() + "/first/";
        const std::string second = dir->str() + "/second/";
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
        for (int i = 0; i < 40; ++i) {
            shelltest::writeTextPdf(first + "f" + std::to_string(100 + i) + ".pdf", "F", 3);
        }
        shelltest::writeTextPdf(second + "a.pdf", "A", 1);
        shelltest::writeTextPdf(second + "b.pdf", "B", 2);
        auto* cancel = child<QPushButton>("cmdCancel");
        auto* outcome = child<QLabel>("txtDoing_2");

        settings->WriteSetting("MergeCurDir", first);
        // Cancel is clicked as the second pair starts (the log says so as it
        // happens), through the button itself.
        bool clicked = false;
        int pairs = 0;
        log->echo = [&](const std::string& line) {
            pairs += line.find("sPdfM(1)= ") != std::string::npos ? 1 : 0;
            if (!clicked && pairs == 2) {
                clicked = true;
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        };
        DialogSequence cancelled({saveAs(dir->str() + "/first.pdf"), messageBoxButton(QMessageBox::Ok)});
        window->findChild<QAction*>("MenuPdfMergeDir")->trigger();
        log->echo = nullptr;
        QVERIFY(clicked);
        QVERIFY(cancelled.done());
        QCOMPARE(cancelled.texts.last(), QString("Merge of documents cancelled"));
        QCOMPARE(cancelled.titles.last(), QString("File Fixomat - Quirebind"));
        QTRY_COMPARE(outcome->text(), QString("Merge of documents cancelled"));
        QCOMPARE(cancel->text(), QString("Exit"));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(dir->str() + "/first.pdf")));

        settings->WriteSetting("MergeCurDir", second);
        const QString made = QString::fromStdString("Merged into \"" + dir->str() + "/second.pdf\": 3 pages");
        DialogSequence merged({saveAs(dir->str() + "/second.pdf"), messageBoxButton(QMessageBox::Ok)});
        window->findChild<QAction*>("MenuPdfMergeDir")->trigger();
        QVERIFY2(merged.done(), qPrintable(merged.titles.join('|') + " / " + merged.texts.join('|') + " / " +
                                           child<QLabel>("txtDoing_2")->text()));
        QCOMPARE(merged.texts.last(), made);
        QTRY_COMPARE(outcome->text(), made);
        QCOMPARE(shelltest::pageTexts(dir->str() + "/second.pdf"),
                 (std::vector<std::string>{"A page 1", "B page 1", "B page 2"}));
    }

    // A box never cuts a long path: the box wraps at blanks, and a word wider
    // than the box loses its middle; the whole text is in the details.
    void messageBoxesShortenLongPathsInTheMiddle() {
        std::string path = "/start-of-the-path";
        while (path.size() < 400) {
            path += "/a-rather-long-folder-name";
        }
        path += "/end-of-the-name.pdf";
        const std::string text = "The output file\r\n\"" + path + "\"\r\n cannot be created.\r\nI cannot do this operation!";
        bool checked = false;
        DialogSequence box({[&](QWidget* w) -> QAbstractButton* {
            auto* mb = qobject_cast<QMessageBox*>(w);
            auto* label = w->findChild<QLabel*>("qt_msgbox_label");
            if (mb == nullptr || label == nullptr) {
                return nullptr;
            }
            const QFontMetrics fm = label->fontMetrics();
            const int room = label->contentsRect().width();
            for (const QString& line : label->text().split('\n')) {
                for (const QString& word : line.split(' ')) {
                    if (fm.horizontalAdvance(word) > room) {
                        qWarning("a word of %d px in a label of %d px: %s", fm.horizontalAdvance(word), room,
                                 qPrintable(word));
                        return nullptr;
                    }
                }
            }
            const QString shown = label->text();
            checked = shown.contains("\"/start") && shown.contains(QChar(0x2026)) && shown.contains(".pdf\"") &&
                      shown.endsWith("I cannot do this operation!") &&
                      mb->detailedText() == displayText(text) &&
                      w->frameGeometry().width() <= w->screen()->availableGeometry().width();
            return mb->button(QMessageBox::Ok);
        }});
        window->messageBox(text, "Quirebind", quirebind::merge::MessageIcon::Exclamation, false);
        QVERIFY(box.done());
        QVERIFY(checked);
    }

    // The keyboard reaches every control in the order of the window, the swap
    // button included; menus open with Alt and a letter.
    void keyboardOrderAndShortcuts() {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        slot(1) = "/x/a.pdf";
        slot(2) = "/x/b.pdf";
        slot(3) = "/x/out.pdf";
        model->RefreshControls();
        child<QPushButton>("cmdInput1")->setFocus();
        QStringList order;
        for (int i = 0; i < 9; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"cmdInput1", "CmdClr1", "PictToggle", "cmdInput2", "CmdClr2", "cmdOutput",
                                     "CmdClrOut", "cmdOK", "cmdCancel"}));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("cmdInput1"));

        auto* swap = child<SwapButton>("PictToggle");
        swap->setFocus();
        QTest::keyClick(swap, Qt::Key_Space);
        QCOMPARE(slot(1), std::string("/x/b.pdf"));
        QCOMPARE(slot(2), std::string("/x/a.pdf"));

        // Every menu and every entry of a menu has a letter of its own.
        QStringList letters;
        for (QAction* top : window->menuBar()->actions()) {
            const QString letter = QKeySequence::mnemonic(top->text()).toString();
            QVERIFY2(!letter.isEmpty() && !letters.contains(letter), qPrintable(top->text()));
            letters << letter;
            QStringList entries;
            for (QAction* entry : top->menu()->actions()) {
                const QString own = QKeySequence::mnemonic(entry->text()).toString();
                QVERIFY2(!own.isEmpty() && !entries.contains(own), qPrintable(entry->text()));
                entries << own;
            }
        }
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QCOMPARE(QApplication::activePopupWidget()->objectName(), QString("MenuFile0"));
        QApplication::activePopupWidget()->close();
    }

    // Escape is Exit when nothing runs; while a merge runs it asks first.
    void escapeAsksWhileAMergeRuns() {
        model->flags().mergeRunning = true;
        DialogSequence no({messageBoxButton(QMessageBox::No)});
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(no.done());
        QCOMPARE(no.texts.last(), QString("Do you want to leave Quirebind?"));
        QVERIFY(!model->status().abortRequested);
        QVERIFY(window->isVisible());
        DialogSequence yes({messageBoxButton(QMessageBox::Yes)});
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(yes.done());
        QVERIFY2(model->status().abortRequested, "the merge is cancelled first");
        model->flags().mergeRunning = false;
        model->ResetDocuments();
    }

    // A dropped file that is refused gets the chooser's box with the reason.
    void refusedDropSaysWhy() {
        const std::string text = dir->str() + "/t.pdf";
        shelltest::writeText(text, "text\n");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(text))});
        DialogSequence box({messageBoxButton(QMessageBox::Ok)});
        auto* label = child<QLabel>("txtFileName_0");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &drop);
        QVERIFY(box.done());
        QCOMPARE(box.texts.last(), QString::fromStdString("\"" + text +
                                                          "\"\n is not a suitable PDF document for this program\n\n"
                                                          "the first line does not begin with \"%PDF-\""));
        QCOMPARE(slot(1), std::string());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
