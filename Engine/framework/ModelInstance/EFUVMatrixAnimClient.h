// What a UV-matrix animation asks of the model it animates: its level-of-detail count, the switch of the
// animation on one level, and the materials of a level that show a texture. The list of material UV
// matrices the animations feed comes with the animation issue.
#pragma once

#include <cstdint>

struct sHGMaterial;

class EFUVMatrixAnimClient
{
public:
    virtual ~EFUVMatrixAnimClient() {}
    virtual uint32_t UVMatrixAnimGetLodCount() = 0;
    virtual void UVMatrixAnimActivate(bool on, uint32_t lod) = 0;
    // out[0 .. count) on entry is the capacity; count becomes the number found.
    virtual void UVMatrixAnimGetMaterials(sHGMaterial** out, uint32_t& count, uint32_t lod, uint32_t textureId) = 0;
};
