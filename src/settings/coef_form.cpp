#include "settings/coef_form.h"

#include "app/form_style.h"
#include "app/text_fit.h"
#include "settings/number_text.h"
#include "settings/settings.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace {

// Fills an edit with a coefficient. A text longer than the edit shows from its start, as a
// filled edit does on the desktop the form was drawn for; left at its end, the edit would show
// a tail such as "0112345678901234" that reads as another number.
void showCoefficient(QLineEdit* edit, double value) {
    edit->setText(QString::fromStdString(FormatGeneral(value, DecimalSeparator)));
    edit->setCursorPosition(0); // also while the edit has the focus
}

// Takes the edit's value when its text is a number within the double range; otherwise the
// coefficient keeps its value, silently.
void take(const QLineEdit* edit, double& coefficient) {
    const FloatParseResult parsed = ParseFloat(edit->text().toStdString(), DecimalSeparator);
    if (parsed.status == FloatParseResult::Ok) {
        coefficient = parsed.value;
    }
}

} // namespace

TfrmCoef::TfrmCoef(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCoef"));
    setWindowTitle(QStringLiteral("Coefficients"));
    // The ordinary sizeable frame with minimize, maximize and close buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(FormFont());
    // The form measures 319 x 245 with a sizeable frame (4-pixel borders, 19-pixel caption);
    // the controls need the client area that leaves.
    resize(311, 218);

    static const int left[] = {0, 156, 0, 156};
    static const int top[] = {0, 0, 96, 96};
    for (int n = 1; n <= ChannelCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        groups[n] = MakeControl<QGroupBox>(this, QStringLiteral("GroupBox%1").arg(n), left[i],
                                           top[i], 153, 93);
        groups[n]->setTitle(QStringLiteral("Sensor %1").arg(n));
        const int firstLabel = 3 * (n - 1) + 1;
        static const char* const captions[] = {"a=", "b=", "c="};
        for (int k = 0; k < 3; ++k) {
            QLabel* label = MakeControl<QLabel>(
                groups[n], QStringLiteral("Label%1").arg(firstLabel + k), 8, 20 + 24 * k, 12, 13);
            label->setText(QString::fromLatin1(captions[k]));
            // In a font wider than the layout's the label grows, to the left if it must, so
            // that it never runs under its edit at 24.
            const int width = std::max(12, label->sizeHint().width());
            label->setGeometry(std::min(8, 24 - width), label->y(), width, label->height());
        }
        edtA[n] =
            MakeControl<NumberEdit>(groups[n], QStringLiteral("edtA%1").arg(n), 24, 16, 121, 21);
        edtB[n] =
            MakeControl<NumberEdit>(groups[n], QStringLiteral("edtB%1").arg(n), 24, 40, 121, 21);
        edtC[n] =
            MakeControl<NumberEdit>(groups[n], QStringLiteral("edtC%1").arg(n), 24, 64, 121, 21);
        for (QLineEdit* edit : {edtA[n], edtB[n], edtC[n]}) {
            edit->setText(edit->objectName()); // design text; creation replaces it
            // Programmatic text changes run the handler, as typing does.
            connect(edit, &QLineEdit::textChanged, this,
                    [this] { RunHandler([this] { edtA1Change(); }); });
        }
    }

    btnOK = MakeControl<QPushButton>(this, QStringLiteral("btnOK"), 80, 192, 75, 25);
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = MakeControl<QPushButton>(this, QStringLiteral("btnCancel"), 156, 192, 75, 25);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnApply = MakeControl<QPushButton>(this, QStringLiteral("btnApply"), 232, 192, 75, 25);
    btnApply->setText(QStringLiteral("Apply"));
    btnApply->setEnabled(false);

    const std::vector<QWidget*> order = {edtA[1],  edtB[1], edtC[1], btnOK,   btnCancel,
                                         btnApply, edtA[2], edtB[2], edtC[2], edtA[3],
                                         edtB[3],  edtC[3], edtA[4], edtB[4], edtC[4]};
    SetTabOrder(order);

    connect(btnOK, &QPushButton::clicked, this, [this] { RunHandler([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnCancelClick(); }); });
    connect(btnApply, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnApplyClick(); }); });

    FormCreate();
    FocusFirstEnabled(order); // the first sensor's a
}

void TfrmCoef::FormCreate() {
    for (int n = 1; n <= ChannelCount; ++n) {
        showCoefficient(edtA[n], Channels[n].A);
        showCoefficient(edtB[n], Channels[n].B);
        showCoefficient(edtC[n], Channels[n].C);
    }
    btnApply->setEnabled(false);
}

void TfrmCoef::edtA1Change() {
    btnApply->setEnabled(true);
}

void TfrmCoef::btnApplyClick() {
    // All twelve values are taken in this one handler, so no burst converts with a mix.
    for (int n = 1; n <= ChannelCount; ++n) {
        take(edtA[n], Channels[n].A);
        take(edtB[n], Channels[n].B);
        take(edtC[n], Channels[n].C);
    }
    // A refused write ends Apply here and leaves Apply enabled.
    SaveCoefficients();
    btnApply->setEnabled(false);
}

void TfrmCoef::btnOKClick() {
    btnApplyClick();
    done(QDialog::Accepted);
}

void TfrmCoef::btnCancelClick() {
    done(QDialog::Rejected);
}

void TfrmCoef::reject() {
    btnCancelClick();
}
