// Ray casts and shape sweeps through the engine's collectors, against Bullet's own rayTest and
// convexSweepTest on the same seeded world, and against a brute force of Bullet's every hit where the
// engine's filters have no Bullet equivalent.
#include "Engine/Libraries/Tesmora/Bullet/CastCollectors_Bullet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Platform/OS/OS.h"

namespace
{
using tesmoratest::CastWorld;

btVector3 B(const DTVector3d& v)
{
    return btVector3(v.x, v.y, v.z);
}

struct Ray
{
    DTVector3d mFrom, mTo;
};

// Rays from above the bodies down through them to below the floor, crossing the world at a slant.
std::vector<Ray> SeededRays(CastWorld& world, int n, float extent)
{
    // At the fixture's extent of 20 the ends fall within 12 units of the centre, while the floor
    // reaches 10, so some rays can pass outside the world and exercise the miss path. The draws
    // come from the world's own generator, so a second call on the same world gives different
    // rays.
    std::uniform_real_distribution<float> at(-0.6f * extent, 0.6f * extent);
    std::vector<Ray> rays;
    for (int i = 0; i < n; ++i)
        rays.push_back({DTVector3d(at(world.Random()), extent, at(world.Random())),
                        DTVector3d(at(world.Random()), -3.0f, at(world.Random()))});
    return rays;
}

// Every hit Bullet reports along the ray, with the triangle of a mesh hit (-1 for others).
struct RawHit
{
    // Points at an object the Bullet world refers to, so a record is usable only while that object
    // is alive.
    const btCollisionObject* mpObject;
    float mfFraction;
    int miTriangle;
};
struct EveryHit : btCollisionWorld::RayResultCallback
{
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool) override
    {
        mHits.push_back({r.m_collisionObject, r.m_hitFraction, Tesmora::TriangleOf(r.m_collisionObject, r.m_localShapeInfo)});
        m_collisionObject = r.m_collisionObject;
        // Returning the full ray length keeps Bullet from shortening the ray to this hit, and
        // m_closestHitFraction is left at its initial 1. Returning the hit's fraction instead
        // would drop farther hits, depending on the order of the tests.
        return 1.0f;
    }
    std::vector<RawHit> mHits;
};

class Casts : public ::testing::Test
{
protected:
    static constexpr float kExtent = 20.0f;
    // Built anew for each test from the same seed, so filters or extra meshes put in by one test
    // do not reach the next. The floor is 8 x 8 quads of side 2.5 at y = -1, that is 128
    // triangles, and the 120 bodies carry their index, 0 to 119, as filter word.
    CastWorld world{120, kExtent, 0xC0FFEEu};
};

TEST_F(Casts, ClosestHitsAreBulletsOwnOnTheSameWorld)
{
    int hits = 0, meshHits = 0;
    for (const Ray& ray : SeededRays(world, 600, kExtent))
    {
        btCollisionWorld::ClosestRayResultCallback bullet(B(ray.mFrom), B(ray.mTo));
        world.Bullet().rayTest(B(ray.mFrom), B(ray.mTo), bullet);
        TesmoraRayCastResult_ ours;
        // The pattern makes fields the cast did not write recognisable in the miss branch below.
        std::memset(&ours, 0x5A, sizeof(ours));
        // With no caller filter and no world filters set, the engine's tests refuse nothing, so
        // Bullet's plain closest callback is a fair reference.
        const bool hit = world.World().CastRayGetClosestHit(ray.mFrom, ray.mTo, 0, nullptr, ours);
        ASSERT_EQ(bullet.hasHit(), hit);
        if (!hit)
        {
            EXPECT_EQ(0u, ours.muiHit);
            EXPECT_EQ(0x5A5A5A5Au, ours.muiTriangle) << "a miss writes only the hit flag";
            continue;
        }
        ++hits;
        EXPECT_EQ(1u, ours.muiHit);
        EXPECT_EQ(Tesmora::ActorOf(bullet.m_collisionObject), ours.mpActor);
        // Compared exactly: both casts run the same ray through the same world, so the fraction
        // should match to the bit. The normal gets a tolerance.
        EXPECT_EQ(bullet.m_closestHitFraction, ours.mfFraction);
        EXPECT_NEAR(bullet.m_hitNormalWorld.x(), ours.mNormal.x, 1e-5f);
        EXPECT_NEAR(bullet.m_hitNormalWorld.y(), ours.mNormal.y, 1e-5f);
        EXPECT_NEAR(bullet.m_hitNormalWorld.z(), ours.mNormal.z, 1e-5f);
        // Only the floor is a triangle mesh, so its hits carry an index below 8 * 8 * 2 = 128, and
        // a hit on a body carries -1, seen here as 0xFFFFFFFF.
        if (ours.mpActor == &world.Static())
        {
            ++meshHits;
            EXPECT_LT(ours.muiTriangle, 128u);
        }
        else
            EXPECT_EQ(0xFFFFFFFFu, ours.muiTriangle);
    }
    // The seeded world is hit by most rays, many of them on the floor.
    EXPECT_GT(hits, 400);
    // Keeps the test from passing on a world where hardly a ray reaches the mesh and the triangle
    // checks seldom run.
    EXPECT_GT(meshHits, 50);
}

