#include "core/publication/own_area_layout.h"

#include <algorithm>
#include <atomic>
#include <bit>

static_assert(
    std::atomic_ref<std::uint64_t>::is_always_lock_free,
    "the area's words are shared with other processes: only lock-free atomics work there");

namespace {

// The area's words are only ever accessed as whole atomic words. A reader's view may be
// mapped read-only; an atomic load of a 64-bit word is a plain load, so it is taken through a
// non-const reference that is never stored through.
std::atomic_ref<std::uint64_t> Word(std::uint64_t& w) {
    return std::atomic_ref<std::uint64_t>(w);
}
std::atomic_ref<std::uint64_t> Word(const std::uint64_t& w) {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(w)); // NOLINT: loads only
}

std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// A channel's record words as they should stand now.
void RecordOf(const TSensorChannel& ch, std::span<std::uint64_t, OwnAreaRecordWords> out) {
    const bool shown = ch.Active && ch.MBM >= 1 && ch.MBM <= 32;
    out[0] = shown ? ch.MBM : 0;
    out[1] = Bits(shown ? ch.Temp : NoValue);
    out[2] = Bits(shown ? ch.TMin : NoValue);
    out[3] = Bits(shown ? ch.TMax : NoValue);
    out[4] = Bits(shown ? ch.Total : 0.0);
    out[5] = static_cast<std::uint64_t>(static_cast<std::int64_t>(shown ? ch.Count : 0));
}

} // namespace

std::string OwnAreaName(unsigned long uid) {
    return "quelmor-readings-" + std::to_string(uid);
}

OwnAreaWriter::OwnAreaWriter(std::span<std::uint64_t> words, std::uint64_t publisher)
    : m_words(words) {
    Word(m_words[OwnWord::Version]).store(OwnAreaVersion, std::memory_order_relaxed);
    Word(m_words[OwnWord::HeaderSize]).store(OwnAreaHeaderWords * 8, std::memory_order_relaxed);
    Word(m_words[OwnWord::RecordSize]).store(OwnAreaRecordWords * 8, std::memory_order_relaxed);
    Word(m_words[OwnWord::Records]).store(OwnAreaRecords, std::memory_order_relaxed);
    Word(m_words[OwnWord::Publisher]).store(publisher, std::memory_order_relaxed);
    // Every record starts as "no sensor" (a fresh area is zero: sensor 0 already), and the
    // magic comes last: a reader that sees it sees the header whole.
    Word(m_words[OwnWord::Magic]).store(OwnAreaMagic, std::memory_order_release);
}

void OwnAreaWriter::Write(const ByChannel<TSensorChannel>& channels) {
    std::array<std::uint64_t, OwnAreaRecordWords * OwnAreaRecords> now{};
    for (int n = 1; n <= ChannelCount; ++n) {
        RecordOf(channels[n], std::span(now)
                                  .subspan(OwnAreaRecordWords * static_cast<std::size_t>(n - 1))
                                  .first<OwnAreaRecordWords>());
    }
    if (m_written && now == m_last) {
        return;
    }
    auto sequence = Word(m_words[OwnWord::Sequence]);
    const std::uint64_t before = sequence.load(std::memory_order_relaxed);
    sequence.store(before + 1, std::memory_order_relaxed);
    // The odd counter reaches every reader before any record word changes.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < now.size(); ++i) {
        Word(m_words[OwnAreaHeaderWords + i]).store(now[i], std::memory_order_relaxed);
    }
    // ... and the even one only after all of them.
    sequence.store(before + 2, std::memory_order_release);
    m_last = now;
    m_written = true;
}

OwnAreaRead ReadOwnRecords(std::span<const std::uint64_t> words, std::vector<OwnRecord>& records,
                           int attempts) {
    records.clear();
    if (words.size() < OwnAreaHeaderWords ||
        Word(words[OwnWord::Magic]).load(std::memory_order_acquire) != OwnAreaMagic ||
        Word(words[OwnWord::Version]).load(std::memory_order_relaxed) != OwnAreaVersion) {
        return OwnAreaRead::NotOurs;
    }
    const std::uint64_t headerSize =
        Word(words[OwnWord::HeaderSize]).load(std::memory_order_relaxed);
    const std::uint64_t recordSize =
        Word(words[OwnWord::RecordSize]).load(std::memory_order_relaxed);
    const std::uint64_t count = Word(words[OwnWord::Records]).load(std::memory_order_relaxed);
    if (headerSize < OwnAreaHeaderWords * 8 || headerSize % 8 != 0 ||
        recordSize < OwnAreaRecordWords * 8 || recordSize % 8 != 0 || count > 64 ||
        headerSize > words.size() * 8) {
        return OwnAreaRead::NotOurs;
    }
    const std::size_t first = headerSize / 8;
    const std::size_t stride = recordSize / 8;
    const std::size_t fitting = std::min<std::size_t>(count, (words.size() - first) / stride);

    std::vector<std::uint64_t> copy(fitting * OwnAreaRecordWords);
    auto sequence = Word(words[OwnWord::Sequence]);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::uint64_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            continue; // being written
        }
        for (std::size_t r = 0; r < fitting; ++r) {
            for (std::size_t w = 0; w < OwnAreaRecordWords; ++w) {
                copy[r * OwnAreaRecordWords + w] =
                    Word(words[first + r * stride + w]).load(std::memory_order_relaxed);
            }
        }
        // Every record word is read before the counter is looked at again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before) {
            continue;
        }
        for (std::size_t r = 0; r < fitting; ++r) {
            const auto* w = copy.data() + r * OwnAreaRecordWords;
            if (w[0] == 0 || w[0] > 255) {
                continue;
            }
            OwnRecord record;
            record.channel = static_cast<int>(r + 1);
            record.sensor = static_cast<int>(w[0]);
            record.current = std::bit_cast<double>(w[1]);
            record.lowest = std::bit_cast<double>(w[2]);
            record.highest = std::bit_cast<double>(w[3]);
            record.total = std::bit_cast<double>(w[4]);
            record.count = static_cast<std::int64_t>(w[5]);
            records.push_back(record);
        }
        return OwnAreaRead::Ok;
    }
    return OwnAreaRead::Busy;
}
