#include "core/forms/coef_presenter.h"

#include "core/acquisition/channels.h"
#include "core/forms/event_table.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

#include <array>
#include <string>

namespace {

// The twelve edits in their order (a, b, c of channel 1, then channel 2, ...) and the
// coefficient each stands for.
struct EditRow {
    const char* edit;
    int channel;
    double TSensorChannel::*coefficient;
};

constexpr auto Edits = std::to_array<EditRow>({
    {"edtA1", 1, &TSensorChannel::A},
    {"edtB1", 1, &TSensorChannel::B},
    {"edtC1", 1, &TSensorChannel::C},
    {"edtA2", 2, &TSensorChannel::A},
    {"edtB2", 2, &TSensorChannel::B},
    {"edtC2", 2, &TSensorChannel::C},
    {"edtA3", 3, &TSensorChannel::A},
    {"edtB3", 3, &TSensorChannel::B},
    {"edtC3", 3, &TSensorChannel::C},
    {"edtA4", 4, &TSensorChannel::A},
    {"edtB4", 4, &TSensorChannel::B},
    {"edtC4", 4, &TSensorChannel::C},
});

using Row = EventRow<CoefPresenter>;
constexpr auto Events = std::to_array<Row>({
    {"edtA1", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtB1", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtC1", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtA2", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtB2", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtC2", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtA3", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtB3", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtC3", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtA4", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtB4", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"edtC4", [](CoefPresenter& p) { p.edtA1Change(); }},
    {"btnApply", [](CoefPresenter& p) { p.btnApplyClick(); }},
    {"btnOK", [](CoefPresenter& p) { p.btnOKClick(); }},
    {"btnCancel", [](CoefPresenter& p) { p.btnCancelClick(); }},
});

} // namespace

CoefPresenter::CoefPresenter(IFormView& view) : Presenter(view) {}

std::span<const EventRow<CoefPresenter>> CoefPresenter::EventTable() {
    return Events;
}

void CoefPresenter::FormCreate() {
    for (const EditRow& row : Edits) {
        const std::string text =
            FormatGeneral(Channels[row.channel].*row.coefficient, DecimalSeparator);
        if (m_view.text(row.edit) != text) {
            m_view.setText(row.edit, text);
            m_guard.Run([this] { edtA1Change(); }); // as typing does
        }
    }
    m_view.setEnabled("btnApply", false);
    FocusFirstEnabled(CoefFormTable(), m_view); // the first sensor's a
}

void CoefPresenter::edtA1Change() {
    m_view.setEnabled("btnApply", true);
}

void CoefPresenter::btnApplyClick() {
    // All twelve values are taken in this one handler, so no burst converts with a mix. An
    // edit whose text is no number within the double range leaves its coefficient, silently.
    for (const EditRow& row : Edits) {
        const FloatParseResult parsed = ParseFloat(m_view.text(row.edit), DecimalSeparator);
        if (parsed.status == FloatParseResult::Ok) {
            Channels[row.channel].*row.coefficient = parsed.value;
        }
    }
    // A refused write ends Apply here and leaves Apply enabled.
    SaveCoefficients();
    m_view.setEnabled("btnApply", false);
}

void CoefPresenter::btnOKClick() {
    btnApplyClick();
    m_view.close();
}

void CoefPresenter::btnCancelClick() {
    m_view.close();
}
