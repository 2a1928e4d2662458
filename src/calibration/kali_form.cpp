/*
 * Builds the calibration dialog from controls at fixed pixel positions, and each control's signal
 * and the timer run their handler through RunHandler. Editing a temperature parses it into TLow,
 * TMid or THigh (InvalidTemp when unreadable) and enables the point buttons only while the points
 * lie at least ten degrees apart. A point button copies every channel's current Raw into
 * CalPoints. Once all three points are taken, Finish solves the ticked channels' A, B and C, saves
 * them and closes as Accepted. Cancel and the window system's close end it as Rejected, and Escape
 * is swallowed.
 */
#include "calibration/kali_form.h"

#include "acquisition/conversion.h"
#include "app/application.h"
#include "app/form_style.h"
#include "app/text_fit.h"
#include "app/window_timer.h"
#include "calibration/calibration_state.h"
#include "calibration/solver.h"
#include "settings/number_text.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Bold marks a point still to be taken: every point button starts bold, PointClick clears it, and
// an edit of that point's temperature sets it again.
void setBold(QPushButton* button, bool bold) {
    QFont font = button->font();
    font.setBold(bold);
    button->setFont(font);
}

} // namespace

TfrmKali::TfrmKali(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmKali"));
    setWindowTitle(QStringLiteral("Calibrate sensors"));
    // Fixed dialog border, no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());
    setFixedSize(291, 285);

    Label3 = MakeControl<QLabel>(this, "Label3", 4, 4, 104, 26);
    Label3->setText(QStringLiteral("Please choose which sensors to calibrate:"));
    Label3->setWordWrap(true);

    // groups, lblR and cbx are indexed by channel number n, these tables by n - 1, so each table
    // holds one name per channel for the four channels.
    static const char* const groupNames[] = {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox5"};
    static const char* const rawNames[] = {"lblR1", "lblR2", "lblR3", "lblR4"};
    static const char* const boxNames[] = {"cbx1", "cbx2", "cbx3", "cbx4"};
    for (int n = 1; n <= ChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        // Each group sits 56 pixels below the one before it: sensor 1 at y 36, sensor 4 at 36 + 3
        // * 56 = 204.
        groups[n] = MakeControl<QGroupBox>(this, groupNames[i], 4, 36 + 56 * (n - 1), 149, 53);
        groups[n]->setTitle(QStringLiteral("Sensor %1").arg(n));
        // The reading may reach up to the check box, with a little room before it.
        lblR[n] = new FittedLabel(groups[n], QString::fromLatin1(rawNames[i]), 8, 20, 124 - 4 - 8);
        cbx[n] = MakeControl<QCheckBox>(groups[n], boxNames[i], 124, 20, 17, 17);
    }

    GroupBox4 = MakeControl<QGroupBox>(this, "GroupBox4", 160, 4, 129, 253);
    GroupBox4->setTitle(QStringLiteral("Calibrate"));
    Label2 = MakeControl<QLabel>(GroupBox4, "Label2", 4, 19, 121, 110);
    Label2->setText(QStringLiteral(
        "Tie the sensors together, bring them to a low, defined temperature. Enter the value "
        "near \"low\" and press the button. Then repeat for medium and high. (Please see web "
        "page for details)"));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    edtThigh = MakeControl<NumberEdit>(GroupBox4, "edtThigh", 8, 136, 33, 21);
    btnThigh = MakeControl<QPushButton>(GroupBox4, "btnThigh", 56, 136, 61, 21);
    btnThigh->setText(QStringLiteral("high"));
    edtTmid = MakeControl<NumberEdit>(GroupBox4, "edtTmid", 8, 176, 33, 21);
    btnTmid = MakeControl<QPushButton>(GroupBox4, "btnTmid", 56, 176, 61, 21);
    btnTmid->setText(QStringLiteral("medium"));
    edtTlow = MakeControl<NumberEdit>(GroupBox4, "edtTlow", 8, 216, 33, 21);
    btnTlow = MakeControl<QPushButton>(GroupBox4, "btnTlow", 56, 216, 61, 21);
    btnTlow->setText(QStringLiteral("low"));
    for (QPushButton* b : {btnThigh, btnTmid, btnTlow}) {
        setBold(b, true);
    }

    btnOK = MakeControl<QPushButton>(this, "btnOK", 68, 260, 147, 25);
    btnOK->setText(QStringLiteral("Finish calibration"));
    btnCancel = MakeControl<QPushButton>(this, "btnCancel", 216, 260, 75, 25);
    btnCancel->setText(QStringLiteral("Cancel"));
    // Cancel, not Finish, answers Enter pressed in an edit or a check box.
    btnCancel->setDefault(true);

    SetTabOrder(tabOrder());

    // Runs from creation for as long as the dialog exists.
    tmrR = new WindowTimer(2000, true, this);
    tmrR->setObjectName(QStringLiteral("tmrR"));
    // Every 2000 ms the raw readings are redrawn, through RunHandler like each control's handler.
    tmrR->onTimer = [this] { RunHandler([this] { tmrRTimer(); }); };

    // Programmatic text changes run the change handlers, as typing does.
    connect(edtTlow, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { edtTlowChange(); }); });
    connect(edtTmid, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { edtTmidChange(); }); });
    connect(edtThigh, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { edtThighChange(); }); });
    connect(btnTlow, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnTlowClick(); }); });
    connect(btnTmid, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnTmidClick(); }); });
    connect(btnThigh, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnThighClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunHandler([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnCancelClick(); }); });

    // Room to the right of the prompt reaches the "Calibrate" group; the instructions have none.
    FitWrapped(Label3, 152);
    FitWrapped(Label2, Label2->width());

    // FormCreate runs after the textChanged connections above, so each setText in it runs
    // TempChange. With 10, 25 and 40, the check 20 <= 25 <= 30 holds and all three point buttons
    // start enabled.
    FormCreate();
    // "Finish calibration" is disabled: the first sensor's box takes the focus, so that a Space
    // pressed at once ticks it instead of pressing Cancel.
    FocusFirstEnabled(tabOrder());
}

