// frmMain, Formetta's only window ("Fillvane"): a progress frame while the fill
// pass runs, then the filled document with the button column (Print, Save,
// Exit) and the zoom slider. Print, save and closing go to ViewerActions.
#pragma once

#include <QWidget>

#include "formetta/fill/fill_pass.h"
#include "formetta/fill/pdf_view_control.h"
#include "formetta/fill/viewer_actions.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace formetta::shell {

class PdfPageView;

struct FrmMainServices {
    startup::ProgramState& state;
    startup::ErrorReporter& reporter;
    startup::EventPump& events;
    fill::PdfViewControl& control;
    fill::FillSources& sources;
    fill::ViewerActions& actions;
    fill::MonthNames monthNames = fill::englishMonthAbbreviation;
};

// Twips (1/1440 inch) to pixels at the widget's logical dpi.
int twipsToPixels(const QWidget& widget, int twips);
// The zoom for a slider value 0..100: value / 100 * 408, kept within 10..408,
// rounded to the nearest integer.
int zoomForSliderValue(int value);

class frmMain final : public QWidget, private fill::FillView {
    Q_OBJECT
public:
    explicit frmMain(FrmMainServices services, QWidget* parent = nullptr);
    ~frmMain() override;

    // True once Form_Activate has run the fill pass to its end.
    bool filled() const { return filled_; }
    const fill::FillOutcome& fillOutcome() const { return outcome_; }

    // Handlers under their given names.
    void Form_Activate();
    void Form_Resize();
    void Slider1_Scroll();
    void cmdPrint_Click();
    void cmdSave_Click();
    void cmdExit_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const std::string& text) override;
    void setProgress(int percent) override;
    void buildControls();
    int tw(int twips) const { return twipsToPixels(*this, twips); }

    FrmMainServices s_;
    QGroupBox* Frame11_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* ProgressBar1_ = nullptr;
    QFrame* FramePDF_ = nullptr;
    PdfPageView* PDF1_ = nullptr;
    QFrame* Framex_ = nullptr;
    QPushButton* cmdPrint_ = nullptr;
    QPushButton* cmdSave_ = nullptr;
    QPushButton* cmdExit_ = nullptr;
    QLabel* Label1_ = nullptr;
    QSlider* Slider1_ = nullptr;

    bool activated_ = false;
    bool filling_ = false;
    bool filled_ = false;
    bool closeAfterFill_ = false;
    bool saving_ = false;
    bool closeAfterSave_ = false;
    bool unloaded_ = false;
    fill::FillOutcome outcome_;
};

}  // namespace formetta::shell
