/*
 * Turns the stored offsets of a loaded collision mesh into addresses, drops an attribute table
 * that does not fit, and unpacks 4-bit edge values.
 */
#include "Engine/Libraries/Tesmora/CollisionEnvironment.h"

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace Tesmora
{

CollisionEnvironment::CollisionEnvironment(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpAttributes);
    ctx.RelocateField(mpEdgeGrabMasks);
    // Multiplied in 64 bits: a count of 0x08000000 times 32 bytes is 0x100000000, which 32 bits
    // would wrap to 0.
    const uint64_t bytes = uint64_t(muiAttributeCount) * sizeof(EnvPrimAttribs_);
    if (bytes > 0xFFFFFFFFu || !ctx.IsInsideData(mpAttributes, static_cast<size_t>(bytes)))
    {
        DTPrintf("collision environment: its %u attribute records reach outside the load unit: refused\n",
                 muiAttributeCount);
        muiAttributeCount = 0;
        mpAttributes = nullptr;
    }
}

int8_t ReadEdgeGrabMask(const uint8_t* masks, unsigned long edge)
{
    // Byte 0xF3 holds 3 for the even edge and -1 for the odd one, whose shift carries the sign.
    const uint8_t byte = masks[edge / 2];
    if ((edge & 1u) == 0)
        return static_cast<int8_t>(byte & 0x0Fu);
    return static_cast<int8_t>(static_cast<int8_t>(byte) >> 4);
}

}  // namespace Tesmora
