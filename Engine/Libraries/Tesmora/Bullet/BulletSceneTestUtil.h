// The same scene twice, for comparing the physics layer with raw Bullet: a world of the layer whose
// boxes stand on transforms, and a stock Bullet world (default configuration, dispatcher and near
// callback, DBVT, sequential impulses) with the same parameters. Boxes have margin 0, mass 1 and zero
// local inertia on both sides, as the layer builds them.
#pragma once

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"

namespace tesmoratest
{

constexpr float kFrameStep = 1.0f / 60.0f;

struct RawBulletWorld
{
    explicit RawBulletWorld(int iterations = 4)
        : config(SmallPools()),
          dispatcher(&config),
          world(&dispatcher, &broadphase, &solver, &config),
          miIterations(iterations)
    {
        world.setGravity(btVector3(0, -10, 0));
    }
    ~RawBulletWorld()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    static btDefaultCollisionConstructionInfo SmallPools()
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 64;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 64;
        return info;
    }
    // Mass 0: a fixed body.
    btRigidBody* AddBox(const btVector3& half, const btVector3& at, float mass)
    {
        shapes.emplace_back(new btBoxShape(half));
        shapes.back()->setMargin(0.0f);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), btVector3(0, 0, 0));
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(at);
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    void Step() { world.stepSimulation(kFrameStep, miIterations, kFrameStep); }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    int miIterations;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

struct LayerBulletWorld
{
    explicit LayerBulletWorld(unsigned long iterations = 4)
    {
        system.Init();
        world = system.GetDefaultWorld();
        UseFrameSteps(*world, iterations);
    }
    ~LayerBulletWorld()
    {
        for (auto& body : bodies)
            body->RemoveFromWorld();
        bodies.clear();
    }
    Tesmora::RigidBody_Bullet* AddBox(DTTransfo& joint, const DTVector3d& half, TesmoraMotionType_e type)
    {
        auto primitive = boost::make_shared<TestPrimitive>(&joint, type);
        primitive->Box(half.x, half.y, half.z);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    // On a transform of the scene's own at `at`.
    Tesmora::RigidBody_Bullet* AddBox(const DTVector3d& at, const DTVector3d& half, TesmoraMotionType_e type)
    {
        joints.emplace_back(new DTTransfo());
        PlaceJoint(*joints.back(), at.x, at.y, at.z);
        return AddBox(*joints.back(), half, type);
    }
    void Step() { system.Step(kFrameStep); }

    Tesmora::PhysicsSystemBullet system;
    Tesmora::World* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
};

}  // namespace tesmoratest
