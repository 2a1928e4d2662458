// The named areas between two processes: another program creates them as the peers do
// (CreateFileMappingA), Quelmor publishes into them, and the other program reads back what its
// areas hold.
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "platform/shared_area.h"
#include "support/peer_bytes.h"
#include "windows/other_program.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace {

std::size_t WholePages(std::size_t size) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return (size + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double DoubleAt(const Bytes& area, std::size_t at) {
    double value;
    std::memcpy(&value, area.data() + at, sizeof value);
    return value;
}

std::int32_t Int32At(const Bytes& area, std::size_t at) {
    std::int32_t value;
    std::memcpy(&value, area.data() + at, sizeof value);
    return value;
}

// The two areas, owned by the other program for as long as this object lives.
class PeerAreas {
public:
    explicit PeerAreas(std::size_t companionSize = 80, std::size_t mbmSize = MbmFullSize,
                       bool readOnly = false)
        : prefix(UniqueName("areas")), m_ready(prefix + "-ready"), m_dump(prefix + "-dump"),
          m_dumped(prefix + "-dumped"), m_quit(prefix + "-quit") {
        std::vector<std::string> args{"areas", prefix, std::to_string(companionSize),
                                      std::to_string(mbmSize)};
        if (readOnly) {
            args.push_back("readonly");
        }
        m_owner = std::make_unique<OtherProgram>(args);
        if (!m_ready.wait()) {
            throw std::runtime_error("the owner did not make its areas");
        }
    }
    ~PeerAreas() { quit(); }

    std::string companion() const { return prefix + "-companion"; }
    std::string mbm() const { return prefix + "-mbm"; }

    // What the owner sees in its two views now.
    void read(Bytes& companionBytes, Bytes& mbmBytes) {
        m_dump.set();
        ASSERT_TRUE(m_dumped.wait()) << "the owner did not read its areas";
        companionBytes = ReadFileBytes(prefix + "-companion.bin");
        mbmBytes = ReadFileBytes(prefix + "-mbm.bin");
        DeleteFileA((prefix + "-companion.bin").c_str());
        DeleteFileA((prefix + "-mbm.bin").c_str());
    }

    // The owner closes its areas and ends; its exit code.
    int quit() {
        if (!m_owner) {
            return m_exit;
        }
        m_quit.set();
        m_exit = m_owner->exitCode();
        m_owner.reset();
        return m_exit;
    }

    const std::string prefix;

private:
    NamedEvent m_ready, m_dump, m_dumped, m_quit;
    std::unique_ptr<OtherProgram> m_owner;
    int m_exit = -1;
};

// Every byte that the publication had no business writing still holds the owner's value; the
// bytes past `ours` (the rest of the view's last page) included.
testing::AssertionResult OnlyOursChanged(const Bytes& area, std::vector<bool> ours) {
    ours.resize(area.size(), false);
    return OnlyAllowedChanged(area, Bytes(area.size(), Owner), ours);
}

void ExpectEntry(const Bytes& mbm, int n, double current, double lowest, double highest) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(mbm[Entry(n)], 1);
    EXPECT_EQ(DoubleAt(mbm, Entry(n) + 16), current);
    EXPECT_EQ(DoubleAt(mbm, Entry(n) + 24), lowest);
    EXPECT_EQ(DoubleAt(mbm, Entry(n) + 32), highest);
}

void ExpectCountTotal(const Bytes& mbm, int n, std::int32_t count, std::int64_t total) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(Int32At(mbm, Entry(n) + 40), count);
    const Extended expected = EncodeExtended(total);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mbm.begin() + Entry(n) + 48));
}

void ExpectSlots(const Bytes& companion, const std::map<int, double>& written) {
    for (int k = 1; k <= 10; ++k) {
        const auto it = written.find(k);
        EXPECT_EQ(DoubleAt(companion, Slot(k)), it == written.end() ? NoValue : it->second)
            << "slot " << k;
    }
}

class SharedAreaTest : public testing::Test {
protected:
    void SetUp() override {
        ResetAcquisitionState();
        InitChannels();
    }
};

