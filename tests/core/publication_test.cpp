// Publication into the monitor's and the companion's shared areas: the byte layouts, the
// rounding, the 80-bit totals, and PublishReadings on real POSIX areas made by the tests.
#include "acquisition/channels.h"
#include "platform/shared_area.h"
#include "publication/peer_layout.h"
#include "publication/publisher.h"
#include "support/test_area.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

static_assert(std::endian::native == std::endian::little,
              "the tests read the peers' little-endian fields in host order");

namespace {

// Offsets as the peers document them, written out here apart from the code's constants.
constexpr std::size_t Entry(int n) {
    return 8 + 80 * static_cast<std::size_t>(n);
}
constexpr std::size_t Slot(int k) {
    return 8 * static_cast<std::size_t>(k - 1);
}
constexpr std::size_t MbmFullSize = 8488;

// What the owners' bytes hold before we publish: a value no field of ours ever has.
constexpr unsigned char Owner = 0xA5;

using Bytes = std::vector<unsigned char>;

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

void SetChannel(int n, std::uint8_t sensor, double temp, double tmin, double tmax,
                std::int32_t count, double total) {
    TSensorChannel& ch = Channels[n];
    ch.Active = true;
    ch.MBM = sensor;
    ch.Temp = temp;
    ch.TMin = tmin;
    ch.TMax = tmax;
    ch.Count = count;
    ch.Total = total;
}

// The bytes of sensor n's record that a publication may write.
void MayWriteEntry(std::vector<bool>& may, int n, bool countAndTotal) {
    const std::size_t e = Entry(n);
    may[e] = true;
    std::fill(may.begin() + e + 16, may.begin() + e + 40, true);
    if (countAndTotal) {
        std::fill(may.begin() + e + 40, may.begin() + e + 44, true);
        std::fill(may.begin() + e + 48, may.begin() + e + 58, true);
    }
}

// Every byte that the publication had no business writing still holds what it held before.
testing::AssertionResult OnlyAllowedChanged(std::span<const unsigned char> now, const Bytes& before,
                                            const std::vector<bool>& may) {
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!may[i] && now[i] != before[i]) {
            return testing::AssertionFailure()
                   << "byte " << i << " changed from " << int(before[i]) << " to " << int(now[i]);
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult AllAre(std::span<const unsigned char> bytes, unsigned char value) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != value) {
            return testing::AssertionFailure() << "byte " << i << " is " << int(bytes[i]);
        }
    }
    return testing::AssertionSuccess();
}

Extended Bytes10(std::span<const unsigned char> area, std::size_t at) {
    Extended out{};
    std::copy_n(area.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
    return out;
}

// The record of sensor n with type byte, current, lowest and highest as given.
void ExpectEntry(const TestArea& mbm, int n, double current, double lowest, double highest) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(mbm.bytes()[Entry(n)], 1);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 16), current);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 24), lowest);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 32), highest);
}

void ExpectCountTotal(const TestArea& mbm, int n, std::int32_t count, std::int64_t total) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(mbm.int32At(Entry(n) + 40), count);
    EXPECT_EQ(Bytes10(mbm.bytes(), Entry(n) + 48), EncodeExtended(total));
}

void ExpectSlots(const TestArea& companion, const std::map<int, double>& written) {
    for (int k = 1; k <= 10; ++k) {
        const auto it = written.find(k);
        EXPECT_EQ(companion.doubleAt(Slot(k)), it == written.end() ? NoValue : it->second)
            << "slot " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// Rounding and the 80-bit pattern

TEST(PublishedRounding, NearestWholeNumberWithHalvesToEven) {
    struct Case {
        double value;
        std::optional<std::int64_t> whole;
    };
    const Case cases[] = {
        {22.5, 22},
        {23.5, 24},
        {-0.5, 0},
        {0.5, 0},
        {1.5, 2},
        {-1.5, -2},
        {-2.5, -2},
        {-254.5, -254},
        {-255.5, -256},
        {21.4999, 21},
        {21.5001, 22},
        {-21.5001, -22},
        {0.49999999999999994, 0}, // floor(x + 0.5) gets this one wrong
        {-0.49999999999999994, 0},
        {4503599627370495.5, 4503599627370496}, // 2^52 - 0.5: the last doubles with halves
        {4503599627370497.0, 4503599627370497},
        {0x1p62, std::int64_t{1} << 62},
        {0x1p63 - 1024, std::numeric_limits<std::int64_t>::max() - 1023}, // largest below 2^63
        {-0x1p63, std::numeric_limits<std::int64_t>::min()},
        {0x1p63, std::nullopt},
        {-0x1p63 - 2048, std::nullopt},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::denorm_min(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << std::setprecision(17) << c.value);
        EXPECT_EQ(RoundToWhole(c.value), c.whole);
        const double published = PublishedValue(c.value);
        if (c.whole) {
            EXPECT_EQ(published, static_cast<double>(*c.whole));
        } else {
            EXPECT_EQ(published, NoValue);
        }
    }
    // A whole number has no sign of zero: -0.5 and -0.0 are published as +0.0.
    EXPECT_EQ(Bits(PublishedValue(-0.5)), Bits(0.0));
    EXPECT_EQ(Bits(PublishedValue(-0.0)), Bits(0.0));
}

// 64-bit mantissa (integer bit explicit) little-endian, then exponent (bias 16383) with the
// sign in the top bit, little-endian. Worked out by hand.
TEST(ExtendedTotal, BytesOfKnownValues) {
    struct Case {
        std::int64_t value;
        Extended bytes;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 1 = 1.0 * 2^0: mantissa 8000000000000000, exponent 3FFF
        {1, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-1, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF}},
        // 25 = 11001b = 1.1001b * 2^4: mantissa C800000000000000, exponent 4003
        {25, {0, 0, 0, 0, 0, 0, 0, 0xC8, 0x03, 0x40}},
        // -255 (a total that has no rounding): 11111111b * 2^0 = 1.1111111b * 2^7
        {-255, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0x06, 0xC0}},
        // 2500000 = 0x2625A0, top bit 2^21: mantissa 0x2625A0 << 42 = 9896800000000000, 4014
        {2500000, {0, 0, 0, 0, 0, 0x80, 0x96, 0x98, 0x14, 0x40}},
        // 2^40 + 1: bits 63 and 23 of the mantissa, exponent 16383 + 40 = 4027
        {(std::int64_t{1} << 40) + 1, {0, 0, 0x80, 0, 0, 0, 0, 0x80, 0x27, 0x40}},
        // -2^63, the most negative total: exponent 16383 + 63 = 403E, sign set
        {std::numeric_limits<std::int64_t>::min(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0xC0}},
        // 2^63 - 1: all 63 low bits set, shifted up by one
        {std::numeric_limits<std::int64_t>::max(),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3D, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.value);
        EXPECT_EQ(EncodeExtended(c.value), c.bytes);
        EXPECT_EQ(DecodeExtended(c.bytes), static_cast<long double>(c.value));
    }
}

