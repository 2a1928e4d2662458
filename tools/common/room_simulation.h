#pragma once

// The two demos' simulated hardware: two joysticks whose four axes follow thermistors in rooms
// at slowly drifting temperatures, and the settings that read them (all four channels on, the
// thermistor's coefficients, sensors 1 to 4). Toolkit-free, and without a timer of its own: the
// rooms move on when the program reads them, so the demo wakes no more often than the program.

#include "core/acquisition/channels.h"
#include "core/settings/settings.h"
#include "platform/joystick.h"
#include "thermistor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>

// How often the simulation moves on. Ten changes a second are plenty for a burst of half a
// second; between bursts nothing reads the rooms, and the steps missed are made up at the next
// read (at most MaxCatchUpSteps of them, so that a long pause costs no more than a minute would).
inline constexpr unsigned RoomStepMilliseconds = 100;
inline constexpr int MaxCatchUpSteps = 600;

// Writes the demo's settings into the settings file of the current directory: a readout every
// 5 s, no exit question, every channel on with the simulated thermistor's coefficients and
// sensor numbers 1 to 4. Throws as the settings functions do when the file cannot be written.
inline void WriteDemoSettings() {
    TimeMess = 5;
    Mini = false;
    ShowWarning = false;
    SaveOptions();
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].A = TenKiloOhmA;
        Channels[n].B = TenKiloOhmB;
        Channels[n].C = TenKiloOhmC;
        Channels[n].Active = true;
        Channels[n].MBM = static_cast<uint8_t>(n);
        SaveChannelActive(n);
        SaveChannelMBM(n);
    }
    SaveCoefficients();
}

// Two simulated joysticks in a simulated room: the rooms drift slowly and each reading carries
// a little noise; every step sets the four axes to what a thermistor at the room's temperature
// would give, and the program reads them as it reads real joysticks.
class RoomSimulation : public IJoystick {
public:
    explicit RoomSimulation(
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
        : m_random(std::random_device{}()), m_start(start), m_lastStep(start) {}

    std::optional<JoyPosition> read(int id) override {
        if (id < 0 || id > 1) {
            return std::nullopt;
        }
        StepWhenDue(std::chrono::steady_clock::now());
        return m_positions[static_cast<std::size_t>(id)];
    }

    // Makes the steps whose time has come since the last one (none within RoomStepMilliseconds).
    void StepWhenDue(std::chrono::steady_clock::time_point now) {
        const auto due = (now - m_lastStep) / std::chrono::milliseconds(RoomStepMilliseconds);
        if (due <= 0) {
            return;
        }
        for (auto n = std::min<decltype(due)>(due, MaxCatchUpSteps); n > 0; --n) {
            step(now);
        }
        m_lastStep += due * std::chrono::milliseconds(RoomStepMilliseconds);
    }

    void step(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        for (int n = 1; n <= ChannelCount; ++n) {
            const Room& room = Rooms[static_cast<std::size_t>(n - 1)];
            double& drift = m_wander[static_cast<std::size_t>(n - 1)];
            drift = std::clamp(drift + m_step(m_random), -1.0, 1.0);
            const double celsius =
                room.base + drift +
                room.swing * std::sin(2 * std::numbers::pi * seconds / room.period + room.phase) +
                m_noise(m_random);
            JoyPosition& joystick = m_positions[n <= 2 ? 0 : 1];
            (n % 2 == 1 ? joystick.x : joystick.y) =
                PositionForRaw(RawForTemperature(celsius, TenKiloOhmA, TenKiloOhmB, TenKiloOhmC));
        }
    }

    // The axes as the last step left them.
    const std::array<JoyPosition, 2>& positions() const { return m_positions; }

private:
    // Where each simulated room sits and how it drifts (degrees Celsius, seconds).
    struct Room {
        double base;
        double swing;
        double period;
        double phase;
    };
    static constexpr std::array<Room, ChannelCount> Rooms{{
        {21.5, 1.5, 600, 0.0},
        {23.0, 0.8, 420, 1.3},
        {19.0, 2.0, 900, 2.1},
        {25.5, 1.0, 300, 4.0},
    }};

    std::array<JoyPosition, 2> m_positions{};
    std::mt19937 m_random;
    std::normal_distribution<double> m_noise{0.0, 0.05};
    std::normal_distribution<double> m_step{0.0, 0.006};
    std::array<double, ChannelCount> m_wander{};
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastStep;
};