TEST_F(SharedAreaTest, PublishesEveryFieldIntoTheOwnersAreasAndNothingElse) {
    PeerAreas areas(96); // a companion area longer than the ten slots: the rest is the owner's
    SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
    SetChannel(2, 10, 35.5, 30.0, 36.5, 2, 71.0);
    SetChannel(3, 32, -10.5, -12.0, -9.0, 3, -31.5);
    SetChannel(4, 5, 18.0, 17.0, 19.0, 4, 72.0);
    Channels[4].Active = false;

    Publisher(areas.companion(), areas.mbm()).PublishReadings();

    Bytes companion, mbm;
    areas.read(companion, mbm);
    ASSERT_EQ(companion.size(), WholePages(96));
    ASSERT_EQ(mbm.size(), WholePages(MbmFullSize));
    ExpectSlots(companion, {{1, 22.0}, {10, 36.0}});
    EXPECT_TRUE(OnlyOursChanged(companion, std::vector<bool>(80, true)));

    ExpectEntry(mbm, 1, 22.0, 19.0, 25.0);
    ExpectCountTotal(mbm, 1, 12, 260);
    ExpectEntry(mbm, 10, 36.0, 30.0, 36.0);
    ExpectCountTotal(mbm, 10, 2, 71);
    ExpectEntry(mbm, 32, -10.0, -12.0, -9.0);
    ExpectCountTotal(mbm, 32, 3, -32);
    std::vector<bool> ours(MbmFullSize, false);
    for (const int n : {1, 10, 32}) {
        MayWriteEntry(ours, n, true);
    }
    EXPECT_TRUE(OnlyOursChanged(mbm, ours));

    // The close-time call: no temperatures; the monitor's lowest, highest, count and total stay.
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].Temp = NoValue;
    }
    Publisher(areas.companion(), areas.mbm()).PublishReadings();
    areas.read(companion, mbm);
    ExpectSlots(companion, {});
    ExpectEntry(mbm, 1, NoValue, 19.0, 25.0);
    ExpectCountTotal(mbm, 1, 12, 260);
    EXPECT_TRUE(OnlyOursChanged(mbm, ours));
    EXPECT_EQ(areas.quit(), 0);
}

// The opener sees the area rounded up to whole pages; writes stop at the view's end.
TEST_F(SharedAreaTest, ViewIsTheAreaInWholePagesAndBoundsEveryWrite) {
    PeerAreas areas(36, MbmFullSize);
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        SharedArea mbm(areas.mbm());
        ASSERT_TRUE(mbm.isOpen());
        ASSERT_EQ(mbm.size(), WholePages(MbmFullSize));
        EXPECT_TRUE(mbm.write(mbm.size() - 10, bytes));
        EXPECT_FALSE(mbm.write(mbm.size() - 9, bytes));
        EXPECT_FALSE(mbm.write(mbm.size(), std::span(bytes, 1)));
        EXPECT_FALSE(mbm.write(SIZE_MAX, std::span(bytes, 1)));
    }
    Bytes companion, mbm;
    areas.read(companion, mbm);
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), mbm.end() - 10));
    EXPECT_EQ(mbm[mbm.size() - 11], Owner);

    // A companion area of 36 bytes is a page for everyone who maps it: all ten slots fit.
    SetChannel(1, 10, 20.0, 20.0, 20.0, 1, 20.0);
    Publisher(areas.companion(), "quelmor-test-no-such-area").PublishReadings();
    areas.read(companion, mbm);
    ExpectSlots(companion, {{10, 20.0}});
}

// An area is there only while its owner runs: no handle of ours keeps one alive, and the
// publication skips an owner that has gone, or one that is not there yet.
TEST_F(SharedAreaTest, OwnersThatComeAndGoAreFollowedAndNeverKeptAlive) {
    SetChannel(1, 3, 20.0, 19.0, 21.0, 4, 80.0);
    const std::string never = UniqueName("never");
    Publisher(never + "-companion", never + "-mbm").PublishReadings();
    EXPECT_FALSE(SharedArea(never + "-mbm").isOpen());

    PeerAreas areas;
    const Publisher publisher(areas.companion(), areas.mbm());
    publisher.PublishReadings();
    DWORD handlesBefore = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));
    for (int i = 0; i < 5; ++i) {
        publisher.PublishReadings();
    }
    DWORD handlesAfter = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
    EXPECT_EQ(handlesAfter, handlesBefore) << "a publication left a handle open";
    Bytes companion, mbm;
    areas.read(companion, mbm);
    ExpectSlots(companion, {{3, 20.0}});
    ExpectEntry(mbm, 3, 20.0, 19.0, 21.0);

    ASSERT_EQ(areas.quit(), 0);
    // Had we kept a handle or a view, the areas would outlive their owner.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, areas.mbm().c_str()), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, areas.companion().c_str()), nullptr);
    publisher.PublishReadings(); // the owner has gone: nothing to do, nothing to report
    EXPECT_FALSE(SharedArea(areas.mbm()).isOpen());
}

