#include "Random.h"

namespace {

std::uint32_t Advance() {
    std::uint32_t& state = RandSeed();
    state = state * 134775813u + 1u;  // unsigned: wraps modulo 2^32
    return state;
}

}  // namespace

std::uint32_t& RandSeed() {
    static std::uint32_t state = 0;
    return state;
}

int Random(int n) {
    const std::uint64_t state = Advance();
    if (n <= 0) return 0;
    // state < 2^32 and n < 2^31, so the high half is below n.
    return static_cast<int>((state * static_cast<std::uint64_t>(n)) >> 32);
}

double Random() { return static_cast<double>(Advance()) / 4294967296.0; }
