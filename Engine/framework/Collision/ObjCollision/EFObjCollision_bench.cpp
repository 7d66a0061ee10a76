// Each pairwise test in ns per pair against Bullet's convex cast (GJK-based time of impact) for the same
// two shapes on the same seeded pairs. Both answer the first contact of one shape moving against another;
// "contacts" is the share of pairs each reports touching (Bullet's cast skips pairs overlapping at the start).
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <memory>
#include <vector>

#include "Engine/framework/Collision/ObjCollision/EFCollisionReference_testutil.h"

using namespace colltest;

namespace
{

// Both benchmark loops wrap around this many prebuilt pairs, so a run shorter than 1024 iterations
// covers only the first ones.
constexpr int kPairs = 1024;

enum Kind
{
    kSphere,
    kCapsule,
    kBox
};

// One shape in both libraries' forms. mTransform carries the placement for Bullet, whose shapes
// hold none themselves; mpShape is owned here, while mpPrim is a plain pointer that Body does not
// release.
struct Body
{
    database::EFObjCollisionPrim* mpPrim;
    std::unique_ptr<btConvexShape> mpShape;
    btTransform mTransform;
};

// mMotion is the displacement of mA over the whole test; mB stays still.
struct Pair
{
    Body mA, mB;
    DTVector3d mMotion;
};

// Draws the centre first and then the sizes, so changing the order or number of draws changes
// every pair that follows. Bullet's shape is built from the same values as the engine's.
Body Make(Scene& s, Kind kind)
{
    Body b;
    const DV c = s.RandomVector(3.0);
    b.mTransform.setIdentity();
    if (kind == kSphere)
    {
        auto* p = s.Sphere(c, float(s.Uniform(0.2, 1.2)));
        b.mpPrim = p;
        b.mpShape.reset(new btSphereShape(p->GetRadius()));
        b.mTransform.setOrigin(btVector3(p->GetPos().x, p->GetPos().y, p->GetPos().z));
    }
    else if (kind == kCapsule)
    {
        // h is half the distance between the end centres, and Bullet takes the full distance
        // without the caps: h = 0.5 with radius 0.3 passes 1.0, for a capsule 1.6 long overall.
        const float h = float(s.Uniform(0.2, 1.2));
        auto* p = s.Capsule(c, {0, h, 0}, float(s.Uniform(0.2, 1.0)));  // along Y, as Bullet's capsule
        b.mpPrim = p;
        b.mpShape.reset(new btCapsuleShape(p->GetShapeT().GetRadius(), 2.0f * h));
        b.mTransform.setOrigin(btVector3(p->GetPos().x, p->GetPos().y, p->GetPos().z));
    }
    else
    {
        auto* p = s.Box(c, DV{s.Uniform(0.2, 1.5), s.Uniform(0.2, 1.5), s.Uniform(0.2, 1.5)}, true);
        b.mpPrim = p;
        const DTVector3d& e = p->GetShapeT().GetHalfExtents();
        auto* shape = new btBoxShape(btVector3(e.x, e.y, e.z));
        // Bullet gives a box a collision margin by default; at zero the cast works with the sharp
        // box of these half extents.
        shape->setMargin(0.0f);
        b.mpShape.reset(shape);
        const DTMatrix& w = *p->GetShapeT().mpWorldMatrix;
        // Bullet's basis acts on column vectors: its rows are our matrix's columns.
        b.mTransform.setBasis(btMatrix3x3(w.m[0][0], w.m[1][0], w.m[2][0], w.m[0][1], w.m[1][1], w.m[2][1], w.m[0][2],
                                          w.m[1][2], w.m[2][2]));
        b.mTransform.setOrigin(btVector3(w.m[3][0], w.m[3][1], w.m[3][2]));
    }
    return b;
}

// The fixed seed gives the Engine and Bullet runs of the same two kinds identical pairs.
struct Fixture
{
    Fixture(Kind a, Kind b) : mScene(77)
    {
        for (int i = 0; i < kPairs; ++i)
        {
            // Braces evaluate their initialisers from left to right, so A, B and the motion draw
            // from the generator in a fixed order; function arguments would not guarantee that.
            Pair p{Make(mScene, a), Make(mScene, b), F(mScene.RandomVector(6.0))};
            mPairs.push_back(std::move(p));
        }
    }
    Scene mScene;
    std::vector<Pair> mPairs;
};

// The pairs are built before the loop, outside the measured time.
void Engine(benchmark::State& state, Kind a, Kind b)
{
    Fixture f(a, b);
    size_t i = 0;
    unsigned long hits = 0;
    for (auto _ : state)
    {
        Pair& p = f.mPairs[i++ % kPairs];
        EFCheckCollisionOut out;
        // With a maximum time of 1 the step covers exactly mMotion, the same path as Bullet's
        // start and end transforms.
        const unsigned long code = p.mA.mpPrim->CheckObjPrimCollision({1.0f, p.mMotion}, out, p.mB.mpPrim);
        hits += code == EFCOLL_MOVING || code == EFCOLL_STATIC;
        benchmark::DoNotOptimize(out);
    }
    state.counters["contacts"] = double(hits) / double(state.iterations());
}

void Bullet(benchmark::State& state, Kind a, Kind b)
{
    Fixture f(a, b);
    size_t i = 0;
    unsigned long hits = 0;
    // One solver serves all the casts, so its construction is not measured; the cast object is
    // built anew for each pair.
    btVoronoiSimplexSolver simplex;
    for (auto _ : state)
    {
        Pair& p = f.mPairs[i++ % kPairs];
        btGjkConvexCast cast(p.mA.mpShape.get(), p.mB.mpShape.get(), &simplex);
        btConvexCast::CastResult result;
        btTransform to = p.mA.mTransform;
        // Only the origin moves, so the cast is a pure translation, and B gets the same transform
        // for its start and end.
        to.setOrigin(to.getOrigin() + btVector3(p.mMotion.x, p.mMotion.y, p.mMotion.z));
        hits += cast.calcTimeOfImpact(p.mA.mTransform, to, p.mB.mTransform, p.mB.mTransform, result);
        benchmark::DoNotOptimize(result.m_fraction);
    }
    state.counters["contacts"] = double(hits) / double(state.iterations());
}

// The first kind is the moving shape and selects the engine's CheckObjPrimCollision override. Keep
// both kinds equal within an Engine and Bullet couple, or their times no longer compare.
BENCHMARK_CAPTURE(Engine, SphereSphere, kSphere, kSphere);
BENCHMARK_CAPTURE(Bullet, SphereSphere, kSphere, kSphere);
BENCHMARK_CAPTURE(Engine, SphereCapsule, kSphere, kCapsule);
BENCHMARK_CAPTURE(Bullet, SphereCapsule, kSphere, kCapsule);
BENCHMARK_CAPTURE(Engine, CapsuleCapsule, kCapsule, kCapsule);
BENCHMARK_CAPTURE(Bullet, CapsuleCapsule, kCapsule, kCapsule);
BENCHMARK_CAPTURE(Engine, SphereBox, kSphere, kBox);
BENCHMARK_CAPTURE(Bullet, SphereBox, kSphere, kBox);
BENCHMARK_CAPTURE(Engine, CapsuleBox, kCapsule, kBox);
BENCHMARK_CAPTURE(Bullet, CapsuleBox, kCapsule, kBox);
BENCHMARK_CAPTURE(Engine, BoxBox, kBox, kBox);
BENCHMARK_CAPTURE(Bullet, BoxBox, kBox, kBox);

}  // namespace
