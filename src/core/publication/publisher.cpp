#include "core/publication/publisher.h"

#include "core/acquisition/channels.h"
#include "core/publication/area_sink.h"
#include "core/publication/peer_layout.h"
#include "platform/shared_area.h"

#include <utility>

namespace {

// The layouts' writes, into an opened shared area. A write that faults (the owner shrank the
// area meanwhile) lets the area go, and the layouts' remaining writes into it are refused: the
// area is abandoned for this publication and written afresh at the next.
class SharedAreaSink final : public AreaSink {
public:
    explicit SharedAreaSink(SharedArea& area) : m_area(area), m_size(area.size()) {}

    std::size_t size() const override { return m_size; }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        m_area.write(offset, bytes);
    }

private:
    SharedArea& m_area;
    std::size_t m_size;
};

} // namespace

Publisher::Publisher(std::string companionName, std::string mbmName)
    : m_companionName(std::move(companionName)), m_mbmName(std::move(mbmName)) {}

void Publisher::PublishReadings() const {
    // Each area is looked up and written on its own, so one that is missing or cannot be
    // written does not keep the other from being written.
    if (m_companion.open(m_companionName)) {
        SharedAreaSink sink(m_companion);
        WriteCompanionSlots(sink, Channels);
        m_companion.done();
    }
    if (m_mbm.open(m_mbmName)) {
        SharedAreaSink sink(m_mbm);
        WriteMbmEntries(sink, Channels);
        m_mbm.done();
    }
}
