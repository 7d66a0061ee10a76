// Test helpers for the world's frame (header only): cameras over a graphics-layer camera and a transform,
// a camera source, stand-in model instances and animation managers behind the world's seams (each keeps
// a log of what the world asked of it), and a work memory of a chosen size.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/AnimationSeam.h"
#include "Engine/framework/World/DynamicObjectBatch.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Libraries/Base/Memory/WorkMemory.h"

namespace wftest
{
// A camera placed by a world matrix (rows 0-2 the axes, row 3 the position).
class TestCamera : public world::TransformCamera
{
public:
    void Place(const DTMatrix& world)
    {
        moTransfo.GetLMatrix() = world;
        moTransfo.SetDirty();
    }
    void SetView(float halfWidth, float halfHeight, float nearClip, float farClip, bool orthographic = false)
    {
        moCamera.SetViewWindow(halfWidth, halfHeight);
        moCamera.SetClipPlanes(nearClip, farClip);
        moCamera.SetProjectionType(orthographic ? HGCamera_BC::kOrthographic : HGCamera_BC::kPerspective);
        moFrustum.mbFrustumDirty = 1;
    }
};

class TestCameraSource : public world::CameraSource
{
public:
    void GetActiveCameras(std::vector<world::CullingCamera*>& cameras) const override
    {
        for (TestCamera* c : mCameras)
        {
            cameras.push_back(c);
        }
    }
    database::SpatialInstance* GetCamera(unsigned long) const override { return nullptr; }
    std::vector<TestCamera*> mCameras;
};

// A stand-in model instance: what the seam reads, and what was asked of it.
struct FakeModel
{
    EGSphere mSphere = {{0, 0, 0}, 1.0f};
    uint32_t muiFlags = world::ModelInstanceSeam::kFlagRendered;
    uint32_t muiSecondFlags = 0;
    uint32_t muiResourceFlags = world::ModelInstanceSeam::kResourceOpaquePart;
    uint32_t muiLodCount = 1;
    float mfLodDistance = -1.0f;
    unsigned muiVertexEffects = 0;
    unsigned muiHierarchyUpdates = 0;
    uint32_t muiLastRootFlag = 0xFFFFFFFFu;
    uint32_t muiProjectorState = 0;
};

// Each draw, in order: the model, the pass ('O' opaque part, 'T' transparent part), the render words.
struct DrawRecord
{
    const FakeModel* mpModel;
    char mcPart;
    sHGRenderData mRenderData;
    uint32_t muiProjectorState;
};

class FakeModelSeam : public world::ModelInstanceSeam
{
public:
    static FakeModel& Of(const EF3dObj& m) { return *reinterpret_cast<FakeModel*>(const_cast<EF3dObj*>(&m)); }
    static EF3dObj* As(FakeModel& m) { return reinterpret_cast<EF3dObj*>(&m); }

    void GetWClippingBSphere(const EF3dObj& m, EGSphere& out) const override { out = Of(m).mSphere; }
    void GetWClippingBSpheres(const EF3dObj* const* models, uint32_t count, EGSphere* out) const override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            out[i] = Of(*models[i]).mSphere;
        }
    }
    uint32_t GetFlags(const EF3dObj& m) const override { return Of(m).muiFlags; }
    void SetSecondFlags(EF3dObj& m, uint32_t bits) const override { Of(m).muiSecondFlags |= bits; }
    uint32_t GetResourceFlags(const EF3dObj& m) const override { return Of(m).muiResourceFlags; }
    uint32_t GetLodCount(const EF3dObj& m) const override { return Of(m).muiLodCount; }
    void UpdateHierarchy(const EF3dObj& m, uint32_t flag) const override
    {
        ++Of(m).muiHierarchyUpdates;
        Of(m).muiLastRootFlag = flag;
    }
    void ComputeVertexEffectTransformMatrix(EF3dObj& m) const override { ++Of(m).muiVertexEffects; }
    void UpdateLod(EF3dObj& m, float d) const override { Of(m).mfLodDistance = d; }
    void UpdateLodRenderMatrices(EF3dObj&) const override {}
    void ActivateLodObjState(EF3dObj& m, uint32_t on, uint32_t, uint32_t state) const override
    {
        Of(m).muiProjectorState = on != 0 ? state : 0;
    }
    void RenderOpaqueLod(EF3dObj& m, sHGRenderData& rd) const override
    {
        mDraws.push_back({&Of(m), 'O', rd, Of(m).muiProjectorState});
    }
    void RenderTransparentLod(EF3dObj& m, sHGRenderData& rd) const override
    {
        mDraws.push_back({&Of(m), 'T', rd, Of(m).muiProjectorState});
    }

    mutable std::vector<DrawRecord> mDraws;
};

// A stand-in animation manager.
struct FakeAnimation
{
    uint32_t muiStatus = world::AnimationSeam::kStatusNeedsUpdate;
    uint32_t muiClipWord = 0;
    bool mbHasRootNode = false;
    uint32_t muiRootNodeFlags = 0;
    std::vector<float> mUpdates;
};

class FakeAnimationSeam : public world::AnimationSeam
{
public:
    static FakeAnimation& Of(const EFAnimationMgr& m)
    {
        return *reinterpret_cast<FakeAnimation*>(const_cast<EFAnimationMgr*>(&m));
    }
    static EFAnimationMgr* As(FakeAnimation& m) { return reinterpret_cast<EFAnimationMgr*>(&m); }

