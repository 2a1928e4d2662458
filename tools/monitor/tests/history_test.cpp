// The history keeps a bounded number of points however long it runs, at full rate for the
// newest stretch and thinner further back, and never draws across a missing stretch.

#include "history.h"
#include "peer_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

TEST(HistoryTest, AWeekAtOneSecondStaysBoundedAndSpansADay) {
    SensorHistory history; // the monitor's default size
    const double start = 1'800'000'000;
    const int week = 7 * 24 * 3600;
    std::size_t largest = 0;
    for (int s = 0; s < week; ++s) {
        history.Add(start + s, 20.0 + (s % 600) / 100.0);
        largest = std::max(largest, history.size());
    }
    EXPECT_LE(largest, history.capacity());
    EXPECT_LE(history.capacity(), 30'000u);
    const double newest = start + week - 1;
    EXPECT_EQ(history.newest(), newest);
    EXPECT_LE(history.oldest(), newest - 24 * 3600) << "at least a day is kept";

    // The last hour is there at the readout rate: 3600 points, one per second.
    const auto hour = history.Points(newest - 3599, newest, 0);
    ASSERT_EQ(hour.size(), 3600u);
    for (std::size_t i = 1; i < hour.size(); ++i) {
        ASSERT_EQ(hour[i].time - hour[i - 1].time, 1.0) << i;
    }
    // Older points are thinned but stay in order and hold values that were read.
    const auto all = history.Points(0, newest, 0);
    EXPECT_EQ(all.size(), history.size());
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_LT(all[i - 1].time, all[i].time) << i;
        ASSERT_GE(all[i].value, 20.0);
        ASSERT_LE(all[i].value, 26.0);
    }
}

// Level by level, what the history must hold: the plain form of thinning, on queues that grow
// as they like, against which the history in its fixed room is checked point for point.
std::vector<HistoryPoint> ThinnedByHand(const std::vector<double>& values, std::size_t levelPoints,
                                        std::size_t levels) {
    std::vector<std::deque<HistoryPoint>> queue(levels);
    for (std::size_t i = 0; i < values.size(); ++i) {
        queue[0].push_back({static_cast<double>(i), values[i]});
        for (std::size_t k = 0; k < levels && queue[k].size() > levelPoints; ++k) {
            if (k + 1 == levels) {
                queue[k].pop_front();
                break;
            }
            const HistoryPoint pair[2] = {queue[k][0], queue[k][1]};
            queue[k].pop_front();
            queue[k].pop_front();
            queue[k + 1].push_back(MergePoints(pair, 2));
        }
    }
    std::vector<HistoryPoint> all;
    for (auto level = queue.rbegin(); level != queue.rend(); ++level) {
        all.insert(all.end(), level->begin(), level->end());
    }
    return all;
}

TEST(HistoryTest, TheFixedRoomHoldsExactlyWhatThinningKeeps) {
    struct Case {
        std::size_t levelPoints, levels, readings;
    };
    for (const Case c : {Case{2, 1, 50}, Case{4, 3, 500}, Case{5, 2, 333}, Case{8, 4, 2000}}) {
        std::vector<double> values;
        SensorHistory history(c.levelPoints, c.levels);
        for (std::size_t i = 0; i < c.readings; ++i) {
            values.push_back(static_cast<double>((i * 7919) % 101));
            history.Add(static_cast<double>(i), values.back());
            ASSERT_LE(history.size(), history.capacity());
        }
        const auto expected = ThinnedByHand(values, c.levelPoints, c.levels);
        const auto held = history.Points(-1, 1e9, 0);
        ASSERT_EQ(held.size(), expected.size()) << c.levelPoints << "x" << c.levels;
        for (std::size_t i = 0; i < held.size(); ++i) {
            ASSERT_EQ(held[i].time, expected[i].time) << i;
            ASSERT_EQ(held[i].value, expected[i].value) << i;
        }
        EXPECT_EQ(history.oldest(), expected.front().time);
        EXPECT_EQ(history.newest(), static_cast<double>(c.readings - 1));
    }
}

TEST(HistoryTest, GapsSurviveThinningAndTheChartsView) {
    SensorHistory history(8, 3);
    // 40 readings; readings 10 to 12 had no temperature.
    for (int s = 0; s < 40; ++s) {
        history.Add(s, s >= 10 && s <= 12 ? NoTemperature : 30.0);
    }
    EXPECT_LE(history.size(), history.capacity());
    const auto points = history.Points(0, 100, 0);
    int gaps = 0;
    for (const HistoryPoint& p : points) {
        gaps += p.gap() ? 1 : 0;
        if (!p.gap()) {
            EXPECT_EQ(p.value, 30.0) << "a gap never pulls a value towards -255";
        }
    }
    EXPECT_GE(gaps, 1) << "the missing stretch is still a gap after thinning";

    // Merged down to a few points for the chart, a run with a gap in it stays a gap.
    SensorHistory fresh;
    for (int s = 0; s < 100; ++s) {
        fresh.Add(s, s == 50 ? NoTemperature : 20.0 + s);
    }
    const auto view = fresh.Points(0, 99, 10);
    ASSERT_EQ(view.size(), 10u);
    EXPECT_TRUE(view[5].gap());
    EXPECT_DOUBLE_EQ(view[0].value, 24.5); // mean of 20..29
    EXPECT_EQ(view[0].time, 0.0);
    EXPECT_FALSE(view[4].gap());
}

