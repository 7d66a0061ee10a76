// Surface: the material queries every kind of surface answers over its meshes.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/WII/HGSurface_SP.h"

struct sHGMaterial;

class HGSurface : public HGSurface_SP
{
public:
    explicit HGSurface(const lip::RelocationContext& ctx) : HGSurface_SP(ctx) {}

    static constexpr uint32_t kMaxMaterials = 512;  // counted per surface; more are outside the data model

    // Distinct material pointers among the meshes (null ones not counted).
    uint32_t GetMaterialsCount() const;
    // The i-th distinct material in mesh order, null when i is not below that count.
    sHGMaterial* GetMaterial(uint32_t i) const;
};
