// Character proxies over Bullet and their kinematic controller on a scripted course: walking on flat
// ground, climbing a step lower than the sphere's radius and not a higher one, stopping at and sliding
// along walls, the support states on flat ground and on a slope steeper than the limit, walking off a
// ledge and landing (the fall is logic's: it adds gravity while the proxy is unsupported), the contacts of
// the last move, notification 59, the pushes given to dynamic bodies and the proxy's frames.
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxy_Bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::TestPrimitive;

constexpr float kStep = 1.0f / 60.0f;

Tesmora::Actor* ActorOfContact(const TesmoraCharacterManifoldInfo_& c)
{
    Tesmora::Actor* actor;
    std::memcpy(&actor, &c.mauiWords[0], sizeof(actor));
    return actor;
}

class Course : public ::testing::Test
{
protected:
    Course() : ground(tesmoratest::GridEnvironment(8, 5.0f, 0.0f))
    {
        system.Init();
        world = static_cast<Tesmora::World_Bullet*>(system.GetDefaultWorld());
        tesmoratest::UseFrameSteps(*world);
        level.reset(new Tesmora::StaticCollision_Bullet(ground.Get()));
        level->AddToWorld(*world);
    }
    ~Course() override
    {
        for (auto& body : bodies)
            body->RemoveFromWorld();
        for (auto& proxy : proxies)
            proxy->RemoveFromWorld();
        level->RemoveFromWorld();
    }
    DTTransfo* Joint(float x, float y, float z)
    {
        joints.emplace_back(new DTTransfo());
        PlaceJoint(*joints.back(), x, y, z);
        return joints.back().get();
    }
    Tesmora::CharacterProxy_Bullet* Proxy(const DTVector3d& at, float radius = 0.5f, float slopeCos = 0.7071068f,
                                          tesmoratest::RecordingOwner* owner = nullptr, bool box = false)
    {
        auto primitive = boost::make_shared<TestPrimitive>(Joint(at.x, at.y, at.z), TESMORA_MOTION_NONE);
        if (box)
            primitive->Box(radius, radius, radius);
        else
            primitive->Sphere(radius);
        primitive->mpOwner = owner;
        TesmoraCharacterProxyCinfo_ cinfo = {};
        cinfo.mfMargin = 0.04f;
        cinfo.mfMaxSlopeCos = slopeCos;
        proxies.emplace_back(Tesmora::CharacterProxy_Bullet::Create(primitive, cinfo));
        proxies.back()->AddToWorld(*world);
        return proxies.back().get();
    }
    Tesmora::RigidBody_Bullet* Block(const DTVector3d& at, const DTVector3d& half,
                                     TesmoraMotionType_e type = TESMORA_MOTION_FIXED)
    {
        auto primitive = boost::make_shared<TestPrimitive>(Joint(at.x, at.y, at.z), type);
        primitive->Box(half.x, half.y, half.z);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    // Logic's walk: the horizontal velocity asked, plus a fall while the proxy is not supported.
    void Walk(Tesmora::CharacterProxy_Bullet& proxy, const DTVector3d& velocity, int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            TesmoraSupportSurfaceInfo_ support;
            proxy.CheckSupport(DTVector3d(0, -1, 0), support);
            mfFall = support.muiState == 1 ? 0.0f : mfFall - 10.0f * kStep;
            proxy.SetBaseLinearVelocity(DTVector3d(velocity.x, mfFall, velocity.z));
            system.Step(kStep);
        }
    }
    DTVector3d Where(const Tesmora::CharacterProxy_Bullet& proxy) const
    {
        DTVector3d p;
        proxy.GetPosition(p);
        return p;
    }

    tesmoratest::PlacedEnvironment ground;
    Tesmora::PhysicsSystemBullet system;
    Tesmora::World_Bullet* world = nullptr;
    std::unique_ptr<Tesmora::StaticCollision_Bullet> level;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
    std::vector<std::unique_ptr<Tesmora::CharacterProxy_Bullet>> proxies;
    float mfFall = 0.0f;
};

