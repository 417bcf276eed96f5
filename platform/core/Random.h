// The process-wide pseudo-random generator: a 32-bit linear congruential
// generator whose state starts at 0 when the program starts, so every run
// draws the same sequence. Each draw first advances the state:
//   state := state * 134775813 + 1   (mod 2^32)
#pragma once

#include <cstdint>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// The generator's state; assign to it to reseed.
std::uint32_t& RandSeed();

// An integer from 0 to n - 1: the high 32 bits of the 64-bit product
// state * n. For n <= 0 the state still advances (every call is one draw,
// so the sequence stays aligned) and the result is 0.
int Random(int n);

// A real number in [0, 1): state / 2^32.
double Random();

PLOTEK_PUBLIC_END