TEST_F(Casts, AllHitsAreBulletsSetInBulletsOrderUpToTheCapacity)
{
    int many = 0;
    for (const Ray& ray : SeededRays(world, 300, kExtent))
    {
        EveryHit bullet;
        world.Bullet().rayTest(B(ray.mFrom), B(ray.mTo), bullet);
        TesmoraRayCastResult_ ours[64];
        // Capacity on the way in, number of records on the way out. The size comparison below
        // holds only while a ray has at most 64 hits, since the copy stops at the capacity.
        unsigned long count = 64;
        const bool hit = world.World().CastRayGetAllHits(ray.mFrom, ray.mTo, 0, nullptr, ours, count);
        ASSERT_EQ(!bullet.mHits.empty(), hit);
        if (!hit)
        {
            EXPECT_EQ(64u, count) << "a miss leaves the count";
            continue;
        }
        ASSERT_EQ(bullet.mHits.size(), count);
        for (unsigned long i = 0; i < count; ++i)
        {
            EXPECT_EQ(Tesmora::ActorOf(bullet.mHits[i].mpObject), ours[i].mpActor);
            EXPECT_EQ(bullet.mHits[i].mfFraction, ours[i].mfFraction);
            EXPECT_NEAR(1.0f, ours[i].mNormal.Length(), 1e-5f);
            EXPECT_EQ(bullet.mHits[i].miTriangle < 0 ? 0xFFFFFFFFu : uint32_t(bullet.mHits[i].miTriangle),
                      ours[i].muiTriangle);
        }
        // Three hits are the fewest that a capacity of 2 cuts by at least one while leaving two
        // records to compare.
        if (count >= 3)
        {
            ++many;
            // A capacity of 2 keeps the first two reported, whatever their distances.
            TesmoraRayCastResult_ two[2];
            unsigned long capacity = 2;
            EXPECT_TRUE(world.World().CastRayGetAllHits(ray.mFrom, ray.mTo, 0, nullptr, two, capacity));
            EXPECT_EQ(2u, capacity);
            EXPECT_EQ(ours[0].mpActor, two[0].mpActor);
            EXPECT_EQ(ours[1].mfFraction, two[1].mfFraction);
        }
    }
    EXPECT_GT(many, 5);
}

// The engine's filters against a brute force: Bullet's every hit, kept by the same rules, nearest first.
uint32_t gRefusedFilterWord = 0;
// A nonzero return keeps the actor. With a context of 1 the test looks at the lowest bit of the
// body's word, so body 6 is kept and body 7 refused.
int32_t RefuseOddActors(uint32_t context, Tesmora::Actor* actor, TesmoraActorFilter_* filter)
{
    EXPECT_EQ(context, filter->muiContext);
    return (actor->GetCollisionFilterInfo() & context) == 0 ? 1 : 0;
}
// muiWord0 is the word given with the cast and muiWord1 the actor's. For a cast word of 40, body
// 39 is refused and body 40 kept.
int32_t RefuseActorWordsBelow(const TesmoraFilterQuery_* q)
{
    return q->muiWord1 >= q->muiWord0 ? 1 : 0;
}
// muiWord1 is the triangle's attribute word, 0x100 plus its index in the grid. As 0x100 is even,
// the parity is the triangle's own: triangle 6 (0x106) is refused, triangle 7 (0x107) kept.
int32_t RefuseEvenTriangles(const TesmoraFilterQuery_* q)
{
    return (q->muiWord1 & 1u) != 0 ? 1 : 0;
}