TEST_F(Course, WalksOnFlatGroundSupportedAndStopsAtAWall)
{
    Tesmora::CharacterProxy_Bullet* proxy = Proxy(DTVector3d(0, 0.49f, 0));
    Tesmora::RigidBody_Bullet* wall = Block(DTVector3d(3.0f, 1.0f, 0), DTVector3d(0.25f, 1.0f, 2.0f));
    Walk(*proxy, DTVector3d(1, 0, 0), 60);
    const DTVector3d p = Where(*proxy);
    EXPECT_NEAR(1.0f, p.x, 0.05f);
    EXPECT_NEAR(0.5f, p.y, 0.05f) << "the ground holds it up";
    EXPECT_NEAR(0.0f, p.z, 1e-4f);
    TesmoraSupportSurfaceInfo_ support;
    proxy->CheckSupport(DTVector3d(0, -1, 0), support);
    EXPECT_EQ(1u, support.muiState);
    EXPECT_NEAR(1.0f, support.mNormal.y, 1e-3f);
    EXPECT_TRUE(support.mVelocity.IsEqual(DTVector3d(0, 0, 0), 1e-6f));

    // Into the wall (its face at x = 2.75): it stops there, pushed out of it step by step.
    Walk(*proxy, DTVector3d(1, 0, 0), 180);
    EXPECT_NEAR(2.75f - 0.5f, Where(*proxy).x, 0.05f);
    // At 45 degrees into it, the character slides along it.
    const float before = Where(*proxy).z;
    Walk(*proxy, DTVector3d(0.7071068f, 0, 0.7071068f), 60);
    EXPECT_GT(Where(*proxy).z, before + 0.2f);
    EXPECT_NEAR(2.75f - 0.5f, Where(*proxy).x, 0.05f);

    // The sweep looks only at what the ghost's bounds overlap, with the shape narrowed by its margin (a
    // sphere's is its radius): a move that starts just short of the wall and would reach into it meets
    // it, and the wall is the move's contact.
    Tesmora::CharacterProxy_Bullet* fast = Proxy(DTVector3d(2.75f - 0.53f, 0.5f, -1.5f));
    Walk(*fast, DTVector3d(0, 0, 0), 2);
    fast->SetBaseLinearVelocity(DTVector3d(30, 0, 0));
    system.Step(kStep);
    std::vector<TesmoraCharacterManifoldInfo_> contacts;
    fast->QueryContacts(contacts);
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ(wall, ActorOfContact(contacts[0]));
    EXPECT_LT(Where(*fast).x, 2.75f);
    EXPECT_GT(Where(*fast).x, 2.0f);
    // A step that hits nothing leaves the contacts empty and moves by velocity x dt.
    fast->SetBaseLinearVelocity(DTVector3d(0, 0, -6));
    const DTVector3d at = Where(*fast);
    system.Step(kStep);
    fast->QueryContacts(contacts);
    EXPECT_TRUE(contacts.empty());
    EXPECT_NEAR(at.z - 0.1f, Where(*fast).z, 1e-4f);
}

TEST_F(Course, ClimbsAStepLowerThanItsRadiusButNotAHigherOneAndLandsAfterALedge)
{
    // A low step (0.2 high) at x = 2, a high one (0.8 above it) at x = 6 on another lane; a ledge at
    // the low step's far end.
    Block(DTVector3d(3.0f, 0.1f, 0), DTVector3d(1.0f, 0.1f, 1.0f));
    Block(DTVector3d(7.0f, 0.4f, 4.0f), DTVector3d(1.0f, 0.4f, 1.0f));
    Tesmora::CharacterProxy_Bullet* low = Proxy(DTVector3d(0, 0.49f, 0));
    Tesmora::CharacterProxy_Bullet* high = Proxy(DTVector3d(4.0f, 0.49f, 4.0f));
    Walk(*low, DTVector3d(1, 0, 0), 180);  // 3 m asked: up onto the step (the climb slows it)
    EXPECT_NEAR(0.7f, Where(*low).y, 0.06f) << "on top of the low step";
    EXPECT_GT(Where(*low).x, 2.2f);
    Walk(*low, DTVector3d(1, 0, 0), 200);  // off its far end at x = 4, falls and lands
    EXPECT_NEAR(0.5f, Where(*low).y, 0.06f) << "landed on the ground";
    EXPECT_GT(Where(*low).x, 5.0f);
    TesmoraSupportSurfaceInfo_ support;
    low->CheckSupport(DTVector3d(0, -1, 0), support);
    EXPECT_EQ(1u, support.muiState);

    mfFall = 0.0f;
    Walk(*high, DTVector3d(1, 0, 0), 180);
    EXPECT_NEAR(5.5f, Where(*high).x, 0.1f) << "stopped by the high step's face at x = 6";
    EXPECT_NEAR(0.5f, Where(*high).y, 0.06f);
}

