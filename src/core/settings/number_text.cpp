#include "core/settings/number_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

char DecimalSeparator = '.';

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Converts a number in the C form ("-12.5e3") to extended precision, correctly rounded to the
// 64-bit mantissa. Sets errno as strtold does; `whole` tells whether every character was taken.
#ifdef _WIN32
// MinGW's long double is the x87 80-bit format too, but its std::from_chars for long double goes
// through double, which would round twice. Its strtold is exact to the 64-bit mantissa but reads
// the decimal point of the process's current C locale, and it has no locale-taking variant
// (msvcrt's _strtold_l works in doubles). So the point of the C form is given as the current
// locale's own, right before the call; the program sets no locale on another thread meanwhile.
long double ToExtended(std::string number, bool& whole) {
    const lconv* conventions = std::localeconv();
    const std::string point = conventions != nullptr && conventions->decimal_point != nullptr &&
                                      conventions->decimal_point[0] != '\0'
                                  ? conventions->decimal_point
                                  : ".";
    if (const std::size_t at = number.find('.'); at != std::string::npos && point != ".") {
        number.replace(at, 1, point);
    }
    char* end = nullptr;
    const long double value = std::strtold(number.c_str(), &end);
    whole = end == number.c_str() + number.size();
    return value;
}
#else
// The "C" locale for strtold_l: the program runs under the user's locale, whose decimal point
// must not leak into the file's number texts.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

long double ToExtended(const std::string& number, bool& whole) {
    char* end = nullptr;
    const long double value = strtold_l(number.c_str(), &end, cLocale());
    whole = end == number.c_str() + number.size();
    return value;
}
#endif

// The smallest magnitude that rounds to infinity as a double, 2^1024 - 2^970: halfway between
// the largest double and 2^1024 (the tie goes up, since the largest double's last bit is odd).
constexpr long double DoubleOverflow = 0x1.fffffffffffff8p+1023L;

} // namespace