TEST(HistoryTest, ChartBucketsStayPutAsTheViewMovesOn) {
    SensorHistory history;
    const double start = 1'800'000'000;
    for (int s = 0; s < 1000; ++s) {
        history.Add(start + s, s == 500 ? NoTemperature : 20.0 + (s % 7));
    }
    const auto before = history.Buckets(start + 100, start + 999, 100);
    history.Add(start + 1000, 30);
    const auto after = history.Buckets(start + 101, start + 1000, 100);
    ASSERT_LE(before.size(), 101u);
    ASSERT_LE(after.size(), 101u);
    EXPECT_GE(before.size(), 99u);
    // Every bucket that is complete in both views (not the first, cut by the view's start, nor
    // the last, still filling) merges the same readings, however far the view moved.
    std::size_t shared = 0;
    for (std::size_t i = 1; i + 1 < before.size(); ++i) {
        const auto match = std::find_if(after.begin(), after.end(), [&](const HistoryPoint& p) {
            return p.time == before[i].time;
        });
        ASSERT_NE(match, after.end()) << i;
        if (before[i].gap()) {
            EXPECT_TRUE(match->gap()) << "the missing reading still breaks the line";
        } else {
            EXPECT_EQ(match->value, before[i].value) << i;
        }
        ++shared;
    }
    EXPECT_GE(shared, 95u);
    // Few enough points in the range are given as they are.
    EXPECT_EQ(history.Buckets(start + 990, start + 1000, 100).size(), 11u);
}

TEST(HistoryTest, BucketsTakenUpFromABucketsFirstPointContinueTheWholeRange) {
    SensorHistory history;
    const double start = 1'800'000'000;
    for (int s = 0; s < 2000; ++s) {
        history.Add(start + s * 0.3, s % 97 < 5 ? NoTemperature : 20.0 + (s % 11) * 0.25);
    }
    for (const double width : {0.0, 0.3, 2.5, 7.0}) {
        SCOPED_TRACE(width);
        std::vector<HistoryPoint> whole;
        history.AppendBuckets(start + 30, start + 590, width, whole);
        ASSERT_GT(whole.size(), 50u);
        // Cut after any bucket and taken up again from that bucket's first point.
        for (const std::size_t cut : {std::size_t{1}, whole.size() / 3, whole.size() - 1}) {
            std::vector<HistoryPoint> parts(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const double from = parts.back().time;
            parts.pop_back();
            history.AppendBuckets(from, start + 590, width, parts);
            ASSERT_EQ(parts.size(), whole.size()) << cut;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(parts[i].time, whole[i].time) << i;
                ASSERT_EQ(parts[i].gap(), whole[i].gap()) << i;
                if (!whole[i].gap()) {
                    ASSERT_EQ(parts[i].value, whole[i].value) << i;
                }
            }
        }
    }
    EXPECT_EQ(history.Count(start + 30, start + 59.9), 100u);
}

TEST(HistoryTest, TheStampTellsAnotherHistoryFromOneThatGrew) {
    SensorHistory history;
    history.Add(100, 20);
    const auto stamp = history.stamp();
    history.Add(101, 21);
    history.Add(101, 22); // not added: the time did not rise
    EXPECT_EQ(history.stamp(), stamp);
    EXPECT_EQ(history.added(), 2u);
    SensorHistory copy = history;
    EXPECT_NE(copy.stamp(), stamp);
    SensorHistory other;
    other = history;
    EXPECT_NE(other.stamp(), stamp);
    EXPECT_NE(other.stamp(), copy.stamp());
    SensorHistory moved = std::move(copy);
    EXPECT_NE(moved.stamp(), copy.stamp()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(history.stamp(), stamp);
}

TEST(HistoryTest, TimesThatDoNotRiseAreIgnored) {
    SensorHistory history;
    history.Add(100, 20);
    history.Add(100, 21); // same second
    history.Add(50, 22);  // clock set back
    history.Add(NAN, 23);
    history.Add(101, INFINITY); // a value that is not finite is a gap
    const auto points = history.Points(0, 1000, 0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].value, 20);
    EXPECT_TRUE(points[1].gap());
}

} // namespace