TEST_F(Course, OnASlopeSteeperThanTheLimitItSlides)
{
    // A 60-degree face: a box turned about z, the sphere resting against it a little inside.
    Tesmora::RigidBody_Bullet* slope = Block(DTVector3d(0, 0, 0), DTVector3d(2.0f, 0.5f, 2.0f));
    DTMatrix turned = DTMatrix::Identity();
    const float a = 1.0471976f;  // 60 degrees
    turned.m[0][0] = std::cos(a);
    turned.m[0][1] = std::sin(a);
    turned.m[1][0] = -std::sin(a);
    turned.m[1][1] = std::cos(a);
    turned.GetPos() = DTVector3d(0, 3.0f, 0);
    slope->SetTransform(turned);
    // The face's normal (rotated y axis) is (-sin a, cos a, 0); place the centre 0.49 off the face.
    const DTVector3d n(-std::sin(a), std::cos(a), 0);
    const DTVector3d at = DTVector3d(0, 3.0f, 0) + n * (0.5f + 0.49f);
    Tesmora::CharacterProxy_Bullet* proxy = Proxy(at, 0.5f, 0.7071068f);
    // The first step finds the pair, the second computes its contacts (static pairs are computed by the
    // controller's recovery pass only).
    system.Step(kStep);
    system.Step(kStep);
    TesmoraSupportSurfaceInfo_ support;
    proxy->CheckSupport(DTVector3d(0, -1, 0), support);
    EXPECT_EQ(2u, support.muiState) << "steeper than 45 degrees, yet facing up";
    EXPECT_NEAR(n.x, support.mNormal.x, 0.02f);
    EXPECT_NEAR(n.y, support.mNormal.y, 0.02f);
    // With a limit of 70 degrees the same slope supports it.
    TesmoraCharacterProxyCinfo_ cinfo = {};
    cinfo.mfMaxSlopeCos = std::cos(1.2217305f);
    proxy->SetCInfo(cinfo);
    proxy->CheckSupport(DTVector3d(0, -1, 0), support);
    EXPECT_EQ(1u, support.muiState);
    TesmoraCharacterProxyCinfo_ back;
    proxy->GetCInfo(back);
    EXPECT_NEAR(cinfo.mfMaxSlopeCos, back.mfMaxSlopeCos, 1e-5f);
    EXPECT_EQ(0.05f, back.mfMargin);
}

TEST_F(Course, InterpenetrationIsPushedOutByAFifthOfItsDepthAndDynamicBodiesArePushed)
{
    // 0.1 into the ground: one step lifts it by a fifth of the depth of each penetrating point.
    Tesmora::CharacterProxy_Bullet* proxy = Proxy(DTVector3d(20, 0.4f, 20));
    proxy->SetBaseLinearVelocity(DTVector3d(0, 0, 0));
    system.Step(kStep);
    const float lifted = Where(*proxy).y - 0.4f;
    EXPECT_GT(lifted, 0.015f);
    EXPECT_LT(lifted, 0.1f);

    // A dynamic box moving toward a standing character is pushed back; a fixed one is not.
    Tesmora::CharacterProxy_Bullet* keeper = Proxy(DTVector3d(-10, 0.5f, -10));
    Tesmora::RigidBody_Bullet* crate = Block(DTVector3d(-11.2f, 0.5f, -10), DTVector3d(0.5f, 0.5f, 0.5f),
                                             TESMORA_MOTION_DYNAMIC);
    crate->SetLinearVelocity(DTVector3d(3, 0, 0));
    float closing = 3.0f;
    for (int i = 0; i < 30; ++i)
    {
        keeper->SetBaseLinearVelocity(DTVector3d(0, 0, 0));
        system.Step(kStep);
        DTVector3d v;
        crate->GetLinearVelocity(v);
        closing = std::min(closing, v.x);
    }
    EXPECT_LT(closing, 1.0f) << "the push took the crate's speed toward the character";
    EXPECT_GT(Where(*keeper).x, -10.2f);
    (void)keeper;
}

