// Saves pictures of the main window and the three dialogs, filled with long values, into the
// given directory: main.png, kali.png, coef.png and options.png. Run it under a real display
// with a window manager to see the fonts and the window frames as users do; each picture is
// taken from the screen, frame included. The settings file is written into a scratch directory,
// never into the current one.
//
// The title-bar buttons show as asked only under a window manager that follows the windows'
// Motif hints for them; Openbox keeps its buttons whatever a window asks. The pictures in
// docs/screenshots are taken under xfwm4 with only the window menu, minimize, maximize and close
// buttons in its layout:
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session sh -c '
//     xfconf-query -c xfwm4 -p /general/button_layout -n -t string -s "O|HMC";
//     xfwm4 --compositor=off & sleep 3; quelmor-dialog-shots docs/screenshots'
#include "core/acquisition/channels.h"
#include "core/acquisition/timer.h"
#include "core/settings/settings.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/main_form.h"
#include "gui/qt/options_form.h"
#include "gui/qt/up_down.h"
#include "platform/joystick.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class IdleTimer : public ITimer {
public:
    void setEnabled(bool on) override { m_on = on; }
    bool enabled() const override { return m_on; }
    void setInterval(unsigned ms) override { m_ms = ms; }
    unsigned interval() const override { return m_ms; }

private:
    bool m_on = true;
    unsigned m_ms = 30000;
};

// Two joysticks that hold their axes still.
class StillJoysticks : public IJoystick {
public:
    JoyPosition position[2];
    std::optional<JoyPosition> read(int id) override { return position[id]; }
};

void settle(int ms) {
    QEventLoop loop; // let the window system map, frame and paint it
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget& window, const QDir& dir, const char* file) {
    window.show();
    window.raise();
    window.activateWindow();
    // Wait until the window manager has framed the window, at most two seconds.
    for (int waited = 0; waited < 2000 && window.frameGeometry() == window.geometry();
         waited += 100) {
        settle(100);
    }
    settle(300);
    std::printf("%s: frame %d,%d %dx%d\n", file, window.frameGeometry().x(),
                window.frameGeometry().y(), window.frameGeometry().width(),
                window.frameGeometry().height());
    // From the screen, with the window manager's frame.
    QPixmap picture = window.screen()->grabWindow(
        0, window.frameGeometry().x(), window.frameGeometry().y(), window.frameGeometry().width(),
        window.frameGeometry().height());
    if (picture.isNull()) {
        picture = window.grab();
    }
    const QString path = dir.filePath(QString::fromLatin1(file));
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    window.hide();
    return ok;
}

// The demo thermistor: raw 10000 is 25 degrees Celsius.
void setCoefficients() {
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].A = 1.11350047128823e-3;
        Channels[n].B = 2.36570913587e-4;
        Channels[n].C = 7.90041234567891e-8;
    }
    Channels[2].C = 8.76741e-8;
    Channels[4].A = -1.12345678901234e-4; // too long for its edit: shows its start
}

} // namespace

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        std::fprintf(stderr, "quelmor-dialog-shots: no scratch directory\n");
        return 1;
    }

    bool ok = true;
    {
        // All four channels on, after a day from -40 to 150 degrees.
        setCoefficients();
        Channels[4].A = Channels[1].A;
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].Active = true;
            Channels[n].MBM = static_cast<uint8_t>(n == 4 ? 32 : n);
            SaveChannelActive(n);
            SaveChannelMBM(n);
        }
        SaveCoefficients();
        StillJoysticks joysticks;
        joysticks.position[0] = {65535, 180};
        joysticks.position[1] = {10000, 1234};
        TfrmMain::Options options;
        options.joystick = &joysticks;
        options.trayAvailable = [] { return false; };
        TfrmMain frmMain(std::move(options));
        frmMain.tmrReadTemp().setEnabled(false);
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].TMin = -40.0;
            Channels[n].TMax = 150.0;
        }
        for (int i = 0; i < SamplesPerReading; ++i) {
            frmMain.tmrReadVal1().onTimer();
            frmMain.tmrReadVal2().onTimer();
        }
        // The second sensor number has the keyboard focus.
        frmMain.findChild<UpDown*>(QStringLiteral("trbMBM2"))->setFocus();
        ok = save(frmMain, dir, "main.png") && ok;
        frmMain.FormClose();
    }
    {
        const double raw[] = {21872.5, 65535, 0, 10234};
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].Raw = raw[n - 1];
        }
        TfrmKali kali;
        kali.findChild<QLineEdit*>(QStringLiteral("edtThigh"))->setText(QStringLiteral("150.5"));
        kali.findChild<QLineEdit*>(QStringLiteral("edtTmid"))->setText(QStringLiteral("37.25"));
        kali.findChild<QLineEdit*>(QStringLiteral("edtTlow"))->setText(QStringLiteral("-12.5"));
        kali.findChild<QCheckBox*>(QStringLiteral("cbx2"))->setChecked(true);
        ok = save(kali, dir, "kali.png") && ok;
    }
    {
        setCoefficients();
        TfrmCoef coef;
        ok = save(coef, dir, "coef.png") && ok;
    }
    {
        TimeMess = 60;
        ShowWarning = true;
        IdleTimer readTemp;
        TfrmOptions options(readTemp);
        ok = save(options, dir, "options.png") && ok;
    }
    return ok ? 0 : 1;
}
