// Sphere: centre, then radius.
#pragma once

#include <cstddef>

#include "Libraries/Base/Math/DTVector3d.h"

// Packs centre and radius into 16 bytes; a local declared without an initialiser leaves both
// unset.
struct EGSphere
{
    DTVector3d mCenter;
    float mfRadius;
};

static_assert(sizeof(EGSphere) == 16, "EGSphere is a centre and a radius");
static_assert(offsetof(EGSphere, mfRadius) == 12, "EGSphere radius follows the centre");
