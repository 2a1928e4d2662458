#pragma once

#include "acquisition/channels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The byte layouts of the two peers' shared areas, and the rounding of what goes into them.
// Everything here works on a plain byte view of the mapped size, so it runs the same on a
// mapped area, a test buffer or fuzzer input. Every field is written little-endian, byte by
// byte, whatever the host's own order; nothing is written outside the view.

// Companion area: ten doubles, slot k (sensor number k) at 8 * (k - 1).
inline constexpr int CompanionSlots = 10;
inline constexpr std::size_t CompanionSlotSize = 8;
inline constexpr std::size_t CompanionAreaSize = CompanionSlots * CompanionSlotSize;
constexpr std::size_t CompanionSlotOffset(int k) {
    return CompanionSlotSize * static_cast<std::size_t>(k - 1);
}

// Monitor area: an 8-byte version double and ten 8-byte index records (the owner's), then
// 80-byte sensor records without gaps, sensor n at 8 + 80 * n. We publish sensors 1 to 32.
inline constexpr std::size_t MbmHeaderSize = 88;
inline constexpr std::size_t MbmEntrySize = 80;
inline constexpr int MbmFirstSensor = 1;
inline constexpr int MbmLastSensor = 32;
inline constexpr std::size_t MbmAreaSize = 8488; // the monitor's full public size
constexpr std::size_t MbmEntryOffset(int n) {
    return 8 + MbmEntrySize * static_cast<std::size_t>(n);
}

// Fields of a sensor record that this program writes; every other byte is the owner's.
namespace MbmField {
inline constexpr std::size_t Type = 0;     // 1 byte
inline constexpr std::size_t Current = 16; // double
inline constexpr std::size_t Lowest = 24;  // double
inline constexpr std::size_t Highest = 32; // double
inline constexpr std::size_t Count = 40;   // int32
inline constexpr std::size_t Total = 48;   // 80-bit x87 extended
} // namespace MbmField
inline constexpr unsigned char MbmTemperatureType = 1;

// x87 extended precision: 64-bit mantissa with explicit integer bit, then 15-bit exponent
// (bias 16383) and the sign bit, 10 bytes little-endian.
inline constexpr std::size_t ExtendedSize = 10;
using Extended = std::array<unsigned char, ExtendedSize>;

// Rounds to the nearest whole number, halves to the even neighbour. Empty when the value is not
// finite or its rounding does not fit a signed 64-bit whole number.
std::optional<std::int64_t> RoundToWhole(double value);

// What is published for a temperature: its rounding as a double, or NoValue when it has none.
double PublishedValue(double value);

// The exact x87 pattern of a whole number (every int64 fits the 64-bit mantissa).
Extended EncodeExtended(std::int64_t value);

// The value of an x87 pattern (for readers of the area). Exact where long double is x87.
long double DecodeExtended(std::span<const unsigned char, ExtendedSize> bytes);

// Little-endian field readers for the peer reader and tests; the caller checks the bounds.
double LoadDouble(std::span<const unsigned char, 8> bytes);
std::int32_t LoadInt32(std::span<const unsigned char, 4> bytes);

// Companion slots: resets every slot that lies within the view to NoValue, then writes the
// rounded temperature of each active channel with a sensor number 1 to 10 whose slot lies
// within the view and that has a temperature. Sensor numbers 11 and up have no slot.
void WriteCompanionSlots(std::span<unsigned char> area, const ByChannel<TSensorChannel>& channels);

// Monitor records: for each active channel with a sensor number 1 to 32 whose whole record lies
// within the view: type byte, rounded current, lowest and highest temperature, and while the
// channel has readings (Count > 0) the count and the rounded total. Records are overwritten
// field by field, never cleared; the first 88 bytes are never touched.
void WriteMbmEntries(std::span<unsigned char> area, const ByChannel<TSensorChannel>& channels);
