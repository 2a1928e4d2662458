#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// One reading of a joystick's X and Y positions, 0 to 65535.
struct JoyPosition {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator==(const JoyPosition&) const = default;
};

// The two system joysticks, ids 0 and 1. A read fails (nullopt) when the joystick is absent.
class IJoystick {
public:
    virtual ~IJoystick() = default;
    virtual std::optional<JoyPosition> read(int id) = 0;

    // A source that learns when joysticks arrive keeps the listener, calls it on the program's
    // thread whenever a device may have come, and returns true: until then, or until the next
    // readout, a joystick whose read failed need not be asked again. A source that cannot tell
    // returns false, and an absent joystick is asked at every sample tick.
    virtual bool setArrivalListener(const std::function<void()>& /*listener*/) { return false; }

    // After a failed read: whether the joystick is there and only this read failed (a flaky
    // adapter's read error), so that the next sample tick should ask again instead of resting
    // until a device arrives.
    virtual bool failedForNow(int /*id*/) const { return false; }
};

// A joystick source whose host tells it when devices may have come (udev's notifications,
// WM_DEVICECHANGE): it announces arrivals, and passes the host's word on to the listener.
class AnnouncingJoystick : public IJoystick {
public:
    bool setArrivalListener(const std::function<void()>& listener) final {
        m_arrival = listener;
        return true;
    }
    // Devices came or went: absent ids look again at their next read, and the listener hears
    // of it.
    void devicesChanged() {
        onDevicesChanged();
        if (m_arrival) {
            m_arrival();
        }
    }

protected:
    // The source's own look at the change, before the listener hears of it.
    virtual void onDevicesChanged() {}

private:
    std::function<void()> m_arrival;
};
