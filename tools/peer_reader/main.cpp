// quelmor-peer-reader: stands in for the hardware monitor and the companion program. It creates
// their two shared areas the way the owners do, shows what Quelmor publishes into them, and
// removes the areas it created when it ends. An area that already exists (its real owner is
// running, or a test made it) is only read, and left in place.
#include "publication/peer_layout.h"
#include "publication/publisher.h"

#ifdef _WIN32
#include "windows_area.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr const char* Usage =
    "Usage: quelmor-peer-reader [--once] [--mbm NAME] [--companion NAME]\n"
    "\n"
    "Plays the part of the hardware monitor and of the companion program for Quelmor:\n"
    "creates their shared areas (the monitor's \"$M$B$M$5$S$D$\", 8488 bytes with the sensor\n"
    "records zeroed; the companion's \"$Dravent2$\", ten slots of -255), shows what is\n"
    "published there, and removes the areas it created when it ends. An area that already\n"
    "exists is read as it is and left in place.\n"
    "\n"
    "  --once            print once and end (default: every second until Ctrl+C or SIGTERM)\n"
    "  --mbm NAME        name of the monitor's area (default \"$M$B$M$5$S$D$\")\n"
    "  --companion NAME  name of the companion's area (default \"$Dravent2$\")\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Shown per sensor record with type byte 1: current, lowest, highest, count, total;\n"
    "then the companion's ten slots. -255 means no temperature.\n";

// Shortest text that reads back as the same value.
template <class T> std::string Number(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

#ifndef _WIN32
// One of the two areas as its owner would hold it.
class OwnedArea {
public:
    OwnedArea(std::string label, std::string name)
        : m_label(std::move(label)), m_name(std::move(name)) {}
    ~OwnedArea() { Remove(); }
    OwnedArea(const OwnedArea&) = delete;
    OwnedArea& operator=(const OwnedArea&) = delete;

    // Creates the area with the given size and start contents, or finds it already there.
    bool CreateOrFind(std::size_t size, void (*init)(std::span<unsigned char>)) {
        const std::string object = "/" + m_name;
        m_fd = shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (m_fd < 0) {
            if (errno == EEXIST) {
                return true; // someone else's: read it, leave it
            }
            std::fprintf(stderr, "quelmor-peer-reader: cannot create %s \"%s\": %s\n",
                         m_label.c_str(), m_name.c_str(), std::strerror(errno));
            return false;
        }
        m_created = true;
        if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot size %s \"%s\": %s\n",
                         m_label.c_str(), m_name.c_str(), std::strerror(errno));
            return false;
        }
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (view == MAP_FAILED) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot map %s \"%s\": %s\n", m_label.c_str(),
                         m_name.c_str(), std::strerror(errno));
            return false;
        }
        init(std::span(static_cast<unsigned char*>(view), size));
        munmap(view, size);
        return true;
    }

    // Maps the area as it is now, read-only, and hands it to show; reports when it is not there.
    template <class Show> void Print(Show show) const {
        const std::string object = "/" + m_name;
        const int fd = shm_open(object.c_str(), O_RDONLY, 0);
        if (fd < 0) {
            std::printf("%s \"%s\": not available (%s)\n", m_label.c_str(), m_name.c_str(),
                        std::strerror(errno));
            return;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size <= 0) {
            std::printf("%s \"%s\": empty\n", m_label.c_str(), m_name.c_str());
            close(fd);
            return;
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (view == MAP_FAILED) {
            std::printf("%s \"%s\": cannot be mapped (%s)\n", m_label.c_str(), m_name.c_str(),
                        std::strerror(errno));
            return;
        }
        std::printf("%s \"%s\": %zu bytes%s\n", m_label.c_str(), m_name.c_str(), size,
                    m_created ? ", created by this reader" : "");
        show(std::span(static_cast<const unsigned char*>(view), size));
        munmap(view, size);
    }

private:
    // Removes the area only if the name still stands for the one we created.
    void Remove() {
        if (m_fd < 0) {
            return;
        }
        if (m_created) {
            const std::string object = "/" + m_name;
            struct stat ours {};
            struct stat named {};
            const int fd = shm_open(object.c_str(), O_RDONLY, 0);
            if (fd >= 0) {
                if (fstat(m_fd, &ours) == 0 && fstat(fd, &named) == 0 &&
                    ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
                    shm_unlink(object.c_str());
                }
                close(fd);
            }
        }
        close(m_fd);
        m_fd = -1;
    }

    std::string m_label;
    std::string m_name;
    int m_fd = -1;
    bool m_created = false;
};
#endif

