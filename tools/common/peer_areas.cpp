/*
 * Builds the owners' start contents for the two areas and decodes area bytes back into sensor
 * records and slot values. The two LayOut functions fill a freshly made area. DecodeMbm and
 * DecodeCompanion only read, and each stops at the first entry or slot that does not fit wholly
 * within the bytes.
 */
#include "peer_areas.h"

#include "core/publication/peer_layout.h"

#include <algorithm>
#include <cmath>

void LayOutMbmArea(std::span<unsigned char> area) {
    std::fill(area.begin(), area.end(), 0);
}

void LayOutCompanionArea(std::span<unsigned char> area) {
    const unsigned char bytes[8] = {0, 0, 0, 0, 0, 0xE0, 0x6F, 0xC0}; // -255.0 little-endian
    // Only whole 8-byte slots are written, so a 36-byte area gets four slots in its first 32 bytes
    // and its last 4 bytes are left as they were.
    for (std::size_t at = 0; at + 8 <= area.size(); at += 8) {
        std::copy(std::begin(bytes), std::end(bytes),
                  area.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

std::optional<double> SensorRecord::average() const {
    if (count <= 0) {
        return std::nullopt;
    }
    // Dividing in long double keeps the total's precision. A count of 4 and a total of 80 gives
    // 20.
    return static_cast<double>(total / static_cast<long double>(count));
}

namespace {

template <class Number> bool SameValue(Number a, Number b) {
    // NaN never equals itself, so two NaNs count as the same value here.
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

bool SensorRecord::operator==(const SensorRecord& other) const {
    return sensor == other.sensor && SameValue(current, other.current) &&
           SameValue(lowest, other.lowest) && SameValue(highest, other.highest) &&
           count == other.count && SameValue(total, other.total);
}

std::vector<SensorRecord> DecodeMbm(std::span<const unsigned char> area) {
    std::vector<SensorRecord> records;
    for (int n = MbmFirstSensor; n <= MbmLastSensor; ++n) {
        const std::size_t offset = MbmEntryOffset(n);
        // The loop ends at the first entry that does not fit, and later sensors are not looked at.
        if (offset + MbmEntrySize > area.size()) {
            break;
        }
        const auto entry = area.subspan(offset).first<MbmEntrySize>();
        // Entries without the temperature type byte are skipped, such as the zeroed ones of a
        // fresh layout.
        if (entry[MbmField::Type] != MbmTemperatureType) {
            continue;
        }
        SensorRecord r;
        r.sensor = n;
        r.current = LoadDouble(entry.subspan<MbmField::Current, 8>());
        r.lowest = LoadDouble(entry.subspan<MbmField::Lowest, 8>());
        r.highest = LoadDouble(entry.subspan<MbmField::Highest, 8>());
        r.count = LoadInt32(entry.subspan<MbmField::Count, 4>());
        r.total = DecodeExtended(entry.subspan<MbmField::Total, ExtendedSize>());
        records.push_back(r);
    }
    return records;
}

std::vector<double> DecodeCompanion(std::span<const unsigned char> area) {
    std::vector<double> slots;
    for (int k = 1; k <= CompanionSlots && CompanionSlotOffset(k) + 8 <= area.size(); ++k) {
        slots.push_back(LoadDouble(area.subspan(CompanionSlotOffset(k)).first<8>()));
    }
    return slots;
}
