/*
 * Fixes up a loaded collision environment in place and finds the attribute record of a triangle.
 * The constructor relocates the mesh first, because the sizes of the attribute indices and
 * edge-grab values follow from its counts. An array that leaves the load unit is dropped, and the
 * lookup then relies on the fields the constructor left.
 */
#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace Tesmora
{

CollisionEnvironment_Bullet::CollisionEnvironment_Bullet(const lip::RelocationContext& ctx)
    : CollisionEnvironment(ctx), moMesh(ctx)
{
    ctx.RelocateField(mpAttributeIndices);
    const uint32_t size =
        muiAttributeIndexSize == 1 || muiAttributeIndexSize == 2 || muiAttributeIndexSize == 4
            ? muiAttributeIndexSize
            : 0;
    // Counted in 64 bits: 0x40000000 triangles of 4 bytes would wrap to 0 in 32.
    const uint64_t bytes = uint64_t(moMesh.GetTriangleCount()) * size;
    if (size != 0 &&
        (bytes > 0xFFFFFFFFu || !ctx.IsInsideData(mpAttributeIndices, static_cast<size_t>(bytes))))
    {
        DTPrintf("collision environment: its attribute indices reach outside the load unit: refused\n");
        mpAttributeIndices = nullptr;
        // With no records GetTriangleAttributes returns null before it would read the dropped
        // array.
        muiAttributeCount = 0;
    }
    // Four bits per index of the mesh (an edge of a triangle).
    const uint64_t maskBytes = (uint64_t(moMesh.muiIndexCount) + 1) / 2;
    // The byte count rounds up: 9 indices need 5 bytes, the last one half used.
    if (mpEdgeGrabMasks != nullptr && (maskBytes > 0xFFFFFFFFu ||
                                       !ctx.IsInsideData(mpEdgeGrabMasks, static_cast<size_t>(maskBytes))))
    {
        DTPrintf("collision environment: its edge-grab values reach outside the load unit: refused\n");
        mpEdgeGrabMasks = nullptr;
    }
}

const EnvPrimAttribs_* CollisionEnvironment_Bullet::GetTriangleAttributes(unsigned long triangle) const
{
    if (triangle >= moMesh.GetTriangleCount() || muiAttributeCount == 0)
        return nullptr;
    unsigned long index = triangle;
    switch (muiAttributeIndexSize)
    {
        case 1:
            index = static_cast<const uint8_t*>(mpAttributeIndices)[triangle];
            break;
        case 2:
            index = static_cast<const uint16_t*>(mpAttributeIndices)[triangle];
            break;
        case 4:
            index = static_cast<const uint32_t*>(mpAttributeIndices)[triangle];
            break;
        default:
            break;
    }
    // Stored indices are checked only here: with 5 records, 4 gives the last one and 5 gives null.
    return index < muiAttributeCount ? &mpAttributes[index] : nullptr;
}

}  // namespace Tesmora
