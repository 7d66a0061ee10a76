// Test helper, header only: a live world of game objects (the game-object fixture) over the Bullet physics
// system, in which crates are run-time game objects whose physics object holds one box on the object's
// own transform, the way a model's collision primitives will.
#pragma once

#include <memory>
#include <vector>

#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace physicstest
{
constexpr uint32_t kFixedBox = 0x000, kDynamicBox = 0x001;

class PhysicsWorld
{
public:
    PhysicsWorld()
    {
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
        Tesmora::Init(lip::LipObjectFactory::GetInstance());
        mpWorld.reset(new gotest::TestWorld(0));
        tesmoratest::UseFrameSteps(*World());
    }
    // The objects (and with them their bodies) go before the physics system, the boxes after both.
    ~PhysicsWorld()
    {
        mpWorld.reset();
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
    }
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    static Tesmora::PhysicsSystem& System() { return *Tesmora::GetDefaultPhysicsSystem(); }
    static Tesmora::World* World() { return System().GetDefaultWorld(); }
    gotest::TestWorld& Objects() { return *mpWorld; }

    // A game object at height y; with flags other than ~0, its physics object with one box of that half
    // size and those collision flags (tag: the box's tag); bodies are built only when asked.
    database::GameObjectInstance* Make(float y, float half = 0.5f, uint32_t flags = kDynamicBox,
                                       bool body = true, unsigned long tag = 0)
    {
        DTMatrix at = DTMatrix::Identity();
        at.GetPos() = DTVector3d(0.0f, y, 0.0f);
        database::GameObjectInstance* o =
            mpWorld->Get(gotest::Api().CreateGameObject(mpWorld->Proxy("plain"), &at));
        EFPhysic* physic = o != nullptr && flags != ~0u ? o->CreatePhysic(0) : nullptr;
        if (physic == nullptr)
            return o;
        mBoxes.emplace_back(new database::EFObjCollisionBBox(o->GetTransfo()));
        database::EFObjCollisionBBox& box = *mBoxes.back();
        uint32_t words[kEFAttributeWordCount] = {flags};
        box.SetDefaultAttribs(words);
        box.SetJointIndex(database::GameObjectInstance::kJointSelf);
        box.SetTag(tag);
        box.GetShapeT().SetHalfExtents(DTVector3d(half, half, half));
        physic->GetCollisionModel().AddPrimitive(&box);
        if (body)
            Tesmora::Utils::CreateGameObjFromOldPhysics(*physic, System(), World());
        return o;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            mpWorld->Frame(1.0f / 60.0f);
    }

private:
    std::vector<std::unique_ptr<database::EFObjCollisionBBox>> mBoxes;
    std::unique_ptr<gotest::TestWorld> mpWorld;
};
}  // namespace physicstest