void ZeroAll(std::span<unsigned char> area) {
    std::fill(area.begin(), area.end(), 0);
}

// An empty companion slot holds -255 (no temperature), not 0, which would read as 0 degrees.
void EmptySlots(std::span<unsigned char> area) {
    const unsigned char bytes[8] = {0, 0, 0, 0, 0, 0xE0, 0x6F, 0xC0}; // -255.0 little-endian
    for (std::size_t at = 0; at + 8 <= area.size(); at += 8) {
        std::copy(std::begin(bytes), std::end(bytes),
                  area.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void ShowMbm(std::span<const unsigned char> area) {
    bool any = false;
    for (int n = 1; MbmEntryOffset(n) + MbmEntrySize <= area.size(); ++n) {
        const auto entry = area.subspan(MbmEntryOffset(n)).first<MbmEntrySize>();
        if (entry[MbmField::Type] != MbmTemperatureType) {
            continue;
        }
        any = true;
        std::printf("  sensor %2d: current %s, lowest %s, highest %s, count %d, total %s\n", n,
                    Number(LoadDouble(entry.subspan<MbmField::Current, 8>())).c_str(),
                    Number(LoadDouble(entry.subspan<MbmField::Lowest, 8>())).c_str(),
                    Number(LoadDouble(entry.subspan<MbmField::Highest, 8>())).c_str(),
                    LoadInt32(entry.subspan<MbmField::Count, 4>()),
                    Number(DecodeExtended(entry.subspan<MbmField::Total, ExtendedSize>())).c_str());
    }
    if (!any) {
        std::printf("  no sensor record with type byte 1\n");
    }
}

void ShowCompanion(std::span<const unsigned char> area) {
    for (int k = 1; k <= CompanionSlots && CompanionSlotOffset(k) + 8 <= area.size(); ++k) {
        const auto slot = area.subspan(CompanionSlotOffset(k)).first<8>();
        std::printf("  slot %2d: %s\n", k, Number(LoadDouble(slot)).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    bool once = false;
    std::string mbmName = MbmAreaName;
    std::string companionName = CompanionAreaName;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("quelmor-peer-reader %s\n", QUELMOR_VERSION);
            return 0;
        } else if (arg == "--once") {
            once = true;
        } else if ((arg == "--mbm" || arg == "--companion") && i + 1 < argc) {
            (arg == "--mbm" ? mbmName : companionName) = argv[++i];
        } else {
            std::fprintf(stderr, "quelmor-peer-reader: unknown argument \"%s\"\n\n%s", argv[i],
                         Usage);
            return 2;
        }
    }

#ifdef _WIN32
    CatchStops();
#else
    // SIGINT, SIGTERM and SIGHUP end the reader between two prints, so the areas get removed.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
#endif

    OwnedArea mbm("MBM area", mbmName);
    OwnedArea companion("companion area", companionName);
    const bool mbmReady = mbm.CreateOrFind(MbmAreaSize, ZeroAll);
    const bool companionReady = companion.CreateOrFind(CompanionAreaSize, EmptySlots);

    for (bool first = true;; first = false) {
        if (!first) {
            std::printf("\n");
        }
        mbm.Print(ShowMbm);
        companion.Print(ShowCompanion);
        std::fflush(stdout);
        if (once) {
            break;
        }
#ifdef _WIN32
        if (StopWithinASecond()) {
            break;
        }
#else
        const timespec second{1, 0};
        if (sigtimedwait(&stops, nullptr, &second) > 0) {
            break;
        }
#endif
    }
    return mbmReady && companionReady ? 0 : 1;
}
