/*
 * Reads sensor readings from Quelmor's own area on non-Windows builds when its publisher is live,
 * and otherwise from the monitor's peer area. Either source is converted into SensorRecord lists.
 * ReadSensors fills in the source, the raw monitor bytes and the status or error text, and
 * SourceText describes the source for people.
 */
#include "sensor_readings.h"

#ifndef _WIN32
#include "core/publication/own_area.h"
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

std::vector<SensorRecord> RecordsFromOwnArea(const std::vector<OwnRecord>& records) {
    // Keying by sensor number makes a later record with the same number replace an earlier one,
    // and the output comes out sorted by sensor number.
    std::map<int, SensorRecord> bySensor;
    for (const OwnRecord& own : records) {
        SensorRecord r;
        r.sensor = own.sensor;
        r.current = own.current;
        r.lowest = own.lowest;
        r.highest = own.highest;
        // The count is clamped to 0..INT32_MAX: 3e9 becomes 2147483647, and -1 becomes 0.
        r.count = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(own.count, 0, std::numeric_limits<std::int32_t>::max()));
        r.total = own.total;
        bySensor[own.sensor] = r;
    }
    std::vector<SensorRecord> out;
    out.reserve(bySensor.size());
    for (const auto& [sensor, r] : bySensor) {
        out.push_back(r);
    }
    return out;
}

SensorReadings ReadSensors([[maybe_unused]] const std::string& ownName,
                           const std::string& mbmName) {
    SensorReadings readings;
#ifndef _WIN32
    if (!ownName.empty()) {
        OwnAreaReadout own = ReadOwnArea(ownName);
        readings.ownStatus = OwnAreaStatusText(own.status);
        // Any status other than Live falls through to the monitor area, and ownStatus keeps the
        // reason for display.
        if (own.status == OwnAreaReadout::Status::Live) {
            readings.source = ReadingSource::Own;
            readings.records = RecordsFromOwnArea(own.records);
            return readings;
        }
    }
#endif
    readings.mbm = ReadArea(mbmName, &readings.mbmError);
    if (readings.mbm) {
        readings.source = ReadingSource::Peers;
        readings.records = DecodeMbm(*readings.mbm);
    }
    return readings;
}

std::string SourceText(ReadingSource source, const std::string& ownName,
                       const std::string& mbmName) {
    switch (source) {
    case ReadingSource::Own:
        return "Quelmor's own area \"" + ownName + "\" (tenths of a degree)";
    case ReadingSource::Peers:
        return "the monitor area \"" + mbmName + "\" (whole degrees)";
    case ReadingSource::None:
        break;
    }
    return "no area";
}
