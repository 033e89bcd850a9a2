// Every text of every window fits its widget at the font and scale the test runs
// with (ctest runs it at 96 and at 144 dots per inch): the main window in each of
// its states, the sorting dialog, the log window. A text that needs more room
// than its label, button, option button or frame title has fails the test, and
// so does a widget that sticks out of its container.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "platform/settings_store.h"
#include "quirebind/shell/log_window.h"
#include "quirebind/shell/main_window.h"
#include "quirebind/shell/sorting_options.h"
#include "quirebind/shell/twips.h"
#include "shell_test_support.h"

using namespace quirebind::shell;

namespace {

QString describe(const QWidget* w) {
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

int linesHeight(const QFontMetrics& fm, int lines) { return (lines - 1) * fm.lineSpacing() + fm.height(); }

// The texts of `top`'s visible widgets that need more room than they have.
QStringList misfits(QWidget* top, const QString& state) {
    QStringList found;
    auto report = [&found, &state](const QWidget* w, const QString& what) {
        found << state + ": " + describe(w) + ": " + what;
    };
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top)) {
            continue;
        }
        const QFontMetrics fm = w->fontMetrics();
        if (QWidget* parent = w->parentWidget(); parent != nullptr && !w->isWindow() &&
                                                 !parent->rect().contains(w->geometry())) {
            report(w, "sticks out of " + describe(parent));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QRect room = label->contentsRect();
            const QString text = label->text();
            if (text.isEmpty()) {
                continue;
            }
            if (label->wordWrap()) {
                const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
                if (need.height() > room.height()) {
                    report(label, QString("\"%1\" needs %2 px of height, has %3").arg(text).arg(need.height()).arg(room.height()));
                }
                continue;
            }
            const QStringList lines = text.split('\n');
            for (const QString& line : lines) {
                if (fm.horizontalAdvance(line) > room.width()) {
                    report(label, QString("\"%1\" needs %2 px, has %3").arg(line).arg(fm.horizontalAdvance(line)).arg(room.width()));
                }
            }
            if (linesHeight(fm, static_cast<int>(lines.size())) > room.height()) {
                report(label, QString("%1 lines do not fit %2 px").arg(lines.size()).arg(room.height()));
            }
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (radio->sizeHint().width() > radio->width() || fm.height() > radio->height()) {
                report(radio, QString("\"%1\" needs %2 px, has %3").arg(radio->text()).arg(radio->sizeHint().width()).arg(radio->width()));
            }
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int need = fm.horizontalAdvance(button->text()) + 8;
            if (need > button->width() || fm.height() + 4 > button->height()) {
                report(button, QString("\"%1\" needs %2x%3 px, has %4x%5")
                                   .arg(button->text()).arg(need).arg(fm.height() + 4)
                                   .arg(button->width()).arg(button->height()));
            }
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            if (fm.horizontalAdvance(frame->title()) + 16 > frame->width()) {
                report(frame, "title \"" + frame->title() + "\" is too wide");
            }
            // The title is drawn above the frame's boxes, not over them.
            for (QWidget* inside : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (inside->isVisibleTo(top) && inside->y() < fm.height()) {
                    report(inside, "overlaps the title of " + describe(frame));
                }
            }
        }
    }
    return found;
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<platform::MemorySettingsStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<LogWindowModel> log;
    std::unique_ptr<QuirebindWindow> window;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<shelltest::TempDir> dir;
    QStringList problems;

    std::string& slot(int s) { return model->status().sPdfM.at(static_cast<size_t>(s)); }
    void check(const QString& state) {
        QCoreApplication::processEvents();
        saveScreenshot(window.get(), state);
        problems << misfits(window.get(), state);
        // The status labels show the passes' texts whole, no line shortened.
        for (int i = 0; i < 3; ++i) {
            const QString shown = child<QLabel>(qPrintable(QString("txtDoing_%1").arg(i)))->text();
            if (shown != displayText(model->status().doing(i))) {
                problems << state + ": txtDoing_" + QString::number(i) + " shortened to \"" + shown + "\"";
            }
        }
    }
    // A path of exactly `length` characters ending in `name`, in existing folders.
    std::string longPath(std::size_t length, const std::string& name) {
        std::string path = dir->str();
        while (path.size() + name.size() + 1 < length) {
            const std::size_t left = length - path.size() - name.size() - 1;
            path += "/" + std::string(std::min<std::size_t>(left - 1, 30), 'd');
        }
        std::filesystem::create_directories(path);
        return path + "/" + name;
    }

    // QUIREBIND_TEST_SCREENSHOTS: a folder where each checked state is saved as
    // a picture, to look at by eye.
    static void saveScreenshot(QWidget* w, const QString& state) {
        const QString folder = qEnvironmentVariable("QUIREBIND_TEST_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QString name = state;
            name.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
            w->grab().save(folder + "/" + name + ".png");
        }
    }

