#include "core/acquisition/sampling_cycle.h"

#include "core/acquisition/channels.h"
#include "core/acquisition/conversion.h"
#include "core/settings/number_text.h"

#include <bit>
#include <cstdint>
#include <utility>

SamplingCycle::SamplingCycle(IJoystick& joystick, ITimer& readVal1, ITimer& readVal2,
                             IReadoutLabels& labels, Hooks hooks)
    : m_joystick(joystick), m_readVal1(readVal1), m_readVal2(readVal2), m_labels(labels),
      m_hooks(std::move(hooks)) {
    m_toldOfArrivals = m_joystick.setArrivalListener([this] { DevicesArrived(); });
}

SamplingCycle::~SamplingCycle() {
    if (m_toldOfArrivals) {
        m_joystick.setArrivalListener({});
    }
}

void SamplingCycle::tmrReadTempTimer() {
    // Switching on a timer that still runs its burst leaves that burst alone; a resting one
    // looks again for its joystick.
    m_resting = {};
    m_readVal1.setEnabled(true);
    m_readVal2.setEnabled(true);
}

void SamplingCycle::DevicesArrived() {
    for (int joystick = 1; joystick <= 2; ++joystick) {
        bool& resting = m_resting[static_cast<std::size_t>(joystick - 1)];
        if (resting) {
            resting = false;
            SampleTimer(joystick).setEnabled(true);
        }
    }
}

void SamplingCycle::SampleTick(int joystick) {
    const auto position = m_joystick.read(joystick - 1);
    if (!position) {
        // No sample, nothing published or redrawn. Until a device arrives there is nothing to
        // read: the timer rests, and the burst's sums and count wait as they are. A device that
        // is there and failed only this read is asked again at the next tick.
        if (m_toldOfArrivals && !m_joystick.failedForNow(joystick - 1)) {
            m_resting[static_cast<std::size_t>(joystick - 1)] = true;
            SampleTimer(joystick).setEnabled(false);
        }
        return;
    }
    const int xChannel = joystick == 1 ? 1 : 3;
    SampleSum[xChannel] += static_cast<double>(position->x);
    SampleSum[xChannel + 1] += static_cast<double>(position->y);
    uint8_t& count = joystick == 1 ? SampleCount1 : SampleCount2;
    ++count;
    ProcessReadings();
}

void SamplingCycle::ProcessReadings() {
    if (SampleCount1 >= SamplesPerReading) {
        CompleteBurst(1);
    }
    if (SampleCount2 >= SamplesPerReading) {
        CompleteBurst(2);
    }
    if (m_hooks.publish) {
        m_hooks.publish();
    }
    RefreshLabels();
    if (m_hooks.trim) {
        m_hooks.trim();
    }
}

void SamplingCycle::CompleteBurst(int joystick) {
    ITimer& timer = SampleTimer(joystick);
    uint8_t& count = joystick == 1 ? SampleCount1 : SampleCount2;
    const int xChannel = joystick == 1 ? 1 : 3;
    timer.setEnabled(false);
    CompleteChannel(xChannel, count);
    CompleteChannel(xChannel + 1, count);
    count = 0;
}

void SamplingCycle::CompleteChannel(int channel, int samples) {
    TSensorChannel& ch = Channels[channel];
    ch.Raw = SampleSum[channel] / samples;
    const std::optional<double> temp = SteinhartHart(ch.Raw, ch.A, ch.B, ch.C);
    ch.Temp = temp.value_or(NoValue);
    // A burst that cannot be converted leaves the statistics alone. A temperature that comes
    // out as exactly NoValue still counts; it only looks like "none" to the readers of Temp.
    if (temp) {
        ++ch.Count;
        ch.Total = ExtendedSum(ch.Total, ch.Temp);
        if (ch.TMax == NoValue || ch.Temp > ch.TMax) {
            ch.TMax = ch.Temp;
        }
        if (ch.TMin == NoValue || ch.Temp < ch.TMin) {
            ch.TMin = ch.Temp;
        }
    }
    SampleSum[channel] = 0;
}

bool SamplingCycle::ShownValues::operator==(const ShownValues& other) const {
    // Bit for bit: a NaN equals itself here, and -0 is not 0 (they print differently).
    const auto same = [](double a, double b) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    };
    return active == other.active && same(raw, other.raw) && same(temp, other.temp) &&
           same(tmin, other.tmin) && same(tmax, other.tmax);
}

void SamplingCycle::RefreshLabels() {
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = Channels[n];
        const ShownValues values{ch.Active, ch.Raw, ch.Temp, ch.TMin, ch.TMax};
        std::optional<ShownValues>& shown = m_shown[static_cast<std::size_t>(n)];
        if (shown == values) {
            continue;
        }
        shown = values;
        if (!ch.Active) {
            m_labels.setRawText(n, {});
            m_labels.setTempText(n, {});
            continue;
        }
        m_labels.setRawText(n, FormatFixed(ch.Raw, 0, DecimalSeparator));
        if (ch.Temp != NoValue) {
            m_labels.setTempText(n, TemperatureText(ch.Temp, ch.TMin, ch.TMax, DecimalSeparator));
        }
    }
}

std::string TemperatureText(double temp, double tmin, double tmax, char decimalSeparator) {
    return FormatFixed(temp, 1, decimalSeparator) +
           " \u00b0C (min:" + FormatFixed(tmin, 1, decimalSeparator) +
           " max:" + FormatFixed(tmax, 1, decimalSeparator) + ")";
}
