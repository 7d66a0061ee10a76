/*
 * Answers material queries by walking the meshes in order and collecting distinct non-null
 * material pointers in a stack array of kMaxMaterials; both queries share that walk.
 */
#include "Engine/Libraries/H/Graphics/HGSurface.h"

#include "Engine/Libraries/H/Graphics/HGMesh.h"

namespace
{
// Walks the meshes listing each new material; stops once `wanted` (0-based) is listed.
uint32_t ListMaterials(const HGSurface_BC& surface, uint32_t wanted, sHGMaterial** found)
{
    const sHGMaterial* seen[HGSurface::kMaxMaterials];
    uint32_t count = 0;
    for (uint32_t m = 0; m < surface.muiMeshCount && count < HGSurface::kMaxMaterials; ++m)
    {
        sHGMaterial* material = surface.mpMeshes[m].mpMaterial;
        bool listed = material == nullptr;
        for (uint32_t k = 0; k < count && !listed; ++k)
        {
            listed = seen[k] == material;
        }
        if (listed)
        {
            continue;
        }
        // With mesh materials A, B, A, C, a wanted of 2 finds C.
        if (count == wanted)
        {
            *found = material;
        }
        seen[count++] = material;
    }
    return count;
}
}  // namespace

uint32_t HGSurface::GetMaterialsCount() const
{
    sHGMaterial* unused = nullptr;
    // Inside the loop count stays below kMaxMaterials, so no material matches and the walk only
    // counts.
    return ListMaterials(*this, kMaxMaterials, &unused);
}

sHGMaterial* HGSurface::GetMaterial(uint32_t i) const
{
    sHGMaterial* found = nullptr;
    ListMaterials(*this, i, &found);
    return found;
}
