// Test helper, header only: a collision environment written by the load-unit builder and built in place
// in aligned memory, and a seeded Bullet world of mixed shapes (boxes, spheres, capsules, convex hulls)
// over a static triangle mesh, for comparing the engine's casts with Bullet's own on the same world.
#pragma once

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/StaticCollision_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace tesmoratest
{

// A grid of n x n quads of side `cell` centred on the origin at height y, two triangles per quad, each
// triangle's attribute record its own (filter word = 0x100 + triangle).
inline lub::CollisionEnvironmentDesc GridEnvironment(int n, float cell, float y = 0.0f)
{
    lub::CollisionEnvironmentDesc desc;
    const float half = 0.5f * cell * float(n);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            desc.mMesh.mVertices.insert(desc.mMesh.mVertices.end(), {cell * float(i) - half, y, cell * float(j) - half});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const uint32_t a = uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            desc.mMesh.mIndices.insert(desc.mMesh.mIndices.end(), {a, c, b, b, c, d});
        }
    desc.mMesh.muiIndexSize = 4;
    const uint32_t triangles = uint32_t(desc.mMesh.mIndices.size() / 3);
    for (uint32_t t = 0; t < triangles; ++t)
    {
        desc.mAttributeFilters.push_back(0x100 + t);
        desc.mAttributeIndices.push_back(t);
    }
    desc.muiAttributeIndexSize = 4;
    desc.mEdgeGrabMasks.assign((desc.mMesh.mIndices.size() + 1) / 2, 0x9A);
    return desc;
}

// The environment item placed and built in its Bullet form (or only placed, for an item factory).
class PlacedEnvironment
{
public:
    // damage: a word of the item written over after it is built (offset, value), or none.
    explicit PlacedEnvironment(const lub::CollisionEnvironmentDesc& desc, bool construct = true,
                               const std::vector<std::pair<uint32_t, uint32_t>>& damage = {})
    {
        lub::Item& item = lub::AddCollisionEnvironment(mUnit, "level", desc);
        for (const auto& word : damage)
            item.SetU32(word.first, word.second);
        mMemory.assign(item.GetSize() + 64, 0);
        uint8_t* base = memory::RoundUp32(mMemory.data());
        std::memcpy(base, item.Bytes().data(), item.GetSize());
        mCtx.SetBaseAddress(base);
        mCtx.SetDataExtent(base, base + item.GetSize());
        mpBytes = base;
        if (construct)
            mpEnvironment = new (base) Tesmora::CollisionEnvironment_Bullet(mCtx);
    }
    ~PlacedEnvironment()
    {
        if (mpEnvironment != nullptr)
            mpEnvironment->~CollisionEnvironment_Bullet();
    }
    PlacedEnvironment(const PlacedEnvironment&) = delete;
    PlacedEnvironment& operator=(const PlacedEnvironment&) = delete;
    Tesmora::CollisionEnvironment_Bullet& Get() { return *mpEnvironment; }
    uint8_t* Bytes() { return mpBytes; }
    lip::RelocationContext& Context() { return mCtx; }

private:
    lub::LoadUnitBuilder mUnit{"env", 5};
    std::vector<uint8_t> mMemory;
    uint8_t* mpBytes = nullptr;
    lip::RelocationContext mCtx;
    Tesmora::CollisionEnvironment_Bullet* mpEnvironment = nullptr;
};

// The Bullet system's default world with n seeded bodies of mixed shapes in a box of side `extent`
// above a grid floor that is the level's static collision.
class CastWorld
{
public:
    CastWorld(int bodies, float extent, uint32_t seed, int grid = 8)
        : mEnvironment(GridEnvironment(grid, extent / float(grid), -1.0f)), mRandom(seed)
    {
        mSystem.Init();
        mpWorld = static_cast<Tesmora::World_Bullet*>(mSystem.GetDefaultWorld());
        UseFrameSteps(*mpWorld);
        mpStatic.reset(new Tesmora::StaticCollision_Bullet(mEnvironment.Get()));
        mpStatic->AddToWorld(*mpWorld);
        std::uniform_real_distribution<float> at(-0.5f * extent, 0.5f * extent), size(0.2f, 1.0f);
        static const float kHull[] = {-1, 0, -1, 0, 1, 0, -1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0, 0};
        for (int i = 0; i < bodies; ++i)
        {
            mJoints.emplace_back(new DTTransfo());
            PlaceJoint(*mJoints.back(), at(mRandom), 0.5f * (at(mRandom) + 0.5f * extent), at(mRandom));
            const TesmoraMotionType_e type = i % 3 == 0 ? TESMORA_MOTION_FIXED
                                             : i % 3 == 1 ? TESMORA_MOTION_KEYFRAMED
                                                          : TESMORA_MOTION_DYNAMIC;
            auto primitive = boost::make_shared<TestPrimitive>(mJoints.back().get(), type);
            const float s = size(mRandom);
            Tesmora::ShapeDesc d;
            switch (i % 4)
            {
                case 0:
                    primitive->Box(s, 0.5f * s, 0.8f * s);
                    break;
                case 1:
                    primitive->Sphere(s);
                    break;
                case 2:
                    d.meKind = Tesmora::ShapeDesc::KIND_CAPSULE;
                    d.muiShapeCode = 4;
                    d.mfRadius = 0.4f * s;
                    d.mHalfSegment = DTVector3d(0.0f, s, 0.0f);
                    primitive->Add(d);
                    break;
                default:
                    d.meKind = Tesmora::ShapeDesc::KIND_CONVEX_HULL;
                    d.muiShapeCode = 2;
                    d.mpPoints = kHull;
                    d.muiPointCount = 5;
                    d.mfHullMargin = 0.04f;
                    primitive->Add(d);
                    break;
            }
            mBodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
            mBodies.back()->SetCollisionFilterInfo(uint32_t(i));
            mBodies.back()->AddToWorld(*mpWorld);
        }
        mpWorld->GetBulletWorld()->updateAabbs();
    }
    ~CastWorld()
    {
        for (auto& body : mBodies)
            body->RemoveFromWorld();
        mpStatic->RemoveFromWorld();
    }
    CastWorld(const CastWorld&) = delete;
    CastWorld& operator=(const CastWorld&) = delete;

    Tesmora::World_Bullet& World() { return *mpWorld; }
    btCollisionWorld& Bullet() { return *mpWorld->GetBulletWorld(); }
    Tesmora::StaticCollision_Bullet& Static() { return *mpStatic; }
    std::mt19937& Random() { return mRandom; }
    Tesmora::RigidBody_Bullet& Body(size_t i) { return *mBodies[i]; }
    size_t BodyCount() const { return mBodies.size(); }

private:
    PlacedEnvironment mEnvironment;
    std::mt19937 mRandom;
    Tesmora::PhysicsSystemBullet mSystem;
    Tesmora::World_Bullet* mpWorld = nullptr;
    std::unique_ptr<Tesmora::StaticCollision_Bullet> mpStatic;
    std::vector<std::unique_ptr<DTTransfo>> mJoints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> mBodies;
};

}  // namespace tesmoratest
