// The Qt windows on the offscreen platform: widgets found by their object names,
// modal dialogs closed by a helper that checks it found and clicked a button.
#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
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
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
