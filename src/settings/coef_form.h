#pragma once

#include "acquisition/channels.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Coefficients": the Steinhart-Hart coefficients a, b and c of the four channels, edited by
// hand.
class TfrmCoef : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCoef(QWidget* parent = nullptr);

    void FormCreate();
    void edtA1Change(); // shared by all twelve edits
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();

    // Escape and the title bar's close button act as Cancel.
    void reject() override;

private:
    ByChannel<QGroupBox*> groups;
    ByChannel<QLineEdit*> edtA;
    ByChannel<QLineEdit*> edtB;
    ByChannel<QLineEdit*> edtC;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnApply;
};
