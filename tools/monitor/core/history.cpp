/*
 * Keeps one sensor's time series in a fixed number of bounded levels, so memory stays bounded
 * while older times get coarser. Each older level holds the newer level's points merged in pairs.
 * Add appends to level 0 and passes overflow down the levels. Points, Count and Buckets
 * binary-search each level by time and read the levels oldest first, the last level being the
 * oldest. A NaN value marks a gap, and any merge that contains one stays a gap.
 */
#include "history.h"

#include "peer_areas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Comparators for lower_bound and upper_bound over a level sorted by time.
const auto ByTime = [](const HistoryPoint& p, double t) { return p.time < t; };
const auto TimeBy = [](double t, const HistoryPoint& p) { return t < p.time; };

} // namespace

std::uint64_t SensorHistory::Stamp::Next() {
    // Shared by every history and atomic, so each call from any thread gets a new, larger number.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// A pair needs two points to merge, so levelPoints below 2 become 2; zero levels become one.
SensorHistory::SensorHistory(std::size_t levelPoints, std::size_t levels)
    : m_levelPoints(std::max<std::size_t>(levelPoints, 2)) {
    const std::size_t count = std::max<std::size_t>(levels, 1);
    m_levels.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        m_levels.emplace_back(m_levelPoints);
    }
}

void SensorHistory::Level::push_back(const HistoryPoint& p) {
    // At the end of m_room, the points from m_first on are moved to its start, and writing
    // continues in the same storage.
    if (m_last == m_room.size()) {
        std::copy(m_room.begin() + static_cast<std::ptrdiff_t>(m_first), m_room.end(),
                  m_room.begin());
        m_last -= m_first;
        m_first = 0;
    }
    m_room[m_last++] = p;
}

void SensorHistory::Add(double time, double value) {
    // Times must rise strictly. A repeated, older or non-finite time is dropped, which keeps each
    // level sorted for the binary searches.
    if (!std::isfinite(time) || (size() > 0 && time <= newest())) {
        return;
    }
    if (value == NoTemperature || !std::isfinite(value)) {
        value = std::numeric_limits<double>::quiet_NaN();
    }
    m_levels[0].push_back({time, value});
    ++m_added;
    // Each level that overflows hands its two oldest points, merged, to the next, older level;
    // the last level lets its oldest point go.
    for (std::size_t k = 0; k < m_levels.size(); ++k) {
        Level& level = m_levels[k];
        // With levelPoints 4, the fifth point in level 0 sends the two oldest, merged, to level 1
        // and leaves three.
        if (level.size() <= m_levelPoints) {
            break;
        }
        if (k + 1 == m_levels.size()) {
            level.pop_front();
            break;
        }
        const HistoryPoint pair[2] = {level[0], level[1]};
        level.pop_front();
        level.pop_front();
        m_levels[k + 1].push_back(MergePoints(pair, 2));
    }
}

// The merged point takes the first point's time and the mean of the values. A single gap makes the
// whole merge a gap. count must be at least 1.
HistoryPoint MergePoints(const HistoryPoint* first, std::size_t count) {
    HistoryPoint merged{first[0].time, 0};
    for (std::size_t i = 0; i < count; ++i) {
        if (first[i].gap()) {
            merged.value = std::numeric_limits<double>::quiet_NaN();
            return merged;
        }
        merged.value += first[i].value;
    }
    merged.value /= static_cast<double>(count);
    return merged;
}

std::vector<HistoryPoint> SensorHistory::Points(double from, double to,
                                                std::size_t maxPoints) const {
    std::vector<HistoryPoint> in;
    for (auto level = m_levels.rbegin(); level != m_levels.rend(); ++level) {
        const auto begin =
            std::lower_bound(level->begin(), level->end(), from,
                             [](const HistoryPoint& p, double t) { return p.time < t; });
        for (auto p = begin; p != level->end() && p->time <= to; ++p) {
            in.push_back(*p);
        }
    }
    if (maxPoints == 0 || in.size() <= maxPoints) {
        return in;
    }
    // With 10 points and maxPoints 4, runs of 3 give 4 points, the last merged from a single
    // point.
    const std::size_t run = (in.size() + maxPoints - 1) / maxPoints;
    std::vector<HistoryPoint> out;
    out.reserve(in.size() / run + 1);
    for (std::size_t i = 0; i < in.size(); i += run) {
        out.push_back(MergePoints(in.data() + i, std::min(run, in.size() - i)));
    }
    return out;
}

std::size_t SensorHistory::Count(double from, double to) const {
    std::size_t n = 0;
    for (const auto& level : m_levels) {
        const auto begin = std::lower_bound(level.begin(), level.end(), from, ByTime);
        const auto end = std::upper_bound(begin, level.end(), to, TimeBy);
        n += static_cast<std::size_t>(end - begin);
    }
    return n;
}

std::vector<HistoryPoint> SensorHistory::Buckets(double from, double to,
                                                 std::size_t maxPoints) const {
    // Count needs only binary searches, so the full list is built only when it fits. An empty or
    // reversed range also takes this path.
    if (maxPoints == 0 || !(to > from) || Count(from, to) <= maxPoints) {
        return Points(from, to, 0);
    }
    std::vector<HistoryPoint> out;
    out.reserve(maxPoints + 1);
    // Buckets line up on multiples of width counted from time zero, not from from, so the range
    // can touch maxPoints + 1 of them, hence the reserve.
    AppendBuckets(from, to, (to - from) / static_cast<double>(maxPoints), out);
    return out;
}

void SensorHistory::AppendBuckets(double from, double to, double width,
                                  std::vector<HistoryPoint>& out) const {
    HistoryPoint bucket;
    double number = std::numeric_limits<double>::quiet_NaN(); // of the bucket being filled
    std::size_t count = 0;
    // Emits the filled bucket stamped with its first point's time; an empty one is skipped.
    const auto close = [&] {
        if (count > 0) {
            bucket.value /= static_cast<double>(count); // a gap stays NaN
            out.push_back(bucket);
        }
    };
    // Oldest level first: the levels follow each other in time.
    for (auto level = m_levels.rbegin(); level != m_levels.rend(); ++level) {
        const auto begin = std::lower_bound(level->begin(), level->end(), from, ByTime);
        for (auto p = begin; p != level->end() && p->time <= to; ++p) {
            // A width that is not positive, NaN included, copies the points unmerged.
            if (!(width > 0)) {
                out.push_back(*p);
                continue;
            }
            // With width 25, times 30 and 49 share a bucket and 50 starts a new one. number starts
            // as NaN, so the first point always opens a bucket.
            const double n = std::floor(p->time / width);
            if (n != number) {
                close();
                number = n;
                bucket = {p->time, 0};
                count = 0;
            }
            bucket.value += p->value; // NaN, once in, keeps the bucket a gap
            ++count;
        }
    }
    close();
}

std::size_t SensorHistory::size() const {
    std::size_t n = 0;
    for (const auto& level : m_levels) {
        n += level.size();
    }
    return n;
}

// The oldest point is the front of the last non-empty level; 0 when there are none.
double SensorHistory::oldest() const {
    for (auto level = m_levels.rbegin(); level != m_levels.rend(); ++level) {
        if (!level->empty()) {
            return level->front().time;
        }
    }
    return 0;
}

// Add compares against this only when size() is positive, so the 0 of an empty history never
// blocks a time.
double SensorHistory::newest() const {
    for (const auto& level : m_levels) {
        if (!level.empty()) {
            return level.back().time;
        }
    }
    return 0;
}
