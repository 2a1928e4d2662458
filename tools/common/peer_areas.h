#pragma once

// The two peers' shared areas from their owners' side: made the way the hardware monitor and
// the companion program make them when those are not running, read without ever writing, and
// decoded into the sensors that Quelmor publishes there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Lays out a fresh monitor area: version, index records and every sensor record zeroed, so no
// record carries the temperature type byte until a publisher writes one.
void LayOutMbmArea(std::span<unsigned char> area);
// Lays out a fresh companion area: every slot -255, no temperature (0 would read as 0 degrees).
void LayOutCompanionArea(std::span<unsigned char> area);

// One of the two areas as its owner holds it. CreateOrFind makes it (size and start contents as
// the owner's) when no area of that name exists, and otherwise leaves the existing one alone.
// The destructor removes the area only if this object created it and the name still stands for
// that same area. On Windows an area is a named file mapping that lives while a handle to it is
// open: the object keeps the handle of an area it created, and closing it is the removal.
class OwnedArea {
public:
    enum class Outcome { Created, Found, Failed };

    explicit OwnedArea(std::string name);
    ~OwnedArea();
    OwnedArea(const OwnedArea&) = delete;
    OwnedArea& operator=(const OwnedArea&) = delete;

    Outcome CreateOrFind(std::size_t size, void (*layOut)(std::span<unsigned char>));
    const std::string& name() const { return m_name; }
    bool created() const { return m_created; }
    // What went wrong at the last failed CreateOrFind.
    const std::string& error() const { return m_error; }

private:
    void Remove();

    std::string m_name;
    std::string m_error;
#ifdef _WIN32
    void* m_mapping = nullptr; // HANDLE of the mapping we created
#else
    int m_fd = -1;
#endif
    bool m_created = false;
};

// Both areas are a few kilobytes; an owner's area larger than this has nothing more for us.
inline constexpr std::size_t AreaReadLimit = 1 << 16;

// The whole area as it is now, at most AreaReadLimit bytes. On Linux it is read through its
// descriptor (never mapped, so an owner that shrinks it meanwhile leaves a shorter copy, never a
// fault). On Windows a mapping cannot shrink; its view comes in whole pages, so the copy is the
// area rounded up to a page. Empty when it does not exist; error then tells why ("" when it
// simply is not there). On Linux it never waits and never follows a link: anything under the
// name that is not a plain shared memory object (a FIFO, a directory, a device) and an area that
// someone holds a lease on are no area for this read.
std::optional<std::vector<unsigned char>> ReadArea(const std::string& name,
                                                   std::string* error = nullptr);

// A record of the monitor area that carries the temperature type byte.
struct SensorRecord {
    int sensor = 0;
    double current = 0;
    double lowest = 0;
    double highest = 0;
    std::int32_t count = 0;
    long double total = 0;

    // Average of all temperatures since the publisher started, empty before the first one.
    std::optional<double> average() const;
    // Field by field, where a value that is not a number equals any other such value: a record
    // that holds NaN and does not change reads as unchanged.
    bool operator==(const SensorRecord& other) const;
};

// The no-temperature mark in both areas.
inline constexpr double NoTemperature = -255.0;

// Every record 1 to 32 that lies wholly within the bytes and has type byte 1, by sensor number.
std::vector<SensorRecord> DecodeMbm(std::span<const unsigned char> area);
// The companion's slots that lie within the bytes, slot 1 first.
std::vector<double> DecodeCompanion(std::span<const unsigned char> area);
