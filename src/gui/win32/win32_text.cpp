/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page with the Windows conversion calls,
 * and reads the user's decimal separator from the locale. Each conversion first asks for the
 * length it needs, then converts into a buffer of exactly that size; ToAnsi goes from UTF-8
 * through UTF-16.
 */
#include "gui/win32/win32_text.h"

#include <windows.h>

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    // A failed length query returns 0, which gives an empty result instead of a negative size.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

namespace {

// Narrow and ToAnsi both use this; codePage picks the encoding the bytes come out in.
std::string fromWide(std::wstring_view wide, UINT codePage) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    }
    return text;
}

} // namespace

std::string Narrow(std::wstring_view wide) {
    return fromWide(wide, CP_UTF8);
}

std::string ToAnsi(std::string_view utf8) {
    return fromWide(Widen(utf8), CP_ACP);
}

char UserDecimalSeparator() {
    char separator[8] = {};
    const int got = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                                   static_cast<int>(sizeof separator));
    // One 7-bit character that cannot be part of a number otherwise.
    if (got == 2 && static_cast<unsigned char>(separator[0]) < 0x80 && separator[0] > ' ' &&
        (separator[0] < '0' || separator[0] > '9') && separator[0] != '-' && separator[0] != '+' &&
        separator[0] != 'e' && separator[0] != 'E') {
        return separator[0];
    }
    return '.';
}