// An owner that lets others open its area for reading only: not ours to write; the other area
// is still written.
TEST_F(SharedAreaTest, ReadOnlyAreaIsSkippedAndTheOtherWritten) {
    PeerAreas readOnly(80, MbmFullSize, true);
    PeerAreas writable;
    SetChannel(1, 2, 30.0, 29.0, 31.0, 1, 30.0);
    {
        SharedArea area(readOnly.mbm());
        EXPECT_EQ(area.size(), 0u);
        const unsigned char one = 1;
        EXPECT_FALSE(area.write(0, std::span(&one, 1)));
    }
    Publisher(readOnly.companion(), writable.mbm()).PublishReadings();
    Publisher(writable.companion(), readOnly.mbm()).PublishReadings();
    Bytes companion, mbm;
    writable.read(companion, mbm);
    ExpectSlots(companion, {{2, 30.0}});
    ExpectEntry(mbm, 2, 30.0, 29.0, 31.0);
    readOnly.read(companion, mbm);
    EXPECT_TRUE(OnlyOursChanged(mbm, {}));
    EXPECT_TRUE(OnlyOursChanged(companion, {}));
}

#ifdef QUELMOR_PEER_READER
// The peer reader shows what was published into areas that someone else owns and leaves them;
// areas it made itself are gone when it ends.
TEST_F(SharedAreaTest, PeerReaderShowsWhatWasPublishedAndRemovesOnlyItsOwnAreas) {
    PeerAreas areas;
    SetChannel(1, 3, 20.4, 19.0, 21.0, 4, 80.2);
    Publisher(areas.companion(), areas.mbm()).PublishReadings();
    const auto [code, output] = RunBesideUs(
        QUELMOR_PEER_READER, {"--once", "--mbm", areas.mbm(), "--companion", areas.companion()});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("sensor  3: current 20, lowest 19, highest 21, count 4, total 80"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("slot  3: 20\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("created by this reader"), std::string::npos) << output;
    HANDLE still = OpenFileMappingA(FILE_MAP_READ, FALSE, areas.mbm().c_str());
    EXPECT_NE(still, nullptr) << "the owner's area is left in place";
    CloseHandle(still);

    // The form for scripts: one row per sensor under the header, stamped in UTC.
    const auto [csvCode, csv] =
        RunBesideUs(QUELMOR_PEER_READER, {"--once", "--format", "csv", "--mbm", areas.mbm(),
                                          "--companion", areas.companion()});
    EXPECT_EQ(csvCode, 0) << csv;
    const std::string header = "time,sensor,current,lowest,highest,count,average\n";
    ASSERT_EQ(csv.rfind(header, 0), 0u) << csv;
    const std::string row = csv.substr(header.size());
    EXPECT_TRUE(row.size() == 37 && std::isdigit(static_cast<unsigned char>(row[0])) &&
                row[4] == '-' && row[10] == 'T' && row.substr(19) == "Z,3,20,19,21,4,20\n")
        << csv;

    const std::string own = UniqueName("reader");
    const auto [ownCode, ownOutput] = RunBesideUs(
        QUELMOR_PEER_READER, {"--once", "--mbm", own + "-mbm", "--companion", own + "-companion"});
    EXPECT_EQ(ownCode, 0) << ownOutput;
    EXPECT_NE(ownOutput.find("created by this reader"), std::string::npos) << ownOutput;
    EXPECT_NE(ownOutput.find("slot 10: -255\n"), std::string::npos) << ownOutput;
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, (own + "-mbm").c_str()), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, (own + "-companion").c_str()), nullptr);
}
#endif

} // namespace
