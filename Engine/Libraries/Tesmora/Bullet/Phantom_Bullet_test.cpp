// Phantoms over Bullet: their overlap lists against a brute-force overlap test of the same shapes as
// bodies enter and leave, the overlap notifications and refusals, penetration queries, linear casts
// and placement.
#include "Engine/Libraries/Tesmora/Bullet/Phantom_Bullet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::RecordingOwner;
using tesmoratest::TestPrimitive;

// One notification copied out at the moment it was heard, so that the test can judge it after the
// step has ended.
struct Heard
{
    uint32_t muiType;
    Tesmora::Actor* mpOther;
    // For a begin, the refusal word as it stood before the listener wrote to it; for an end, the
    // muiWasOverlapping value.
    uint32_t muiWord;
};

// Owns the joints and actors of a test. Each helper appends exactly one joint, so the order of
// creation fixes the indices: with the phantom made first, joints[0] is its joint and joints[i +
// 1] belongs to the i-th body. Tests rely on this to move bodies.
class PhantomWorld : public ::testing::Test
{
protected:
    PhantomWorld()
    {
        // Init must come first, as it builds the shared Bullet objects that the default world is
        // constructed from. The downcast holds because PhysicsSystemBullet creates its worlds as
        // World_Bullet.
        system.Init();
        world = static_cast<Tesmora::World_Bullet*>(system.GetDefaultWorld());
        tesmoratest::UseFrameSteps(*world);
    }
    ~PhantomWorld() override
    {
        // Actors leave the world while it still exists; the members are destroyed only after this
        // body has run.
        for (auto& body : bodies)
            body->RemoveFromWorld();
        for (auto& phantom : phantoms)
            phantom->RemoveFromWorld();
    }
    DTTransfo* Joint(float x, float y, float z)
    {
        // Each joint has its own heap block because primitives keep its raw pointer: growing the
        // vector moves the owning pointers, not the joints.
        joints.emplace_back(new DTTransfo());
        PlaceJoint(*joints.back(), x, y, z);
        return joints.back().get();
    }
    // The phantom is built but not placed in the world, unlike the bodies below, so that a test
    // can look at it or register listeners before calling AddToWorld.
    Tesmora::Phantom_Bullet* Phantom(float half, const DTVector3d& at, RecordingOwner* owner = nullptr,
                                     const DTVector3d& offset = DTVector3d(0, 0, 0))
    {
        auto primitive = boost::make_shared<TestPrimitive>(Joint(at.x, at.y, at.z), TESMORA_MOTION_NONE);
        primitive->Box(half, half, half, offset);
        primitive->mpOwner = owner;
        phantoms.emplace_back(Tesmora::Phantom_Bullet::Create(primitive));
        return phantoms.back().get();
    }
    // Key-framed by default: the body follows its joint, so a test moves it by placing the joint
    // and stepping the system.
    Tesmora::RigidBody_Bullet* Ball(float radius, const DTVector3d& at, TesmoraMotionType_e type = TESMORA_MOTION_KEYFRAMED)
    {
        auto primitive = boost::make_shared<TestPrimitive>(Joint(at.x, at.y, at.z), type);
        primitive->Sphere(radius);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    Tesmora::RigidBody_Bullet* Block(float half, const DTVector3d& at, TesmoraMotionType_e type = TESMORA_MOTION_FIXED)
    {
        auto primitive = boost::make_shared<TestPrimitive>(Joint(at.x, at.y, at.z), type);
        primitive->Box(half, half, half);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    // Collects the ghost's overlap list as engine actors. A set makes comparisons independent of
    // the order in which Bullet keeps the list.
    static std::set<Tesmora::Actor*> Listed(const Tesmora::Phantom_Bullet& phantom)
    {
        std::set<Tesmora::Actor*> out;
        for (int i = 0; i < phantom.GetSpecificGhost()->getNumOverlappingObjects(); ++i)
            out.insert(Tesmora::ActorOf(phantom.GetSpecificGhost()->getOverlappingObject(i)));
        return out;
    }

    // Declared first and so destroyed last: the phantoms and bodies go before the joints they
    // refer to, and all of them before the system.
    Tesmora::PhysicsSystemBullet system;
    Tesmora::World_Bullet* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
    std::vector<std::unique_ptr<Tesmora::Phantom_Bullet>> phantoms;
};

TEST_F(PhantomWorld, OverlapListsFollowABruteForceAsBodiesEnterAndLeave)
{
    // Made before the balls so that it takes joints[0].
    Tesmora::Phantom_Bullet* phantom = Phantom(1.0f, DTVector3d(0, 0, 0));
    EXPECT_EQ(ISLAND_SLEEPING, phantom->GetSpecificGhost()->getActivationState()) << "asleep until placed";
    phantom->AddToWorld(*world);
    // A fixed seed gives the same paths on each run, so a failure can be repeated.
    std::mt19937 random(0x0EA5u);
    std::uniform_real_distribution<float> at(-4.0f, 4.0f);
    std::vector<Tesmora::RigidBody_Bullet*> balls;
    std::uniform_real_distribution<float> near(-1.5f, 1.5f);
    std::vector<DTVector3d> from, to;
    for (int i = 0; i < 24; ++i)
    {
        // From anywhere in the box to near the phantom: each path enters it, or passes by.
        from.emplace_back(at(random), at(random), at(random));
        to.emplace_back(near(random), near(random), near(random));
        balls.push_back(Ball(0.3f, from.back()));
    }
    int compared = 0, inside = 0;
    for (int step = 0; step <= 40; ++step)
    {
        // Runs from 0 to 1 over 41 positions; at step 20 it is 0.5 and each ball is halfway along
        // its path.
        const float s = float(step) / 40.0f;
        for (size_t i = 0; i < balls.size(); ++i)
        {
            const DTVector3d p = from[i] * (1.0f - s) + to[i] * s;
            // Skips joints[0], which is the phantom's.
            PlaceJoint(*joints[i + 1], p.x, p.y, p.z);
        }
        // The broad phase adds new pairs at once and lets go of old ones over a few steps.
        for (int settle = 0; settle < 6; ++settle)
            system.Step(1.0f / 60.0f);
        const std::set<Tesmora::Actor*> listed = Listed(*phantom);
        for (size_t i = 0; i < balls.size(); ++i)
        {
            // The ball's box against the phantom's, in double precision; near the boundary the broad
            // phase's margins decide, so only clear cases are compared.
            const DTVector3d p = from[i] * (1.0f - s) + to[i] * s;
            // Ends as the largest of |c| - 1.3 over the three axes, where 1.3 is the phantom's
            // half size 1.0 plus the radius 0.3. It is negative only if the boxes overlap on every
            // axis. A ball at (1.0, 0, 0.5) gives -0.3 and counts as inside, (2, 0, 0) gives 0.7
            // and counts as outside, and (1.2, 0, 0.5) gives -0.1, too close to the boundary to
            // compare.
            double gap = -1e9;
            for (double c : {double(p.x), double(p.y), double(p.z)})
                gap = std::max(gap, std::fabs(c) - 1.3);
            if (std::fabs(gap) < 0.15)
                continue;
            ++compared;
            inside += gap < 0.0 ? 1 : 0;
            // Checks both directions: an overlapping ball must be listed, and a ball clear of the
            // phantom must not be.
            EXPECT_EQ(gap < 0.0, listed.count(balls[i]) == 1) << "ball " << i << " at step " << step;
        }
    }
    // Of 41 x 24 = 984 possible comparisons, more than 600 must have been clear cases, and more
    // than 20 of them overlaps; otherwise the loop could pass having tested next to nothing.
    EXPECT_GT(compared, 600);
    EXPECT_GT(inside, 20);
}

TEST_F(PhantomWorld, ListenersHearOverlapsBeginAndEndAndMayRefuse)
{
    RecordingOwner owner;
    // Static so that the lambda can reach them without a capture. Statics outlive the test body,
    // hence the clear before use.
    static std::vector<Heard> sHeard;
    static Tesmora::Actor* sRefused = nullptr;
    sHeard.clear();
    owner.mpfnOnNotify = [](uint32_t type, void* data, void*) {
        if (type == Tesmora::kTesmoraPhantomOverlapBegins)
        {
            auto* r = static_cast<Tesmora::PhantomOverlapAdded_*>(data);
            // Recorded before the refusal is written below, so the stored word is the one the
            // notification arrived with.
            sHeard.push_back({type, r->mpOther, *r->mpRefused});
            if (r->mpOther == sRefused)
                *r->mpRefused = 1;
        }
        else
        {
            auto* r = static_cast<Tesmora::PhantomOverlapRemoved_*>(data);
            sHeard.push_back({type, r->mpOther, r->muiWasOverlapping});
        }
    };
    Tesmora::Phantom_Bullet* phantom = Phantom(1.0f, DTVector3d(0, 0, 0), &owner);
    // Both kinds are registered before the phantom enters the world, so no overlap can begin
    // unheard.
    phantom->RegisterContactListenerType(Tesmora::kTesmoraPhantomOverlapBegins);
    phantom->RegisterContactListenerType(Tesmora::kTesmoraPhantomOverlapEnds);
    phantom->AddToWorld(*world);
    Tesmora::RigidBody_Bullet* kept = Ball(0.5f, DTVector3d(5, 0, 0));
    Tesmora::RigidBody_Bullet* refused = Ball(0.5f, DTVector3d(-5, 0, 0));
    // Set while both balls are still 5 units away, before any step can report an overlap with
    // them.
    sRefused = refused;
    system.Step(1.0f / 60.0f);
    EXPECT_TRUE(sHeard.empty());
    // At x = 0.9 the ball reaches from 0.4 to 1.4 and so cuts the phantom's face at 1.0; the other
    // ball mirrors it on the far side.
    PlaceJoint(*joints[1], 0.9f, 0, 0);
    PlaceJoint(*joints[2], -0.9f, 0, 0);
    system.Step(1.0f / 60.0f);
    ASSERT_EQ(2u, sHeard.size());
    // Both overlaps were announced, but only the accepted one enters the ghost's list.
    EXPECT_EQ(std::set<Tesmora::Actor*>({kept}), Listed(*phantom));
    for (const Heard& h : sHeard)
        EXPECT_EQ(0u, h.muiWord) << "the refusal word starts at 0";
    TesmoraLinearCastResult_ contacts[8];
    // Goes in as the capacity of the array and comes back as the number of records written.
    unsigned long count = 8;
    phantom->GetPenetrations(contacts, count, nullptr);
    ASSERT_GT(count, 0u);
    for (unsigned long i = 0; i < count; ++i)
        EXPECT_EQ(kept, contacts[i].mpActor) << "a refused object takes no part in the queries";

    sHeard.clear();
    // Both walk away; the broad phase lets go of pairs that no longer overlap a few at a step, on steps
    // in which something moves.
    for (int i = 1; i <= 10; ++i)
    {
        // After the first move the kept ball still overlaps, its near side being at 0.9; after the
        // second it is at 1.4, clear of the face by 0.4. The later moves give the broad phase the
        // moving steps it needs to drop the pairs.
        PlaceJoint(*joints[1], 0.9f + 0.5f * float(i), 0, 0);
        PlaceJoint(*joints[2], -0.9f - 0.5f * float(i), 0, 0);
        system.Step(1.0f / 60.0f);
    }
    ASSERT_EQ(2u, sHeard.size());
    for (const Heard& h : sHeard)
    {
        EXPECT_EQ(Tesmora::kTesmoraPhantomOverlapEnds, h.muiType);
        // An end is reported for the refused ball too, but with 0, since it never entered the
        // list.
        EXPECT_EQ(h.mpOther == kept ? 1u : 0u, h.muiWord);
    }
}

// A filter callback that turns down every actor by returning 0.
int32_t RefuseAll(uint32_t, Tesmora::Actor*, TesmoraActorFilter_*)
{
    return 0;
}

TEST_F(PhantomWorld, PenetrationsStopAtTheCapacityAndTheClosestFormKeepsTheLeastDistance)
{
    // A box resting into the phantom's top face touches it in four corners.
    Tesmora::Phantom_Bullet* phantom = Phantom(1.0f, DTVector3d(0, 0, 0));
    phantom->AddToWorld(*world);
    // The block's underside is at 1.4 - 0.5 = 0.9, which is 0.1 below the phantom's top face at
    // 1.0.
    Tesmora::RigidBody_Bullet* block = Block(0.5f, DTVector3d(0.2f, 1.4f, 0.1f));
    // The ball's centre lies 0.2 outside the face at x = -1, so its radius of 0.5 reaches 0.3 into
    // the phantom.
    Tesmora::RigidBody_Bullet* ball = Ball(0.5f, DTVector3d(-1.2f, -0.3f, 0));
    system.Step(1.0f / 60.0f);
    TesmoraLinearCastResult_ all[16];
    unsigned long count = 16;
    phantom->GetPenetrations(all, count, nullptr);
    unsigned long blockPoints = 0;
    // Penetration distances are negative, so the least value belongs to the deepest point; the
    // large start value loses to any of them.
    float leastBlock = 1e9f, leastBall = 1e9f;
    for (unsigned long i = 0; i < count; ++i)
    {
        EXPECT_LT(all[i].mfValue, 0.0f) << "penetrating";
        if (all[i].mpActor == block)
        {
            ++blockPoints;
            leastBlock = std::min(leastBlock, all[i].mfValue);
        }
        else
        {
            EXPECT_EQ(ball, all[i].mpActor);
            leastBall = std::min(leastBall, all[i].mfValue);
        }
    }
    ASSERT_EQ(4u, blockPoints);
    // Four records are allocated but only three are offered as capacity. The last keeps its fill
    // pattern unless the query writes too far.
    TesmoraLinearCastResult_ three[4];
    std::memset(three, 0x5A, sizeof(three));
    unsigned long capacity = 3;
    phantom->GetPenetrations(three, capacity, nullptr);
    EXPECT_EQ(3u, capacity);
    unsigned long word;
    std::memcpy(&word, &three[3], sizeof(word));
    EXPECT_EQ(0x5A5A5A5Au, word) << "nothing past the capacity";

    TesmoraLinearCastResult_ closest[4];
    unsigned long n = 4;
    phantom->GetClosestPenetrations(closest, n, nullptr);
    // One record for each actor, however many points it touches with: the block's four points
    // become one.
    ASSERT_EQ(2u, n);
    for (unsigned long i = 0; i < n; ++i)
        EXPECT_EQ(closest[i].mpActor == block ? leastBlock : leastBall, closest[i].mfValue);
    const TesmoraActorFilter_ none = {0, &RefuseAll};
    n = 4;
    phantom->GetPenetrations(closest, n, &none);
    EXPECT_EQ(0u, n);
    TesmoraLinearCastResult_ untouched;
    std::memset(&untouched, 0x5A, sizeof(untouched));
    // The block and the ball still penetrate and no filter is given, yet this form is expected to
    // leave the caller's record as it was.
    phantom->GetClosestPenetration(untouched, nullptr);
    std::memcpy(&word, &untouched, sizeof(word));
    EXPECT_EQ(0x5A5A5A5Au, word);
}

TEST_F(PhantomWorld, LinearCastsSweepTheShapesOriginAndSkipThePhantom)
{
    // The phantom's box is offset by (0, 2, 0) on its joint: the sweep still runs from start to end.
    Tesmora::Phantom_Bullet* phantom = Phantom(0.5f, DTVector3d(0, 0, 0), nullptr, DTVector3d(0, 2, 0));
    phantom->AddToWorld(*world);
    // The wall spans 4 to 6 in x and -1 to 1 in y. A sweep that applied the offset would run at y
    // = 2, with its underside at 1.5, and pass over it.
    Tesmora::RigidBody_Bullet* wall = Block(1.0f, DTVector3d(5, 0, 0));
    system.Step(1.0f / 60.0f);
    const TesmoraLinearCastCinfo_ cast = {DTVector3d(0, 0, 0), DTVector3d(10, 0, 0)};
    TesmoraLinearCastResult_ hit;
    // Capacity and result count for hits at the start; 0 goes with the null array passed for them.
    unsigned long none = 0;
    phantom->LinearCastGetClosestHit(cast, nullptr, hit, nullptr, none);
    EXPECT_EQ(wall, hit.mpActor);
    // The point lies on the wall's near face, 5 - 1 = 4, and the normal points back against the
    // sweep.
    EXPECT_NEAR(4.0f, hit.mPoint.x, 1e-3f);
    EXPECT_NEAR(-1.0f, hit.mNormal.x, 1e-3f);
    EXPECT_EQ(0u, none);
    TesmoraLinearCastResult_ hits[4];
    unsigned long count = 4, starts = 0;
    phantom->LinearCastGetAllHits(cast, nullptr, hits, count, nullptr, starts);
    ASSERT_EQ(1u, count);
    // The box's front starts at 0.5 and meets the wall at 4, so it travels 3.5 of 10: a fraction
    // of 0.35 times the length 10.
    EXPECT_NEAR(3.5f, hits[0].mfValue, 1e-3f) << "fraction x sweep length";
    // A capacity of 0 must be respected even though there is a hit to report.
    count = 0;
    phantom->LinearCastGetAllHits(cast, nullptr, hits, count, nullptr, starts);
    EXPECT_EQ(0u, count);
    // Above the wall nothing is hit, and the record stays as it was.
    const TesmoraLinearCastCinfo_ over = {DTVector3d(0, 3, 0), DTVector3d(10, 3, 0)};
    TesmoraLinearCastResult_ kept;
    std::memset(&kept, 0x5A, sizeof(kept));
    phantom->LinearCastGetClosestHit(over, nullptr, kept, nullptr, none);
    unsigned long word;
    std::memcpy(&word, &kept, sizeof(word));
    EXPECT_EQ(0x5A5A5A5Au, word);
}

TEST_F(PhantomWorld, SetPositionChangesOnlyThePositionAndWakesTheGhost)
{
    Tesmora::Phantom_Bullet* phantom = Phantom(0.5f, DTVector3d(1, 2, 3));
    // A turn of 0.5 radians about the y axis, so that a lost or reset rotation shows up in the
    // comparison below.
    DTMatrix turned = DTMatrix::Identity();
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    turned.m[0][0] = c;
    turned.m[0][2] = -s;
    turned.m[2][0] = s;
    turned.m[2][2] = c;
    turned.GetPos() = DTVector3d(1, 2, 3);
    phantom->SetTransform(turned);
    // Put to sleep by hand after SetTransform, so that the active state checked next can only come
    // from SetPosition.
    phantom->GetSpecificGhost()->setActivationState(ISLAND_SLEEPING);
    phantom->SetPosition(DTVector3d(-4, 0, 7), 0.0f);
    EXPECT_EQ(ACTIVE_TAG, phantom->GetSpecificGhost()->getActivationState());
    DTMatrix after;
    phantom->GetTransform(after);
    EXPECT_TRUE(after.GetPos().IsEqual(DTVector3d(-4, 0, 7), 1e-6f));
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(turned.m[r][k], after.m[r][k], 1e-6f);
    EGAABox box;
    // The box is asked for at the identity, not where the phantom stands: its half size 0.5 comes
    // back without the position or the turn. Turned, it would reach about 0.68. The tolerance
    // leaves room for a collision margin.
    phantom->GetAABB(DTMatrix::Identity(), box, 0.0f);
    EXPECT_NEAR(0.5f, box.mMax.x, 0.05f);
}

}  // namespace