std::vector<QWidget*> TfrmKali::tabOrder() const {
    return {btnOK,    cbx[1],   cbx[2],  cbx[3],  btnTlow, btnTmid,
            btnThigh, edtThigh, edtTmid, edtTlow, cbx[4],  btnCancel};
}

// Resets to no point taken, Finish disabled and the start temperatures. The texts are formatted
// with the same separator ParseFloat reads, so they parse back to these values.
void TfrmKali::FormCreate() {
    btnOK->setEnabled(false);
    LowTaken = MidTaken = HighTaken = false;
    TLow = 10.0;
    TMid = 25.0;
    THigh = 40.0;
    edtTlow->setText(QString::fromStdString(FormatGeneral(TLow, DecimalSeparator)));
    edtTmid->setText(QString::fromStdString(FormatGeneral(TMid, DecimalSeparator)));
    edtThigh->setText(QString::fromStdString(FormatGeneral(THigh, DecimalSeparator)));
    // Shows the readings at once instead of after the timer's first 2000 ms.
    tmrRTimer();
}

void TfrmKali::tmrRTimer() {
    // Shows each channel's Raw with no decimals; setFittedText widens the label or cuts it with an
    // ellipsis and a tool tip.
    for (int n = 1; n <= ChannelCount; ++n) {
        lblR[n]->setFittedText(
            QStringLiteral("Raw data: ") +
            QString::fromStdString(FormatFixed(Channels[n].Raw, 0, DecimalSeparator)));
    }
}

void TfrmKali::edtTlowChange() {
    TempChange(Point::Low);
}
void TfrmKali::edtTmidChange() {
    TempChange(Point::Mid);
}
void TfrmKali::edtThighChange() {
    TempChange(Point::High);
}

