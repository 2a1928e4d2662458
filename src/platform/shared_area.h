#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A named shared area that another program created, mapped read-write: its size as the owner
// had set it at the last open, and writes of byte ranges at an offset. It never creates, resizes
// or removes an area, and never waits for one. An area that is missing, not a plain object,
// empty, read-only for everybody (whoever we are: root too), held back by someone else (a lease)
// or not writable for us is not open and has size 0, without a word: its owner is simply not
// there for us.
//
// Every open() looks the area up by name afresh, on a descriptor that is closed again at once;
// the mapping is kept from one open() to the next while the name still leads to the same object
// with the same size, and made afresh otherwise. So an owner that removes, replaces or resizes
// its area is followed at the next open(), and a mapping costs its page faults once, not at every
// publication.
//
// Writes are stores into the mapping, which can never make the object longer (a write on a
// descriptor past a shrunk end would). An owner may still shrink its area between our open() and
// a store: the store then faults (SIGBUS), and the fault is caught for that store only, the write
// fails and the area is let go until the next open(). A SIGBUS that is not such a fault goes to
// whatever handled it before.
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
    unsigned char* m_view = nullptr;
    std::size_t m_size = 0;
    // POSIX: the object the mapping belongs to.
    std::uintmax_t m_device = 0;
    std::uintmax_t m_inode = 0;
    // Windows: the handle of the owner's mapping while a view of it is held.
    void* m_mapping = nullptr;
};
