#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A named shared area that another program created, held open read-write for the lifetime of
// this object: its size as it was when opened, and writes of byte ranges at an offset. It never
// creates, resizes or removes an area. An area that is missing or not writable for us is not
// open and has size 0, without a word: its owner is simply not there for us.
//
// Writes go through the descriptor (POSIX: shm_open, fstat, pwrite, close), never through a
// mapping: an owner may shrink its area at any moment, and a store into a mapping past the new
// end raises SIGBUS, whereas a write on the descriptor cannot fault. The price of that: a write
// that races such a shrink lands past the owner's new end and lengthens the area again, though
// never beyond the size this object saw when it opened the area.
//
// This class is the seam for other hosts. A Windows implementation opens the named mapping
// (OpenFileMappingA) and maps one view of the whole area (MapViewOfFile) when the object is
// made, takes the size from that view, copies each write into it, and unmaps the view and closes
// the handle when the object goes; a mapped section cannot shrink there.
class SharedArea {
public:
    explicit SharedArea(std::string_view name);
    ~SharedArea();

    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    bool isOpen() const { return m_handle != NoHandle; }
    // The area's size as its owner had set it when it was opened; 0 when not open.
    std::size_t size() const { return m_size; }

    // Writes `bytes` at `offset`. Refused, with nothing written, when the area is not open or the
    // range ends past size(); a write therefore never makes the area longer than size(). False
    // when refused or when the host failed the write, in which case part of the range may have
    // been written.
    bool write(std::size_t offset, std::span<const unsigned char> bytes);

    // Reads into `bytes` from `offset`. False, with `bytes` of no meaning, when the area is not
    // open, the range ends past size(), or the host could not give the whole range (the owner
    // shrank the area meanwhile).
    bool read(std::size_t offset, std::span<unsigned char> bytes) const;

private:
    static constexpr std::intptr_t NoHandle = -1;

    std::intptr_t m_handle = NoHandle;
    std::size_t m_size = 0;
    void* m_view = nullptr; // Windows: the mapped view of the whole area
};