// Where long double is the x87 format, the machine's own bytes must agree (readers of the
// monitor's area compiled with such a long double see exactly these bytes).
TEST(ExtendedTotal, AgreesWithX87WhereTheCompilerHasIt) {
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the x87 format here";
    } else {
        std::vector<std::int64_t> values{0, 1, -1, 3, 25, -255, 1000003, -987654321987};
        for (int shift = 0; shift < 63; ++shift) {
            values.push_back(std::int64_t{1} << shift);
            values.push_back(-(std::int64_t{1} << shift) - 1);
            // Top bit at `shift`, a mixed pattern below it down to the mantissa's last bits.
            values.push_back((std::int64_t{1} << shift) |
                             (0x2A5A5A5A5A5A5A5A & ((std::int64_t{1} << shift) - 1)));
        }
        values.push_back(std::numeric_limits<std::int64_t>::min());
        values.push_back(std::numeric_limits<std::int64_t>::max());
        for (const std::int64_t v : values) {
            const long double x = static_cast<long double>(v);
            unsigned char raw[sizeof(long double)];
            std::memcpy(raw, &x, sizeof raw);
            Extended expected{};
            std::copy_n(raw, expected.size(), expected.begin());
            EXPECT_EQ(EncodeExtended(v), expected) << v;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The layout functions on areas of every size, inside a buffer with guard bytes on both sides

// One write handed to a sink: where it starts and how many bytes.
struct Write {
    std::size_t offset;
    std::size_t size;
    bool operator==(const Write&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << "{" << w.offset << ", " << w.size << "}";
}

// An area in memory that keeps a list of the writes it was given. A write that does not lie
// within the area is listed but not carried out.
class RecordingSink final : public AreaSink {
public:
    explicit RecordingSink(std::span<unsigned char> area) : m_area(area) {}

    std::size_t size() const override { return m_area.size(); }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        writes.push_back({offset, bytes.size()});
        if (offset <= m_area.size() && bytes.size() <= m_area.size() - offset) {
            std::copy(bytes.begin(), bytes.end(),
                      m_area.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }

    std::vector<Write> writes;

private:
    std::span<unsigned char> m_area;
};

// The writes of one monitor record: type byte; current, lowest, highest and (with readings) the
// count; the total.
void RecordWrites(std::vector<Write>& writes, int n, bool countAndTotal) {
    writes.push_back({Entry(n), 1});
    writes.push_back({Entry(n) + 16, countAndTotal ? 28u : 24u});
    if (countAndTotal) {
        writes.push_back({Entry(n) + 48, 10});
    }
}

class LayoutTest : public testing::Test {
protected:
    void SetUp() override {
        ResetAcquisitionState();
        InitChannels();
        SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
        SetChannel(2, 10, 35.5, 30.0, 36.0, 2, 71.0);
        SetChannel(3, 11, 50.0, 50.0, 50.0, 1, 50.0);
        SetChannel(4, 32, -10.5, -12.0, -9.0, 3, -31.5);
    }
    static constexpr std::size_t Guard = 64;
};

// The slots that fit reach the area in one write from its start: a reader never finds them reset
// with the temperatures still missing.
TEST_F(LayoutTest, CompanionSlotsAreOneWriteInsideTheArea) {
    for (std::size_t size = 0; size <= 100; ++size) {
        SCOPED_TRACE("area of " + std::to_string(size) + " bytes");
        Bytes buffer(Guard + size + Guard, Owner);
        const std::span<unsigned char> view(buffer.data() + Guard, size);
        RecordingSink sink(view);
        WriteCompanionSlots(sink, Channels);

        const std::size_t whole = std::min<std::size_t>(10, size / 8);
        std::vector<Write> expected;
        if (whole > 0) {
            expected.push_back({0, whole * 8});
        }
        EXPECT_EQ(sink.writes, expected);
        EXPECT_TRUE(AllAre(std::span(buffer).first(Guard), Owner));
        EXPECT_TRUE(AllAre(std::span(buffer).last(Guard), Owner));
        for (std::size_t k = 1; k <= whole; ++k) {
            double slot;
            std::memcpy(&slot, view.data() + Slot(static_cast<int>(k)), 8);
            EXPECT_EQ(slot, k == 1 ? 22.0 : k == 10 ? 36.0 : NoValue) << "slot " << k;
        }
        // A slot cut off by the end of the area, and everything after slot 10, stay the owner's.
        EXPECT_TRUE(AllAre(view.subspan(whole * 8), Owner));
    }
}

TEST_F(LayoutTest, MbmRecordsStayInsideTheAreaAndOutOfTheHeader) {
    for (std::size_t size = 0; size <= 2700; ++size) {
        SCOPED_TRACE("area of " + std::to_string(size) + " bytes");
        Bytes buffer(Guard + size + Guard, Owner);
        const std::span<unsigned char> view(buffer.data() + Guard, size);
        RecordingSink sink(view);
        WriteMbmEntries(sink, Channels);

        EXPECT_TRUE(AllAre(std::span(buffer).first(Guard), Owner));
        EXPECT_TRUE(AllAre(std::span(buffer).last(Guard), Owner));
        std::vector<bool> may(size, false);
        std::vector<Write> expected;
        for (const int n : {1, 10, 11, 32}) {
            const bool fits = Entry(n) + 80 <= size;
            if (fits) {
                MayWriteEntry(may, n, true);
                RecordWrites(expected, n, true);
                EXPECT_EQ(view[Entry(n)], 1) << "sensor " << n;
            }
        }
        EXPECT_EQ(sink.writes, expected);
        EXPECT_TRUE(OnlyAllowedChanged(view, Bytes(size, Owner), may));
    }
}

// The owner may change its bytes at any moment, so only our own fields are written, not even an
// owner's byte with the value it had: checked by the exact list of writes, which shows what a
// comparison of bytes cannot.
TEST_F(LayoutTest, MbmWritesCoverOnlyOurFieldsInChannelOrder) {
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<Write> writes;
    };
    auto records = [](std::initializer_list<std::pair<int, bool>> list) {
        std::vector<Write> writes;
        for (const auto& [n, countAndTotal] : list) {
            RecordWrites(writes, n, countAndTotal);
        }
        return writes;
    };
    const Case cases[] = {
        {"all four with readings", [] {}, records({{1, true}, {10, true}, {11, true}, {32, true}})},
        {"before the first reading the count and total are not written",
         [] { Channels[2].Count = 0; }, records({{1, true}, {10, false}, {11, true}, {32, true}})},
        {"a negative count is no reading either", [] { Channels[4].Count = -3; },
         records({{1, true}, {10, true}, {11, true}, {32, false}})},
        {"switched off and out-of-range sensor numbers write nothing",
         [] {
             Channels[1].Active = false;
             Channels[2].MBM = 0;
             Channels[3].MBM = 33;
             Channels[4].MBM = 255;
         },
         {}},
        {"channels on one number are written in channel order, the last one standing",
         [] {
             Channels[1].MBM = 7;
             Channels[3].MBM = 7;
             Channels[3].Count = 0;
             Channels[4].MBM = 2;
         },
         records({{7, true}, {10, true}, {7, false}, {2, true}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set();
        Bytes area(MbmFullSize, Owner);
        RecordingSink sink(area);
        WriteMbmEntries(sink, Channels);
        EXPECT_EQ(sink.writes, c.writes);
    }
}

// ---------------------------------------------------------------------------------------------
// PublishReadings on real areas

class PublicationTest : public testing::Test {
protected:
    void SetUp() override {
        ResetAcquisitionState();
        InitChannels();
        descriptors = OpenDescriptorCount();
    }
    void TearDown() override {
        companion.reset();
        mbm.reset();
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a handle outlived the publication";
    }

    // Full-size areas as their owners make them, every byte the owner's.
    void MakeAreas(std::size_t companionSize = 80, std::size_t mbmSize = MbmFullSize) {
        companion.emplace(companionName, companionSize, Owner);
        mbm.emplace(mbmName, mbmSize, Owner);
    }
    void Publish() const { Publisher(companionName, mbmName).PublishReadings(); }

    std::string companionName = UniqueAreaName("companion");
    std::string mbmName = UniqueAreaName("mbm");
    std::optional<TestArea> companion;
    std::optional<TestArea> mbm;
    int descriptors = 0;
};

TEST_F(PublicationTest, WritesEveryFieldOfBothAreasAndNothingElse) {
    MakeAreas(96); // a companion area longer than the ten slots: the rest is the owner's
    SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
    SetChannel(2, 10, 35.5, 30.0, 36.5, 2, 71.0);
    SetChannel(3, 32, -10.5, -12.0, -9.0, 3, -31.5);
    SetChannel(4, 5, 18.0, 17.0, 19.0, 4, 72.0);
    Channels[4].Active = false;
    const Bytes before = mbm->snapshot();

    Publish();

    ExpectSlots(*companion, {{1, 22.0}, {10, 36.0}});
    EXPECT_TRUE(AllAre(companion->bytes().subspan(80), Owner));
    EXPECT_TRUE(AllAre(companion->tail(), Owner));

    ExpectEntry(*mbm, 1, 22.0, 19.0, 25.0);
    ExpectCountTotal(*mbm, 1, 12, 260);
    ExpectEntry(*mbm, 10, 36.0, 30.0, 36.0);
    ExpectCountTotal(*mbm, 10, 2, 71);
    ExpectEntry(*mbm, 32, -10.0, -12.0, -9.0);
    ExpectCountTotal(*mbm, 32, 3, -32);
    std::vector<bool> may(MbmFullSize, false);
    for (const int n : {1, 10, 32}) {
        MayWriteEntry(may, n, true);
    }
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
    EXPECT_TRUE(AllAre(mbm->tail(), Owner));
}

// Every call writes all our fields again, whatever the last call wrote: what the owner or anyone
// else changed in them since is put right, and a new reading is written.
TEST_F(PublicationTest, EveryCallPutsOurFieldsRight) {
    MakeAreas();
    SetChannel(1, 3, 20.2, 20.0, 21.0, 5, 101.0);
    SetChannel(2, 7, 30.0, 29.0, 31.0, 2, 60.0);
    const Publisher publisher(companionName, mbmName);
    publisher.PublishReadings();

    // Someone scribbles over our fields; the next call puts them right.
    std::memset(companion->bytes().data() + CompanionSlotOffset(3), 0, 8);
    mbm->bytes()[MbmEntryOffset(7) + MbmField::Type] = 9;
    std::memset(mbm->bytes().data() + MbmEntryOffset(3) + MbmField::Highest, 0, 8);
    std::memset(mbm->bytes().data() + MbmEntryOffset(7) + MbmField::Total, 0, 10);
    publisher.PublishReadings();
    ExpectSlots(*companion, {{3, 20.0}, {7, 30.0}});
    ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
    ExpectEntry(*mbm, 7, 30.0, 29.0, 31.0);
    ExpectCountTotal(*mbm, 7, 2, 60);

    // A new reading is written.
    Channels[1].Temp = 22.4;
    publisher.PublishReadings();
    EXPECT_EQ(companion->doubleAt(CompanionSlotOffset(3)), 22.0);
    EXPECT_EQ(mbm->doubleAt(MbmEntryOffset(3) + MbmField::Current), 22.0);
}

// Which areas exist: each present one is written, an absent one is neither written nor created,
// and an owner that starts later is served from the next call on.
TEST_F(PublicationTest, WritesWhicheverAreasExist) {
    SetChannel(1, 3, 20.2, 20.0, 21.0, 5, 101.0);
    for (const bool withCompanion : {false, true}) {
        for (const bool withMbm : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "companion " << withCompanion << ", mbm " << withMbm);
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            companion.reset();
            mbm.reset();
            if (withCompanion) {
                companion.emplace(companionName, 80, Owner);
            }
            if (withMbm) {
                mbm.emplace(mbmName, MbmFullSize, 0);
            }

            Publish();

            EXPECT_EQ(AreaExists(companionName), withCompanion) << "never created";
            EXPECT_EQ(AreaExists(mbmName), withMbm) << "never created";
            if (withCompanion) {
                ExpectSlots(*companion, {{3, 20.0}});
            }
            if (withMbm) {
                ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
                ExpectCountTotal(*mbm, 3, 5, 101);
            }

            // The missing owners start now; the next call finds them.
            if (!withCompanion) {
                companion.emplace(companionName, 80, Owner);
            }
            if (!withMbm) {
                mbm.emplace(mbmName, MbmFullSize, 0);
            }
            Publish();
            ExpectSlots(*companion, {{3, 20.0}});
            ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
        }
    }
    companion.reset();
    mbm.reset();
}

TEST_F(PublicationTest, AllChannelsInactiveResetTheSlotsAndLeaveTheMonitorAlone) {
    MakeAreas();
    for (int n = 1; n <= 4; ++n) {
        SetChannel(n, static_cast<std::uint8_t>(n), 20.0 + n, 20.0, 25.0, 3, 63.0);
        Channels[n].Active = false;
    }
    const Bytes before = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_EQ(mbm->snapshot(), before);
}

TEST_F(PublicationTest, SwitchedOffChannelLeavesItsSlotAndKeepsItsRecord) {
    MakeAreas();
    SetChannel(1, 2, 21.0, 20.0, 22.0, 4, 84.0);
    SetChannel(2, 6, 30.0, 29.0, 31.0, 4, 120.0);
    Publish();
    ExpectSlots(*companion, {{2, 21.0}, {6, 30.0}});
    const Bytes published = mbm->snapshot();

    Channels[2].Active = false;
    Channels[2].Temp = 33.0; // still converted while switched off
    Channels[2].TMax = 33.0;
    Channels[2].Count = 5;
    Channels[2].Total = 153.0;
    Publish();
    ExpectSlots(*companion, {{2, 21.0}});
    EXPECT_EQ(mbm->snapshot(), published) << "the switched-off record keeps its last values";
}

TEST_F(PublicationTest, ChangedSensorNumberMovesSlotAndStartsTheNewRecord) {
    MakeAreas();
    SetChannel(3, 4, 25.0, 24.0, 26.0, 7, 175.0);
    Publish();
    const Bytes first = mbm->snapshot();

    Channels[3].MBM = 9;
    Publish();
    ExpectSlots(*companion, {{9, 25.0}});
    ExpectEntry(*mbm, 4, 25.0, 24.0, 26.0); // the old record keeps what was last written
    ExpectCountTotal(*mbm, 4, 7, 175);
    ExpectEntry(*mbm, 9, 25.0, 24.0, 26.0);
    ExpectCountTotal(*mbm, 9, 7, 175);
    std::vector<bool> may(MbmFullSize, false);
    MayWriteEntry(may, 9, true);
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), first, may));
}

TEST_F(PublicationTest, TwoChannelsOnOneNumberTheHigherOneWins) {
    MakeAreas();
    // Channel 3 has no temperature yet: it keeps channel 2's slot, but overwrites the record's
    // type, current, lowest and highest; count and total stay channel 2's.
    SetChannel(2, 4, 30.2, 28.0, 31.0, 5, 150.4);
    SetChannel(3, 4, NoValue, NoValue, NoValue, 0, 0.0);
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, NoValue, NoValue);
    ExpectCountTotal(*mbm, 4, 5, 150);

    // With temperatures on both, channel 3's stand everywhere.
    SetChannel(3, 4, 40.0, 39.0, 41.0, 2, 80.0);
    Publish();
    ExpectSlots(*companion, {{4, 40.0}});
    ExpectEntry(*mbm, 4, 40.0, 39.0, 41.0);
    ExpectCountTotal(*mbm, 4, 2, 80);

    // A later channel whose temperature rounds to -255, or has no rounding, counts as none.
    SetChannel(3, 4, -255.4, -256.0, -250.0, 1, -255.4);
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, -256.0, -250.0);
    SetChannel(3, 4, std::numeric_limits<double>::infinity(), 1e300, 0x1p63, 1,
               std::numeric_limits<double>::quiet_NaN());
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, NoValue, NoValue);
    ExpectCountTotal(*mbm, 4, 1, -255);
}

