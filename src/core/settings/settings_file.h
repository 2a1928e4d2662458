#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// The settings file as the user knows it, used in error messages.
inline constexpr const char* SettingsPath = ".\\Quelmor.ini";
// The same file on this host: Quelmor.ini in the current directory.
inline constexpr const char* SettingsFileName = "Quelmor.ini";

// A write of the settings file that could not be done: "Unable to write to .\Quelmor.ini".
class SettingsWriteError : public std::runtime_error {
public:
    SettingsWriteError();
};

// A float within the extended range but beyond the double range: "Floating point overflow".
class FloatOverflowError : public std::overflow_error {
public:
    FloatOverflowError();
};

// A settings file longer than MaxProfileFileSize: it is neither read nor rewritten. The text
// names the file and the limit.
class SettingsTooLargeError : public std::runtime_error {
public:
    SettingsTooLargeError();
};

// Typed access to one private-profile file. Each Get reads one key, each Put writes one key
// at once; a missing file, section or key reads as empty text.
class SettingsFile {
public:
    explicit SettingsFile(std::string path = SettingsFileName);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    int32_t GetInteger(const std::string& section, const std::string& key, int32_t def);
    bool GetBoolean(const std::string& section, const std::string& key, bool def);
    // Throws FloatOverflowError for a value beyond the double range.
    double GetFloat(const std::string& section, const std::string& key, double def);

    // Each throws SettingsWriteError when the write cannot be done.
    void PutInteger(const std::string& section, const std::string& key, int32_t value);
    void PutBoolean(const std::string& section, const std::string& key, bool value);
    void PutFloat(const std::string& section, const std::string& key, double value);

    // Whether the last reading found the file longer than a settings file may be (it then read
    // as empty).
    bool tooLarge() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
