#include "settings/optionen_form.h"

#include "acquisition/timer.h"
#include "app/form_style.h"
#include "app/text_fit.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <vector>

namespace {

// Each track-bar position stands for five seconds.
constexpr unsigned SecondsPerStep = 5;

} // namespace

TfrmOptions::TfrmOptions(ITimer& readTemp, QWidget* parent)
    : QDialog(parent), m_readTemp(readTemp) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Misc options"));
    // Fixed dialog border, no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());
    setFixedSize(248, 138);

    btnOK = MakeControl<QPushButton>(this, "btnOK", 20, 112, 75, 25);
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = MakeControl<QPushButton>(this, "btnCancel", 96, 112, 75, 25);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnApply = MakeControl<QPushButton>(this, "btnApply", 172, 112, 75, 25);
    btnApply->setText(QStringLiteral("Apply"));
    btnApply->setEnabled(false);

    GroupBox1 = MakeControl<QGroupBox>(this, "GroupBox1", 4, 0, 241, 69);
    GroupBox1->setTitle(QStringLiteral("Readout interval"));
    trbTimeMess = MakeControl<QSlider>(GroupBox1, "trbTimeMess", 4, 20, 233, 17);
    trbTimeMess->setOrientation(Qt::Horizontal);
    trbTimeMess->setRange(1, 12);
    trbTimeMess->setValue(1);
    trbTimeMess->setSingleStep(1);
    trbTimeMess->setPageStep(1);
    trbTimeMess->setTickPosition(QSlider::TicksBelow);
    trbTimeMess->setTickInterval(1);
    lblTimeMess = new FittedLabel(GroupBox1, QStringLiteral("lblTimeMess"), 11, 44,
                                  GroupBox1->width() - 11 - 2);
    lblTimeMess->setFittedText(QStringLiteral("lblTimeMess"));

    cbxMini = MakeControl<QCheckBox>(this, "cbxMini", 56, 72, 97, 17);
    cbxMini->setText(QStringLiteral("Start minimized"));
    cbxShowWarning = MakeControl<QCheckBox>(this, "cbxShowWarning", 56, 92, 141, 17);
    cbxShowWarning->setText(QStringLiteral("Show warning on exit"));

    FitWidth(cbxMini, width() - cbxMini->x());
    FitWidth(cbxShowWarning, width() - cbxShowWarning->x());

    const std::vector<QWidget*> order = {btnOK,       btnCancel, btnApply,
                                         trbTimeMess, cbxMini,   cbxShowWarning};
    SetTabOrder(order);

    // A position set by the program runs the handler when it differs; every scroll
    // notification from the user counts, even one that leaves the position as it was.
    connect(trbTimeMess, &QSlider::valueChanged, this,
            [this] { RunHandler([this] { trbTimeMessChange(); }); });
    connect(trbTimeMess, &QSlider::actionTriggered, this,
            [this] { RunHandler([this] { trbTimeMessChange(); }); });
    connect(trbTimeMess, &QSlider::sliderReleased, this,
            [this] { RunHandler([this] { trbTimeMessChange(); }); });
    // A tick changed by the program runs the click handler too.
    connect(cbxMini, &QCheckBox::toggled, this, [this] { RunHandler([this] { cbxMiniClick(); }); });
    connect(cbxShowWarning, &QCheckBox::toggled, this,
            [this] { RunHandler([this] { cbxShowWarningClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunHandler([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnCancelClick(); }); });
    connect(btnApply, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnApplyClick(); }); });

    FormCreate();
    FocusFirstEnabled(order); // OK
}

void TfrmOptions::setIntervalText(unsigned seconds) {
    lblTimeMess->setFittedText(QStringLiteral("Readout interval: %1 seconds.").arg(seconds));
}

void TfrmOptions::FormCreate() {
    setIntervalText(TimeMess);
    // The bar keeps the position within 1 to 12, so an interval from an edited file below 10
    // or above 60 seconds shows at an end of the bar.
    trbTimeMess->setValue(static_cast<int>(TimeMess / SecondsPerStep));
    cbxMini->setChecked(Mini);
    cbxShowWarning->setChecked(ShowWarning);
    btnApply->setEnabled(false);
}

void TfrmOptions::trbTimeMessChange() {
    // During a scroll action the new position is not yet the bar's value.
    setIntervalText(static_cast<unsigned>(trbTimeMess->sliderPosition()) * SecondsPerStep);
    btnApply->setEnabled(true);
}

void TfrmOptions::cbxMiniClick() {
    btnApply->setEnabled(true);
}

void TfrmOptions::cbxShowWarningClick() {
    btnApply->setEnabled(true);
}

void TfrmOptions::btnApplyClick() {
    btnApply->setEnabled(false);
    TimeMess = static_cast<uint16_t>(static_cast<unsigned>(trbTimeMess->sliderPosition()) *
                                     SecondsPerStep);
    // An equal interval leaves the running count alone; a different one re-arms the timer.
    m_readTemp.setInterval(TimeMess * 1000u);
    Mini = cbxMini->isChecked();
    ShowWarning = cbxShowWarning->isChecked();
    SaveOptions();
}

void TfrmOptions::btnOKClick() {
    btnApplyClick();
    done(QDialog::Accepted);
}

void TfrmOptions::btnCancelClick() {
    done(QDialog::Rejected);
}

void TfrmOptions::reject() {
    btnCancelClick();
}
