#include "core/settings/settings.h"

#include "core/acquisition/channels.h"
#include "core/settings/settings_file.h"

#include <string>

uint16_t TimeMess = 0;
bool Mini = false;
bool ShowWarning = false;

namespace {

std::string channelKey(const char* stem, int channel) {
    return stem + std::to_string(channel);
}

} // namespace

void LoadSettings() {
    SettingsFile file;
    // An overflowing coefficient must not leave the rest unloaded: it takes its default and
    // the overflow is reported once everything else is in place.
    bool overflow = false;
    const auto getFloat = [&](const char* stem, int channel) {
        try {
            return file.GetFloat("Sensors", channelKey(stem, channel), 0);
        } catch (const FloatOverflowError&) {
            overflow = true;
            return 0.0;
        }
    };

    TimeMess = static_cast<uint16_t>(file.GetInteger("Options", "TimeMess", 5));
    Mini = file.GetBoolean("Options", "Mini", false);
    ShowWarning = file.GetBoolean("Options", "ShowWarning", false);
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.A = getFloat("a", n);
        ch.B = getFloat("b", n);
        ch.C = getFloat("c", n);
        ch.Active = file.GetBoolean("Sensors", channelKey("Active", n), false);
        ch.MBM = static_cast<uint8_t>(file.GetInteger("Sensors", channelKey("MBM", n), n + 3));
    }
    // A file too long to be read leaves every setting at its default; said once, at start-up.
    if (file.tooLarge()) {
        throw SettingsTooLargeError();
    }
    if (overflow) {
        throw FloatOverflowError();
    }
}

void SaveOptions() {
    SettingsFile file;
    file.PutInteger("Options", "TimeMess", TimeMess);
    file.PutBoolean("Options", "Mini", Mini);
    file.PutBoolean("Options", "ShowWarning", ShowWarning);
}

void SaveCoefficients() {
    SettingsFile file;
    for (int n = 1; n <= ChannelCount; ++n) {
        file.PutFloat("Sensors", channelKey("a", n), Channels[n].A);
        file.PutFloat("Sensors", channelKey("b", n), Channels[n].B);
        file.PutFloat("Sensors", channelKey("c", n), Channels[n].C);
    }
}

void SaveChannelActive(int channel) {
    SettingsFile file;
    file.PutBoolean("Sensors", channelKey("Active", channel), Channels[channel].Active);
}

void SaveChannelMBM(int channel) {
    SettingsFile file;
    file.PutInteger("Sensors", channelKey("MBM", channel), Channels[channel].MBM);
}

void ResetOptions() {
    TimeMess = 0;
    Mini = false;
    ShowWarning = false;
}
