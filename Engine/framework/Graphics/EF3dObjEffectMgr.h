// Per-object special effects of model instances (contour, sphere mapping, frame-buffer distortion and
// refraction): the registry of their parameters, keyed by the instance, and the effect draw of one surface
// (RenderFX). Static members only; main thread. Logic adds and removes entries together with the
// instance's object-state bits, so RenderFX only looks up registered instances.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/Math/DTColor.h"

class DTMatrix;
class EF3dObj;
struct EFShadowCastEffect;
class HGDynamicSurface;
class HGTexture;
class HGUVMatrixAnimEntry;
struct sHGRenderData;

namespace instance
{
class EF3dObjEffectMgr
{
public:
    // RenderFX modes.
    static constexpr uint32_t kTransparentPass = 1;
    static constexpr uint32_t kOpaquePass = 2;
    static constexpr uint32_t kAllMeshes = 4;

    // Records as stored (copies of the callers'; the textures are looked up by the caller).
    struct sFBDistortion
    {
        uint32_t muiFlags;  // bit 0: the model's own multiply and add colours go with it
        float mafColor0[4], mafColor1[4];
        const DTMatrix* mpParam;  // applied before the world matrix, or null
        HGTexture* mpTexture;
    };
    struct sFBRefraction
    {
        uint32_t muiFlags;
        float mafColor0[4], mafColor1[4];
        float mfParam;  // normal offset scale
        HGTexture* mpTexture;
    };
    struct sSphereMappingData
    {
        HGTexture* mapTextures[3];
        float mafParams[3];
        uint32_t muiParam;
    };
    struct sContourRenderingData
    {
        uint32_t muiParam;
        float mafValues[16];
    };
    static_assert(sizeof(sFBDistortion) == 44 && sizeof(sFBRefraction) == 44,
                  "distortion records are 44 bytes");
    static_assert(sizeof(sSphereMappingData) == 28 && sizeof(sContourRenderingData) == 68, "effect records");

    // Add replaces the instance's record when it has one; the record is copied.
    static void AddFBDistortionObject(EF3dObj* object, const sFBDistortion* record);
    static void RemoveFBDistortionObject(EF3dObj* object);
    static sFBDistortion* GetFBDistortionObject(const EF3dObj* object);
    static void AddFBRefractionObject(EF3dObj* object, const sFBRefraction* record);
    static void RemoveFBRefractionObject(EF3dObj* object);
    static sFBRefraction* GetFBRefractionObject(const EF3dObj* object);
    static void AddSphereMappedObject(EF3dObj* object, const sSphereMappingData* record);
    static void RemoveSphereMappedObject(EF3dObj* object);
    static sSphereMappingData* GetSphereMappingData(EF3dObj* object);
    static void AddContourObject(EF3dObj* object, sContourRenderingData* record);
    static void RemoveContourObject(EF3dObj* object);
    static sContourRenderingData* GetContourData(EF3dObj* object);
    static void SetShadowCastEffect(EFShadowCastEffect* effect) { mpoShadowCastEffect = effect; }
    static EFShadowCastEffect* GetShadowCastEffect() { return mpoShadowCastEffect; }
    static uint32_t GetCount(uint32_t stateBit);

    // Releases every entry and the shadow-cast effect (end of a game, reset).
    static void Terminate();
    // The instance no longer uses the effect of that object-state bit (its destructor).
    static void RemoveEntry(uint32_t stateBit, EF3dObj* object);
    // What the effect draw needs of the instance (the model-instance side fills it).
    struct sFXObject
    {
        EF3dObj* mpObject;        // the registry's key
        const DTMatrix* mpWorld;  // up to date
        bool mbMirrored;
        DTColor moMultiply, moAdd;
        const HGUVMatrixAnimEntry* mpUVMatrixList = nullptr;  // the instance's UV matrices (null: none)
        uint32_t muiLod = 0;                                  // the level drawn (texture fades)
        float mfLocalRadius = 0.0f;                           // the local clipping sphere's (volumes)
    };
    // Draws one surface of a level whose object state has effect bits: the effects this build draws are
    // bracketed around one draw with the registry's records, the texture fader's records, the shadow being
    // cast and the instance's UV matrices; the others leave the surface as it is (each reported once).
    // Without an object the surface is drawn plainly. Shadow kinds: 0x10 silhouette, else 0x20 volume (the
    // published shadow-cast effect), else 0x200 (render-data flag 0x20; the shadow pass draws nothing).
    static void RenderFX(uint32_t state, HGDynamicSurface* surface, sHGRenderData& renderData,
                         const DTMatrix** matrices, const DTMatrix* extra, uint32_t mode,
                         const sFXObject* object = nullptr);
    // The contour width at a squared camera distance, from the registry record's near and far widths
    // and distances (flags, near width, near distance, far width, far distance in its values 0 to 3).
    static float ContourWidth(const sContourRenderingData& c, float distanceSquared);
    // Advances the record's phase (random or stepped) and gives the phase and flags handed to the draw.
    static void ContourPhase(sContourRenderingData& c, uint32_t& flags, float& phase);

private:
    struct KeyHash
    {
        static unsigned long Hash(uint32_t key) { return key; }
    };
    static DTMap<uint32_t, sFBDistortion, KeyHash> mFBDistortionObjects;
    static DTMap<uint32_t, sFBRefraction, KeyHash> mFBRefractionObjects;
    static DTMap<uint32_t, sSphereMappingData, KeyHash> mSphereMappingObjects;
    static DTMap<uint32_t, sContourRenderingData, KeyHash> mContourObjects;
    static EFShadowCastEffect* mpoShadowCastEffect;
};
}  // namespace instance
