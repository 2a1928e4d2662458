#include "peer_areas.h"

#include "publication/peer_layout.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void LayOutMbmArea(std::span<unsigned char> area) {
    std::fill(area.begin(), area.end(), 0);
}

void LayOutCompanionArea(std::span<unsigned char> area) {
    const unsigned char bytes[8] = {0, 0, 0, 0, 0, 0xE0, 0x6F, 0xC0}; // -255.0 little-endian
    for (std::size_t at = 0; at + 8 <= area.size(); at += 8) {
        std::copy(std::begin(bytes), std::end(bytes),
                  area.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

OwnedArea::OwnedArea(std::string name) : m_name(std::move(name)) {}

OwnedArea::~OwnedArea() {
    Remove();
}

OwnedArea::Outcome OwnedArea::CreateOrFind(std::size_t size,
                                           void (*layOut)(std::span<unsigned char>)) {
    Remove();
    const std::string object = "/" + m_name;
    // This user's only: the publisher and the readers run as the same user.
    m_fd = shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (m_fd < 0) {
        if (errno == EEXIST) {
            return Outcome::Found; // someone else's: read it, leave it
        }
        m_error = std::string("cannot create: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    m_created = true;
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        m_error = std::string("cannot size: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        m_error = std::string("cannot map: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    layOut(std::span(static_cast<unsigned char*>(view), size));
    munmap(view, size);
    return Outcome::Created;
}

void OwnedArea::Remove() {
    if (m_fd < 0) {
        return;
    }
    if (m_created) {
        // Only if the name still stands for the area we made: someone may have removed ours and
        // made their own since.
        const std::string object = "/" + m_name;
        struct stat ours {};
        struct stat named {};
        const int fd = shm_open(object.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            if (fstat(m_fd, &ours) == 0 && fstat(fd, &named) == 0 && ours.st_dev == named.st_dev &&
                ours.st_ino == named.st_ino) {
                shm_unlink(object.c_str());
            }
            close(fd);
        }
    }
    close(m_fd);
    m_fd = -1;
    m_created = false;
}

std::optional<std::vector<unsigned char>> ReadArea(const std::string& name, std::string* error) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno == ENOENT ? "" : std::strerror(errno);
        }
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        close(fd);
        return std::nullopt;
    }
    // Both areas are a few kilobytes; an owner's area larger than this has nothing more for us.
    constexpr off_t MaxRead = 1 << 16;
    std::vector<unsigned char> bytes(
        static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, MaxRead)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // shrunk meanwhile: keep what was there
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

std::optional<double> SensorRecord::average() const {
    if (count <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(total / static_cast<long double>(count));
}

std::vector<SensorRecord> DecodeMbm(std::span<const unsigned char> area) {
    std::vector<SensorRecord> records;
    for (int n = MbmFirstSensor; n <= MbmLastSensor; ++n) {
        const std::size_t offset = MbmEntryOffset(n);
        if (offset + MbmEntrySize > area.size()) {
            break;
        }
        const auto entry = area.subspan(offset).first<MbmEntrySize>();
        if (entry[MbmField::Type] != MbmTemperatureType) {
            continue;
        }
        SensorRecord r;
        r.sensor = n;
        r.current = LoadDouble(entry.subspan<MbmField::Current, 8>());
        r.lowest = LoadDouble(entry.subspan<MbmField::Lowest, 8>());
        r.highest = LoadDouble(entry.subspan<MbmField::Highest, 8>());
        r.count = LoadInt32(entry.subspan<MbmField::Count, 4>());
        r.total = DecodeExtended(entry.subspan<MbmField::Total, ExtendedSize>());
        records.push_back(r);
    }
    return records;
}

std::vector<double> DecodeCompanion(std::span<const unsigned char> area) {
    std::vector<double> slots;
    for (int k = 1; k <= CompanionSlots && CompanionSlotOffset(k) + 8 <= area.size(); ++k) {
        slots.push_back(LoadDouble(area.subspan(CompanionSlotOffset(k)).first<8>()));
    }
    return slots;
}
