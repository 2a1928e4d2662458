#pragma once

#include "acquisition/channels.h"

#include <QDialog>

#include <vector>

class FittedLabel;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class WindowTimer;

// "Calibrate sensors": captures every channel's raw reading at a low, a medium and a high known
// temperature, then solves and saves the coefficients of the ticked channels.
class TfrmKali : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKali(QWidget* parent = nullptr);

    void FormCreate();
    void tmrRTimer();
    void edtTlowChange();
    void edtTmidChange();
    void edtThighChange();
    void btnTlowClick();
    void btnTmidClick();
    void btnThighClick();
    void btnOKClick();
    void btnCancelClick();

    // A close request from the window system closes as Cancel does.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Point { Low, Mid, High };
    // The three edits, and the three buttons, differ only in the point they belong to.
    void TempChange(Point point);
    void PointClick(Point point);
    // The controls in their given tab order.
    std::vector<QWidget*> tabOrder() const;

    QLabel* Label3;
    QLabel* Label2;
    ByChannel<QGroupBox*> groups;
    ByChannel<FittedLabel*> lblR;
    ByChannel<QCheckBox*> cbx;
    QGroupBox* GroupBox4;
    QLineEdit* edtThigh;
    QPushButton* btnThigh;
    QLineEdit* edtTmid;
    QPushButton* btnTmid;
    QLineEdit* edtTlow;
    QPushButton* btnTlow;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    WindowTimer* tmrR;
};
