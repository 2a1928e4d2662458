#include "core/publication/own_area.h"

#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h> // shm_open, shm_unlink
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

std::string SystemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether the name still stands for the object behind `fd` (nobody removed and replaced it).
bool NameStandsFor(const std::string& name, int fd) {
    struct stat ours {};
    const SharedObject named = OpenSharedObject(name, O_RDONLY);
    if (named.fd < 0) {
        return false;
    }
    const bool same =
        fstat(fd, &ours) == 0 && ours.st_dev == named.st.st_dev && ours.st_ino == named.st.st_ino;
    close(named.fd);
    return same;
}

// Takes the lock, waiting at most about 50 ms: only a reader's or a starting publisher's look
// at the area (a few system calls) can hold it up.
bool LockWithin(int fd, int kind) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (flock(fd, kind | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    errno = EWOULDBLOCK;
    return false;
}

// Writes whole words at `at`; false when the object took fewer (it was shrunk, or is full).
bool WriteWords(int fd, std::span<const std::uint64_t> words, off_t at) {
    const std::span<const std::byte> bytes = std::as_bytes(words);
    const std::size_t size = bytes.size();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads whole words from `at`; false when the object holds fewer (it was shrunk).
bool ReadWords(int fd, std::span<std::uint64_t> words, off_t at) {
    const std::span<std::byte> bytes = std::as_writable_bytes(words);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            pread(fd, bytes.data() + got, bytes.size() - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The records of a live publisher's area, copied whole. Read with pread, never through a
// mapping: another program of this user could shrink the object under us, and a read past its
// end is then a short read instead of a SIGBUS. The sequence counter is read on its own before
// and after the copy; each read is a system call of its own, so the copy lies wholly between
// the two.
OwnAreaRead CopyRecords(int fd, std::size_t size, std::vector<OwnRecord>& records) {
    std::vector<std::uint64_t> copy(size / 8);
    const auto sequenceAt = static_cast<off_t>(OwnWord::Sequence * 8);
    OwnAreaRead result = OwnAreaRead::Busy;
    for (int round = 0; round < 5 && result == OwnAreaRead::Busy; ++round) {
        if (round > 0) {
            // The publisher was stopped in the middle of a write: give it a moment to finish.
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        if (!ReadWords(fd, std::span(&before, 1), sequenceAt) || !ReadWords(fd, copy, 0) ||
            !ReadWords(fd, std::span(&after, 1), sequenceAt)) {
            return OwnAreaRead::NotOurs;
        }
        if ((before & 1) == 0 && before == after) {
            result = ReadOwnRecords(copy, records);
        }
    }
    return result;
}

} // namespace

std::string DefaultOwnAreaName() {
    return OwnAreaName(static_cast<unsigned long>(geteuid()));
}

OwnAreaPublication::OwnAreaPublication(std::string name) : m_name(std::move(name)) {
    // A dead publisher's area is removed and made afresh; a few rounds cover another of our
    // programs starting at the same moment.
    for (int round = 0; round < 3; ++round) {
        if (TryCreate()) {
            return;
        }
        if (m_state != State::Failed || !m_error.empty() || !ClearExisting()) {
            return;
        }
    }
    m_state = State::Taken;
    m_error = "\"" + m_name + "\" keeps being made by another program of this user";
}

bool OwnAreaPublication::TryCreate() {
    const std::string object = "/" + m_name;
    m_state = State::Failed;
    m_error.clear();
    const int fd =
        shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST) {
            m_error = SystemText(("cannot create \"" + m_name + "\"").c_str());
        }
        return false; // EEXIST: the caller looks at what is there
    }
    // Ours from here on; the lock first, so that no reader or starting publisher ever takes
    // the new area for a dead one's for longer than these few calls.
    if (!LockWithin(fd, LOCK_EX) || fchmod(fd, 0600) != 0 ||
        ftruncate(fd, static_cast<off_t>(OwnAreaSize)) != 0) {
        m_error = SystemText(("cannot set up \"" + m_name + "\"").c_str());
        shm_unlink(object.c_str());
        close(fd);
        return false;
    }
    m_image.fill(0);
    m_writer =
        std::make_unique<OwnAreaWriter>(std::span(m_image), static_cast<std::uint64_t>(getpid()));
    // The header without its magic first, the magic last: a reader that sees the magic sees
    // the header whole.
    if (!WriteWords(fd, std::span(m_image).subspan(1), 8) ||
        !WriteWords(fd, std::span(m_image).first(1), 0)) {
        m_error = SystemText(("cannot write \"" + m_name + "\"").c_str());
        m_writer.reset();
        shm_unlink(object.c_str());
        close(fd);
        return false;
    }
    m_fd = fd;
    m_state = State::Publishing;
    return true;
}

bool OwnAreaPublication::ClearExisting() {
    const SharedObject existing = OpenSharedObject(m_name, O_RDONLY);
    if (existing.fd < 0) {
        if (existing.error == 0) {
            return true; // gone meanwhile: try again
        }
        m_state = State::Refused;
        m_error = "\"" + m_name + "\" is taken by something that is not an area";
        return false;
    }
    if (existing.st.st_uid != geteuid()) {
        close(existing.fd);
        m_state = State::Refused;
        m_error = "\"" + m_name + "\" belongs to another user";
        return false;
    }
    if (flock(existing.fd, LOCK_EX | LOCK_NB) != 0) {
        close(existing.fd);
        m_state = State::Taken;
        m_error = "another program of this user publishes into \"" + m_name + "\"";
        return false;
    }
    // A dead publisher's: never reused (it may hold anything), removed while we hold its lock.
    if (NameStandsFor(m_name, existing.fd)) {
        shm_unlink(("/" + m_name).c_str());
    }
    close(existing.fd);
    return true;
}

OwnAreaPublication::~OwnAreaPublication() {
    m_writer.reset();
    if (m_fd >= 0) {
        // Only if the name is still ours; closing the descriptor lets the lock go.
        if (NameStandsFor(m_name, m_fd)) {
            shm_unlink(("/" + m_name).c_str());
        }
        close(m_fd);
    }
}

void OwnAreaPublication::Publish(const ByChannel<TSensorChannel>& channels) {
    if (!m_writer) {
        return;
    }
    const std::uint64_t before = m_image[OwnWord::Sequence];
    m_writer->Write(channels);
    const std::uint64_t after = m_image[OwnWord::Sequence];
    if (after == before) {
        return; // nothing new
    }
    // The odd counter, the rest of the area, the even counter: writes in this order, each a
    // system call of its own, so that a reader who sees the same even counter before and after
    // its copy has copied no record that was being written. The header goes along with the
    // records (the same words every time): an object that another program of ours shrank and
    // we grew again by writing holds the whole area after the next news. A failed write (no
    // room) is left at that: the next news is written whole again.
    const std::uint64_t odd = before + 1;
    const auto image = std::span(m_image);
    const auto sequenceAt = static_cast<off_t>(OwnWord::Sequence * 8);
    const off_t afterSequence = sequenceAt + 8;
    (void)(WriteWords(m_fd, std::span(&odd, 1), sequenceAt) &&
           WriteWords(m_fd, image.subspan(OwnWord::Sequence + 1), afterSequence) &&
           WriteWords(m_fd, image.first(OwnWord::Sequence), 0) &&
           WriteWords(m_fd, image.subspan(OwnWord::Sequence, 1), sequenceAt));
}

OwnAreaReadout ReadOwnArea(const std::string& name) {
    using Status = OwnAreaReadout::Status;
    OwnAreaReadout readout;
    const SharedObject object = OpenSharedObject(name, O_RDONLY);
    if (object.fd < 0) {
        readout.status = object.error == 0 ? Status::Absent : Status::Foreign;
        return readout;
    }
    const int fd = object.fd;
    const struct stat& st = object.st;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0 || size < OwnAreaHeaderWords * 8 ||
        size > 1 << 16 || size % 8 != 0) {
        close(fd);
        readout.status = Status::Foreign;
        return readout;
    }
    // A lock we can take is a lock nobody holds: the publisher has ended.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        close(fd);
        readout.status = Status::Stale;
        return readout;
    }
    if (errno != EWOULDBLOCK) {
        close(fd);
        readout.status = Status::Foreign;
        return readout;
    }
    const OwnAreaRead result = CopyRecords(fd, size, readout.records);
    close(fd);
    readout.status = result == OwnAreaRead::Ok        ? Status::Live
                     : result == OwnAreaRead::NotOurs ? Status::Foreign
                                                      : Status::Busy;
    return readout;
}

const char* OwnAreaStatusText(OwnAreaReadout::Status status) {
    switch (status) {
    case OwnAreaReadout::Status::Live:
        return "live";
    case OwnAreaReadout::Status::Absent:
        return "not there";
    case OwnAreaReadout::Status::Stale:
        return "left by a program that has ended";
    case OwnAreaReadout::Status::Foreign:
        return "not this user's readings area";
    case OwnAreaReadout::Status::Busy:
        return "being written without pause";
    }
    return "";
}
