#pragma once

// Quelmor's own readings area on Linux (the layout is own_area_layout.h): made
// by the publishing program itself, with its user's permissions only, and removed at its end.
//
// Whether a publisher is alive is told by a lock, not by a process id: the publisher holds an
// exclusive flock() on the area for as long as it runs, and the kernel lets it go when the
// process ends in any way, a crash or SIGKILL included. A reader that can take a shared lock on
// the area knows that nobody publishes into it any more. A process id could have been taken over
// by another process since, and would have to be checked against its start time in /proc; the
// lock needs neither and cannot be fooled that way.
//
// The name is one per user (OwnAreaName(uid)) and lives in the shared memory directory, which
// every user may write into: someone else may have planted an object under it. Neither side
// ever follows a link there; the publisher creates the area with O_CREAT | O_EXCL and mode 0600
// and never writes into an object it did not just create; a reader takes an object only when it
// belongs to the reading user and nobody else may read or write it.

#include "core/acquisition/channels.h"
#include "core/publication/own_area_layout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OwnAreaPublication {
public:
    enum class State {
        Publishing,
        Taken,   // another live publisher of this user holds the area
        Refused, // something not ours, or not an area, stands under the name
        Failed,  // the system refused (no memory, no shared memory directory, ...)
    };

    // Creates the area under `name` (removing a stale one of our own that a dead publisher
    // left). Publishes nothing unless the state is Publishing.
    explicit OwnAreaPublication(std::string name);
    ~OwnAreaPublication();
    OwnAreaPublication(const OwnAreaPublication&) = delete;
    OwnAreaPublication& operator=(const OwnAreaPublication&) = delete;

    State state() const { return m_state; }
    // Why the state is not Publishing, for one line to the user.
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }

    void Publish(const ByChannel<TSensorChannel>& channels);

private:
    bool TryCreate();
    // A stale area of ours: removed; one that is alive or not ours: the state says why.
    bool ClearExisting();

    std::string m_name;
    State m_state = State::Failed;
    std::string m_error;
    int m_fd = -1;
    // The area as we last wrote it. The writer works on this image, and what changed reaches
    // the object through pwrite, never through a mapping: another program of this user could
    // shrink the object, and a store into a mapping past its end would end ours with SIGBUS.
    std::array<std::uint64_t, OwnAreaWords> m_image{};
    std::unique_ptr<OwnAreaWriter> m_writer;
};

struct OwnAreaReadout {
    enum class Status {
        Live,    // records read from a running publisher
        Absent,  // no area under the name
        Stale,   // an area whose publisher has ended (killed, crashed)
        Foreign, // not this user's, open to others, not an area, or not laid out as ours
        Busy,    // the publisher kept writing through every attempt
    };
    Status status = Status::Absent;
    std::vector<OwnRecord> records;
};

// Reads the area of that name once: never waits (beyond a few milliseconds of retries while the
// publisher writes), never follows a link, never writes or locks it for longer than the test.
OwnAreaReadout ReadOwnArea(const std::string& name);

// The status in a few words, for the readers' "which area" lines.
const char* OwnAreaStatusText(OwnAreaReadout::Status status);

// This user's area.
std::string DefaultOwnAreaName();
