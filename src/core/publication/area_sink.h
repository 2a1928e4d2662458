#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

// Where the peer layouts put their bytes: an area of a fixed size that takes writes of byte
// ranges. The publisher's sink is an opened shared area; tests, the fuzzer and the benchmark use
// plain memory. The layouts keep every write within size() and write only the ranges they own,
// so what they hand over is exactly what ends up changed.
class AreaSink {
public:
    virtual std::size_t size() const = 0;
    virtual void write(std::size_t offset, std::span<const unsigned char> bytes) = 0;

protected:
    AreaSink() = default;
    AreaSink(const AreaSink&) = default;
    AreaSink& operator=(const AreaSink&) = default;
    ~AreaSink() = default;
};

// An area in memory. Like a shared area, it refuses (writes nothing of) a range that ends past
// its size.
class SpanSink final : public AreaSink {
public:
    explicit SpanSink(std::span<unsigned char> area) : m_area(area) {}

    std::size_t size() const override { return m_area.size(); }
    void write(std::size_t offset, std::span<const unsigned char> bytes) override {
        if (offset > m_area.size() || bytes.size() > m_area.size() - offset) {
            return;
        }
        std::copy(bytes.begin(), bytes.end(), m_area.begin() + static_cast<std::ptrdiff_t>(offset));
    }

private:
    std::span<unsigned char> m_area;
};
