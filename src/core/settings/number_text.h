#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text forms of numbers in the settings file and in the dialogs' edits.

// The user's locale decimal separator, read once at start ('.' until then).
extern char DecimalSeparator;

// Integer rule: optional blanks, then an optional sign and decimal digits within the 32-bit
// signed range, or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and 1 to 8 hex digits
// giving that 32-bit pattern; nothing after. Anything else gives nothing.
std::optional<int32_t> ParseInteger(std::string_view text);

// Float reading rule: optional blanks, optional sign, digits with the given decimal separator,
// optional exponent ("E"/"e", optional sign, digits), optional blanks. Computed in extended
// precision, then rounded to a double.
struct FloatParseResult {
    enum Status {
        Ok,       // value holds the number
        Invalid,  // not a number of that shape, or beyond the extended range
        Overflow, // a number within the extended range but beyond the double range
    };
    Status status = Invalid;
    double value = 0;
};
FloatParseResult ParseFloat(std::string_view text, char decimalSeparator);

// General form with at most 15 significant digits: "0.5", "0.0001", "1E-5", "1.25E-7", "1E15".
std::string FormatGeneral(double value, char decimalSeparator);

// Decimal integer text: "5", "-1".
std::string FormatInteger(int32_t value);