// An edit of one temperature takes back only that point: its flag clears, its button turns bold
// and Finish is disabled until it is taken anew. The other points keep their readings.
void TfrmKali::TempChange(Point point) {
    QLineEdit* edit = point == Point::Low ? edtTlow : point == Point::Mid ? edtTmid : edtThigh;
    double& temp = point == Point::Low ? TLow : point == Point::Mid ? TMid : THigh;
    // Set before parsing, so unreadable text leaves InvalidTemp instead of the previous value.
    temp = InvalidTemp;
    const FloatParseResult parsed = ParseFloat(edit->text().toStdString(), DecimalSeparator);
    if (parsed.status == FloatParseResult::Ok) {
        temp = parsed.value;
    }

    // Points at least 10 degrees apart, both bounds inclusive; an unusable temperature takes
    // part with its sentinel value 255.
    const bool apart =
        static_cast<long double>(TLow) + 10 <= TMid && TMid <= static_cast<long double>(THigh) - 10;
    // With 10, 25 and 40, the check 20 <= 25 <= 30 holds and all three are enabled. A TMid of 31
    // fails 31 <= 30 and disables all three. An unreadable high of 255 still passes 25 <= 245, so
    // only btnThigh goes off.
    btnThigh->setEnabled(THigh != InvalidTemp && apart);
    btnTmid->setEnabled(TMid != InvalidTemp && apart);
    btnTlow->setEnabled(TLow != InvalidTemp && apart);

    (point == Point::Low ? LowTaken : point == Point::Mid ? MidTaken : HighTaken) = false;
    setBold(point == Point::Low ? btnTlow : point == Point::Mid ? btnTmid : btnThigh, true);
    btnOK->setEnabled(false);
}

void TfrmKali::btnTlowClick() {
    PointClick(Point::Low);
}
void TfrmKali::btnTmidClick() {
    PointClick(Point::Mid);
}
void TfrmKali::btnThighClick() {
    PointClick(Point::High);
}

// Pairs every channel's current reading with this point. The temperatures are read only at Finish,
// and editing one resets its point, so old readings are never solved against a changed value.
void TfrmKali::PointClick(Point point) {
    setBold(point == Point::Low ? btnTlow : point == Point::Mid ? btnTmid : btnThigh, false);
    (point == Point::Low ? LowTaken : point == Point::Mid ? MidTaken : HighTaken) = true;
    // Every channel is captured, ticked or not: the boxes only matter at Finish.
    for (int n = 1; n <= ChannelCount; ++n) {
        // Each press overwrites RLow, RMid or RHigh, so pressing a point again retakes it.
        TCalibrationPoints& p = CalPoints[n];
        (point == Point::Low ? p.RLow : point == Point::Mid ? p.RMid : p.RHigh) = Channels[n].Raw;
    }
    if (LowTaken && MidTaken && HighTaken) {
        btnOK->setEnabled(true);
    }
}

void TfrmKali::btnOKClick() {
    // A failed solve ends Finish here: earlier ticked channels keep their new coefficients,
    // nothing is written, and the dialog stays open.
    bool anyTicked = false;
    for (int n = 1; n <= ChannelCount; ++n) {
        if (!cbx[n]->isChecked()) {
            continue;
        }
        anyTicked = true;
        // SolveCoefficients writes A, B and C into CalPoints[n]; the channel takes them only after
        // it returns.
        SolveCoefficients(CalPoints[n], TLow, TMid, THigh);
        Channels[n].A = CalPoints[n].A;
        Channels[n].B = CalPoints[n].B;
        Channels[n].C = CalPoints[n].C;
    }
    // With nothing ticked, nothing is solved or saved and the dialog stays open.
    if (!anyTicked) {
        // No owner: the box is centred on the screen.
        QMessageBox message(QMessageBox::NoIcon, QString::fromUtf8(ApplicationTitle),
                            QStringLiteral("Please choose at least one sensor!"), QMessageBox::Ok);
        message.exec();
        return;
    }
    SaveCoefficients();
    done(QDialog::Accepted);
}

void TfrmKali::btnCancelClick() {
    done(QDialog::Rejected);
}

void TfrmKali::reject() {
    btnCancelClick();
}

void TfrmKali::keyPressEvent(QKeyEvent* event) {
    // No button of this dialog answers Escape.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepting the key keeps QDialog from turning Escape into reject(), which here would
        // cancel.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
