#include "publication/publisher.h"

#include "acquisition/channels.h"
#include "platform/shared_area.h"
#include "publication/area_sink.h"
#include "publication/peer_layout.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The layouts' writes, into an opened shared area. Most publications repeat the values of the
// last completed burst, so the part of the area the layouts can touch is read once, and a write
// whose bytes the area already holds is left out: the end state is the same, the system calls
// and the moments a reader could catch a field half-written are fewer. A write the host fails
// is not retried: the next call writes everything afresh.
class SharedAreaSink final : public AreaSink {
public:
    // `reach`: how far into the area the layouts write at the most.
    SharedAreaSink(SharedArea& area, std::size_t reach)
        : m_area(area), m_known(std::min(reach, area.size())) {
        if (!m_area.read(0, std::span(m_copy).first(m_known))) {
            m_known = 0; // compare nothing, write everything
        }
    }

    std::size_t size() const override { return m_area.size(); }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        const bool inCopy = offset <= m_known && bytes.size() <= m_known - offset;
        if (inCopy && std::equal(bytes.begin(), bytes.end(), m_copy.begin() + offsetOf(offset))) {
            return;
        }
        if (m_area.write(offset, bytes) && inCopy) {
            std::copy(bytes.begin(), bytes.end(), m_copy.begin() + offsetOf(offset));
        }
    }

private:
    static std::ptrdiff_t offsetOf(std::size_t offset) {
        return static_cast<std::ptrdiff_t>(offset);
    }

    SharedArea& m_area;
    std::array<unsigned char, MbmEntryOffset(MbmLastSensor) + MbmEntrySize> m_copy;
    std::size_t m_known;
};
static_assert(CompanionAreaSize <= MbmEntryOffset(MbmLastSensor) + MbmEntrySize);

} // namespace

Publisher::Publisher(std::string companionName, std::string mbmName)
    : m_companionName(std::move(companionName)), m_mbmName(std::move(mbmName)) {}

void Publisher::PublishReadings() const {
    // Each area is opened, written and closed on its own, so one that is missing or cannot be
    // written does not keep the other from being written.
    if (SharedArea companion(m_companionName); companion.size() > 0) {
        SharedAreaSink sink(companion, CompanionAreaSize);
        WriteCompanionSlots(sink, Channels);
    }
    if (SharedArea mbm(m_mbmName); mbm.size() > 0) {
        SharedAreaSink sink(mbm, MbmEntryOffset(MbmLastSensor) + MbmEntrySize);
        WriteMbmEntries(sink, Channels);
    }
}
