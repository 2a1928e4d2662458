#include "core/settings/settings.h"

#include "core/acquisition/channels.h"
#include "core/settings/settings_file.h"
#include "core/settings/settings_keys.h"

#include <string>
#include <type_traits>

uint16_t TimeMess = 0;
bool Mini = false;
bool ShowWarning = false;

namespace {

// The options, then per channel a, b, c, Active and MBM; the sensor number defaults to 4 to 7.
std::vector<SettingKey> MakeSettingKeys() {
    std::vector<SettingKey> keys = {
        {"Options", "TimeMess", SettingGroup::Options, 0, 5, &TimeMess},
        {"Options", "Mini", SettingGroup::Options, 0, 0, &Mini},
        {"Options", "ShowWarning", SettingGroup::Options, 0, 0, &ShowWarning},
    };
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        const std::string number = std::to_string(n);
        keys.push_back({"Sensors", "a" + number, SettingGroup::Coefficients, n, 0, &ch.A});
        keys.push_back({"Sensors", "b" + number, SettingGroup::Coefficients, n, 0, &ch.B});
        keys.push_back({"Sensors", "c" + number, SettingGroup::Coefficients, n, 0, &ch.C});
        keys.push_back(
            {"Sensors", "Active" + number, SettingGroup::ChannelActive, n, 0, &ch.Active});
        keys.push_back({"Sensors", "MBM" + number, SettingGroup::ChannelMBM, n, n + 3.0, &ch.MBM});
    }
    return keys;
}

// Reads one key into its global. An overflowing float takes its default and sets overflow.
void Load(SettingsFile& file, const SettingKey& key, bool& overflow) {
    std::visit(
        [&](auto* global) {
            using T = std::remove_pointer_t<decltype(global)>;
            if constexpr (std::is_same_v<T, double>) {
                try {
                    *global = file.GetFloat(key.section, key.name, key.def);
                } catch (const FloatOverflowError&) {
                    overflow = true;
                    *global = key.def;
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                *global = file.GetBoolean(key.section, key.name, key.def != 0);
            } else {
                *global = static_cast<T>(
                    file.GetInteger(key.section, key.name, static_cast<int32_t>(key.def)));
            }
        },
        key.global);
}

void Save(SettingsFile& file, const SettingKey& key) {
    std::visit(
        [&](auto* global) {
            using T = std::remove_pointer_t<decltype(global)>;
            if constexpr (std::is_same_v<T, double>) {
                file.PutFloat(key.section, key.name, *global);
            } else if constexpr (std::is_same_v<T, bool>) {
                file.PutBoolean(key.section, key.name, *global);
            } else {
                file.PutInteger(key.section, key.name, *global);
            }
        },
        key.global);
}

// Writes the keys of one group, of one channel (or of every channel when channel is 0).
void SaveGroup(SettingGroup group, int channel = 0) {
    SettingsFile file;
    for (const SettingKey& key : SettingKeys()) {
        if (key.group == group && (channel == 0 || key.channel == channel)) {
            Save(file, key);
        }
    }
}

} // namespace

const std::vector<SettingKey>& SettingKeys() {
    static const std::vector<SettingKey> keys = MakeSettingKeys();
    return keys;
}

void LoadSettings() {
    SettingsFile file;
    // An overflowing coefficient must not leave the rest unloaded: it takes its default and
    // the overflow is reported once everything else is in place.
    bool overflow = false;
    for (const SettingKey& key : SettingKeys()) {
        Load(file, key, overflow);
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
    SaveGroup(SettingGroup::Options);
}

void SaveCoefficients() {
    SaveGroup(SettingGroup::Coefficients);
}

void SaveChannelActive(int channel) {
    SaveGroup(SettingGroup::ChannelActive, channel);
}

void SaveChannelMBM(int channel) {
    SaveGroup(SettingGroup::ChannelMBM, channel);
}

void ResetOptions() {
    for (const SettingKey& key : SettingKeys()) {
        if (key.group == SettingGroup::Options) {
            std::visit([](auto* global) { *global = {}; }, key.global);
        }
    }
}