TEST_F(PublicationTest, HalvesGoToTheEvenNeighbour) {
    MakeAreas();
    SetChannel(1, 1, 22.5, 21.5, 24.5, 2, 44.5);
    SetChannel(2, 2, 23.5, -1.5, 26.5, 3, 70.5);
    SetChannel(3, 3, -0.5, -2.5, 0.5, 4, -0.5);
    Publish();
    ExpectSlots(*companion, {{1, 22.0}, {2, 24.0}, {3, 0.0}});
    EXPECT_EQ(Bits(companion->doubleAt(Slot(3))), Bits(0.0)) << "+0.0, not -0.0";
    ExpectEntry(*mbm, 1, 22.0, 22.0, 24.0);
    ExpectCountTotal(*mbm, 1, 2, 44);
    ExpectEntry(*mbm, 2, 24.0, -2.0, 26.0);
    ExpectCountTotal(*mbm, 2, 3, 70);
    ExpectEntry(*mbm, 3, 0.0, -2.0, 0.0);
    ExpectCountTotal(*mbm, 3, 4, 0);
    EXPECT_EQ(Bits(mbm->doubleAt(Entry(3) + 16)), Bits(0.0));
}

TEST_F(PublicationTest, BeforeTheFirstTemperatureCountAndTotalAreLeftAlone) {
    MakeAreas();
    SetChannel(1, 7, NoValue, NoValue, NoValue, 0, 0.0);
    const Bytes before = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    ExpectEntry(*mbm, 7, NoValue, NoValue, NoValue);
    std::vector<bool> may(MbmFullSize, false);
    MayWriteEntry(may, 7, false);
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
}

