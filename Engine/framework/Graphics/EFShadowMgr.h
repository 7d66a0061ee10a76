// The shadow manager (the global goShadowMgr): the registry of shadow casters (game objects, alone or
// grouped) and, for each camera the world prepares, that camera's shadows: at most 8 texture shadows
// (a shadow camera draws the caster's silhouettes into a square texture that the projector manager throws
// onto the world) and at most 64 stencil shadows (volumes counted in the frame's alpha). A caster's shadow
// parameters choose a drop-down shadow along a fixed direction, one shadow per light that reaches it, or
// one along the weighted average of the lights. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTTransfo;
class EF3dObj;
class EFCamera;
class HGTexture;
struct ShadowParams_;
namespace database
{
class GameObjectInstance;
class LightInstance;
}
namespace world
{
class LightManager;
}

// The volume a stencil slot's models are drawn as, published while they are (the shadow-volume drawing of
// the graphics layer reads it).
struct EFShadowCastEffect
{
    uint32_t muiKind;  // 1 directional extrusion, 2 point extrusion
    float mfLength;
    DTVector3d mPosition;
    DTVector3d mDirection;
};

class EFShadowMgr
{
public:
    static constexpr uint32_t kMaxShadows = 8;
    static constexpr uint32_t kMaxStencilShadows = 64;
    static constexpr uint32_t kMaxGroup = 16;
    static constexpr uint32_t kNoCaster = 0xFFFFFFFFu;
    static constexpr uint32_t kSelfAnchor = 0x7FFFFFFFu;
    // Shadow flags (word 0 of the shadow parameters).
    static constexpr uint32_t kDropDown = 0x1;
    static constexpr uint32_t kDropDownSilhouette = 0x2;
    static constexpr uint32_t kLightCast = 0x4;
    static constexpr uint32_t kTexture = 0x10;
    static constexpr uint32_t kStencil = 0x20;
    static constexpr uint32_t kAverageLight = 0x80;
    static constexpr uint32_t kOff = 0x80000000u;

    struct sObjectEntry
    {
        sObjectEntry* mpNext;
        uint32_t muiIndex;
        uint32_t muiCount;
        database::GameObjectInstance* mapObjects[kMaxGroup];
        DTVector3d mCentreOffset;  // the first object's clipping sphere centre minus its model's position
        float mfRadius;
    };
    struct sShadowEntry
    {
        static constexpr uint32_t kInUse = 0x1;
        uint32_t muiFlags;  // kInUse, and 0x2, 0x4 or 0x8 for the 64-, 128- or 256-texel texture
        EFCamera* mpCamera;
        uint32_t muiCount;
        EF3dObj* mapModels[kMaxGroup];
        HGTexture* mapTextures[3];
        EFProjectorMgr::sEFProjection mProjection;
    };
    struct sStencilShadowEntry
    {
        uint32_t muiMode;  // 1 directional extrusion, 2 point extrusion, 0 unused
        float mfLength;
        DTVector3d mPosition;
        DTVector3d mDirection;  // unit
        uint32_t muiCount;
        EF3dObj* mapModels[kMaxGroup];
        uint32_t muiClipWord;
    };
    struct sEFStencilShadowsOptions
    {
        uint32_t muiFlags;  // 0x1 blur, 0x2 passed through
        float mfStrength;
        DTColor mColor;
    };
    struct sEFShadowDropdownOptions
    {
        HGTexture* mpTexture;
    };

    EFShadowMgr();
    ~EFShadowMgr();

    uint32_t AddCaster(database::GameObjectInstance* object);
    uint32_t RemoveCaster(database::GameObjectInstance* object);
    // count 1 to 16 objects with model instances; others are refused with a message.
    void GroupShadows(uint32_t count, database::GameObjectInstance** objects);

    void Update(world::LightManager* lights, EFCamera& camera);
    uint32_t InitFrame();
    uint32_t GenerateShadowTextures();
    uint32_t FlushShadowTextures();
    uint32_t GenerateStencilShadows(EFCamera* camera);
    void RenderStencilShadowBlurEffect();
    uint32_t Initialize();
    uint32_t Terminate();

    void SetStencilShadowsOptions(const sEFStencilShadowsOptions& o) { mStencilOptions = o; }
    void GetStencilShadowsOptions(sEFStencilShadowsOptions& o) const { o = mStencilOptions; }
    void SetShadowDropdownOptions(const sEFShadowDropdownOptions& o) { mDropdownOptions = o; }
    void GetShadowDropdownOptions(sEFShadowDropdownOptions& o) const { o = mDropdownOptions; }

