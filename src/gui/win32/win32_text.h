#pragma once

#include <string>
#include <string_view>

// The core's texts are UTF-8 ("°C" in the temperature labels); the controls take UTF-16.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// A UTF-8 text in the ANSI code page, for the calls that take 8-bit text (message boxes).
std::string ToAnsi(std::string_view utf8);

// The user's decimal separator from the locale settings; '.' when it is not one plain character.
char UserDecimalSeparator();
