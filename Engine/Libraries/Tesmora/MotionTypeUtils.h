// The classes of the motion types.
#pragma once

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"

namespace Tesmora
{
// 1-5 and 8.
bool IsDynamic(TesmoraMotionType_e type);
// 6.
bool IsKeyframed(TesmoraMotionType_e type);
}  // namespace Tesmora
