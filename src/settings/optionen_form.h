#pragma once

#include <QDialog>

class ITimer;
class QCheckBox;
class QGroupBox;
class FittedLabel;
class QPushButton;
class QSlider;

// "Misc options": the readout interval, starting minimized and the warning on exit.
class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // readTemp is the main window's readout timer; Apply gives it the new interval.
    explicit TfrmOptions(ITimer& readTemp, QWidget* parent = nullptr);

    void FormCreate();
    void trbTimeMessChange();
    void cbxMiniClick();
    void cbxShowWarningClick();
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();

    // Escape and a close request act as Cancel.
    void reject() override;

private:
    void setIntervalText(unsigned seconds);

    ITimer& m_readTemp;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnApply;
    QGroupBox* GroupBox1;
    QSlider* trbTimeMess;
    FittedLabel* lblTimeMess;
    QCheckBox* cbxMini;
    QCheckBox* cbxShowWarning;
};
