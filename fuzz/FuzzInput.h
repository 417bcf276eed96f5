// Reads the fuzz input as a stream of choices; past its end every read is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool Empty() const { return p_ == end_; }
    std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    // The next `bytes` bytes (at most 8), big-endian.
    std::uint64_t Bits(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | Byte();
        return v;
    }
    std::uint32_t Bits32() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | Byte();
        return bits;
    }
    double RawDouble() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | Byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Mostly small values on a coarse grid (many equal X), sometimes anything.
    double Value() {
        const std::uint8_t sel = Byte();
        if (sel < 200) return static_cast<double>(static_cast<int>(Byte()) - 128) / 4.0;
        if (sel < 230) return static_cast<double>(static_cast<std::int8_t>(Byte())) * 1e150;
        return RawDouble();
    }
    // An integer setting: mostly its ends and the values around 0, sometimes
    // a small value or any 32-bit pattern.
    std::int32_t Int() {
        switch (Byte() % 8) {
            case 0: return std::numeric_limits<std::int32_t>::min();
            case 1: return std::numeric_limits<std::int32_t>::max();
            case 2: return -1;
            case 3: return 0;
            case 4: return 1;
            case 5: return static_cast<std::int32_t>(Byte()) - 64;
            case 6: return static_cast<std::int32_t>(Bits32() % 100000) - 50000;
            default: return static_cast<std::int32_t>(Bits32());
        }
    }
    std::uint16_t U16() {
        switch (Byte() % 4) {
            case 0: return 0xFFFF;
            case 1: return Byte();
            case 2: return static_cast<std::uint16_t>(Bits32());
            default: return 0;
        }
    }
    bool Bool() { return (Byte() & 1) != 0; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};
