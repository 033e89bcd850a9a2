// The viewer window on Qt's offscreen platform, with the poppler control on the
// sample form and fake clinic data.
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <filesystem>
#include <functional>

#include "../fill/fakes.h"
#include "formetta/fill/poppler_document_control.h"
#include "formetta/shell/frm_main.h"
#include "formetta/shell/pdf_page_view.h"

namespace fs = std::filesystem;
using namespace formetta;

namespace {

class RecordingActions final : public fill::ViewerActions {
public:
    void cmdPrint_Click() override { calls << QStringLiteral("print"); }
    void cmdSave_Click() override {
        calls << QStringLiteral("save");
        // What the user does while the save runs (its waits let clicks through).
        if (duringSave) duringSave();
        calls << QStringLiteral("save done");
    }
    void Form_QueryUnload() override { calls << QStringLiteral("query unload"); }
    void Form_Unload() override { calls << QStringLiteral("unload"); }
    void setModified(bool modified) override { modified_ = modified; }
    bool isModified() const override { return modified_; }
    QStringList calls;
    std::function<void()> duringSave;

private:
    bool modified_ = false;
};

// One window over a copy of the sample form.
struct Viewer {
    Viewer() {
        form = h.folder / "form.pdf";
        fs::copy_file(FORMETTA_SAMPLE_FORM, form);
        h.state.ViewFile = form.string();
        sources.setText("Last_Name", "Smith");
        sources.setText("First_Name", "John");
        window = std::make_unique<shell::frmMain>(
            shell::FrmMainServices{h.state, h.reporter, events, control, sources, actions});
    }
    ~Viewer() {
        window.reset();
        control.closeDocument();
    }
    template <class T>
    T* child(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    fill::PdfObject* object(const std::string& name) {
        for (int p = 1; p <= control.pageCount(); ++p)
            for (fill::PdfObject* o : control.pageObjects(p))
                if (o->Attribute("Name") == name) return o;
        return nullptr;
    }

    fill::testing::ReportingHarness h;
    fs::path form;
    fill::testing::FakeSources sources;
    fill::PopplerDocumentControl control;
    startup::NoEventPump events;
    RecordingActions actions;
    std::unique_ptr<shell::frmMain> window;
};

}  // namespace

class FrmMainTest : public QObject {
    Q_OBJECT
private slots:
    void zoomForSliderValues() {
        const std::pair<int, int> rows[] = {{0, 10}, {1, 10}, {2, 10}, {3, 12},
                                            {50, 204}, {99, 404}, {100, 408}};
        for (const auto& [value, zoom] : rows) QCOMPARE(shell::zoomForSliderValue(value), zoom);
    }

    void buttonsHiddenDuringTheFill() {
        Viewer v;
        bool checked = false;
        v.sources.onReadClinicInfo = [&] {
            checked = true;
            QVERIFY(v.child<QGroupBox>("Frame11")->isVisible());
            QVERIFY(!v.child<QFrame>("Framex")->isVisible());
            QVERIFY(!v.child<QPushButton>("cmdPrint")->isVisible());
            QVERIFY(!v.child<QWidget>("PDF1")->isVisible());
        };
        QCOMPARE(v.window->windowTitle(), QStringLiteral("Fillvane"));
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        QVERIFY(checked);
        QVERIFY(!v.child<QGroupBox>("Frame11")->isVisible());
        QVERIFY(v.child<QFrame>("Framex")->isVisible());
        QVERIFY(v.child<QWidget>("PDF1")->isVisible());
        // The appointment pass ran after "Finished": its last object is PROV.
        QCOMPARE(v.child<QLabel>("lblStatus")->text(), QStringLiteral("Filling Field PROV"));
        QCOMPARE(v.child<QProgressBar>("ProgressBar1")->value(), 100);
        QVERIFY(v.actions.isModified());
        QVERIFY(v.window->isMaximized());
        QCOMPARE(v.object("NAME[0]")->Attribute("Text"), std::string("SMITH, JOHN"));
        QVERIFY(v.window->fillOutcome().appointmentPass);
    }

    void sliderSetsTheZoom() {
        Viewer v;
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        auto* slider = v.child<QSlider>("Slider1");
        const std::pair<int, int> rows[] = {{0, 10}, {50, 204}, {100, 408}, {1, 10}};
        for (const auto& [value, zoom] : rows) {
            slider->setValue(value);
            QCOMPARE(v.control.zoom(), zoom);
        }
        // The canvas grows with the zoom.
        auto* view = v.child<shell::PdfPageView>("PDF1");
        slider->setValue(0);
        const int small = view->canvas()->height();
        slider->setValue(100);
        QVERIFY(view->canvas()->height() > 30 * small);
    }

