// Test stand-ins of the layer above the physics layer: a collision primitive whose volumes are plain
// descriptions, with its own joint, and an owner that records the notifications it hears.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Libraries/Tesmora/CollisionPrimitive.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace tesmoratest
{

struct HeardNotification
{
    uint32_t muiType;
    void* mpData;
};

class RecordingOwner : public Tesmora::NotificationTarget
{
public:
    void Notify(uint32_t type, void* data) override
    {
        mHeard.push_back({type, data});
        if (mpfnOnNotify != nullptr)
            mpfnOnNotify(type, data, mpContext);
    }
    std::vector<HeardNotification> mHeard;
    void (*mpfnOnNotify)(uint32_t type, void* data, void* context) = nullptr;
    void* mpContext = nullptr;
};

// Volumes as descriptions on one joint; the links and the motion type are the primitive's own fields.
class TestPrimitive : public Tesmora::CollisionPrimitive
{
public:
    TestPrimitive(DTTransfo* joint, TesmoraMotionType_e type, unsigned long jointIndex = 0x7FFFFFFFu)
        : meMotionType(type)
    {
        SetJoint(jointIndex, joint);
    }

    unsigned long GetShapeCount() const override { return static_cast<unsigned long>(mShapes.size()); }
    void DescribeShape(unsigned long i, Tesmora::ShapeDesc& out) const override { out = mShapes[i]; }
    TesmoraMotionType_e GetMotionType() const override { return meMotionType; }
    void LinkActor(Tesmora::CollisionPrimitiveActor* actor) override { mpLink = actor; }
    void UnlinkActor(const Tesmora::CollisionPrimitiveActor* actor) override
    {
        if (mpLink == actor)
            mpLink = nullptr;
    }
    Tesmora::NotificationTarget* GetNotificationTarget() override { return mpOwner; }

    TestPrimitive& Box(float hx, float hy, float hz, const DTVector3d& at = DTVector3d(0, 0, 0))
    {
        Tesmora::ShapeDesc d;
        d.meKind = Tesmora::ShapeDesc::KIND_BOX;
        d.muiShapeCode = 5;
        d.mHalfExtents = DTVector3d(hx, hy, hz);
        d.mTranslation = at;
        d.mLocalMatrix.GetPos() = at;
        mShapes.push_back(d);
        return *this;
    }
    TestPrimitive& Sphere(float radius, const DTVector3d& at = DTVector3d(0, 0, 0))
    {
        Tesmora::ShapeDesc d;
        d.meKind = Tesmora::ShapeDesc::KIND_SPHERE;
        d.muiShapeCode = 3;
        d.mfRadius = radius;
        d.mTranslation = at;
        d.mLocalMatrix.GetPos() = at;
        mShapes.push_back(d);
        return *this;
    }
    TestPrimitive& Add(const Tesmora::ShapeDesc& d)
    {
        mShapes.push_back(d);
        return *this;
    }

    std::vector<Tesmora::ShapeDesc> mShapes;
    TesmoraMotionType_e meMotionType;
    Tesmora::CollisionPrimitiveActor* mpLink = nullptr;
    Tesmora::NotificationTarget* mpOwner = nullptr;
};

// A joint at a position, without a parent.
inline void PlaceJoint(DTTransfo& joint, float x, float y, float z)
{
    joint.GetLMatrix() = DTMatrix::Identity();
    joint.GetLMatrix().GetPos() = DTVector3d(x, y, z);
    joint.SetDirty();
}

// What a game's logic sets: gravity -10 along y, sub-steps of 1/60 s, at most `iterations` a step.
inline void UseFrameSteps(Tesmora::World& world, unsigned long iterations = 4)
{
    TesmoraWorldCinfo_ params = {};
    params.mGravity = DTVector3d(0.0f, -10.0f, 0.0f);
    params.mfSolverTau = 1.0f / 60.0f;
    params.muiSolverIterations = static_cast<uint32_t>(iterations);
    world.SetParameters(params);
}

}  // namespace tesmoratest