private slots:
    void initTestCase() {
        // QUIREBIND_TEST_FONT_POINTS: the application font's size, to try a font
        // that is larger against the window's twips than the default one.
        const QByteArray points = qgetenv("QUIREBIND_TEST_FONT_POINTS");
        if (!points.isEmpty()) {
            QFont font = QApplication::font();
            font.setPointSizeF(points.toDouble());
            QApplication::setFont(font);
        }
    }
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
        problems.clear();
    }
    void cleanup() {
        model->AbortOperation();
        window.reset();
        model.reset();
        log.reset();
    }

    void mainWindowInEveryState() {
        qInfo() << "font" << window->font().family() << window->font().pointSizeF() << "pt at"
                << window->logicalDpiX() << "dpi";
        check("idle, empty");

        // Inputs and output of 116 characters, the longest shown whole; a merge.
        const std::string a = longPath(116, "first-input.pdf");
        const std::string b = longPath(116, "second-input.pdf");
        shelltest::writeTextPdf(a, "A", 2);
        shelltest::writeTextPdf(b, "B", 3);
        slot(1) = a;
        slot(2) = b;
        slot(3) = longPath(116, "result.pdf");
        model->RefreshControls();
        check("three long names");
        QVERIFY(child<QLabel>("txtFileName_2")->text().endsWith("result.pdf"));

        model->cmdOK_Click();
        QCOMPARE(model->engine().lastOutputLength() > 0, true);
        QVERIFY(model->status().doing(2).find("   -> OK") != std::string::npos);
        check("after a merge");

        // A failed merge: the second input is refused during the passes.
        slot(2) = std::string(QUILLORA_MERGE_FIXTURES) + "/encrypted.pdf";
        model->cmdOK_Click();
        check("after a failed merge");

        model->setCancelCaption(kCaptionCancel);
        check("merging");
        model->LockForDisplay();
        check("displaying the output");
        model->setCancelCaption(kCaptionExit);

        // A 141-character name is shortened; its box still shows the name's end.
        slot(3) = longPath(141, "the-merged-result.pdf");
        model->RefreshControls();
        check("a shortened name");
        QVERIFY(child<QLabel>("txtFileName_2")->text().endsWith("the-merged-result.pdf"));

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void sortingDialog() {
        SortingOptions dialog;
        for (const int16_t value : {int16_t{1}, int16_t{-1}, int16_t{2}, int16_t{-2}}) {
            dialog.setSortOption(value);
            dialog.show();
            QCoreApplication::processEvents();
            problems << misfits(&dialog, QString("sorting dialog, option %1").arg(value));
            saveScreenshot(&dialog, QString("sorting dialog %1").arg(value));
        }
        // A fixed dialog: no minimize or maximize box.
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void logWindow() {
        window->findChild<QAction*>("MnuLogShow")->trigger();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "LogWindow" && w->isVisible()) {
                problems << misfits(w, "log window");
            }
        }
        window->findChild<QAction*>("MnuLogHide")->trigger();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

private:
    template <typename T>
    T* child(const char* name) {
        T* found = window->findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no widget named %s", name);
        }
        return found;
    }
};

QTEST_MAIN(TextFitTest)
#include "text_fit_test.moc"
