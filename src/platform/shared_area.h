#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A named shared area that another program created, opened read-write and mapped whole for the
// lifetime of this object, then unmapped and closed. It never creates, resizes or removes an
// area. An area that is missing, empty, not writable for us or cannot be mapped gives an empty
// view, without a word: its owner is simply not there for us.
class SharedArea {
public:
    explicit SharedArea(std::string_view name);
    ~SharedArea();

    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    bool mapped() const { return !m_view.empty(); }
    // The whole area as its owner sized it; empty when not mapped.
    std::span<unsigned char> view() const { return m_view; }

private:
    std::span<unsigned char> m_view;
    std::intptr_t m_handle = -1;
};