TEST_F(Casts, FiltersKeepWhatABruteForceOfBulletsEveryHitKeeps)
{
    const TesmoraActorFilter_ odd = {1u, &RefuseOddActors};
    struct Case
    {
        const char* mName;
        const TesmoraActorFilter_* mpCastFilter;
        bool mbWorldFilters;
    };
    // The case without world filters has to come first: the filters set by a later case stay on
    // the shared world and are not cleared between cases.
    const Case cases[] = {{"cast filter only", &odd, false},
                          {"world filters only", nullptr, true},
                          {"both", &odd, true}};
    for (const Case& c : cases)
    {
        if (c.mbWorldFilters)
        {
            const TesmoraCollisionFilters_ filters = {nullptr, &RefuseActorWordsBelow, nullptr, &RefuseEvenTriangles};
            world.World().SetCollisionFilter(filters);
        }
        // Lets bodies 40 to 119 through the world's actor filter. Together with the cast filter,
        // the even words from 40 to 118 remain, which is 40 bodies.
        const unsigned long rayWord = 40;
        int compared = 0;
        for (const Ray& ray : SeededRays(world, 300, kExtent))
        {
            EveryHit every;
            world.Bullet().rayTest(B(ray.mFrom), B(ray.mTo), every);
            // Points into every.mHits, which is safe to hold because the vector no longer grows
            // once rayTest has returned.
            const RawHit* nearest = nullptr;
            for (const RawHit& h : every.mHits)
            {
                Tesmora::Actor* actor = Tesmora::ActorOf(h.mpObject);
                const bool isStatic = actor == &world.Static();
                bool kept = true;
                // The rules are written out again here rather than calling the filter functions,
                // so the expected result does not depend on the callbacks. The floor is exempt
                // from both actor rules and is judged by its triangles alone.
                if (c.mpCastFilter != nullptr && !isStatic)
                    kept = (actor->GetCollisionFilterInfo() & 1u) == 0;
                if (c.mbWorldFilters && !isStatic)
                    kept = kept && actor->GetCollisionFilterInfo() >= rayWord;
                if (c.mbWorldFilters && isStatic)
                    kept = kept && ((0x100u + uint32_t(h.miTriangle)) & 1u) != 0;
                // The filters are applied before distances are compared, so a refused near hit
                // cannot hide an accepted one behind it.
                if (kept && (nearest == nullptr || h.mfFraction < nearest->mfFraction))
                    nearest = &h;
            }
            TesmoraRayCastResult_ ours = {};
            const bool hit = world.World().CastRayGetClosestHit(ray.mFrom, ray.mTo, rayWord, c.mpCastFilter, ours);
            ASSERT_EQ(nearest != nullptr, hit) << c.mName;
            if (!hit)
                continue;
            ++compared;
            EXPECT_EQ(Tesmora::ActorOf(nearest->mpObject), ours.mpActor) << c.mName;
            EXPECT_EQ(nearest->mfFraction, ours.mfFraction) << c.mName;
            EXPECT_EQ(nearest->miTriangle < 0 ? 0xFFFFFFFFu : uint32_t(nearest->miTriangle), ours.muiTriangle)
                << c.mName;
        }
        EXPECT_GT(compared, 100) << c.mName;
    }
}

int32_t RefuseOneTriangle(const TesmoraFilterQuery_* q)
{
    return q->muiWord1 != gRefusedFilterWord ? 1 : 0;
}