// The main window's close: every Temp is NoValue, then one more publication.
TEST_F(PublicationTest, CloseTimeCallClearsSlotsAndTheCurrentValues) {
    MakeAreas();
    SetChannel(1, 1, 21.0, 20.0, 22.0, 3, 63.0);
    SetChannel(2, 2, 23.0, 22.0, 24.0, 3, 69.0);
    SetChannel(3, 3, NoValue, NoValue, NoValue, 0, 0.0);
    SetChannel(4, 4, 30.0, 29.0, 31.0, 3, 90.0);
    Channels[4].Active = false;
    Publish();
    const Bytes open = mbm->snapshot();

    for (int n = 1; n <= 4; ++n) {
        Channels[n].Temp = NoValue;
    }
    Publish();
    ExpectSlots(*companion, {});
    ExpectEntry(*mbm, 1, NoValue, 20.0, 22.0);
    ExpectCountTotal(*mbm, 1, 3, 63);
    ExpectEntry(*mbm, 2, NoValue, 22.0, 24.0);
    ExpectCountTotal(*mbm, 2, 3, 69);
    ExpectEntry(*mbm, 3, NoValue, NoValue, NoValue);
    std::vector<bool> may(MbmFullSize, false);
    for (const int n : {1, 2, 3}) {
        MayWriteEntry(may, n, true);
    }
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), open, may)) << "sensor 4 is not touched";
    // Only the current values changed since the last reading.
    for (const int n : {1, 2}) {
        EXPECT_TRUE(std::equal(open.begin() + Entry(n) + 24, open.begin() + Entry(n) + 58,
                               mbm->bytes().begin() + Entry(n) + 24));
    }
}

TEST_F(PublicationTest, SensorNumbersWithoutSlotOrRecord) {
    MakeAreas(8 * 32 + 8); // room after the ten slots, which belongs to the companion's owner
    SetChannel(1, 0, 20.0, 20.0, 20.0, 1, 20.0);
    SetChannel(2, 33, 21.0, 21.0, 21.0, 1, 21.0);
    SetChannel(3, 255, 22.0, 22.0, 22.0, 1, 22.0);
    const Bytes mbmBefore = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_EQ(mbm->snapshot(), mbmBefore);

    // 11 to 32 have a monitor record but no companion slot.
    SetChannel(1, 11, 20.0, 20.0, 20.0, 1, 20.0);
    SetChannel(2, 32, 21.0, 21.0, 21.0, 1, 21.0);
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_TRUE(AllAre(companion->bytes().subspan(80), Owner));
    ExpectEntry(*mbm, 11, 20.0, 20.0, 20.0);
    ExpectEntry(*mbm, 32, 21.0, 21.0, 21.0);
}

