// Fuzzes the private-profile reader and writer and the number text forms with arbitrary bytes.
#include "core/settings/number_text.h"
#include "core/settings/profile_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Aborts rather than returning, so the fuzzer records any broken property as a crash with the
// input that caused it.
void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Only texts that ParseInteger accepts are checked: the value must survive a format and a second
// parse unchanged.
void checkInteger(std::string_view text) {
    if (const auto v = ParseInteger(text)) {
        check(ParseInteger(FormatInteger(*v)) == v);
    }
}

// A written float reads back, and writing what was read gives the same text again.
void checkGeneralForm(double value, char separator) {
    const std::string text = FormatGeneral(value, separator);
    // Infinities and NaN have no readable form: whatever text FormatGeneral gives them must be
    // refused as Invalid.
    if (!std::isfinite(value)) {
        check(ParseFloat(text, separator).status == FloatParseResult::Invalid);
        return;
    }
    const FloatParseResult back = ParseFloat(text, separator);
    check(back.status == FloatParseResult::Ok);
    // The check is on the text, not the bits: formatting the value that was read must give back
    // the same characters.
    check(FormatGeneral(back.value, separator) == text);
}

void checkFloat(std::string_view text, char separator) {
    const FloatParseResult r = ParseFloat(text, separator);
    if (r.status == FloatParseResult::Ok) {
        check(std::isfinite(r.value));
        checkGeneralForm(r.value, separator);
    } else {
        // A refused parse must leave its value at 0, so callers never see a partial number.
        check(r.value == 0);
    }
}

// Each text is tried as an integer and as a float with both decimal separators.
void checkNumbers(std::string_view text) {
    checkInteger(text);
    checkFloat(text, '.');
    checkFloat(text, ',');
}

// The key names the program reads, and whatever the input itself names.
std::vector<std::pair<std::string, std::string>> probes(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> keys = {{"Options", "TimeMess"},
                                                             {"Options", "Mini"},
                                                             {"Sensors", "a1"},
                                                             {"Sensors", "MBM4"},
                                                             {"sensors", "ACTIVE2"}};
    // The first two input lines become a section and key of the input's own, so arbitrary names
    // are read and written too.
    if (lines.size() >= 2) {
        keys.emplace_back(lines[0], lines[1]);
    }
    return keys;
}

bool sameName(std::string_view a, std::string_view b) {
    // Only the ASCII letters A to Z fold to lower case; every other byte must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// after is before with one stretch changed: returns the stretch taken out.
std::string_view removedStretch(const std::string& before, const std::string& after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // The tail is bounded by what the head left in both strings, so the two never overlap.
    // Example: before "a=1\n", after "a=12345\n" gives head 2 and tail 1, so the removed stretch
    // is "1".
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    return std::string_view(before).substr(head, before.size() - head - tail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    // Splits on CR or LF, one line per break, so "\r\n" leaves an empty line between; at most 16
    // lines. Since pos may equal the size, an input ending in a break, or an empty input, yields a
    // final empty line.
    for (std::size_t pos = 0; pos <= input.size() && lines.size() < 16;) {
        std::size_t end = input.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = input.size();
        }
        lines.push_back(input.substr(pos, end - pos));
        pos = end + 1;
    }
    checkNumbers(input);
    for (const std::string& line : lines) {
        checkNumbers(line);
    }
    // The first eight bytes, taken as a raw double, bring in NaNs, infinities and subnormals.
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        checkGeneralForm(value, '.');
        checkGeneralForm(value, ',');
    }

    const auto keys = probes(lines);
    ProfileText text(input);
    std::vector<std::string> before;
    for (const auto& [section, key] : keys) {
        before.push_back(text.read(section, key));
        check(before.back().size() <= MaxProfileValue);
        checkNumbers(before.back());
    }

    // Writing any of the keys changes that key and nothing else.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // Each key is written on a fresh copy of the input, so the edits never build on one
        // another.
        ProfileText edited(input);
        const std::string value = "12345";
        try {
            edited.write(keys[k].first, keys[k].second, value);
        } catch (const std::invalid_argument&) {
            // A refused write must leave the text byte for byte as it was.
            check(edited.bytes() == input);
            continue;
        }
        check(edited.read(keys[k].first, keys[k].second) == value);
        for (std::size_t j = 0; j < keys.size(); ++j) {
            // Keys equal to the written one apart from letter case must read the new value; all
            // others must read what they read before.
            const bool written =
                sameName(keys[j].first, keys[k].first) && sameName(keys[j].second, keys[k].second);
            check(edited.read(keys[j].first, keys[j].second) == (written ? value : before[j]));
        }
        // Only the old value goes; nothing of a line break or another line.
        check(removedStretch(input, edited.bytes()).find_first_of("\r\n") ==
              std::string_view::npos);
        // Writing the same again changes nothing.
        std::string once = edited.bytes();
        // Writing the same value a second time must change nothing.
        edited.write(keys[k].first, keys[k].second, value);
        check(edited.bytes() == once);
    }
    return 0;
}
