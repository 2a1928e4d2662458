#pragma once

// JSON for scripts and brokers, made by nlohmann/json so that any text in it (a topic a user
// typed, say) comes out escaped. Keys keep the order they were added in.

#include <nlohmann/json.hpp>

#include <string>

using JsonValue = nlohmann::ordered_json;

// A temperature or another reading: null for the no-temperature mark and for what is not finite;
// a whole number without a fraction ("22", as in the other text forms), anything else as a
// decimal that reads back as the same double (the shortest one in all but rare cases, where a
// digit or two more stand than in NumberText).
JsonValue JsonReading(double value);

// The text on one line, ASCII only (anything else as \u escapes; bytes that are not UTF-8
// become U+FFFD), never an exception.
std::string JsonText(const JsonValue& value);
