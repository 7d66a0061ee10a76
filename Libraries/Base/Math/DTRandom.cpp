#include "Libraries/Base/Math/DTRandom.h"

#include <cstdint>

namespace
{
// Linear congruential generator: 32-bit state, 15 bits of output taken from bits 16 to 30.
uint32_t suNext = 1;
}  // namespace

int DTRand()
{
    suNext = suNext * 1103515245u + 12345u;
    return static_cast<int>((suNext / 65536u) % 32768u);
}

void DTSrand(unsigned int seed)
{
    suNext = seed;
}
