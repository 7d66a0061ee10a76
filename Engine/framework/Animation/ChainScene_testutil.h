// Test helper: a 32-joint chain model "chain" (each joint 0.2 up its parent's y) with two looping joint
// animations of 2 s, "sway" and "twist" (every joint: an f32 quaternion track about z and a translation
// track, 9 evenly spaced keys), and the definition "chaindef" that lists them as its local animations 0
// and 1.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace chaintest
{
const unsigned kJoints = 32;
const unsigned kKeys = 9;
const float kDuration = 2.0f;

void AddChain(lub::LoadUnitBuilder& lu);
}  // namespace chaintest
