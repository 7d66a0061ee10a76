// Axis-aligned box: minimum corner, then maximum corner.
#pragma once

#include <cstddef>

#include "Libraries/Base/Math/DTVector3d.h"

struct EGAABox
{
    DTVector3d mMin;
    DTVector3d mMax;
};

static_assert(sizeof(EGAABox) == 24, "EGAABox is two corners");
static_assert(offsetof(EGAABox, mMax) == 12, "EGAABox maximum follows the minimum");
