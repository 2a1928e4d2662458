// The byte layouts of the monitor's and the companion's areas: the rounding of published values,
// the 80-bit totals, and the layout functions on areas of every size.
#include "core/program_state.h"
#include "support/publication_support.h"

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

namespace {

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
        ResetProgramState();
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

} // namespace
