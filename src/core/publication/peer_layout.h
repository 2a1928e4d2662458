#pragma once

#include "core/acquisition/channels.h"
#include "core/publication/area_sink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The byte layouts of the two peers' shared areas, and the rounding of what goes into them.
// The layouts hand byte ranges to an AreaSink of the area's size, so they run the same on a
// shared area, a test buffer or fuzzer input. Every field is laid out little-endian, byte by
// byte, whatever the host's own order. A range is handed over only when it lies wholly within
// the area, and only bytes of our own fields are ever written: every other byte belongs to the
// area's owner, who may be changing it at the same moment, so not even its current value is
// written back.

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

// Companion slots, as one write from the area's start: the ten slots, or as many as lie wholly
// within the area, each NoValue unless an active channel with that sensor number has a
// temperature, in which case the rounded temperature of the last such channel (1 to 4). Sensor
// numbers 11 and up have no slot. Since the reset and the filling in reach the area together, a
// reader never finds the slots reset with the temperatures still missing (one that reads during
// the write may find some slots old and some new).
void WriteCompanionSlots(AreaSink& area, const ByChannel<TSensorChannel>& channels);

// Monitor records: for channel 1 to 4 in this order, when it is active, has a sensor number 1 to
// 32 and its whole record lies within the area: the type byte (one write), the rounded current,
// lowest and highest temperature together with the count while the channel has readings
// (Count > 0) (one write), and then the rounded total (one write). Records are overwritten
// field by field, never cleared; the first 88 bytes, bytes 1 to 15, 44 to 47 and 58 to 79 of
// each record are never written. A later channel with the same sensor number overwrites an
// earlier one.
void WriteMbmEntries(AreaSink& area, const ByChannel<TSensorChannel>& channels);