    void Update(EFAnimationMgr& m, float dt) const override { Of(m).mUpdates.push_back(dt); }
    uint32_t GetStatus(const EFAnimationMgr& m) const override { return Of(m).muiStatus; }
    uint32_t GetClipWord(const EFAnimationMgr& m) const override { return Of(m).muiClipWord; }
    bool FindModelRootNodeFlags(const EFAnimationMgr& m, const EF3dObj&, uint32_t* flags) const override
    {
        *flags = Of(m).muiRootNodeFlags;
        return Of(m).mbHasRootNode;
    }
    void UpdateGlobal(float dt, uint32_t pauseFlags) const override
    {
        (void)pauseFlags;
        mGlobalUpdates.push_back(dt);
    }

    mutable std::vector<float> mGlobalUpdates;
};

// Installs both seams and a work memory of the given size for its lifetime.
class SeamScope
{
public:
    explicit SeamScope(unsigned long workBytes = 1u << 20)
        : mBytes(workBytes), mWork(mBytes.data(), mBytes.size()), mpSavedWork(memory::gpWorkMemory)
    {
        world::ModelInstanceSeam::Install(&mModels);
        world::AnimationSeam::Install(&mAnimation);
        memory::gpWorkMemory = &mWork;
    }
    ~SeamScope()
    {
        world::ModelInstanceSeam::Install(nullptr);
        world::AnimationSeam::Install(nullptr);
        memory::gpWorkMemory = mpSavedWork;
    }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;

    std::vector<uint8_t> mBytes;
    DTAlignedWorkMemory<1> mWork;
    DTAlignedWorkMemory<1>* mpSavedWork;
    FakeModelSeam mModels;
    FakeAnimationSeam mAnimation;
};

// A rotation about an axis (radians) placed at a position, as a world matrix.
inline DTMatrix Placement(const DTVector3d& axis, float angle, const DTVector3d& position)
{
    DTMatrix m = DTMatrix::Identity();
    if (angle != 0.0f)
    {
        m.Rotate_NormalizeAxis(axis, angle);
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

// The position of a game object's transform.
inline void MoveObject(database::GameObjectInstance& o, const DTVector3d& p)
{
    DTMatrix& m = o.mpTransfo->GetLMatrix();
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    o.mpTransfo->SetDirty();
}

// A live world of run-time objects with stand-in models, cameras of its own and the seams installed.
class FrameWorld
{
public:
    explicit FrameWorld(unsigned capacity = 256, void (*addToBase)(lub::LoadUnitBuilder&) = nullptr)
        : mWorld(new gotest::TestWorld(0, {}, capacity, addToBase))
    {
        World().SetCameraSource(&mSource);
    }
    ~FrameWorld()
    {
        for (database::GameObjectInstance* o : mObjects)
        {
            o->mpModel = nullptr;
        }
        World().SetCameraSource(nullptr);
        mWorld.reset();
    }
    FrameWorld(const FrameWorld&) = delete;
    FrameWorld& operator=(const FrameWorld&) = delete;

    world::WorldManager& World() { return *mWorld->mWorld; }

    // Run-time objects, each with a stand-in model instance when models is true.
    void Make(unsigned count, bool models)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            database::GameObjectInstance* o = mWorld->Get(mWorld->Create());
            ASSERT_NE(o, nullptr);
            mModels.emplace_back();
            if (models)
            {
                o->mpModel = FakeModelSeam::As(mModels.back());
            }
            mObjects.push_back(o);
        }
    }
    TestCamera& AddCamera()
    {
        mCameras.emplace_back(new TestCamera());
        mSource.mCameras.push_back(mCameras.back().get());
        return *mCameras.back();
    }
    void ClearCameras()
    {
        mSource.mCameras.clear();
        mCameras.clear();
    }
    // A culling pass; the batches are read until EndFrame.
    void Cull() { World().PreRender(kTimes); }
    void EndFrame() { World().PostRender(); }
    // The batch entry of an object in batch i, or null.
    const world::EFGameObjRenderData* Entry(uint32_t i, const database::GameObjectInstance* o)
    {
        const world::DynamicObjectBatch& b = World().GetBatches()[i];
        for (uint32_t g = 0; g < world::DynamicObjectBatch::kRenderGroupCount; ++g)
        {
            for (const world::EFGameObjRenderData* e = b.GetRenderGroup(g).mpHead; e != nullptr;
                 e = e->mpNext)
            {
                if (e->mpObject == o)
                {
                    return e;
                }
            }
        }
        return nullptr;
    }
    std::set<const database::GameObjectInstance*> Pipeline(PipelineListType_e_ type)
    {
        std::set<const database::GameObjectInstance*> out;
        for (database::GameObjectInstance* o = World().GetPipelineHead(type); o != nullptr;
             o = o->mapPipelineNext[type])
        {
            out.insert(o);
        }
        return out;
    }

    static constexpr EFDeltaTime kTimes = {0.02f, 0.02f, 0.02f, 1.0f};

    SeamScope mSeams;
    std::unique_ptr<gotest::TestWorld> mWorld;
    TestCameraSource mSource;
    std::vector<std::unique_ptr<TestCamera>> mCameras;
    std::deque<FakeModel> mModels;  // objects point into it: it never moves an element
    std::vector<database::GameObjectInstance*> mObjects;
};
}  // namespace wftest
