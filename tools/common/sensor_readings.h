#pragma once

// Where a reader finds the sensors: in Quelmor's own readings area (Linux), which holds every
// temperature as Quelmor has it, unrounded, when its publisher is alive; otherwise in the
// monitor's area of the peers, in whole degrees. Both readers (the monitor and the peer reader)
// read the same way and say which one they read.

#include "core/publication/own_area_layout.h"
#include "peer_areas.h"

#include <optional>
#include <string>
#include <vector>

enum class ReadingSource {
    Own,   // Quelmor's own area: tenths and more
    Peers, // the monitor's area: whole degrees
    None,  // neither is there
};

struct SensorReadings {
    ReadingSource source = ReadingSource::None;
    std::vector<SensorRecord> records;
    // The monitor area's bytes when it was read (only when the own area was not).
    std::optional<std::vector<unsigned char>> mbm;
    std::string mbmError;  // why the monitor area is not there ("" when simply missing)
    std::string ownStatus; // how the own area was found, in a few words
};

// The own area's records as the monitor area's readers know them, by sensor number (a later
// channel with the same number stands, as in the peers' areas).
std::vector<SensorRecord> RecordsFromOwnArea(const std::vector<OwnRecord>& records);

// One readout: the own area `ownName` (none when empty or not on Linux) when its publisher
// is alive, otherwise the monitor area `mbmName`.
SensorReadings ReadSensors(const std::string& ownName, const std::string& mbmName);

// "Quelmor's own area "NAME" (tenths)", "the monitor area "NAME" (whole degrees)" or "no area".
std::string SourceText(ReadingSource source, const std::string& ownName,
                       const std::string& mbmName);
