#pragma once

// A sensor's temperatures over time in a fixed number of points. The newest points are kept at
// the readout rate; as they age they are thinned, two neighbours becoming one, level by level,
// so that each level holds the same number of points at twice the spacing of the one before.
// With the default 4096 points a level and 6 levels, a readout every second spans 4096 * 63 s
// (71 hours), the last 68 minutes at full rate, in at most 24,576 points.
//
// The room for all of them is taken, and written, when the history is made: a monitor left
// running for months holds the same memory on its last day as after its first readout.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct HistoryPoint {
    double time = 0;  // seconds (any epoch, rising)
    double value = 0; // degrees; NaN for no temperature (a gap, not a value)
    bool gap() const { return std::isnan(value); }
};

class SensorHistory {
public:
    explicit SensorHistory(std::size_t levelPoints = 4096, std::size_t levels = 6);

    // Adds a reading; the no-temperature mark and non-finite values become a gap. Times that do
    // not rise (a clock set back) are ignored, so the points stay in order.
    void Add(double time, double value);

    // The points from `from` to `to` in time order, at most maxPoints of them: when more lie in
    // the range, runs of neighbours are merged into their mean (a run with a gap in it stays a
    // gap, so a missing stretch never turns into a line across it).
    std::vector<HistoryPoint> Points(double from, double to, std::size_t maxPoints) const;

    // The points from `from` to `to` for a chart, at most about maxPoints of them: when more lie
    // in the range they are merged (as Points merges them) into buckets (to - from) / maxPoints
    // seconds wide, laid on whole multiples of that width since the epoch rather than on `from`,
    // so that a view moving forward finds its complete buckets, and so its older points,
    // unchanged. At most maxPoints + 1 points.
    std::vector<HistoryPoint> Buckets(double from, double to, std::size_t maxPoints) const;
    // Appends to `out` the points from `from` to `to` merged into buckets `width` seconds wide
    // on whole multiples of the width since the epoch, each point of a bucket taking the time of
    // its first one; a width of 0 appends the points as they are. Started at a bucket's first
    // point, it gives that bucket and the later ones exactly as a longer range would.
    void AppendBuckets(double from, double to, double width, std::vector<HistoryPoint>& out) const;
    // How many points lie from `from` to `to`.
    std::size_t Count(double from, double to) const;

    // Which history this is and how many readings were added to it: while the stamp stays the
    // same, the points only changed by readings added after the newest (and by thinning of old
    // ones). A copy or an assignment is a new history with a new stamp.
    std::uint64_t stamp() const { return m_stamp.value; }
    std::uint64_t added() const { return m_added; }

    std::size_t size() const;
    std::size_t capacity() const { return m_levelPoints * m_levels.size(); }
    // The oldest and newest time held (0 when empty).
    double oldest() const;
    double newest() const;

private:
    struct Stamp {
        Stamp() : value(Next()) {}
        Stamp(const Stamp&) : value(Next()) {}
        Stamp(Stamp&& other) noexcept : value(Next()) { other.value = Next(); }
        Stamp& operator=(const Stamp&) {
            value = Next();
            return *this;
        }
        Stamp& operator=(Stamp&& other) noexcept {
            value = Next();
            other.value = Next();
            return *this;
        }
        ~Stamp() = default;
        static std::uint64_t Next();
        std::uint64_t value;
    };

    // One level's points, oldest first, in room taken up front: points leave at the front and
    // come at the back, and when the back reaches the end of the room the points still held
    // move down to its start. The room has a quarter of the level's points to spare, so a move
    // comes once every quarter level's additions.
    class Level {
    public:
        explicit Level(std::size_t points) : m_room(points + points / 4 + 1) {}
        const HistoryPoint* begin() const { return m_room.data() + m_first; }
        const HistoryPoint* end() const { return m_room.data() + m_last; }
        std::size_t size() const { return m_last - m_first; }
        bool empty() const { return m_last == m_first; }
        const HistoryPoint& operator[](std::size_t i) const { return m_room[m_first + i]; }
        const HistoryPoint& front() const { return m_room[m_first]; }
        const HistoryPoint& back() const { return m_room[m_last - 1]; }
        void push_back(const HistoryPoint& p);
        void pop_front() { ++m_first; }

    private:
        std::vector<HistoryPoint> m_room;
        std::size_t m_first = 0;
        std::size_t m_last = 0;
    };

    Stamp m_stamp;
    std::uint64_t m_added = 0;
    std::size_t m_levelPoints;
    // m_levels[0] is the newest, at the readout rate; each later level is older and thinner.
    std::vector<Level> m_levels;
};

// Merges a run of neighbouring points into one: the first one's time, the mean of the values,
// or a gap if any of them is one.
HistoryPoint MergePoints(const HistoryPoint* first, std::size_t count);
