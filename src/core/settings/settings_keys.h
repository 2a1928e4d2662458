#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Every key of the settings file, said once: its section and name, the write group that saves
// it, its default and the global it fills. LoadSettings, the write groups and ResetOptions all
// walk this table; the type of the global says how the key is read and written (an integer for
// the 8- and 16-bit numbers, 0/1 for a switch, a float for a coefficient).

// The write groups of settings.h: which of them saves a key.
enum class SettingGroup { Options, Coefficients, ChannelActive, ChannelMBM };

struct SettingKey {
    const char* section;
    std::string name; // the key as written, with the channel number for a channel's key
    SettingGroup group;
    int channel; // 1 to 4 for a channel's key, 0 for an option
    double def;  // what a missing or unreadable value loads as
    std::variant<uint16_t*, uint8_t*, bool*, double*> global;
};

// The keys in the order they are loaded and written: the options, then each channel's a, b, c,
// switch and sensor number.
const std::vector<SettingKey>& SettingKeys();
