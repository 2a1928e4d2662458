#pragma once

#include "core/acquisition/channels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The layout of Quelmor's own readings area: each active channel's temperatures as the program
// holds them (unrounded), beside the peers' areas with their whole degrees. The area is a run
// of 64-bit words in the host's byte order (it never leaves the machine), so that every word is
// read and written as one atomic access. A sequence counter guards the records the way a
// seqlock does: odd while the publisher is writing them, one step further when it has done, so a
// reader that finds it odd, or changed after the records were read, reads again and never keeps
// a half-written record.
//
//   word 0   magic "QUELMOR" and a NUL, as bytes
//   word 1   version (1)
//   word 2   header size in bytes (64)
//   word 3   record size in bytes (48)
//   word 4   number of records (4, one per channel)
//   word 5   sequence counter
//   word 6   the publisher's process id (for people; readers do not rely on it)
//   word 7   reserved (0)
//   then per channel 1 to 4, at header size + record size * (channel - 1):
//   word 0   sensor number 1 to 32; 0 when the channel is off (or has no sensor number)
//   word 1   current temperature, a double; -255 when there is none
//   word 2   lowest temperature since start, a double; -255 before the first
//   word 3   highest temperature since start, a double; -255 before the first
//   word 4   sum of all temperatures since start, a double
//   word 5   number of temperatures since start, a signed 64-bit count
//
// A later version may lengthen the header or the records (readers take both sizes from the
// header) and keeps the version number while the words above keep their meaning.

inline constexpr std::uint64_t OwnAreaMagic = 0x00524F4D4C455551; // "QUELMOR\0" little-endian
inline constexpr std::uint64_t OwnAreaVersion = 1;
inline constexpr std::size_t OwnAreaHeaderWords = 8;
inline constexpr std::size_t OwnAreaRecordWords = 6;
inline constexpr std::size_t OwnAreaRecords = ChannelCount;
inline constexpr std::size_t OwnAreaWords =
    OwnAreaHeaderWords + OwnAreaRecordWords * OwnAreaRecords;
inline constexpr std::size_t OwnAreaSize = OwnAreaWords * 8;

namespace OwnWord {
inline constexpr std::size_t Magic = 0;
inline constexpr std::size_t Version = 1;
inline constexpr std::size_t HeaderSize = 2;
inline constexpr std::size_t RecordSize = 3;
inline constexpr std::size_t Records = 4;
inline constexpr std::size_t Sequence = 5;
inline constexpr std::size_t Publisher = 6;
} // namespace OwnWord

// The area's name for a user: one per user, so that two users' programs never meet in it.
std::string OwnAreaName(unsigned long uid);

// One channel's record as read back.
struct OwnRecord {
    int channel = 0;
    int sensor = 0;
    double current = NoValue;
    double lowest = NoValue;
    double highest = NoValue;
    double total = 0;
    std::int64_t count = 0;
    bool operator==(const OwnRecord&) const = default;
};

// The publisher's side of one area: lays out the header once, then writes the records.
class OwnAreaWriter {
public:
    // `words` is the whole area, OwnAreaWords long and 8-byte aligned; `publisher` the pid.
    OwnAreaWriter(std::span<std::uint64_t> words, std::uint64_t publisher);

    // Writes every channel's record under the sequence counter; nothing at all (not even the
    // counter) when none has changed since the last call, so a reader is held up only by news.
    void Write(const ByChannel<TSensorChannel>& channels);

private:
    std::span<std::uint64_t> m_words;
    // The records as last written; none before the first write.
    std::array<std::uint64_t, OwnAreaRecordWords * OwnAreaRecords> m_last{};
    bool m_written = false;
};

// What a reader makes of the area's words.
enum class OwnAreaRead {
    Ok,
    NotOurs, // no magic, an unknown version or sizes that do not fit the words
    Busy,    // the publisher kept writing through every attempt
};

// Reads the records of an area (any length; records that do not fit are not read) with at most
// `attempts` tries at a consistent copy. Only records of a channel with a sensor number are
// given, channel 1 first.
OwnAreaRead ReadOwnRecords(std::span<const std::uint64_t> words, std::vector<OwnRecord>& records,
                           int attempts = 100);
