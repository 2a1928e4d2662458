#pragma once

#include "core/acquisition/sampling_cycle.h"
#include "core/acquisition/timer.h"
#include "platform/joystick.h"

#include <map>
#include <optional>
#include <string>

// A joystick whose two devices are set by the test: nullopt means "not connected". On
// AnnouncingJoystick it is a source whose host says when devices come (devicesChanged()).
template <class Source> class FakeJoystickOn : public Source {
public:
    std::optional<JoyPosition> device[2];
    int reads = 0;
    std::optional<JoyPosition> read(int id) override {
        ++reads;
        return device[id];
    }
};
using FakeJoystick = FakeJoystickOn<IJoystick>;
using ArrivingJoystick = FakeJoystickOn<AnnouncingJoystick>;

// A timer that only records its state; the test calls the handlers itself.
class FakeTimer : public ITimer {
public:
    explicit FakeTimer(unsigned interval = 10, bool enabled = true) : ms(interval), on(enabled) {}
    void setEnabled(bool value) override {
        if (value && !on) {
            ++starts;
        }
        on = value;
    }
    bool enabled() const override { return on; }
    void setInterval(unsigned value) override { ms = value; }
    unsigned interval() const override { return ms; }
    unsigned ms;
    bool on;
    int starts = 0;
};

// The readout labels as texts; a label never set has no entry.
class RecordingLabels : public IReadoutLabels {
public:
    std::map<int, std::string> raw, temp;
    int writes = 0; // texts set, both kinds
    void setRawText(int channel, const std::string& text) override {
        raw[channel] = text;
        ++writes;
    }
    void setTempText(int channel, const std::string& text) override {
        temp[channel] = text;
        ++writes;
    }
};
