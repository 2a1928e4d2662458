// The peers' layouts under any channel table and any area size. Every write handed to the sink
// must lie within the area (the buffers are exactly the area's size, so ASan sees any overrun
// too), the companion's slots must come as one write from the start, and a monitor write must
// cover nothing but our own fields of a record that fits: not the first 88 bytes, nor any byte
// of a record that belongs to its owner. Every double written is a whole number or -255.
#include "core/acquisition/channels.h"
#include "core/publication/area_sink.h"
#include "core/publication/peer_layout.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr unsigned char Owner = 0xA5;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool WholeOrNoValue(const unsigned char* at) {
    double v;
    std::memcpy(&v, at, sizeof v);
    return v == NoValue || (std::isfinite(v) && v == std::trunc(v));
}

// Carries out each write into the buffer after checking it against the ranges it may cover.
class CheckingSink final : public AreaSink {
public:
    CheckingSink(unsigned char* area, std::size_t size, std::vector<bool> ours)
        : m_area(area), m_size(size), m_ours(std::move(ours)) {}

    std::size_t size() const override { return m_size; }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        Check(offset <= m_size && bytes.size() <= m_size - offset);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            Check(m_ours[offset + i]);
        }
        std::copy(bytes.begin(), bytes.end(), m_area + offset);
        ++writes;
    }

    int writes = 0;

private:
    unsigned char* m_area;
    std::size_t m_size;
    std::vector<bool> m_ours;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ResetAcquisitionState();
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.Active = input.ConsumeBool();
        ch.MBM = input.ConsumeIntegral<uint8_t>();
        // Raw bit patterns: infinities, NaNs and huge values included.
        ch.Temp = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
        ch.TMin = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
        ch.TMax = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
        ch.Total = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
        ch.Count = input.ConsumeIntegral<int32_t>();
    }
    const auto companionSize = input.ConsumeIntegralInRange<std::size_t>(0, 200);
    const auto mbmSize = input.ConsumeIntegralInRange<std::size_t>(0, MbmAreaSize);

    const std::size_t slots = std::min<std::size_t>(10, companionSize / 8);
    const std::unique_ptr<unsigned char[]> companion(new unsigned char[companionSize]);
    std::memset(companion.get(), Owner, companionSize);
    std::vector<bool> companionOurs(companionSize, false);
    std::fill_n(companionOurs.begin(), slots * 8, true);
    CheckingSink companionSink(companion.get(), companionSize, std::move(companionOurs));
    WriteCompanionSlots(companionSink, Channels);
    Check(companionSink.writes == (slots > 0 ? 1 : 0));
    for (std::size_t i = slots * 8; i < companionSize; ++i) {
        Check(companion[i] == Owner);
    }
    for (std::size_t k = 0; k < slots; ++k) {
        Check(WholeOrNoValue(companion.get() + 8 * k));
    }

    // Our fields of every record that an active channel with a sensor number 1 to 32 may write.
    std::vector<bool> ours(mbmSize, false);
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = Channels[n];
        const std::size_t e = MbmEntryOffset(ch.MBM);
        if (!ch.Active || ch.MBM < 1 || ch.MBM > 32 || e + MbmEntrySize > mbmSize) {
            continue;
        }
        ours[e] = true;
        for (std::size_t i = 16; i < 40; ++i) {
            ours[e + i] = true;
        }
        for (std::size_t i = 40; i < 58; ++i) {
            ours[e + i] = ours[e + i] || (ch.Count > 0 && (i < 44 || i >= 48));
        }
    }
    const std::unique_ptr<unsigned char[]> mbm(new unsigned char[mbmSize]);
    std::memset(mbm.get(), Owner, mbmSize);
    CheckingSink mbmSink(mbm.get(), mbmSize, ours);
    WriteMbmEntries(mbmSink, Channels);
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = Channels[n];
        const std::size_t e = MbmEntryOffset(ch.MBM);
        if (!ch.Active || ch.MBM < 1 || ch.MBM > 32 || e + MbmEntrySize > mbmSize) {
            continue;
        }
        Check(mbm[e] == 1);
        for (const std::size_t field : {16, 24, 32}) {
            Check(WholeOrNoValue(mbm.get() + e + field));
        }
    }
    for (std::size_t i = 0; i < mbmSize; ++i) {
        Check(ours[i] || mbm[i] == Owner);
        Check(i >= MbmHeaderSize || mbm[i] == Owner);
    }
    return 0;
}
