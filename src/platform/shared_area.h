#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct stat;

// A named shared area that another program created, mapped read-write: its size as the owner
// had set it at the last open, and writes of byte ranges at an offset. It never creates, resizes
// or removes an area, and never waits for one. An area that is missing, not a plain object,
// empty, read-only for everybody (whoever we are: root too), held back by someone else (a lease)
// or not writable for us is not open and has size 0, without a word: its owner is simply not
// there for us.
//
// open() follows the name: an owner that removes, replaces, resizes, write-protects or leases its
// area is followed at the next open(). The mapping is kept from one open() to the next while the
// name still leads to the same object, unchanged; a mapping costs its page faults once, not at
// every publication. Telling "unchanged" takes one look at the name (a stat without following a
// link, no descriptor): the object's device, inode, size, type and permission bits, owner, group
// and the time of its last change of status must all be as they were. That time moves with every
// chmod, chown, ACL, truncate or link change, so the one look also sees changes of access that
// the permission bits do not show; it is trusted only once the clock has moved past it, so that
// any later change must show as another time. Otherwise, and whenever the look finds anything
// else, the area is looked up in full: opened by name for writing (which asks the kernel whether
// we may, and fails at once on a lease), its status read, the descriptor closed again at once.
// No descriptor is kept. A lease needs no writer of the object anywhere, and a kept writable
// mapping is one: while we keep it, the owner's attempt at a lease is refused, and a lease taken
// before is met by the full look-up.
//
// On Windows the area is the owner's named mapping (OpenFileMappingA, MapViewOfFile): open()
// maps one view of the whole area, takes the size from that view and copies each write into it
// (a mapped section cannot shrink there); the view and its handle are let go by done(), so that
// every publication opens, maps, unmaps and closes afresh and no handle keeps an ended owner's
// section alive.
class SharedArea {
public:
    SharedArea() = default;
    // Opens the area of that name at once (see open()).
    explicit SharedArea(std::string_view name) { open(name); }
    ~SharedArea() { release(); }

    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    // Looks the area up by name and makes it ready for writes; false, with nothing held, when it
    // cannot take writes (see above).
    bool open(std::string_view name);
    // Lets go of the mapping.
    void release();
    // The writes of this round are over. POSIX keeps the mapping for the next open(); Windows
    // unmaps the view and closes the handle.
    void done();

    bool isOpen() const { return m_view != nullptr; }
    // The area's size as its owner had set it at open(); 0 when not open.
    std::size_t size() const { return m_size; }

    // Writes `bytes` at `offset`. Refused, with nothing written, when the area is not open or the
    // range ends past size(). False when refused or when the store faulted because the owner shrank
    // the area meanwhile; after a fault part of the range may have been written, and the area is
    // not open any more.
    bool write(std::size_t offset, std::span<const unsigned char> bytes);

private:
    // POSIX: what the object under the name looked like when last looked up in full.
    struct Status {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::uintmax_t size = 0;
        std::uintmax_t mode = 0;
        std::uintmax_t owner = 0;
        std::uintmax_t group = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const Status&) const = default;
    };
    static Status statusOf(const struct stat& st);
    // POSIX: whether the mapping still serves `name` as it is now (the one look described above).
    bool unchanged(std::string_view name) const;

    unsigned char* m_view = nullptr;
    std::size_t m_size = 0;
    // POSIX: the object the mapping belongs to, and the path of the name's object to look at;
    // empty while a look at it could not be trusted.
    Status m_status;
    std::string m_path;
    // Windows: the handle of the owner's mapping while a view of it is held.
    void* m_mapping = nullptr;
};
