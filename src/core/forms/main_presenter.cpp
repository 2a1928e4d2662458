#include "core/forms/main_presenter.h"

#include "core/acquisition/channels.h"
#include "core/forms/event_table.h"
#include "core/forms/manual.h"
#include "core/forms/program_texts.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

using Row = EventRow<MainPresenter>;
constexpr auto Events = std::to_array<Row>({
    {"cbxActive1", [](MainPresenter& p) { p.cbxActiveClick(1); }},
    {"cbxActive2", [](MainPresenter& p) { p.cbxActiveClick(2); }},
    {"cbxActive3", [](MainPresenter& p) { p.cbxActiveClick(3); }},
    {"cbxActive4", [](MainPresenter& p) { p.cbxActiveClick(4); }},
    {"trbMBM1", [](MainPresenter& p) { p.trbMBMClick(1); }},
    {"trbMBM2", [](MainPresenter& p) { p.trbMBMClick(2); }},
    {"trbMBM3", [](MainPresenter& p) { p.trbMBMClick(3); }},
    {"trbMBM4", [](MainPresenter& p) { p.trbMBMClick(4); }},
    {"Beenden1", [](MainPresenter& p) { p.Beenden1Click(); }},
    {"mnuCalibrate", [](MainPresenter& p) { p.mnuCalibrateClick(); }},
    {"Koeffizienten1", [](MainPresenter& p) { p.Koeffizienten1Click(); }},
    {"mnuMisc", [](MainPresenter& p) { p.mnuMiscClick(); }},
    {"mnuWebsite", [](MainPresenter& p) { p.mnuWebsiteClick(); }},
    {"mnuDraventOrg", [](MainPresenter& p) { p.mnuDraventOrgClick(); }},
    {"tmrReadVal1", [](MainPresenter& p) { p.tmrReadVal1Timer(); }},
    {"tmrReadVal2", [](MainPresenter& p) { p.tmrReadVal2Timer(); }},
    {"tmrReadTemp", [](MainPresenter& p) { p.tmrReadTempTimer(); }},
});

constexpr const char* ExitQuestion =
    "If this program exits, all min and max values will be lost. Really exit?";

} // namespace

MainPresenter::MainPresenter(IMainView& view, IJoystick& joystick, Timers timers,
                             SamplingCycle::Hooks hooks)
    : Presenter(view,
                [this](const std::string& text) {
                    if (!m_closed) { // the program is ending: no box would be answered
                        m_view.reportError(text);
                    }
                }),
      m_timers(timers), m_hooks(hooks),
      m_cycle(joystick, timers.readVal1, timers.readVal2, *this, std::move(hooks)) {}

std::span<const EventRow<MainPresenter>> MainPresenter::EventTable() {
    return Events;
}

void MainPresenter::FormCreate() {
    m_guard.BeginCollecting();
    // AppMinimize is called by the window once the program has been minimized.
    for (int n = 1; n <= ChannelCount; ++n) {
        m_view.setText(ChannelControl("lblR", n), "");
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_view.setText(ChannelControl("lblT", n), "");
    }
    InitChannels();
    m_guard.Run([] { LoadSettings(); });

    // Ticking a box runs its handler, which writes the channel's "Active" key back. A failed
    // write is reported after start-up; every later step still runs.
    for (int n = 1; n <= ChannelCount; ++n) {
        tick(n, Channels[n].Active);
    }
    for (const char* stem : {"lblT", "lblR", "lblMBM", "trbMBM"}) {
        for (int n = 1; n <= ChannelCount; ++n) {
            m_view.setEnabled(ChannelControl(stem, n), Channels[n].Active);
        }
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_view.setPosition(ChannelControl("trbMBM", n), Channels[n].MBM);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        m_view.setText(ChannelControl("lblMBM", n), FormatInteger(Channels[n].MBM));
    }

    // An interval of 0 (only from an edited file) delivers no readout ticks.
    m_timers.readTemp.setInterval(static_cast<unsigned>(TimeMess) * 1000u);
    m_timers.readTemp.setEnabled(true);
    m_guard.Run([this] { tmrReadTempTimer(); });

    m_view.addTrayIcon();
    FocusFirstEnabled(MainFormTable(), m_view); // the first channel's box
    m_guard.EndCollecting();
}

void MainPresenter::tick(int n, bool on) {
    const std::string box = ChannelControl("cbxActive", n);
    if (m_view.checked(box) == on) {
        return;
    }
    m_view.setChecked(box, on);
    m_guard.Run([&] { cbxActiveClick(n); });
}

void MainPresenter::ShowAtStart() {
    if (!Mini) {
        m_view.show();
    } else if (!m_view.trayAvailable()) {
        // A hidden window could not be brought back without a tray icon.
        m_view.showMinimized();
    }
}

