#include "quirebind/shell/sorting_options.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "quirebind/shell/twips.h"

namespace quirebind::shell {

SortingOptions::SortingOptions(QWidget* parent) : QDialog(parent) {
    setObjectName("SortingOptions");
    setWindowTitle("Directory merge sorting option");
    // A fixed dialog frame with a title and a close box only: no icon, no
    // minimize or maximize box, whatever the window manager offers by default.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // Two buttons lie in the frame and two on the form; the toolkit does not group
    // them, the model keeps one selected.
    struct Place {
        const char* caption;
        bool inFrame;
        double left, top, width, height;
    };
    const std::array<Place, 4> places{{
        {"lexical ordering of file names", true, 165, 270, 3135, 405},
        {"reverse lexical ordering of file names", false, 285, 1230, 3030, 405},
        {"last modification date and  time", true, 165, 1005, 3045, 405},
        {"last modification date and time (reversed)", false, 285, 1965, 3465, 405},
    }};
    const QString question = "Please specify your sorting option for directory merge";
    const QString frameTitle = " Sort files according to: ";
    const QString okCaption = "I choose this option";
    const QString cancelCaption = "Cancel";

    // The unit: twips enlarged until every text fits at this font.
    const QFontMetrics fm(font());
    QRadioButton probe;
    auto optionWidth = [&probe](const char* caption) {
        probe.setText(caption);
        return static_cast<double>(probe.sizeHint().width());
    };
    const double lineHeight = fm.height() + 4;
    const double scale = scaleToFit(
        this, {
                  // The question wraps onto its two lines.
                  {fm.horizontalAdvance(question) / 1.8, 4140},
                  {static_cast<double>(fm.lineSpacing() + fm.height()), 405},
                  {static_cast<double>(fm.horizontalAdvance(frameTitle) + 16), 4455},
                  {static_cast<double>(fm.height() + 2), 270},  // the frame's title above its first button
                  {optionWidth(places[0].caption), places[0].width},
                  {optionWidth(places[1].caption), places[1].width},
                  {optionWidth(places[2].caption), places[2].width},
                  {optionWidth(places[3].caption), places[3].width},
                  {lineHeight, 405},
                  {static_cast<double>(fm.horizontalAdvance(okCaption) + kButtonTextPadding), 1695},
                  {static_cast<double>(fm.horizontalAdvance(cancelCaption) + kButtonTextPadding), 1710},
                  {lineHeight, 420},
              });
    const TwipsLayout layout(this, scale);
    setFixedSize(layout.px(6435), layout.px(2670));

    auto* label1 = new QLabel(question, this);
    label1->setObjectName("Label1");
    label1->setWordWrap(true);
    layout.place(label1, 90, 150, 4140, 405);

    auto* frame1 = new QGroupBox(frameTitle, this);
    frame1->setObjectName("Frame1");
    layout.place(frame1, 120, 600, 4455, 1920);

    for (std::size_t i = 0; i < places.size(); ++i) {
        auto* button = new QRadioButton(places[i].caption, places[i].inFrame ? static_cast<QWidget*>(frame1) : this);
        button->setObjectName(QString("Option1_%1").arg(i));
        button->setAutoExclusive(false);
        layout.place(button, places[i].left, places[i].top, places[i].width, places[i].height);
        connect(button, &QRadioButton::clicked, this, [this, i] { Option1_Click(static_cast<int>(i)); });
        option1_[i] = button;
    }
    option1_[1]->raise();
    option1_[3]->raise();

    auto* ok = new QPushButton(okCaption, this);
    ok->setObjectName("cmdOK");
    layout.place(ok, 4665, 750, 1695, 1740);
    connect(ok, &QPushButton::clicked, this, &SortingOptions::cmdOK_Click);
    auto* cancel = new QPushButton(cancelCaption, this);
    cancel->setObjectName("cmdCancel");
    layout.place(cancel, 4665, 135, 1710, 420);
    connect(cancel, &QPushButton::clicked, this, &SortingOptions::cmdCancel_Click);

    setTabOrder(option1_[0], option1_[1]);
    setTabOrder(option1_[1], option1_[2]);
    setTabOrder(option1_[2], option1_[3]);
    setTabOrder(option1_[3], ok);
    setTabOrder(ok, cancel);
    render();
}

void SortingOptions::setSortOption(int16_t sorting) {
    model_.setSortOption(sorting);
    render();
}

void SortingOptions::Option1_Click(int index) {
    model_.Option1_Click(index);
    render();
}

void SortingOptions::render() {
    for (std::size_t i = 0; i < option1_.size(); ++i) {
        option1_[i]->setChecked(model_.selected()[i]);
    }
}

void SortingOptions::cmdOK_Click() {
    model_.cmdOK_Click();
    accept();
}

void SortingOptions::cmdCancel_Click() {
    model_.cmdCancel_Click();
    reject();
}

void SortingOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!activatedOnce_) {
        activatedOnce_ = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->geometry();
            move(area.x() + (area.width() - frameGeometry().width()) / 2,
                 area.y() + (area.height() - frameGeometry().height()) / 2);
        }
    }
}

int16_t SortingOptions::ask(int16_t current, QWidget* parent) {
    SortingOptions dialog(parent);
    dialog.setSortOption(current);
    dialog.exec();
    return dialog.sortOption();
}

}  // namespace quirebind::shell
