#include "publication/publisher.h"

#include "acquisition/channels.h"
#include "platform/shared_area.h"
#include "publication/area_sink.h"
#include "publication/peer_layout.h"

#include <utility>

namespace {

// The layouts' writes, into an opened shared area. A write the host fails is not retried: the
// next call writes everything afresh.
class SharedAreaSink final : public AreaSink {
public:
    explicit SharedAreaSink(SharedArea& area) : m_area(area) {}

    std::size_t size() const override { return m_area.size(); }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        m_area.write(offset, bytes);
    }

private:
    SharedArea& m_area;
};

} // namespace

Publisher::Publisher(std::string companionName, std::string mbmName)
    : m_companionName(std::move(companionName)), m_mbmName(std::move(mbmName)) {}

void Publisher::PublishReadings() const {
    // Each area is opened, written and closed on its own, so one that is missing or cannot be
    // written does not keep the other from being written.
    if (SharedArea companion(m_companionName); companion.size() > 0) {
        SharedAreaSink sink(companion);
        WriteCompanionSlots(sink, Channels);
    }
    if (SharedArea mbm(m_mbmName); mbm.size() > 0) {
        SharedAreaSink sink(mbm);
        WriteMbmEntries(sink, Channels);
    }
}