void MainPresenter::cbxActiveClick(int n) {
    Channels[n].Active = m_view.checked(ChannelControl("cbxActive", n));
    const bool on = Channels[n].Active;
    m_view.setEnabled(ChannelControl("lblT", n), on);
    m_view.setEnabled(ChannelControl("lblR", n), on);
    m_view.setEnabled(ChannelControl("lblMBM", n), on);
    m_view.setEnabled(ChannelControl("trbMBM", n), on);
    SaveChannelActive(n);
}

void MainPresenter::trbMBMClick(int n) {
    Channels[n].MBM = static_cast<uint8_t>(m_view.position(ChannelControl("trbMBM", n)));
    m_view.setText(ChannelControl("lblMBM", n), FormatInteger(Channels[n].MBM));
    SaveChannelMBM(n);
}

void MainPresenter::Beenden1Click() {
    m_view.close();
}

void MainPresenter::mnuCalibrateClick() {
    m_view.runModal(ModalDialog::Calibrate);
}

void MainPresenter::Koeffizienten1Click() {
    m_view.runModal(ModalDialog::Coefficients);
}

void MainPresenter::mnuMiscClick() {
    m_view.runModal(ModalDialog::MiscOptions);
}

void MainPresenter::mnuWebsiteClick() {
    // The manual installed with the program, so that it opens without a network; a missing
    // one is an error worth saying, with the place it belongs.
    const std::string program = m_view.programFile();
    const std::string manual = FindManual(program);
    if (manual.empty()) {
        throw std::runtime_error(ManualMissingText(ManualPath(program)));
    }
    // With nothing to open it, the user is told where the manual is, to open it by hand.
    if (!m_view.openDocument(manual)) {
        throw std::runtime_error(ManualUnopenedText(manual));
    }
}

void MainPresenter::mnuDraventOrgClick() {
    m_view.openLink(HomePageAddress);
}

// After the close-time publication nothing may publish a temperature again: a tick that comes
// while the modal runs unwind is dropped.
void MainPresenter::tmrReadTempTimer() {
    if (!m_closed) {
        m_cycle.tmrReadTempTimer();
    }
}

void MainPresenter::tmrReadVal1Timer() {
    if (!m_closed) {
        m_cycle.tmrReadVal1Timer();
    }
}

void MainPresenter::tmrReadVal2Timer() {
    if (!m_closed) {
        m_cycle.tmrReadVal2Timer();
    }
}

void MainPresenter::setRawText(int channel, const std::string& text) {
    m_view.setText(ChannelControl("lblR", channel), text);
}

void MainPresenter::setTempText(int channel, const std::string& text) {
    m_view.setText(ChannelControl("lblT", channel), text);
}

void MainPresenter::TrayIconNotify(TrayMouse mouse) {
    // Only a left press toggles; a double click arrives as a press first and toggles once.
    if (mouse != TrayMouse::LeftPress) {
        return;
    }
    // An iconic window (left in the taskbar while there was no tray) counts as not shown: the
    // press brings it up rather than withdrawing what the user cannot see.
    if (m_view.shown() && !m_view.minimized()) {
        m_view.hide(); // hidden, not minimized
        return;
    }
    m_view.show();
    m_view.bringToFront();
    if (m_view.minimized()) {
        m_view.restore();
    }
    m_view.activateLastActive();
}

void MainPresenter::AppMinimize() {
    // Without a tray a hidden window could not be brought back: it stays minimized then.
    if (m_view.minimized() && m_view.trayAvailable()) {
        m_view.hide();
    }
}

bool MainPresenter::FormCloseQuery() {
    if (!ShowWarning) {
        return true;
    }
    const MessageAnswer answer = m_view.showMessage(
        {"Exit Quelmor", ExitQuestion, MessageButtons::OkCancel, MessageIcon::None});
    // The program may have been ended meanwhile (a signal while the box was open).
    return m_closed || answer == MessageAnswer::Ok;
}

void MainPresenter::FormClose() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_timers.readTemp.setEnabled(false); // a running burst is left alone
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].Temp = NoValue;
    }
    if (m_hooks.publish) {
        m_hooks.publish(); // the peers stop showing the last temperatures
    }
    m_view.programEnds();
}

bool MainPresenter::RequestClose() {
    bool canClose = true;
    if (!m_closed && !m_guard.Run([&] { canClose = FormCloseQuery(); })) {
        canClose = false;
    }
    if (!canClose) {
        return false;
    }
    m_guard.Run([this] { FormClose(); });
    return true;
}

void MainPresenter::FormDestroy() {
    m_view.removeTrayIcon();
}

void MainPresenter::SessionEndQuery() {
    ShowWarning = false; // in memory only: the settings file keeps it
}

void MainPresenter::CloseForSessionEnd() {
    SessionEndQuery();
    m_guard.Run([this] { FormClose(); });
    m_view.close();
}
