// A level's static collision mesh (load-unit item type 36) with per-triangle attribute records and
// per-edge grab values; its Bullet form adds the mesh itself. Each one becomes a static collision in the
// default world while its load unit is loaded.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace Tesmora
{

class CollisionEnvironment : public lip::LoadInPlaceBase
{
public:
    // In place: the offsets at 52 and 56 become addresses; attribute records that reach outside the load
    // unit are refused with a message (none are kept).
    explicit CollisionEnvironment(const lip::RelocationContext& ctx);

    uint32_t GetAttributeCount() const { return muiAttributeCount; }
    const EnvPrimAttribs_* GetAttributes() const { return mpAttributes; }
    float GetMargin() const { return mfMargin; }

    uint8_t maUnread[44];
    uint32_t muiAttributeCount;
    EnvPrimAttribs_* mpAttributes;
    uint8_t* mpEdgeGrabMasks;  // 4 bits per edge, two edges per byte
    float mfMargin;            // of the mesh shape
};
static_assert(sizeof(CollisionEnvironment) == 64, "the environment's own part is 64 bytes");
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment, muiAttributeCount, 48)
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment, mpAttributes, 52)
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment, mpEdgeGrabMasks, 56)
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment, mfMargin, 60)

// Edge e of a table of 4-bit values: the low bits of byte e / 2 (0 to 15) for an even e, the high bits
// read as a signed value (-8 to 7) for an odd e.
int8_t ReadEdgeGrabMask(const uint8_t* masks, unsigned long edge);

}  // namespace Tesmora
