// Motion trails: ribbons that follow moving points (joints of game objects, or positions logic sets) and
// fade out behind them. Each system samples its control points at a fixed period into a ring of rows,
// optionally fills the gap between two samples with Hermite curves, ages the rows every frame and, for
// each camera that draws, hands the live rows to the trail batch as triangle strips. The one manager is
// goMotionTrailMgr, driven by logic through the motion-trail entries.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

struct EFDeltaTime;
class DTTransfo;
class HGTexture;

class EFMotionTrailMgr
{
public:
    static constexpr uint32_t kBucketCount = 37;
    static constexpr unsigned long kNoSystem = 0xFFFFFFFFul;
    // A row pair of n control points takes 2n + 2 of the batch's 50 vertices.
    static constexpr uint32_t kMaxControlPoints = 24;

    enum : uint32_t
    {
        kTracking = 0x1,
        kDrawing = 0x2,
        kFixedPositions = 0x1000,
        kInterpolated = 0x2000,
        kAlphaFade = 0x4000,
    };

    struct _sControlPoint
    {
        float mfLifeSpan;
        float mfInvLifeSpan;
        uint32_t muiObjectId;
        DTTransfo* mpTransfo;      // resolved once, kept
        uint32_t muiTransfoOwner;  // the object whose transform that is (looked up before each use)
        uint32_t muiJointKey;
        DTVector3d mPosition;
        DTVector3d mPrevSample;
        DTVector3d mPrevTangent;
        uint8_t maRGB[3];
        float mfV;
    };
    struct _sVertex
    {
        DTVector3d mPos;
        float mfAge;
    };
    struct _sSystem
    {
        uint32_t muiFlags;
        uint32_t muiId;
        float mfPeriod;
        float mfTimer;
        uint32_t muiControlPointCount;
        _sControlPoint* mpControlPoints;
        uint32_t muiRowCount;
        _sVertex* mpVertices;
        uint32_t muiHeadRow;
        uint32_t muiTailRow;
        uint32_t muiVertexCount;
        uint32_t muiLastEmissionCount;
        uint32_t muiLastEmissionBase;
        HGTexture* mpTexture;
        uint32_t muiTextureTiling;
        float mfAlphaWeight;
        _sSystem* mpNextInBucket;
    };

    EFMotionTrailMgr();
    ~EFMotionTrailMgr();
    EFMotionTrailMgr(const EFMotionTrailMgr&) = delete;
    EFMotionTrailMgr& operator=(const EFMotionTrailMgr&) = delete;

    // The new id; kNoSystem (with a message) for no control point, no row, more control points than a
    // batch can draw, or a ring too large to allocate.
    unsigned long CreateSystem(unsigned long controlPoints, unsigned long rows, unsigned long flags);
    void DestroySystem(unsigned long id);
    void SetFrequency(unsigned long id, float period);
    void SetLifeSpan(unsigned long id, unsigned long point, float lifeSpan);
    void SetJoint(unsigned long id, unsigned long point, unsigned long object, unsigned long jointKey);
    void SetPosition(unsigned long id, unsigned long point, const DTVector3d* position);
    void SetRGB(unsigned long id, unsigned long point, float r, float g, float b);
    void SetTexture(unsigned long id, unsigned long textureId);
    void SetTextureTiling(unsigned long id, unsigned long tiling);
    void SetAlphaWeight(unsigned long id, float weight);
    void SetV(unsigned long id, unsigned long point, float v);
    void Start(unsigned long id);
    void StopTracking(unsigned long id);
    void StopDraw(unsigned long id);

    uint32_t Update(const EFDeltaTime& times);
    uint32_t Render();
    uint32_t Terminate();

    _sSystem* Find(unsigned long id) const;
    // The fast power of the logic maths table, as the trail alpha uses it.
    static float QuickPow(float x, float y);

private:
    void Update(_sSystem* s, float dt);
    void AddInterpolatedPoints(_sSystem* s, uint32_t point, uint32_t count);
    void HermiteInterpolation(_sSystem* s, uint32_t start, uint32_t count, const DTVector3d* points,
                              const DTVector3d* tangents, float age0, float step);
    // The point's current position; false (flags 0x1 and 0x2 cleared) when its object is gone.
    bool CurrentPosition(_sSystem* s, uint32_t point, DTVector3d& out);
    _sControlPoint* Point(unsigned long id, unsigned long point);
    void Free(_sSystem* s);
    void FreeAll();
    void RenderSystem(_sSystem* s);

    uint32_t muiNextId;
    _sSystem* mapBuckets[kBucketCount];
};

extern EFMotionTrailMgr goMotionTrailMgr;
