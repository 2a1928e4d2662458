#pragma once

#include "core/acquisition/timer.h"
#include "platform/joystick.h"

#include <functional>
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
class SamplingCycle {
public:
    struct Hooks {
        std::function<void()> publish; // PublishReadings
        std::function<void()> trim;    // TrimWorkingSet
    };

    SamplingCycle(IJoystick& joystick, ITimer& readVal1, ITimer& readVal2, IReadoutLabels& labels,
                  Hooks hooks, char decimalSeparator);

    void tmrReadTempTimer();
    void tmrReadVal1Timer() { SampleTick(1); }
    void tmrReadVal2Timer() { SampleTick(2); }
    void ProcessReadings();

private:
    void SampleTick(int joystick);
    void CompleteBurst(int joystick);
    void CompleteChannel(int channel, int samples);
    void RefreshLabels();

    IJoystick& m_joystick;
    ITimer& m_readVal1;
    ITimer& m_readVal2;
    IReadoutLabels& m_labels;
    Hooks m_hooks;
    char m_decimalSeparator;
};

// The temperature label's text: "21.5 °C (min:20.0 max:23.0)" (UTF-8).
std::string TemperatureText(double temp, double tmin, double tmax, char decimalSeparator);
