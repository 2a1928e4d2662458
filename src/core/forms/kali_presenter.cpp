#include "core/forms/kali_presenter.h"

#include "core/acquisition/channels.h"
#include "core/acquisition/conversion.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "core/forms/event_table.h"
#include "core/forms/program_texts.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

#include <array>
#include <cstddef>
#include <string>

namespace {

// The controls and state of one calibration point.
struct PointRow {
    const char* edit;
    const char* button;
    double* temperature;
    bool* taken;
    double TCalibrationPoints::*reading;
};

constexpr std::array<PointRow, 3> Points = {{
    {"edtTlow", "btnTlow", &TLow, &LowTaken, &TCalibrationPoints::RLow},
    {"edtTmid", "btnTmid", &TMid, &MidTaken, &TCalibrationPoints::RMid},
    {"edtThigh", "btnThigh", &THigh, &HighTaken, &TCalibrationPoints::RHigh},
}};

const PointRow& row(KaliPresenter::CalPoint point) {
    return Points[static_cast<std::size_t>(point)];
}

using Row = EventRow<KaliPresenter>;
constexpr auto Events = std::to_array<Row>({
    {"tmrR", [](KaliPresenter& p) { p.tmrRTimer(); }},
    {"edtTlow", [](KaliPresenter& p) { p.edtTlowChange(); }},
    {"edtTmid", [](KaliPresenter& p) { p.edtTmidChange(); }},
    {"edtThigh", [](KaliPresenter& p) { p.edtThighChange(); }},
    {"btnTlow", [](KaliPresenter& p) { p.btnTlowClick(); }},
    {"btnTmid", [](KaliPresenter& p) { p.btnTmidClick(); }},
    {"btnThigh", [](KaliPresenter& p) { p.btnThighClick(); }},
    {"btnOK", [](KaliPresenter& p) { p.btnOKClick(); }},
    {"btnCancel", [](KaliPresenter& p) { p.btnCancelClick(); }},
});

const char* const TickBoxes[ChannelCount] = {"cbx1", "cbx2", "cbx3", "cbx4"};
const char* const RawLabels[ChannelCount] = {"lblR1", "lblR2", "lblR3", "lblR4"};

} // namespace

KaliPresenter::KaliPresenter(IFormView& view) : Presenter(view) {}

std::span<const EventRow<KaliPresenter>> KaliPresenter::EventTable() {
    return Events;
}

void KaliPresenter::FormCreate() {
    m_view.setEnabled("btnOK", false);
    LowTaken = MidTaken = HighTaken = false;
    TLow = 10.0;
    TMid = 25.0;
    THigh = 40.0;
    // Each text runs its edit's change handling, as typing does.
    setEditText(CalPoint::Low, TLow);
    setEditText(CalPoint::Mid, TMid);
    setEditText(CalPoint::High, THigh);
    tmrRTimer();
    // "Finish calibration" is disabled: the first sensor's box takes the focus, so that a Space
    // pressed at once ticks it instead of pressing Cancel.
    FocusFirstEnabled(KaliFormTable(), m_view);
}

void KaliPresenter::setEditText(CalPoint point, double temperature) {
    const std::string text = FormatGeneral(temperature, DecimalSeparator);
    if (m_view.text(row(point).edit) == text) {
        return;
    }
    m_view.setText(row(point).edit, text);
    m_guard.Run([&] { TempChange(point); });
}

void KaliPresenter::tmrRTimer() {
    for (int n = 1; n <= ChannelCount; ++n) {
        m_view.setText(RawLabels[n - 1],
                       "Raw data: " + FormatFixed(Channels[n].Raw, 0, DecimalSeparator));
    }
}

void KaliPresenter::TempChange(CalPoint point) {
    const PointRow& p = row(point);
    *p.temperature = InvalidTemp;
    const FloatParseResult parsed = ParseFloat(m_view.text(p.edit), DecimalSeparator);
    if (parsed.status == FloatParseResult::Ok) {
        *p.temperature = parsed.value;
    }

    // Points at least 10 degrees apart, both bounds inclusive, the sums in extended
    // precision; an unusable temperature takes part with its sentinel value 255.
    const bool apart =
        static_cast<long double>(TLow) + 10 <= TMid && TMid <= static_cast<long double>(THigh) - 10;
    for (CalPoint q : {CalPoint::High, CalPoint::Mid, CalPoint::Low}) {
        m_view.setEnabled(row(q).button, *row(q).temperature != InvalidTemp && apart);
    }

    *p.taken = false;
    m_view.setBold(p.button, true);
    m_view.setEnabled("btnOK", false);
}

void KaliPresenter::PointClick(CalPoint point) {
    const PointRow& p = row(point);
    m_view.setBold(p.button, false);
    *p.taken = true;
    // Every channel is captured, ticked or not: the boxes only matter at Finish.
    for (int n = 1; n <= ChannelCount; ++n) {
        CalPoints[n].*p.reading = Channels[n].Raw;
    }
    if (LowTaken && MidTaken && HighTaken) {
        m_view.setEnabled("btnOK", true);
    }
}

void KaliPresenter::btnOKClick() {
    // A failed solve ends Finish here: earlier ticked channels keep their new coefficients,
    // nothing is written, and the dialog stays open.
    bool anyTicked = false;
    for (int n = 1; n <= ChannelCount; ++n) {
        if (!m_view.checked(TickBoxes[n - 1])) {
            continue;
        }
        anyTicked = true;
        SolveCoefficients(CalPoints[n], TLow, TMid, THigh);
        Channels[n].A = CalPoints[n].A;
        Channels[n].B = CalPoints[n].B;
        Channels[n].C = CalPoints[n].C;
    }
    if (!anyTicked) {
        m_view.showMessage({ApplicationTitle, "Please choose at least one sensor!",
                            MessageButtons::Ok, MessageIcon::None});
        return;
    }
    SaveCoefficients();
    m_view.close();
}

void KaliPresenter::btnCancelClick() {
    m_view.close();
}