// Areas shorter than the layouts: only what fits is written, nothing past the end (the area keeps
// its size, and the rest of its last page, shared with every mapping of it, is untouched).
TEST_F(PublicationTest, ShortAreasGetOnlyWhatFits) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 2, 23.0, 22.0, 24.0, 2, 46.0);
    SetChannel(3, 4, 25.0, 24.0, 26.0, 2, 50.0);
    SetChannel(4, 32, 27.0, 26.0, 28.0, 2, 54.0);

    for (const std::size_t size : {1, 8, 87, 88, 167, 168, 169, 407, 408, 2647, 2648}) {
        SCOPED_TRACE("monitor area of " + std::to_string(size) + " bytes");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(80, size);
        const Bytes before = mbm->snapshot();
        Publish();
        std::vector<bool> may(size, false);
        for (const int n : {1, 2, 4, 32}) {
            if (Entry(n) + 80 <= size) {
                MayWriteEntry(may, n, true);
                EXPECT_EQ(mbm->bytes()[Entry(n)], 1) << "sensor " << n;
            }
        }
        EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
        EXPECT_TRUE(AllAre(mbm->tail(), Owner));
        EXPECT_EQ(AreaSize(mbmName), size);
        ExpectSlots(*companion, {{1, 21.0}, {2, 23.0}, {4, 25.0}}); // the other area is written
    }

    for (const std::size_t size : {1, 7, 8, 15, 16, 36, 79}) {
        SCOPED_TRACE("companion area of " + std::to_string(size) + " bytes");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(size, MbmFullSize);
        Publish();
        const std::size_t whole = size / 8;
        for (std::size_t k = 1; k <= whole; ++k) {
            const int slot = static_cast<int>(k);
            EXPECT_EQ(companion->doubleAt(Slot(slot)), slot == 1   ? 21.0
                                                       : slot == 2 ? 23.0
                                                       : slot == 4 ? 25.0
                                                                   : NoValue);
        }
        EXPECT_TRUE(AllAre(companion->bytes().subspan(whole * 8), Owner));
        EXPECT_TRUE(AllAre(companion->tail(), Owner));
        EXPECT_EQ(AreaSize(companionName), size);
        ExpectEntry(*mbm, 32, 27.0, 26.0, 28.0); // the other area is written
    }
}

TEST_F(PublicationTest, EmptyAreasAreSkippedAndNotResized) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    MakeAreas(0, 0);
    Publish();
    EXPECT_EQ(AreaSize(companionName), 0u);
    EXPECT_EQ(AreaSize(mbmName), 0u);

    for (const bool emptyCompanion : {true, false}) {
        SCOPED_TRACE(emptyCompanion ? "empty companion area" : "empty monitor area");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(emptyCompanion ? 0 : 80, emptyCompanion ? MbmFullSize : 0);
        Publish();
        if (emptyCompanion) {
            EXPECT_EQ(AreaSize(companionName), 0u);
            ExpectEntry(*mbm, 1, 21.0, 20.0, 22.0);
        } else {
            EXPECT_EQ(AreaSize(mbmName), 0u);
            ExpectSlots(*companion, {{1, 21.0}});
        }
    }
}

TEST_F(PublicationTest, NoHandleOrViewOutlivesThePublisher) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    // Areas of a real size that the test itself does not map, so any mapping is the publisher's.
    companion.emplace(companionName, 0, 0);
    mbm.emplace(mbmName, 0, 0);
    ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0);
    ASSERT_EQ(truncate(("/dev/shm/" + mbmName).c_str(), MbmFullSize), 0);
    for (int i = 0; i < 3; ++i) {
        Publish();
    }
    EXPECT_FALSE(AreaMappedHere(companionName));
    EXPECT_FALSE(AreaMappedHere(mbmName));
    // (TearDown compares the number of open descriptors.)
}

// One publisher for many calls, as in the program: each call looks the areas up by name again,
// so an area that its owner replaced, resized, write-protected or removed since the last call is
// served as it is now, and the old object is not held on to.
TEST_F(PublicationTest, EveryCallFollowsWhatTheNameLeadsTo) {
    const Publisher publisher(companionName, mbmName);
    SetChannel(1, 2, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 32, 23.0, 22.0, 24.0, 2, 46.0);
    MakeAreas(80, 168); // room for sensor 1 only
    publisher.PublishReadings();
    ExpectSlots(*companion, {{2, 21.0}});

    // Grown: sensor 32's record now fits.
    ASSERT_EQ(truncate(("/dev/shm/" + mbmName).c_str(), MbmFullSize), 0);
    publisher.PublishReadings();
    EXPECT_EQ(AreaSize(mbmName), MbmFullSize);
    {
        std::ifstream in("/dev/shm/" + mbmName, std::ios::binary);
        Bytes bytes(MbmFullSize);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(in.good());
        double current = 0;
        std::memcpy(&current, bytes.data() + Entry(32) + 16, 8);
        EXPECT_EQ(current, 23.0) << "the grown area was not written past its old end";
    }

    // Replaced by a new object of the same size: the new one is written, the old one let go.
    companion.reset();
    companion.emplace(companionName, 80, Owner);
    Channels[1].Temp = 25.0;
    publisher.PublishReadings();
    ExpectSlots(*companion, {{2, 25.0}});

    // Write-protected, then removed: nothing of either is held any more.
    ASSERT_EQ(chmod(("/dev/shm/" + companionName).c_str(), 0444), 0);
    const Bytes protectedBytes = companion->snapshot();
    Channels[1].Temp = 26.0;
    publisher.PublishReadings();
    EXPECT_EQ(companion->snapshot(), protectedBytes);
    EXPECT_EQ(AreaMappingsHere(companionName), 1) << "only the test's own view is left";
    mbm.reset();
    publisher.PublishReadings();
    EXPECT_EQ(AreaMappingsHere(mbmName), 0) << "a removed area is still mapped";
}

// Runs body in a child process; gives its exit code (128 + signal when it died).
int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int CannotDropPrivileges = 10;
constexpr int PreconditionFailed = 11;
constexpr int HandleLeaked = 12;

// ---------------------------------------------------------------------------------------------
// The host's side: an opened area takes writes only within the size it had when opened, and a
// store that an owner's shrink makes fault is caught, resizes nothing and lets the area go.

TEST_F(PublicationTest, SharedAreaWritesOnlyWithinTheSizeItFound) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        SharedArea missing(mbmName);
        EXPECT_FALSE(missing.isOpen());
        EXPECT_EQ(missing.size(), 0u);
        EXPECT_FALSE(missing.write(0, bytes));
        EXPECT_FALSE(AreaExists(mbmName)) << "never created";
    }
    mbm.emplace(mbmName, 0, Owner);
    {
        SharedArea empty(mbmName);
        EXPECT_FALSE(empty.isOpen());
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_FALSE(empty.write(0, std::span(bytes).first(1)));
        EXPECT_EQ(AreaSize(mbmName), 0u);
    }

    companion.emplace(companionName, 200, Owner);
    SharedArea area(companionName);
    ASSERT_TRUE(area.isOpen());
    ASSERT_EQ(area.size(), 200u);
    EXPECT_TRUE(area.write(190, bytes)); // up to the last byte
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), companion->bytes().begin() + 190));
    EXPECT_TRUE(area.write(200, {}));
    for (const std::size_t offset : {std::size_t{191}, std::size_t{200}, std::size_t{4096},
                                     std::numeric_limits<std::size_t>::max() - 4}) {
        EXPECT_FALSE(area.write(offset, bytes)) << "a write past the end at " << offset;
    }
    EXPECT_FALSE(area.write(201, {}));
    EXPECT_EQ(AreaSize(companionName), 200u);
    EXPECT_TRUE(AllAre(companion->bytes().first(190), Owner));
    EXPECT_TRUE(AllAre(companion->tail(), Owner));
}

