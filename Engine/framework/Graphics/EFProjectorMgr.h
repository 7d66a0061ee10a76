// The projector manager (the global goProjectorMgr): the projectors that logic creates, by handle, and the
// frame's projections (at most 8), rebuilt for each camera the world prepares. Logic's projectors are
// added first, the shadow manager's texture shadows after them; each projection goes on to the graphics
// layer's projector list. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/SpatialInstance.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/Math/DTVector3d.h"

class EFCamera;
struct EGSphere;
class HGTexture;

class EFProjector;

class EFProjectorMgr : public world::ProjectorSource
{
public:
    static constexpr uint32_t kMaxProjections = 8;
    static constexpr uint32_t kLogicCaster = 0xFFFFFFFEu;  // the caster index of a logic projector
    static constexpr uint32_t kFirstHandle = 0x1D000000u;  // the unique-id type of projectors in the top byte

    // One projection of the frame. Origin and far point take four floats each (the fourth unused): with
    // the planes and the colour they are the twenty floats the graphics layer's entry starts with.
    struct sEFProjection
    {
        float mafNearPlane[4];  // (n, w): through the origin, facing along the projection
        float mafFarPlane[4];   // through the far point, facing back
        DTVector3d mOrigin;
        float mfOriginPad;
        DTVector3d mFarPoint;
        float mfFarPointPad;
        float mafColor[4];      // RGBA
        HGTexture* mpTexture;
        EFCamera* mpCamera;     // its view and projection map the texture
        uint32_t muiCasterIndex;  // kLogicCaster, or a shadow's caster record (whose objects do not receive it)
        uint32_t muiBlendingFunction;  // 0 to 3
        float mfReach;
    };

    EFProjectorMgr();
    virtual ~EFProjectorMgr();  // frees the map's nodes; projectors are destroyed by Terminate

    // A new projector with the next handle (handles count up from kFirstHandle and are never reused).
    EFProjector* CreateProjector();
    EFProjector* GetProjector(uint32_t handle) const;
    database::SpatialInstance* GetProjectorInstance(unsigned long id) const override;
    // An unknown handle is ignored.
    void DestroyProjector(uint32_t handle);

    // Empties the graphics layer's list and the frame's projections, then adds the active textured
    // projectors in map order (buckets ascending, each chain from its head).
    uint32_t Update();
    uint32_t Begin();
    uint32_t End();
    // Hands the projection to the graphics layer (which keeps at most 8 itself) and stores it: 0, or -1
    // when 8 are stored already.
    int32_t AddProjection(sEFProjection* projection);
    uint32_t GetProjectionsCount() const { return muiProjectionCount; }
    sEFProjection* GetProjection(uint32_t index) { return &maProjections[index]; }
    // The sphere around the projection's axis: centre the midpoint of origin and far point, radius reach/2.
    static void CalcProjectorBSphere(const sEFProjection& projection, EGSphere* sphere);
    // Destroys every projector; the handles keep counting.
    uint32_t Terminate();

    uint32_t GetProjectorCount() const { return muiProjectorCount; }
    static uint32_t muiNextValidHandle;

private:
    uint32_t muiProjectorCount;
    DTMap<uint32_t, EFProjector*> moProjectors;
    uint32_t muiProjectionCount;
    sEFProjection maProjections[kMaxProjections];
};

// A texture thrown onto the world from its transform's position along the transform's "at" axis.
class EFProjector : public database::SpatialInstance
{
public:
    static constexpr uint32_t kFlagActive = 0x1;

    explicit EFProjector(uint32_t handle);
    ~EFProjector() override;  // destroys its camera

    void SetFlags(uint32_t flags) { muiFlags = flags; }
    uint32_t GetFlags() const { return muiFlags; }
    // Half width and half height of the view window (for a perspective projection, at distance 1). Extents
    // that are not positive and finite would divide by zero: refused with a message, the old ones kept.
    bool SetSize(float width, float height);
    // The length of the projection; one that is not positive and finite is refused likewise.
    bool SetReachDistance(float reach);
    void SetColor(float r, float g, float b, float a);
    void SetBlendingFunction(uint32_t function) { muiBlendingFunction = function; }
    // 0 orthographic, any other value perspective.
    void SetProjectionType(uint32_t type) { muiProjectionType = type; }
    // The texture of that texture-dictionary id; none when the dictionary has none.
    void SetTexture(uint32_t textureId);
    void SetTexture(HGTexture* texture) { mpTexture = texture; }

    uint32_t GetHandle() const { return muiHandle; }
    HGTexture* GetTexture() const { return mpTexture; }
    float GetReach() const { return mfReach; }
    void GetSize(float& width, float& height) const { width = mafSize[0], height = mafSize[1]; }
    uint32_t GetBlendingFunction() const { return muiBlendingFunction; }
    uint32_t GetProjectionType() const { return muiProjectionType; }
    const float* GetColor() const { return mafColor; }
    EFCamera* GetCamera() const { return mpCamera; }
    bool Projects() const { return (muiFlags & kFlagActive) != 0 && mpTexture != nullptr; }

    void Begin() {}
    void End() {}
    // Fills the projection from the transform and sets up the camera (only while it projects).
    void Begin(EFProjectorMgr::sEFProjection& projection);
    // Adds the frame's projection of the projector while it projects.
    void Update();

private:
    uint32_t muiFlags;
    uint32_t muiHandle;
    HGTexture* mpTexture;
    float mafSize[2];
    float mfReach;
    float mafColor[4];
    uint32_t muiBlendingFunction;
    uint32_t muiProjectionType;
    EFCamera* mpCamera;
};

extern EFProjectorMgr goProjectorMgr;