    void buttonsReachTheActions() {
        Viewer v;
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        QTest::mouseClick(v.child<QPushButton>("cmdPrint"), Qt::LeftButton);
        QTest::mouseClick(v.child<QPushButton>("cmdSave"), Qt::LeftButton);
        QTest::mouseClick(v.child<QPushButton>("cmdExit"), Qt::LeftButton);
        QCOMPARE(v.actions.calls, (QStringList{QStringLiteral("print"), QStringLiteral("save"),
                                               QStringLiteral("save done"),
                                               QStringLiteral("query unload"),
                                               QStringLiteral("unload")}));
        QVERIFY(!v.window->isVisible());
    }

    void closeDuringTheFillWaitsForItsEnd() {
        Viewer v;
        v.sources.onReadClinicInfo = [&] { v.window->close(); };
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        QTRY_VERIFY(!v.window->isVisible());
        QCOMPARE(v.actions.calls,
                 (QStringList{QStringLiteral("query unload"), QStringLiteral("unload")}));
        QCOMPARE(v.object("NAME[0]")->Attribute("Text"), std::string("SMITH, JOHN"));
    }

    // Save waits for the printer and lets clicks through meanwhile: Exit (or
    // a second Save, or Print) pressed then waits for the save to end, and
    // the window then closes without being asked again.
    void exitDuringASaveWaitsForItThenCloses() {
        Viewer v;
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        v.actions.duringSave = [&] {
            QTest::mouseClick(v.child<QPushButton>("cmdSave"), Qt::LeftButton);
            QTest::mouseClick(v.child<QPushButton>("cmdPrint"), Qt::LeftButton);
            QTest::mouseClick(v.child<QPushButton>("cmdExit"), Qt::LeftButton);
            QVERIFY(v.window->isVisible());
        };
        QTest::mouseClick(v.child<QPushButton>("cmdSave"), Qt::LeftButton);
        QCOMPARE(v.actions.calls, (QStringList{QStringLiteral("save"), QStringLiteral("save done"),
                                               QStringLiteral("query unload"),
                                               QStringLiteral("unload")}));
        QTRY_VERIFY(!v.window->isVisible());
    }

    void resizeKeepsTheColumnAtTheRightEdge() {
        Viewer v;
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        v.window->showNormal();
        v.window->resize(700, 500);
        QTRY_COMPARE(v.window->width(), 700);
        const int width = v.window->frameGeometry().width();
        const int height = v.window->frameGeometry().height();
        auto* framex = v.child<QFrame>("Framex");
        auto* framePdf = v.child<QFrame>("FramePDF");
        QCOMPARE(framex->x(), width - framex->width());
        QCOMPARE(framex->y(), shell::twipsToPixels(*v.window, 30));
        QCOMPARE(framePdf->width(), width - (framex->width() + shell::twipsToPixels(*v.window, 120)));
        QCOMPARE(framePdf->height(), height - shell::twipsToPixels(*v.window, 600));
        QCOMPARE(v.child<QWidget>("PDF1")->size(), framePdf->size());
    }

    void clickOnATextFieldEditsItInPlace() {
        Viewer v;
        v.window->show();
        QTRY_VERIFY(v.window->filled());
        v.actions.setModified(false);
        auto* view = v.child<shell::PdfPageView>("PDF1");
        fill::PdfObject* name = v.object("PATIENTB");
        QVERIFY(name);
        const QRect at = view->objectRect(1, name->rect());
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, at.center());
        QLineEdit* editor = view->editor();
        QVERIFY(editor);
        QCOMPARE(editor->geometry(), at);
        editor->setText(QStringLiteral("22 Other Street"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(name->Attribute("Text"), std::string("22 Other Street"));
        QVERIFY(v.actions.isModified());
        QVERIFY(!view->editor());

        // Escape drops an edit: no change.
        v.actions.setModified(false);
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, at.center());
        QVERIFY(view->editor());
        view->editor()->setText(QStringLiteral("typed, then dropped"));
        QTest::keyClick(view->editor(), Qt::Key_Escape);
        QVERIFY(!view->editor());
        QCOMPARE(name->Attribute("Text"), std::string("22 Other Street"));
        QVERIFY(!v.actions.isModified());

        // A click on the check box toggles it, also a change.
        v.actions.setModified(false);
        fill::PdfObject* male = v.object("MALE");
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {},
                          view->objectRect(1, male->rect()).center());
        QCOMPARE(male->Attribute("Text"), std::string("Yes"));
        QVERIFY(v.actions.isModified());
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FrmMainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frm_main_test.moc"