// The owner shrinks its area between our open and our store (from then on the test's own mapping
// of it is not touched): the store faults, which must neither end the process nor lengthen the
// area again, and the area takes nothing more until it is opened again at its new size.
TEST_F(PublicationTest, StoreIntoAShrunkAreaFailsWithoutResizing) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        std::size_t shrinkTo;
        std::size_t at; // where the faulting store goes
    };
    const Case cases[] = {
        {"shrunk to nothing", 0, 0},
        {"a store in a page past the new end", 100, page + 16},
        {"a store across the last page", page, page - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        companionName = UniqueAreaName("companion");
        companion.emplace(companionName, 3 * page, Owner);
        const int code = InChild([&] {
            SharedArea area(companionName);
            if (!area.isOpen() || area.size() != 3 * page) {
                return PreconditionFailed;
            }
            if (truncate(("/dev/shm/" + companionName).c_str(), static_cast<off_t>(c.shrinkTo)) !=
                0) {
                return PreconditionFailed;
            }
            if (area.write(c.at, bytes)) {
                return 1; // the store went through
            }
            if (area.isOpen() || area.write(0, std::span(bytes).first(1))) {
                return 2; // the area is still taken for writes
            }
            if (AreaSize(companionName) != c.shrinkTo) {
                return 3;
            }
            if (c.shrinkTo > 0 && !(area.open(companionName) && area.size() == c.shrinkTo &&
                                    area.write(c.shrinkTo - 10, bytes))) {
                return 4; // the next open does not serve the area at its new size
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << "1: a store past the end went through, 2: the area was kept, 3: it "
                              "changed size, 4: not served after reopening; 128 + 7: SIGBUS";
        EXPECT_EQ(AreaSize(companionName), c.shrinkTo);
    }
}

// A SIGBUS that is not a store of ours going wrong is handled as it would be without our handler
// (the default action ends the process; a sanitizer reports and exits): one sent to the process,
// and one raised by a store into some other mapping of a shrunk object.
TEST_F(PublicationTest, OtherBusErrorsAreHandledAsBefore) {
    companion.emplace(companionName, 80, Owner);
    const auto provoke = [&](bool withOurHandler, bool fault) {
        return InChild([&, withOurHandler, fault] {
            std::optional<SharedArea> area;
            if (withOurHandler) {
                area.emplace(companionName); // installs the handler
                if (!area->isOpen()) {
                    return PreconditionFailed;
                }
            }
            if (!fault) {
                raise(SIGBUS);
                return 0;
            }
            const int fd = shm_open(("/" + companionName).c_str(), O_RDWR, 0);
            void* view = mmap(nullptr, 80, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (view == MAP_FAILED || ftruncate(fd, 0) != 0) {
                return PreconditionFailed;
            }
            static_cast<volatile unsigned char*>(view)[0] = 1; // not a store of the area's
            return 0;
        });
    };
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "a store into another mapping" : "a SIGBUS sent");
        const int before = provoke(false, fault);
        ASSERT_NE(before, 0) << "a SIGBUS went unnoticed even without our handler";
        ASSERT_NE(before, PreconditionFailed);
        ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0); // as the owner made it
        EXPECT_EQ(provoke(true, fault), before);
        ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Areas we may not write, cannot open or whose writes fail, and owners that resize their areas
// under us. Most need a process of their own: one without the privileges that would let it write
// a read-only area, one with a limit on how far into a file it may write, one that may die.

// An area without a write permission bit for anyone is skipped by every user: by one whom the
// permissions stop, and by root, whom they would not.
TEST_F(PublicationTest, ReadOnlyAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    for (const bool asRoot : {false, true}) {
        if (asRoot && geteuid() != 0) {
            continue; // only root can show the second case
        }
        for (const bool companionReadOnly : {true, false}) {
            SCOPED_TRACE(
                std::string(asRoot ? "root, " : "plain user, ") +
                (companionReadOnly ? "read-only companion area" : "read-only monitor area"));
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            companion.emplace(companionName, 80, Owner, companionReadOnly ? 0444 : 0666);
            mbm.emplace(mbmName, MbmFullSize, Owner, companionReadOnly ? 0666 : 0444);
            const Bytes companionBefore = companion->snapshot();
            const Bytes mbmBefore = mbm->snapshot();
            const std::string readOnly = companionReadOnly ? companionName : mbmName;

            const int code = InChild([&] {
                // root writes a 0444 object regardless; as nobody it cannot.
                if (!asRoot && geteuid() == 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                    return CannotDropPrivileges;
                }
                const int probe = shm_open(("/" + readOnly).c_str(), O_RDWR, 0);
                if (asRoot ? probe < 0 : probe >= 0 || errno != EACCES) {
                    return PreconditionFailed; // root opens it for writing; others may not
                }
                if (probe >= 0) {
                    close(probe);
                }
                const int before = OpenDescriptorCount();
                Publish();
                return OpenDescriptorCount() == before ? 0 : HandleLeaked;
            });
            if (code == CannotDropPrivileges) {
                GTEST_SKIP() << "cannot drop root's privileges here";
            }
            ASSERT_EQ(code, 0);
            if (companionReadOnly) {
                EXPECT_EQ(companion->snapshot(), companionBefore);
                ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
            } else {
                EXPECT_EQ(mbm->snapshot(), mbmBefore);
                ExpectSlots(*companion, {{3, 21.0}});
            }
        }
    }
}

// Whoever opens the well-known names first may take a lease on them, and an open for writing
// would then wait for the holder (45 s by default). Such an area counts as absent for that call:
// the call returns at once and the other area is written. (ctest's time limit guards the wait.)
TEST_F(PublicationTest, LeasedAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    for (const bool companionLeased : {true, false}) {
        SCOPED_TRACE(companionLeased ? "lease on the companion area" : "lease on the monitor area");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        const std::string leased = companionLeased ? companionName : mbmName;
        // The leased area must not be open for writing anywhere, the test's own view included.
        const int made = shm_open(("/" + leased).c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
        ASSERT_GE(made, 0);
        const std::size_t size = companionLeased ? 80 : MbmFullSize;
        ASSERT_EQ(ftruncate(made, static_cast<off_t>(size)), 0);
        const Bytes owned(size, Owner);
        ASSERT_EQ(pwrite(made, owned.data(), size, 0), static_cast<ssize_t>(size));
        close(made);
        if (companionLeased) {
            mbm.emplace(mbmName, MbmFullSize, Owner);
        } else {
            companion.emplace(companionName, 80, Owner);
        }

        const int code = InChild([&] {
            // The holder is told of the break by SIGIO, whose default would end this process.
            signal(SIGIO, SIG_IGN);
            const int holder = open(("/dev/shm/" + leased).c_str(), O_RDONLY);
            if (holder < 0 || fcntl(holder, F_SETLEASE, F_RDLCK) != 0 ||
                fcntl(holder, F_GETLEASE) != F_RDLCK) {
                return PreconditionFailed;
            }
            Publish();
            Publish(); // a second call, with the lease break under way, must not wait either
            return 0;
        });
        const int leftOpen = shm_open(("/" + leased).c_str(), O_RDONLY, 0);
        Bytes now(size);
        ASSERT_EQ(pread(leftOpen, now.data(), size, 0), static_cast<ssize_t>(size));
        close(leftOpen);
        shm_unlink(("/" + leased).c_str());
        if (code == PreconditionFailed) {
            GTEST_SKIP() << "no lease can be taken on a shared area here: " << std::strerror(errno);
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(now, owned) << "the leased area was written";
        if (companionLeased) {
            ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
        } else {
            ExpectSlots(*companion, {{3, 21.0}});
        }
        companion.reset();
        mbm.reset();
    }
}

// Something else under an area's name: a directory cannot be opened for writing, a FIFO opens
// but has no bytes to write into; a name that no area can have is never there.
TEST_F(PublicationTest, NameWithoutAWritableAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    enum class Kind { Directory, Fifo, TooLong, WithSlash };
    const std::pair<Kind, const char*> kinds[] = {{Kind::Directory, "a directory"},
                                                  {Kind::Fifo, "a FIFO"},
                                                  {Kind::TooLong, "a name too long"},
                                                  {Kind::WithSlash, "a name with a slash"}};
    for (const auto& [kind, what] : kinds) {
        for (const bool badCompanion : {true, false}) {
            SCOPED_TRACE(testing::Message() << what << " for the "
                                            << (badCompanion ? "companion" : "monitor") << " area");
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            std::string& bad = badCompanion ? companionName : mbmName;
            std::string path;
            switch (kind) {
            case Kind::Directory:
                path = "/dev/shm/" + bad;
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Kind::Fifo:
                path = "/dev/shm/" + bad;
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::TooLong:
                bad += std::string(300, 'x');
                break;
            case Kind::WithSlash:
                bad += "/x";
                break;
            }
            companion.reset();
            mbm.reset();
            if (badCompanion) {
                mbm.emplace(mbmName, MbmFullSize, Owner);
            } else {
                companion.emplace(companionName, 80, Owner);
            }

            Publish();

            if (badCompanion) {
                ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
            } else {
                ExpectSlots(*companion, {{3, 21.0}});
            }
            if (!path.empty()) {
                struct stat st {};
                ASSERT_EQ(lstat(path.c_str(), &st), 0);
                EXPECT_TRUE(kind == Kind::Directory ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode))
                    << "left as it was";
                EXPECT_EQ(kind == Kind::Directory ? rmdir(path.c_str()) : unlink(path.c_str()), 0);
            }
        }
    }
    companion.reset();
    mbm.reset();
}

// An owner that keeps resizing its areas, down to nothing, while we publish over and over: no
// store may end the process (one into a mapping past a shrunk end raises SIGBUS), and none may
// make an area longer than its owner last made it.
TEST_F(PublicationTest, OwnerResizingItsAreasWhileWePublishCrashesNothing) {
    // Sensor 12's record ends at byte 1048, sensor 32's at 2648: neither fits any of the sizes
    // below, so a write of theirs would leave an area longer than its owner ever made it. Nor do
    // the companion's ten slots fit.
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 5, 23.0, 22.0, 24.0, 0, 0.0);
    SetChannel(3, 12, 25.0, 24.0, 26.0, 2, 50.0);
    SetChannel(4, 32, 27.0, 26.0, 28.0, 2, 54.0);
    constexpr off_t MbmSizes[] = {2600, 1000, 500, 168, 100, 0, 420};
    constexpr off_t CompanionSizes[] = {72, 40, 0, 12, 9};
    constexpr off_t MbmLongest = 2600;
    constexpr off_t CompanionLongest = 72;
    MakeAreas(CompanionLongest, MbmLongest);

    // Shared with the two children.
    struct Run {
        std::atomic<std::uint64_t> resizes;
        std::atomic<std::uint64_t> calls;
        std::atomic<bool> stop;
        std::atomic<off_t> mbmLongestSeen;
        std::atomic<off_t> companionLongestSeen;
        std::atomic<off_t> mbmLastSet;
        std::atomic<off_t> companionLastSet;
        // Times the owner found an area at another size than it had set it to last.
        std::atomic<std::uint64_t> mbmRegrown;
        std::atomic<std::uint64_t> companionRegrown;
    };
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<off_t>::is_always_lock_free);
    void* shared =
        mmap(nullptr, sizeof(Run), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Run* run = new (shared) Run{};
    run->mbmLastSet = MbmLongest;
    run->companionLastSet = CompanionLongest;

    std::fflush(nullptr);
    const pid_t owner = fork();
    if (owner == 0) {
        const int c = shm_open(("/" + companionName).c_str(), O_RDWR, 0);
        const int m = shm_open(("/" + mbmName).c_str(), O_RDWR, 0);
        if (c < 0 || m < 0) {
            _exit(PreconditionFailed);
        }
        for (std::size_t i = 0; !run->stop; ++i) {
            // Before each resize: how long did our writes leave the areas?
            struct stat st {};
            fstat(m, &st);
            run->mbmLongestSeen = std::max(run->mbmLongestSeen.load(), st.st_size);
            run->mbmRegrown += st.st_size != run->mbmLastSet ? 1 : 0;
            fstat(c, &st);
            run->companionLongestSeen = std::max(run->companionLongestSeen.load(), st.st_size);
            run->companionRegrown += st.st_size != run->companionLastSet ? 1 : 0;
            const off_t mbmSize = MbmSizes[i % std::size(MbmSizes)];
            const off_t companionSize = CompanionSizes[i % std::size(CompanionSizes)];
            if (ftruncate(m, mbmSize) != 0 || ftruncate(c, companionSize) != 0) {
                _exit(PreconditionFailed);
            }
            run->mbmLastSet = mbmSize;
            run->companionLastSet = companionSize;
            ++run->resizes;
        }
        _exit(0);
    }
    ASSERT_GT(owner, 0);
    int status = 0;
    while (run->resizes == 0) {
        ASSERT_EQ(waitpid(owner, &status, WNOHANG), 0) << "the owner ended before its first resize";
        std::this_thread::yield();
    }

    // Many calls, and at least as many resizes by the owner while they run.
    constexpr std::uint64_t Calls = 10000;
    const std::uint64_t resizesBefore = run->resizes;
    const int code = InChild([&] {
        const int before = OpenDescriptorCount();
        while (run->calls < Calls ||
               (run->resizes - resizesBefore < Calls && run->calls < 100 * Calls)) {
            Publish();
            ++run->calls;
        }
        return OpenDescriptorCount() == before ? 0 : HandleLeaked;
    });
    const std::uint64_t resizesDuring = run->resizes - resizesBefore;
    run->stop = true;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "owner's status " << status;

    EXPECT_EQ(code, 0) << "the publishing process died or leaked (128 + 7 is SIGBUS)";
    EXPECT_GE(resizesDuring, Calls) << "the owner hardly ran while we published";
    EXPECT_LE(run->mbmLongestSeen.load(), MbmLongest);
    EXPECT_LE(run->companionLongestSeen.load(), CompanionLongest);
    EXPECT_EQ(run->mbmRegrown.load(), 0u) << "the monitor area was found longer than its owner "
                                             "had left it";
    EXPECT_EQ(run->companionRegrown.load(), 0u);

    // Publishing on into the sizes the owner left: they stay as they are.
    for (int i = 0; i < 3; ++i) {
        Publish();
    }
    EXPECT_EQ(static_cast<off_t>(AreaSize(mbmName)), run->mbmLastSet.load());
    EXPECT_EQ(static_cast<off_t>(AreaSize(companionName)), run->companionLastSet.load());
    std::printf("%llu calls, %llu resizes meanwhile\n",
                static_cast<unsigned long long>(run->calls.load()),
                static_cast<unsigned long long>(resizesDuring));
    munmap(shared, sizeof(Run));
}

// ---------------------------------------------------------------------------------------------
// The peer reader

#ifdef QUELMOR_PEER_READER

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of its stdout
};

Child Start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY); // usage texts on errors stay out of the log
        dup2(quiet, STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(QUELMOR_PEER_READER)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Reads the child's output until it ends or until every one of `until` has appeared (with a
// time limit).
std::string ReadOutput(const Child& child, const std::vector<std::string>& until = {},
                       std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    auto seenAll = [&] {
        return !until.empty() && std::all_of(until.begin(), until.end(), [&](const auto& s) {
            return out.find(s) != std::string::npos;
        });
    };
    while (!seenAll()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{child.out, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

int Finish(Child& child) {
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::pair<int, std::string> RunReader(const std::vector<std::string>& args) {
    Child child = Start(args);
    std::string out = ReadOutput(child);
    return {Finish(child), out};
}

TEST_F(PublicationTest, PeerReaderShowsWhatWasPublished) {
    MakeAreas(80, MbmFullSize);
    std::fill(mbm->bytes().begin(), mbm->bytes().end(), 0); // sensor records zeroed
    SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
    SetChannel(2, 32, -10.5, -12.0, -9.0, 3, -31.5);
    SetChannel(3, 10, 35.5, 35.0, 36.0, 1, 35.5);
    Publish();

    const auto [code, out] = RunReader({"--once", "--mbm", mbmName, "--companion", companionName});
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("sensor  1: current 22, lowest 19, highest 25, count 12, total 260\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sensor 32: current -10, lowest -12, highest -9, count 3, total -32\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sensor 10: current 36, lowest 35, highest 36, count 1, total 36\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("slot  1: 22\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slot  2: -255\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slot 10: 36\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("created by this reader"), std::string::npos) << out;
    EXPECT_TRUE(AreaExists(mbmName)) << "the reader removes only areas it created";
    EXPECT_TRUE(AreaExists(companionName));
}

// The user's way: the reader makes the areas, Quelmor publishes into them, the reader shows it
// at its next print and removes its areas when it is stopped.
TEST_F(PublicationTest, PeerReaderMakesItsAreasAndRemovesThemWhenStopped) {
    Child reader = Start({"--mbm", mbmName, "--companion", companionName});
    const std::string first = ReadOutput(reader, {"slot 10: -255\n"});
    ASSERT_NE(first.find("slot 10: -255\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\"" + mbmName + "\": 8488 bytes, created by this reader"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("no sensor record with type byte 1"), std::string::npos) << first;
    ASSERT_EQ(AreaSize(mbmName), 8488u);
    ASSERT_EQ(AreaSize(companionName), 80u);

    SetChannel(4, 6, 19.5, 18.0, 20.0, 9, 171.5);
    Publish();
    const std::string sensorLine =
        "sensor  6: current 20, lowest 18, highest 20, count 9, total 172\n";
    const std::string later = ReadOutput(reader, {sensorLine, "slot  6: 20\n"});
    EXPECT_NE(later.find(sensorLine), std::string::npos) << later;
    EXPECT_NE(later.find("slot  6: 20\n"), std::string::npos) << later;

    kill(reader.pid, SIGTERM);
    EXPECT_EQ(Finish(reader), 0);
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));
}

TEST_F(PublicationTest, PeerReaderOnceRemovesItsAreasAndTellsItsUse) {
    const auto [code, out] = RunReader({"--once", "--mbm", mbmName, "--companion", companionName});
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("slot  1: -255\n"), std::string::npos) << out;
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));

    const auto [helpCode, help] = RunReader({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_EQ(help.rfind("Usage: quelmor-peer-reader", 0), 0u) << help;
    EXPECT_EQ(RunReader({"--bogus"}).first, 2);
}

// The forms for scripts carry the same values; a sensor without a temperature shows as an
// empty CSV field, a JSON null and a left-out gauge (its count still counted).
TEST_F(PublicationTest, PeerReaderFormatsForScripts) {
    MakeAreas(80, MbmFullSize);
    std::fill(mbm->bytes().begin(), mbm->bytes().end(), 0);
    SetChannel(1, 3, 21.7, 19.2, 24.6, 4, 90.0);
    SetChannel(2, 7, NoValue, 18.0, 20.0, 2, 38.0);
    Publish();
    const std::vector<std::string> areas{"--once", "--mbm", mbmName, "--companion", companionName};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), areas.begin(), areas.end());
        return RunReader(more);
    };

    const auto [csvCode, csv] = with({"--format", "csv"});
    EXPECT_EQ(csvCode, 0);
    EXPECT_EQ(csv.rfind("time,sensor,current,lowest,highest,count,average\n", 0), 0u) << csv;
    EXPECT_NE(csv.find("Z,3,22,19,25,4,22.5\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Z,7,,18,20,2,19\n"), std::string::npos) << csv;

    const auto [jsonCode, json] = with({"--format", "json"});
    EXPECT_EQ(jsonCode, 0);
    EXPECT_NE(json.find("{\"sensor\":3,\"current\":22,\"lowest\":19,\"highest\":25,\"count\":4,"
                        "\"average\":22.5}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"sensor\":7,\"current\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"companion\":[null,null,22,null,null,null,null,null,null,null]}\n"),
              std::string::npos)
        << json;

    const auto [promCode, prom] = with({"--format", "prom"});
    EXPECT_EQ(promCode, 0);
    EXPECT_NE(prom.find("\nquelmor_temperature_celsius{sensor=\"3\"} 22\n"), std::string::npos)
        << prom;
    EXPECT_EQ(prom.find("quelmor_temperature_celsius{sensor=\"7\"}"), std::string::npos) << prom;
    EXPECT_NE(prom.find("\nquelmor_readings_total{sensor=\"7\"} 2\n"), std::string::npos) << prom;
    EXPECT_NE(prom.find("\nquelmor_companion_temperature_celsius{slot=\"3\"} 22\n"),
              std::string::npos)
        << prom;

    for (const char* bad : {"xml", ""}) {
        EXPECT_EQ(with({"--format", bad}).first, 2) << bad;
    }
    for (const char* bad : {"0", "-1", "abc", "1s", "100000", "nan"}) {
        EXPECT_EQ(with({"--interval", bad}).first, 2) << bad;
    }
}

// At a set interval the reader prints again and again until stopped.
TEST_F(PublicationTest, PeerReaderRepeatsAtItsInterval) {
    MakeAreas(80, MbmFullSize);
    Child reader = Start(
        {"--format", "json", "--interval", "0.2", "--mbm", mbmName, "--companion", companionName});
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    while (std::count(out.begin(), out.end(), '\n') < 4 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        out += ReadOutput(reader, {"\n"}, std::chrono::seconds(2));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    kill(reader.pid, SIGTERM);
    EXPECT_EQ(Finish(reader), 0);
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_LT(took, std::chrono::seconds(3)) << "four prints at 0.2 s";
}

#endif

} // namespace