TEST_F(Course, FramesOfTheProxy)
{
    // With a shape offset of (0, 1, 0), the position is the joint's, one below the ghost.
    auto primitive = boost::make_shared<TestPrimitive>(Joint(5, 5, 5), TESMORA_MOTION_NONE);
    primitive->Sphere(0.5f, DTVector3d(0, 1, 0));
    TesmoraCharacterProxyCinfo_ cinfo = {};
    cinfo.mfMaxSlopeCos = 0.5f;
    std::unique_ptr<Tesmora::CharacterProxy_Bullet> proxy(Tesmora::CharacterProxy_Bullet::Create(primitive, cinfo));
    DTVector3d p;
    proxy->GetPosition(p);
    EXPECT_TRUE(p.IsEqual(DTVector3d(5, 5, 5), 1e-6f));
    EXPECT_NEAR(6.0f, proxy->GetSpecificGhost()->getWorldTransform().getOrigin().y(), 1e-6f);
    TesmoraCharacterProxyCinfo_ back;
    proxy->GetCInfo(back);
    EXPECT_NEAR(0.5f, back.mfMaxSlopeCos, 1e-6f);

    // Turned 90 degrees about y, then rotated about x: about the proxy's own x axis.
    DTMatrix yaw = DTMatrix::Identity();
    yaw.m[0][0] = 0;
    yaw.m[0][2] = -1;
    yaw.m[2][0] = 1;
    yaw.m[2][2] = 0;
    proxy->DoSetRotation(yaw);
    DTMatrix pitch = DTMatrix::Identity();
    pitch.m[1][1] = 0;
    pitch.m[1][2] = 1;
    pitch.m[2][1] = -1;
    pitch.m[2][2] = 0;
    proxy->DoRotate(pitch);
    DTMatrix r = DTMatrix::Identity();
    r.GetPos() = DTVector3d(7, 8, 9);
    proxy->DoGetRotation(r);
    EXPECT_TRUE(r.GetPos().IsEqual(DTVector3d(7, 8, 9), 0.0f)) << "the caller's position row stays";
    // Its x axis (row 0) is still the turned one, (0, 0, -1).
    EXPECT_NEAR(-1.0f, r.m[0][2], 1e-5f);
    proxy->GetPosition(p);
    EXPECT_TRUE(p.IsEqual(DTVector3d(5, 5, 5), 1e-5f)) << "rotations keep the position";
    std::vector<TesmoraCharacterManifoldInfo_> own;
    proxy->QueryContacts(own);
    EXPECT_TRUE(own.empty());
}

TEST_F(Course, ContactsOfTheProxyReachItsListenerAsNotification59)
{
    tesmoratest::RecordingOwner owner;
    static std::vector<Tesmora::TesmoraCharacterContactInfo_> sHeard;
    static std::vector<DTVector3d> sNormals;
    sHeard.clear();
    sNormals.clear();
    owner.mpfnOnNotify = [](uint32_t type, void* data, void*) {
        if (type != Tesmora::kTesmoraCharacterContact)
            return;
        auto* r = static_cast<Tesmora::TesmoraCharacterContactInfo_*>(data);
        sHeard.push_back(*r);
        sNormals.push_back(*r->mpNormal);
    };
    Tesmora::CharacterProxy_Bullet* proxy = Proxy(DTVector3d(0, 0.45f, 0), 0.5f, 0.7071068f, &owner);
    Walk(*proxy, DTVector3d(0, 0, 0), 3);
    EXPECT_TRUE(sHeard.empty()) << "nothing registered, nothing sent";
    proxy->RegisterContactListenerType(Tesmora::kTesmoraCharacterContact);
    proxy->SetPosition(DTVector3d(1.3f, 0.45f, 0.7f));
    Walk(*proxy, DTVector3d(0, 0, 0), 3);
    ASSERT_FALSE(sHeard.empty());
    for (size_t i = 0; i < sHeard.size(); ++i)
    {
        EXPECT_EQ(proxy, sHeard[i].mpProxy);
        EXPECT_EQ(level.get(), sHeard[i].mpOther);
        EXPECT_GE(sHeard[i].miOtherIndex, 0) << "a triangle of the level";
        EXPECT_EQ(-1, sHeard[i].miProxyIndex);
        EXPECT_NEAR(1.0f, sNormals[i].y, 1e-3f) << "from the ground toward the proxy";
    }
}

}  // namespace