// One pass over the text: blanks, sign, decimal or "0x" hexadecimal digits, range, blanks.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::optional<int32_t> ParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    const std::string_view rest = text.substr(i);

    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        prefix = 2;
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        prefix = 1;
    }
    if (prefix != 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        uint32_t pattern = 0;
        for (char c : digits) {
            const int v = hexValue(c);
            if (v < 0) {
                return std::nullopt;
            }
            pattern = pattern << 4 | static_cast<uint32_t>(v);
        }
        return static_cast<int32_t>(pattern);
    }

    std::size_t j = 0;
    const bool negative = j < rest.size() && rest[j] == '-';
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) {
        ++j;
    }
    if (j == rest.size()) {
        return std::nullopt;
    }
    // Magnitude up to 2^31, enough to tell the range; further digits only matter as digits.
    constexpr int64_t Limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; j < rest.size(); ++j) {
        if (!isDigit(rest[j])) {
            return std::nullopt;
        }
        magnitude = std::min(Limit + 1, magnitude * 10 + (rest[j] - '0'));
    }
    if (magnitude > (negative ? Limit : Limit - 1)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

namespace {

// Reads a number text from left to right.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    void skipBlanks() {
        while (m_i < m_text.size() && isBlank(m_text[m_i])) {
            ++m_i;
        }
    }
    // Takes the character if it is next.
    bool take(char c) {
        if (m_i < m_text.size() && m_text[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    // Appends a "+" or "-" that is next to out.
    void takeSign(std::string& out) {
        if (m_i < m_text.size() && (m_text[m_i] == '+' || m_text[m_i] == '-')) {
            out += m_text[m_i++];
        }
    }
    // Appends the digits that follow to out; gives how many there were.
    std::size_t digitsTo(std::string& out) {
        std::size_t count = 0;
        while (m_i < m_text.size() && isDigit(m_text[m_i])) {
            out += m_text[m_i++];
            ++count;
        }
        return count;
    }
    bool atEnd() const { return m_i == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_i = 0;
};

// The float text rebuilt in the C form ("-12.5e3") for strtold_l; empty when the text is not a
// number of the float's shape.
std::optional<std::string> CFormOf(std::string_view text, char decimalSeparator) {
    Scanner in(text);
    std::string number;
    in.skipBlanks();
    in.takeSign(number);
    std::string mantissa;
    std::size_t digits = in.digitsTo(mantissa);
    const bool separator = in.take(decimalSeparator);
    if (separator) {
        mantissa += '.';
        digits += in.digitsTo(mantissa);
    }
    if (digits == 0 && !separator) {
        return std::nullopt;
    }
    // A mantissa that is only the separator stands for 0.
    number += digits == 0 ? "0" : mantissa;
    if (in.take('E') || in.take('e')) {
        number += 'e';
        in.takeSign(number);
        if (in.digitsTo(number) == 0) {
            return std::nullopt;
        }
    }
    in.skipBlanks();
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return number;
}

// The C-form number rounded through extended precision to a double.
FloatParseResult ConvertCForm(const std::string& number) {
    FloatParseResult result;
    errno = 0;
    bool whole = false;
    const long double extended = ToExtended(number, whole);
    if (!whole) {
        return result;
    }
    if (errno == ERANGE && std::isinf(extended)) {
        return result; // beyond the extended range
    }
    if (std::fabs(extended) >= DoubleOverflow) {
        result.status = FloatParseResult::Overflow;
        return result;
    }
    result.status = FloatParseResult::Ok;
    result.value = static_cast<double>(extended);
    return result;
}

// A positive number as its significant decimal digits and the power of ten of the first.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// The exact decimal expansion (a double has at most 767 significant digits), so that the digit
// after the fifteenth is the true one and a tie rounds up, not to even.
DecimalDigits ExactDigits(double magnitude) {
    char buf[800];
    const auto conv =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 770);
    DecimalDigits out;
    const char* p = buf;
    for (; p != conv.ptr && *p != 'e'; ++p) {
        if (isDigit(*p)) {
            out.digits += *p;
        }
    }
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, conv.ptr, out.exponent);
    return out;
}

constexpr std::size_t Significant = 15;

// Rounds to fifteen significant digits, a tie up, and drops the trailing zeros.
void RoundToSignificant(DecimalDigits& d) {
    std::string& digits = d.digits;
    // The largest doubles would round up to 1.79769313486232E308, a text that no longer reads
    // back as a double; they are cut to 1.79769313486231E308 instead.
    const bool topOfRange =
        d.exponent == 308 && digits.compare(0, Significant, "179769313486231") == 0;
    const bool roundUp = digits[Significant] >= '5' && !topOfRange;
    digits.resize(Significant);
    if (roundUp) {
        std::size_t k = Significant;
        while (k > 0 && digits[k - 1] == '9') {
            digits[--k] = '0';
        }
        if (k == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++d.exponent;
        } else {
            ++digits[k - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
}

// Without an exponent: "0.0001", "12.5", "100000000000000".
void AppendPlain(std::string& text, const DecimalDigits& d, char decimalSeparator) {
    if (d.exponent < 0) {
        text += '0';
        text += decimalSeparator;
        text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        text += d.digits;
        return;
    }
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (d.digits.size() <= whole) {
        text += d.digits;
        text.append(whole - d.digits.size(), '0');
    } else {
        text.append(d.digits, 0, whole);
        text += decimalSeparator;
        text.append(d.digits, whole);
    }
}

// With an exponent: "1E-5", "1.25E-7", "1E15".
void AppendScientific(std::string& text, const DecimalDigits& d, char decimalSeparator) {
    text += d.digits[0];
    if (d.digits.size() > 1) {
        text += decimalSeparator;
        text.append(d.digits, 1);
    }
    text += 'E';
    text += std::to_string(d.exponent);
}

} // namespace

FloatParseResult ParseFloat(std::string_view text, char decimalSeparator) {
    const std::optional<std::string> number = CFormOf(text, decimalSeparator);
    return number ? ConvertCForm(*number) : FloatParseResult{};
}

std::string FormatGeneral(double value, char decimalSeparator) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0";
    }
    DecimalDigits d = ExactDigits(std::fabs(value));
    RoundToSignificant(d);
    std::string text = value < 0 ? "-" : "";
    if (d.exponent >= -4 && d.exponent < 15) {
        AppendPlain(text, d, decimalSeparator);
    } else {
        AppendScientific(text, d, decimalSeparator);
    }
    return text;
}

std::string FormatInteger(int32_t value) {
    char buf[16];
    const auto conv = std::to_chars(buf, buf + sizeof buf, value);
    return {buf, conv.ptr};
}
