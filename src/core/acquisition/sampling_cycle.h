#pragma once

#include "core/acquisition/channels.h"
#include "core/acquisition/timer.h"
#include "platform/joystick.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

// Where the cycle puts the texts of the readout labels (the main window implements it).
class IReadoutLabels {
public:
    virtual ~IReadoutLabels() = default;
    virtual void setRawText(int channel, const std::string& text) = 0;
    virtual void setTempText(int channel, const std::string& text) = 0;
};

// The measuring cycle: every readout tick starts a burst of SamplesPerReading samples on each
// joystick; a sample tick reads its joystick, adds X and Y to the burst sums and runs
// ProcessReadings, which completes finished bursts (average, Steinhart-Hart, statistics),
// publishes, refreshes the labels and trims the working set.
//
// A joystick whose read fails adds nothing. When the joystick source says when devices arrive,
// such a joystick's sample timer rests instead of waking every 10 ms for nothing: it runs again
// when a device arrives or at the next readout tick, whichever comes first, and the burst goes
// on where it stood.
class SamplingCycle {
public:
    struct Hooks {
        std::function<void()> publish; // PublishReadings
        std::function<void()> trim;    // TrimWorkingSet
    };

    SamplingCycle(IJoystick& joystick, ITimer& readVal1, ITimer& readVal2, IReadoutLabels& labels,
                  Hooks hooks);
    ~SamplingCycle();
    SamplingCycle(const SamplingCycle&) = delete;
    SamplingCycle& operator=(const SamplingCycle&) = delete;

    void tmrReadTempTimer();
    void tmrReadVal1Timer() { SampleTick(1); }
    void tmrReadVal2Timer() { SampleTick(2); }
    void ProcessReadings();

    // Whether a joystick's sample timer rests until a device arrives (1 or 2).
    bool Resting(int joystick) const { return m_resting[static_cast<std::size_t>(joystick - 1)]; }

private:
    void SampleTick(int joystick);
    void DevicesArrived();
    ITimer& SampleTimer(int joystick) { return joystick == 1 ? m_readVal1 : m_readVal2; }
    void CompleteBurst(int joystick);
    void CompleteChannel(int channel, int samples);
    void RefreshLabels();

    IJoystick& m_joystick;
    ITimer& m_readVal1;
    ITimer& m_readVal2;
    IReadoutLabels& m_labels;
    Hooks m_hooks;
    bool m_toldOfArrivals = false; // the joystick source calls DevicesArrived
    std::array<bool, 2>
        m_resting{}; // a sample timer switched off only while its joystick is absent

    // What each channel's labels were made from. Between two burst ends the values stand still
    // while the labels are refreshed at every sample tick; the texts are made again only when
    // something they show has changed.
    struct ShownValues {
        bool active = false;
        double raw = 0;
        double temp = 0;
        double tmin = 0;
        double tmax = 0;
        bool operator==(const ShownValues& other) const;
    };
    std::array<std::optional<ShownValues>, ChannelCount + 1> m_shown{};
};

// The temperature label's text: "21.5 °C (min:20.0 max:23.0)" (UTF-8).
std::string TemperatureText(double temp, double tmin, double tmax, char decimalSeparator);
