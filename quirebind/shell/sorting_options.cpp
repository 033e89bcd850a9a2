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
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const double dpi = logicalDpi(this);
    setFixedSize(twipsToPixels(6435, dpi), twipsToPixels(2670, dpi));

    auto* label1 = new QLabel("Please specify your sorting option for directory merge", this);
    label1->setObjectName("Label1");
    label1->setWordWrap(true);
    placeInTwips(label1, 90, 150, 4140, 405);

    auto* frame1 = new QGroupBox(" Sort files according to: ", this);
    frame1->setObjectName("Frame1");
    placeInTwips(frame1, 120, 600, 4455, 1920);

    // Two buttons lie in the frame and two on the form; the toolkit does not group
    // them, the model keeps one selected.
    struct Place {
        const char* caption;
        QWidget* container;
        double left, top, width, height;
    };
    const std::array<Place, 4> places{{
        {"lexical ordering of file names", frame1, 165, 270, 3135, 405},
        {"reverse lexical ordering of file names", this, 285, 1230, 3030, 405},
        {"last modification date and  time", frame1, 165, 1005, 3045, 405},
        {"last modification date and time (reversed)", this, 285, 1965, 3465, 405},
    }};
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto* button = new QRadioButton(places[i].caption, places[i].container);
        button->setObjectName(QString("Option1_%1").arg(i));
        button->setAutoExclusive(false);
        placeInTwips(button, places[i].left, places[i].top, places[i].width, places[i].height);
        connect(button, &QRadioButton::clicked, this, [this, i] { Option1_Click(static_cast<int>(i)); });
        option1_[i] = button;
    }
    option1_[1]->raise();
    option1_[3]->raise();

    auto* ok = new QPushButton("I choose this option", this);
    ok->setObjectName("cmdOK");
    placeInTwips(ok, 4665, 750, 1695, 1740);
    connect(ok, &QPushButton::clicked, this, &SortingOptions::cmdOK_Click);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    placeInTwips(cancel, 4665, 135, 1710, 420);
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
