// The 32-byte attribute record of an environment polygon or collision-mesh triangle. The environment's
// collision tests read its attribute bits; the physics layer hands its filter word to logic's
// shape-collection filters.
#pragma once

#include <cstddef>
#include <cstdint>

struct EnvPrimAttribs_
{
    uint32_t muiFlags;  // attribute bits
    uint32_t muiWord1;
    uint32_t muiFilter;  // the filter word of logic's shape-collection filters
    uint32_t maWords[5];
};
static_assert(sizeof(EnvPrimAttribs_) == 32, "EnvPrimAttribs_ is 32 bytes");
static_assert(offsetof(EnvPrimAttribs_, muiFilter) == 8, "the filter word is word 2");
