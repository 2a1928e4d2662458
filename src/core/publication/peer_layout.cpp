#include "core/publication/peer_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "the peers' doubles are IEEE 754 binary64");

namespace {

void PutUnsigned(std::span<unsigned char> out, std::uint64_t bits) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

void PutDouble(std::span<unsigned char, 8> out, double value) {
    PutUnsigned(out, std::bit_cast<std::uint64_t>(value));
}

void PutInt32(std::span<unsigned char, 4> out, std::int32_t value) {
    PutUnsigned(out, static_cast<std::uint32_t>(value));
}

std::uint64_t GetUnsigned(std::span<const unsigned char> in) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        bits |= std::uint64_t{in[i]} << (8 * i);
    }
    return bits;
}

} // namespace

std::optional<std::int64_t> RoundToWhole(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Work on the magnitude: halves to even is symmetric, and magnitude - floor(magnitude) is
    // exact, so a half is recognised exactly (floor(x + 0.5) is not: 0.49999999999999994 -> 1).
    const double magnitude = std::fabs(value);
    double whole = std::floor(magnitude);
    const double fraction = magnitude - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) == 1.0)) {
        whole += 1.0;
    }
    if (std::signbit(value)) {
        whole = -whole;
    }
    // The signed 64-bit range is exactly [-2^63, 2^63) in doubles.
    if (whole < -0x1p63 || whole >= 0x1p63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

double PublishedValue(double value) {
    const std::optional<std::int64_t> whole = RoundToWhole(value);
    // Came from a double, so it converts back exactly.
    return whole ? static_cast<double>(*whole) : NoValue;
}

Extended EncodeExtended(std::int64_t value) {
    Extended out{};
    if (value == 0) {
        return out;
    }
    const bool negative = value < 0;
    // Magnitude in unsigned arithmetic, so that -2^63 has one too.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    const std::uint64_t mantissa = magnitude << shift; // integer bit now at bit 63
    const unsigned exponent = 16383u + 63u - static_cast<unsigned>(shift);
    const unsigned top = exponent | (negative ? 0x8000u : 0u);
    PutUnsigned(std::span(out).first<8>(), mantissa);
    PutUnsigned(std::span(out).subspan<8, 2>(), top);
    return out;
}

long double DecodeExtended(std::span<const unsigned char, ExtendedSize> bytes) {
    const std::uint64_t mantissa = GetUnsigned(bytes.first<8>());
    const auto top = static_cast<unsigned>(GetUnsigned(bytes.subspan<8, 2>()));
    const bool negative = (top & 0x8000u) != 0;
    const int exponent = static_cast<int>(top & 0x7FFFu);
    long double value = 0;
    if (exponent == 0x7FFF) {
        value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                     : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // Denormals use the exponent of the smallest normal.
        const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
        value = std::ldexp(static_cast<long double>(mantissa), e);
    }
    return negative ? -value : value;
}

double LoadDouble(std::span<const unsigned char, 8> bytes) {
    return std::bit_cast<double>(GetUnsigned(bytes));
}

std::int32_t LoadInt32(std::span<const unsigned char, 4> bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetUnsigned(bytes)));
}

void WriteCompanionSlots(AreaSink& area, const ByChannel<TSensorChannel>& channels) {
    // Only the slots that lie within the owner's area; a short area gets fewer slots.
    const int fitting =
        static_cast<int>(std::min<std::size_t>(CompanionSlots, area.size() / CompanionSlotSize));
    if (fitting == 0) {
        return;
    }
    // Built here and written at once, so that the reset and the filling in reach the area as
    // one step.
    std::array<unsigned char, CompanionAreaSize> slots{};
    auto slot = [&](int k) {
        return std::span(slots).subspan(CompanionSlotOffset(k)).first<CompanionSlotSize>();
    };
    for (int k = 1; k <= fitting; ++k) {
        PutDouble(slot(k), NoValue);
    }
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = channels[n];
        if (!ch.Active || ch.MBM < 1 || ch.MBM > fitting) {
            continue;
        }
        const double temp = PublishedValue(ch.Temp);
        if (temp == NoValue) {
            continue; // no temperature: the slot keeps the reset, or an earlier channel's value
        }
        PutDouble(slot(ch.MBM), temp);
    }
    area.write(0, std::span(slots).first(static_cast<std::size_t>(fitting) * CompanionSlotSize));
}

void WriteMbmEntries(AreaSink& area, const ByChannel<TSensorChannel>& channels) {
    // Current, lowest and highest, then the count: one run of our own bytes, 16 to 44.
    constexpr std::size_t ValuesSize = MbmField::Count + 4 - MbmField::Current;
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = channels[n];
        if (!ch.Active || ch.MBM < MbmFirstSensor || ch.MBM > MbmLastSensor) {
            continue;
        }
        const std::size_t offset = MbmEntryOffset(ch.MBM);
        if (offset > area.size() || MbmEntrySize > area.size() - offset) {
            continue; // the owner's area ends before the end of this record
        }
        const unsigned char type = MbmTemperatureType;
        area.write(offset + MbmField::Type, std::span(&type, 1));

        std::array<unsigned char, ValuesSize> values{};
        const auto field = [&](std::size_t at) {
            return std::span(values).subspan(at - MbmField::Current);
        };
        PutDouble(field(MbmField::Current).first<8>(), PublishedValue(ch.Temp));
        PutDouble(field(MbmField::Lowest).first<8>(), PublishedValue(ch.TMin));
        PutDouble(field(MbmField::Highest).first<8>(), PublishedValue(ch.TMax));
        if (ch.Count <= 0) {
            // Before the first reading the count and total stay what the area holds.
            area.write(offset + MbmField::Current,
                       std::span(values).first(MbmField::Count - MbmField::Current));
            continue;
        }
        PutInt32(field(MbmField::Count).first<4>(), ch.Count);
        area.write(offset + MbmField::Current, values);

        const std::int64_t total =
            RoundToWhole(ch.Total).value_or(static_cast<std::int64_t>(NoValue));
        const Extended bytes = EncodeExtended(total);
        area.write(offset + MbmField::Total, bytes);
    }
}
