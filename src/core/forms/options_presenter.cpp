#include "core/forms/options_presenter.h"

#include "core/forms/event_table.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

#include <array>
#include <string>

namespace {

// Each track-bar position stands for five seconds.
constexpr unsigned SecondsPerStep = 5;

using Row = EventRow<OptionsPresenter>;
constexpr auto Events = std::to_array<Row>({
    {"trbTimeMess", [](OptionsPresenter& p) { p.trbTimeMessChange(); }},
    {"cbxMini", [](OptionsPresenter& p) { p.cbxMiniClick(); }},
    {"cbxShowWarning", [](OptionsPresenter& p) { p.cbxShowWarningClick(); }},
    {"btnApply", [](OptionsPresenter& p) { p.btnApplyClick(); }},
    {"btnOK", [](OptionsPresenter& p) { p.btnOKClick(); }},
    {"btnCancel", [](OptionsPresenter& p) { p.btnCancelClick(); }},
});

} // namespace

OptionsPresenter::OptionsPresenter(IFormView& view, ITimer& readTemp)
    : Presenter(view), m_readTemp(readTemp) {}

std::span<const EventRow<OptionsPresenter>> OptionsPresenter::EventTable() {
    return Events;
}

void OptionsPresenter::setIntervalText(unsigned seconds) {
    m_view.setText("lblTimeMess", "Readout interval: " +
                                      FormatInteger(static_cast<int32_t>(seconds)) + " seconds.");
}

void OptionsPresenter::tick(const char* box, bool on, void (OptionsPresenter::*handler)()) {
    if (m_view.checked(box) == on) {
        return;
    }
    m_view.setChecked(box, on);
    m_guard.Run([&] { (this->*handler)(); });
}

void OptionsPresenter::FormCreate() {
    setIntervalText(TimeMess);
    // The bar keeps the position within 1 to 12, so an interval from an edited file below 10
    // or above 60 seconds shows at an end of the bar. A position that changes runs the change
    // handler, as the bar's own change does.
    const int before = m_view.position("trbTimeMess");
    m_view.setPosition("trbTimeMess", static_cast<int>(TimeMess / SecondsPerStep));
    if (m_view.position("trbTimeMess") != before) {
        m_guard.Run([this] { trbTimeMessChange(); });
    }
    tick("cbxMini", Mini, &OptionsPresenter::cbxMiniClick);
    tick("cbxShowWarning", ShowWarning, &OptionsPresenter::cbxShowWarningClick);
    m_view.setEnabled("btnApply", false);
    FocusFirstEnabled(OptionsFormTable(), m_view); // OK
}

void OptionsPresenter::trbTimeMessChange() {
    setIntervalText(static_cast<unsigned>(m_view.position("trbTimeMess")) * SecondsPerStep);
    m_view.setEnabled("btnApply", true);
}

void OptionsPresenter::cbxMiniClick() {
    m_view.setEnabled("btnApply", true);
}

void OptionsPresenter::cbxShowWarningClick() {
    m_view.setEnabled("btnApply", true);
}

void OptionsPresenter::btnApplyClick() {
    m_view.setEnabled("btnApply", false);
    TimeMess = static_cast<uint16_t>(static_cast<unsigned>(m_view.position("trbTimeMess")) *
                                     SecondsPerStep);
    // An equal interval leaves the running count alone; a different one re-arms the timer.
    m_readTemp.setInterval(TimeMess * 1000u);
    Mini = m_view.checked("cbxMini");
    ShowWarning = m_view.checked("cbxShowWarning");
    SaveOptions();
}

void OptionsPresenter::btnOKClick() {
    btnApplyClick();
    m_view.close();
}

void OptionsPresenter::btnCancelClick() {
    m_view.close();
}