// At x = z = 6 the ray meets triangle 108 of the floor (quad 6, 6) and triangle 9 of the lower
// mesh (quad 1, 1). Their words, 0x16C and 0x109, differ, so refusing the first leaves the second
// alone. If the meshes shared a word at this spot, both would be refused.
TEST_F(Casts, ARefusedNearTriangleGivesTheFartherHitWithItsOwnTriangle)
{
    // A second level mesh below the first, of coarser triangles: a ray straight down, far from the
    // bodies, crosses one triangle of each.
    tesmoratest::PlacedEnvironment lower(tesmoratest::GridEnvironment(3, 2.0f * kExtent / 3.0f, -2.0f));
    Tesmora::StaticCollision_Bullet below(lower.Get());
    below.AddToWorld(world.World());
    world.Bullet().updateAabbs();
    // The ray starts under y = 0 and is 4.5 long, so the floor at -1 is met at 0.5 / 4.5, about
    // 0.11, and the lower mesh at -2 at 1.5 / 4.5, about 0.33.
    const DTVector3d from(0.3f * kExtent, -0.5f, 0.3f * kExtent), to(0.3f * kExtent, -5.0f, 0.3f * kExtent);
    TesmoraRayCastResult_ first = {};
    ASSERT_TRUE(world.World().CastRayGetClosestHit(from, to, 0, nullptr, first));
    ASSERT_EQ(&world.Static(), first.mpActor);
    // Rebuilds the attribute word GridEnvironment gave the triangle just hit.
    gRefusedFilterWord = 0x100 + first.muiTriangle;
    world.World().SetCollisionFilter({nullptr, nullptr, nullptr, &RefuseOneTriangle});
    TesmoraRayCastResult_ second = {};
    ASSERT_TRUE(world.World().CastRayGetClosestHit(from, to, 0, nullptr, second));
    EXPECT_EQ(&below, second.mpActor);
    EXPECT_GT(second.mfFraction, first.mfFraction);
    DTVector3d corners[3];
    // The lower mesh has 18 triangles, so an index left over from the refused hit, 108, would not
    // name one of them.
    ASSERT_TRUE(below.GetTriangle(second.muiTriangle, corners));
    EXPECT_EQ(-2.0f, corners[0].y);
    // The mesh is a local that dies before the fixture's world, so it must leave the world first,
    // or Bullet would keep a pointer to a destroyed object.
    below.RemoveFromWorld();
}

// Global because the sink below is a lambda without captures and has nowhere else to put the text.
std::string gReports;

