/*
 * Gives typed get and put access to one settings file through Impl. Gets share one cached
 * ProfileText parse of the file; a put drops that cache and writes the key to disk at once through
 * WriteProfileString. Numbers are read with ParseInteger and ParseFloat and written with
 * FormatInteger and FormatGeneral, floats using DecimalSeparator. The error classes carry texts
 * that name SettingsPath.
 */
#include "core/settings/settings_file.h"

#include "core/settings/number_text.h"
#include "core/settings/profile_file.h"
#include "platform/atomic_file.h"

#include <optional>

SettingsWriteError::SettingsWriteError()
    : std::runtime_error(std::string("Unable to write to ") + SettingsPath) {}

FloatOverflowError::FloatOverflowError() : std::overflow_error("Floating point overflow") {}

SettingsTooLargeError::SettingsTooLargeError()
    : std::runtime_error(std::string(SettingsPath) + " is larger than " +
                         std::to_string(MaxProfileFileSize) +
                         " bytes, more than a settings file may hold. It is left untouched: the "
                         "default settings are used, and changes cannot be saved.") {}

struct SettingsFile::Impl {
    std::string m_path;
    // The file as last read; reads between two writes share one reading and one parse of it.
    std::optional<ProfileText> m_cache;
    bool m_tooLarge = false;

    std::string read(const std::string& section, const std::string& key) {
        if (!m_cache) {
            std::string bytes;
            // A file that cannot be read, or is too long to be a settings file, reads like a
            // missing one.
            m_tooLarge =
                ReadWholeFile(m_path, bytes, MaxProfileFileSize) == FileReadStatus::TooLarge;
            // Stored even when empty, so a missing file is not tried again for every key.
            m_cache.emplace(std::move(bytes));
        }
        return m_cache->read(section, key);
    }

    void write(const std::string& section, const std::string& key, const std::string& value) {
        // Dropped before the write, so the next read sees the file as it is now, whether or not
        // the write succeeded.
        m_cache.reset();
        if (!WriteProfileString(m_path, section, key, value)) {
            throw SettingsWriteError();
        }
    }
};

SettingsFile::SettingsFile(std::string path)
    : m_impl(std::make_unique<Impl>(Impl{std::move(path), std::nullopt, false})) {}

bool SettingsFile::tooLarge() const {
    return m_impl->m_tooLarge;
}

// Every write is on disk by the time it returns; there is nothing left to flush.
SettingsFile::~SettingsFile() = default;

int32_t SettingsFile::GetInteger(const std::string& section, const std::string& key, int32_t def) {
    // Empty or malformed text gives def; "$10" gives 16.
    return ParseInteger(m_impl->read(section, key)).value_or(def);
}

bool SettingsFile::GetBoolean(const std::string& section, const std::string& key, bool def) {
    // Any nonzero integer is true, "2" included; text that is not an integer gives def.
    return GetInteger(section, key, def ? 1 : 0) != 0;
}

double SettingsFile::GetFloat(const std::string& section, const std::string& key, double def) {
    const std::string text = m_impl->read(section, key);
    if (text.empty()) {
        return def;
    }
    const FloatParseResult parsed = ParseFloat(text, DecimalSeparator);
    switch (parsed.status) {
    case FloatParseResult::Ok:
        return parsed.value;
    case FloatParseResult::Overflow:
        // Raised instead of falling back, so the caller can keep loading and report the overflow
        // afterwards.
        throw FloatOverflowError();
    case FloatParseResult::Invalid:
        break;
    }
    // Example: "1,5" read under a '.' separator is Invalid and gives def.
    return def;
}

void SettingsFile::PutInteger(const std::string& section, const std::string& key, int32_t value) {
    m_impl->write(section, key, FormatInteger(value));
}

void SettingsFile::PutBoolean(const std::string& section, const std::string& key, bool value) {
    m_impl->write(section, key, value ? "1" : "0");
}

void SettingsFile::PutFloat(const std::string& section, const std::string& key, double value) {
    // Written with the current DecimalSeparator, so a value saved under ',' reads back as Invalid
    // under '.'.
    m_impl->write(section, key, FormatGeneral(value, DecimalSeparator));
}
