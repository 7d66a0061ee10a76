/*
 * Sorts motion types into dynamic and keyframed; 7, for one, is neither.
 */
#include "Engine/Libraries/Tesmora/MotionTypeUtils.h"

namespace Tesmora
{
bool IsDynamic(TesmoraMotionType_e type)
{
    return (type >= 1 && type <= 5) || type == 8;
}

bool IsKeyframed(TesmoraMotionType_e type)
{
    return type == TESMORA_MOTION_KEYFRAMED;
}
}  // namespace Tesmora