TEST_F(Casts, BadRaysHitNothingAndSayWhy)
{
    gReports.clear();
    platform::os::SetReportSink([](const char* text) { gReports += text; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN start, an infinite end and a ray of zero length. The text check at the end asks only
    // for the "not finite" report.
    const Ray bad[] = {{DTVector3d(nan, 1, 0), DTVector3d(0, -1, 0)},
                       {DTVector3d(0, 1, 0), DTVector3d(0, -inf, 0)},
                       {DTVector3d(0, 5, 0), DTVector3d(0, 5, 0)}};
    for (const Ray& ray : bad)
    {
        TesmoraRayCastResult_ out;
        std::memset(&out, 0x5A, sizeof(out));
        EXPECT_FALSE(world.World().CastRayGetClosestHit(ray.mFrom, ray.mTo, 0, nullptr, out));
        EXPECT_EQ(0u, out.muiHit);
        TesmoraRayCastResult_ all[4];
        unsigned long count = 4;
        EXPECT_FALSE(world.World().CastRayGetAllHits(ray.mFrom, ray.mTo, 0, nullptr, all, count));
        EXPECT_EQ(4u, count);
    }
    // Restored before the last check so later tests do not write into gReports. The loop uses
    // EXPECT rather than ASSERT, so a failure there still reaches this line.
    platform::os::SetReportSink(nullptr);
    EXPECT_NE(std::string::npos, gReports.find("not finite")) << gReports;
}

// Sweeps of a sphere through the shape collectors, the first body of the world casting (and skipped).
TEST_F(Casts, ClosestSweepsAreBulletsOwnAndNeverHitTheCaster)
{
    btSphereShape sphere(0.3f);
    const Tesmora::Actor& caster = world.Body(0);
    const btCollisionObject* casterObject = world.Body(0).GetSpecificRigidBody();
    int hits = 0;
    for (const Ray& ray : SeededRays(world, 300, kExtent))
    {
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(B(ray.mFrom));
        to.setOrigin(B(ray.mTo));
        // Bullet's closest sweep with just the caster left out. The override replaces the group
        // and mask test, as the engine's collectors do, so both sides consider the same
        // candidates.
        struct SkipCaster : btCollisionWorld::ClosestConvexResultCallback
        {
            using ClosestConvexResultCallback::ClosestConvexResultCallback;
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                return proxy->m_clientObject != mpSkip;
            }
            const void* mpSkip = nullptr;
        } bullet(from.getOrigin(), to.getOrigin());
        bullet.mpSkip = casterObject;
        world.Bullet().convexSweepTest(&sphere, from, to, bullet, 0.0f);
        Tesmora::ClosestRayShapeCollector ours(world.World(), from.getOrigin(), to.getOrigin(), caster, nullptr);
        world.World().ConvexSweepTest(&sphere, from, to, ours, 0.0f);
        ASSERT_EQ(bullet.hasHit(), ours.hasHit());
        if (!ours.hasHit())
            continue;
        ++hits;
        TesmoraLinearCastResult_ result;
        Tesmora::Convert(ours, result);
        EXPECT_NE(&caster, result.mpActor);
        EXPECT_EQ(Tesmora::ActorOf(bullet.m_hitCollisionObject), result.mpActor);
        EXPECT_EQ(bullet.m_closestHitFraction, ours.mfClosestFraction);
        EXPECT_NEAR(bullet.m_hitPointWorld.y(), result.mPoint.y, 1e-4f);
        // The closest form leaves the distance at 0; the fraction has to be read from the
        // collector. The all-hits form below stores a distance.
        EXPECT_EQ(0.0f, result.mfValue);

        // The all-hits collector holds every hit; its nearest is the closest one, at fraction x length.
        Tesmora::AllRayShapeCollector all(world.World(), from.getOrigin(), to.getOrigin(), caster, nullptr);
        world.World().ConvexSweepTest(&sphere, from, to, all, 0.0f);
        ASSERT_GE(all.moHits.GetSize(), 1u);
        float nearest = std::numeric_limits<float>::max();
        for (const TesmoraLinearCastResult_& h : all.moHits)
        {
            EXPECT_NE(&caster, h.mpActor);
            nearest = std::min(nearest, h.mfValue);
        }
        // mfValue is a length in world units, not a fraction. These sweeps are at least 23 long,
        // from y = 20 down to -3, so the rounding of the fraction is scaled up and the tolerance
        // is wider.
        EXPECT_NEAR(ours.mfClosestFraction * (ray.mTo - ray.mFrom).Length(), nearest, 1e-3f);
    }
    EXPECT_GT(hits, 200);
}

TEST(CastRecords, AllHitSweepDistancesAreFractionTimesLength)
{
    btCollisionObject object;
    btSphereShape sphere(1.0f);
    object.setCollisionShape(&sphere);
    tesmoratest::PlacedEnvironment unused(tesmoratest::GridEnvironment(1, 1.0f));
    Tesmora::PhysicsSystemBullet system;
    system.Init();
    struct Caster : Tesmora::StaticCollision_Bullet
    {
        using StaticCollision_Bullet::StaticCollision_Bullet;
    } caster(unused.Get());
    Tesmora::AllRayShapeCollector all(*system.GetDefaultWorld(), btVector3(0, 0, 0), btVector3(0, 0, 10), caster,
                                      nullptr);
    // A hit made by hand at a quarter of a sweep 10 long, so the stored distance must be 0.25 * 10
    // = 2.5. Handing it straight to addSingleResult bypasses needsCollision and any real geometry.
    btCollisionWorld::LocalConvexResult hit(&object, nullptr, btVector3(0, 1, 0), btVector3(0, 0, 2.5f), 0.25f);
    all.addSingleResult(hit, true);
    ASSERT_EQ(1u, all.moHits.GetSize());
    EXPECT_FLOAT_EQ(2.5f, all.moHits[0].mfValue);
    TesmoraLinearCastResult_ out[3];
    // Room for three with one hit collected, so count comes back as min(3, 1) = 1.
    unsigned long count = 3;
    Tesmora::Convert(all, out, count);
    EXPECT_EQ(1u, count);
}

}  // namespace
