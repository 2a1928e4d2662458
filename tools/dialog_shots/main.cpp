// Saves pictures of the three dialogs, filled with sample values, into the given directory:
// kali.png, coef.png and options.png. Run it under a real display (xvfb-run -a) to see the
// desktop's fonts as users do.
#include "acquisition/channels.h"
#include "acquisition/timer.h"
#include "calibration/kali_form.h"
#include "settings/coef_form.h"
#include "settings/optionen_form.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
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

bool save(QDialog& dialog, const QDir& dir, const char* file) {
    dialog.show();
    QEventLoop settle; // let the window system map and paint it
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    const QString path = dir.filePath(QString::fromLatin1(file));
    const bool ok = dialog.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    dialog.close();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelmor"));
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    const double raw[] = {21872.5, 10234, 0, 65535};
    const double a[] = {1.1135e-3, 1.12345678901234e-3, 0, -1.25e-7};
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].Raw = raw[n - 1];
        Channels[n].A = a[n - 1];
        Channels[n].B = 2.3657e-4;
        Channels[n].C = 7.9004e-8;
    }
    TimeMess = 30;
    ShowWarning = true;

    bool ok = true;
    {
        TfrmKali kali;
        ok = save(kali, dir, "kali.png") && ok;
    }
    {
        TfrmCoef coef;
        ok = save(coef, dir, "coef.png") && ok;
    }
    {
        IdleTimer readTemp;
        TfrmOptions options(readTemp);
        ok = save(options, dir, "options.png") && ok;
    }
    return ok ? 0 : 1;
}
