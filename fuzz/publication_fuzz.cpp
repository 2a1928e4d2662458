// The peers' layouts under any channel table and any area size: nothing may be written outside
// the view (the buffers are exactly the view's size, so ASan sees any overrun), into the
// monitor's first 88 bytes, or into any byte that is not one of our fields of a record or slot
// that fits; every double written is a whole number or -255.
#include "acquisition/channels.h"
#include "publication/peer_layout.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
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

    const std::unique_ptr<unsigned char[]> companion(new unsigned char[companionSize]);
    std::memset(companion.get(), Owner, companionSize);
    WriteCompanionSlots({companion.get(), companionSize}, Channels);
    const std::size_t slots = std::min<std::size_t>(10, companionSize / 8);
    for (std::size_t i = 0; i < companionSize; ++i) {
        Check(i < slots * 8 || companion[i] == Owner);
    }
    for (std::size_t k = 0; k < slots; ++k) {
        Check(WholeOrNoValue(companion.get() + 8 * k));
    }

    const std::unique_ptr<unsigned char[]> mbm(new unsigned char[mbmSize]);
    std::memset(mbm.get(), Owner, mbmSize);
    WriteMbmEntries({mbm.get(), mbmSize}, Channels);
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