    // Texture shadows.
    void PrepareCamera(EFProjectorMgr::sEFProjection* projection, sShadowEntry* entry);
    int32_t PrepareDropDownShadow(sShadowEntry* entry, sObjectEntry* caster, const ShadowParams_* params);
    int32_t PrepareDropDownCamera(EFProjectorMgr::sEFProjection* projection, DTTransfo* direction,
                                  sObjectEntry* caster, sShadowEntry* entry, float size);
    int32_t PrepareCastedShadow(database::LightInstance* light, sShadowEntry* entry, sObjectEntry* caster,
                                const ShadowParams_* params);
    void PrepareCastedShadowWithAverageLight(const DTVector3d& direction, sShadowEntry* entry, sObjectEntry* caster,
                                             const ShadowParams_* params);
    uint32_t CalculateAverageCastedShadowDirection(const DTVector3d& position, DTVector3d& direction) const;
    int32_t PrepareParallelCamera(EFProjectorMgr::sEFProjection* projection, const DTVector3d& direction,
                                  sObjectEntry* caster, sShadowEntry* entry, float scale);
    int32_t PreparePerspectiveCamera(EFProjectorMgr::sEFProjection* projection, DTTransfo* lightTransform,
                                     sObjectEntry* caster, sShadowEntry* entry, database::LightInstance* light);
    static int32_t AdjustShadowIntensity(EFProjectorMgr::sEFProjection* projection, const ShadowParams_* params,
                                         const DTVector3d* lightPosition, float radius,
                                         const DTVector3d* objectPosition);
    // Stencil shadows.
    int32_t PrepareCastedStencilShadow(database::LightInstance* light, sStencilShadowEntry* entry,
                                       sObjectEntry* caster, const ShadowParams_* params, EFCamera* camera);
    void ClipStencilShadowObjects(sStencilShadowEntry* entry, sObjectEntry* caster, EFCamera* camera, uint32_t mode,
                                  float length, const DTVector3d& direction, const DTVector3d& position);
    void CastStencil(sStencilShadowEntry* entry, EFCamera& camera);

    // The volume published (in the effect registry) during CastStencil, else null.
    static const EFShadowCastEffect* GetShadowCastEffect();

    uint32_t GetTextureShadowCount() const { return muiShadowCount; }
    uint32_t GetStencilShadowCount() const { return muiStencilCount; }
    sShadowEntry& GetShadowEntry(uint32_t i) { return maShadowEntries[i]; }
    sStencilShadowEntry& GetStencilEntry(uint32_t i) { return maStencilEntries[i]; }
    sObjectEntry* GetCasters() const { return mpCasters; }
    // The lights Update and the average direction walk (the world's; null: none).
    world::LightManager* GetLights() const { return mpLights; }
    void SetLights(world::LightManager* lights) { mpLights = lights; }

private:
    sObjectEntry* NewRecord(database::GameObjectInstance* first);
    void RefreshSphere(sObjectEntry* caster) const;
    // The caster's sphere: M (centre) and R (radius).
    void CasterSphere(const sObjectEntry* caster, DTVector3d& centre, float& radius) const;
    // Steps 1 to 3 of a texture shadow: models, size flag, colour, reach, blending, caster, camera. False
    // (with a message once) for a texture size that is not 64, 128 or 256 or a reach that is not positive.
    bool BeginTextureShadow(sShadowEntry* entry, sObjectEntry* caster, uint32_t size, float level, float reach);
    void FinishTextureShadow(sShadowEntry* entry, bool parallel);
    // A message once per kind.
    void ReportOnce(uint32_t kind, const char* what);
    // Frees the entries' cameras and textures and the direction transform.
    void ReleaseEntries();

    uint32_t muiShadowCount;
    uint32_t muiStencilCount;
    sStencilShadowEntry maStencilEntries[kMaxStencilShadows];
    sEFStencilShadowsOptions mStencilOptions;
    sObjectEntry* mpCasters;
    DTTransfo* mpDirectionTransfo;
    sShadowEntry maShadowEntries[kMaxShadows];
    sEFShadowDropdownOptions mDropdownOptions;
    world::LightManager* mpLights;
    uint32_t muiReported;

    static EFShadowCastEffect msShadowCastEffect;
};

extern EFShadowMgr goShadowMgr;
