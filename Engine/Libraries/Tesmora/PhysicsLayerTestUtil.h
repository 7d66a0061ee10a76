// Test stand-ins of a physics backend: actors, a world and a system that record what the layer asks of
// them, in order, so that tests read the sequence of the layer's calls.
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/CollisionEnvironment.h"
#include "Engine/Libraries/Tesmora/CollisionFilter.h"
#include "Engine/Libraries/Tesmora/Phantom.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"

namespace tesmoratest
{

// Every recorder writes "<name>.<call>" into one shared log.
struct CallLog
{
    // Entries stay in the order the calls were made. Tests clear the list between phases, so that
    // a comparison covers just the calls made since then.
    std::vector<std::string> mCalls;
    // Joins the two parts with a dot: Add("body1", "DoUpdateData") appends "body1.DoUpdateData".
    void Add(const std::string& who, const char* what) { mCalls.push_back(who + "." + what); }
};

// A world that simulates nothing. Its settings are stored and handed back without a log entry;
// only the two step hooks write to the log, so a sequence under test isn't cluttered by
// configuration calls.
class LogWorld : public Tesmora::World
{
public:
    // The log is held by reference, so it must outlive the world.
    explicit LogWorld(CallLog& log) : mrLog(log) {}
    void SetGravity(const DTVector3d& g) override { mGravity = g; }
    DTVector3d GetGravity() const override { return mGravity; }
    void SetSolverTau(float tau) override { mfTau = tau; }
    float GetSolverTau() const override { return mfTau; }
    void SetSolverIterations(unsigned long n) override { muiIterations = n; }
    unsigned long GetSolverIterations() const override { return muiIterations; }

    // Goes up by one with each call of CreateCollisionFilter, so a test can tell how many filters
    // the base class asked for.
    int miFiltersCreated = 0;

protected:
    // Makes a fresh filter on each call and keeps no pointer to it, so it is up to the caller to
    // hold on to it.
    Tesmora::CollisionFilter* CreateCollisionFilter() override
    {
        ++miFiltersCreated;
        return new Tesmora::CollisionFilter();
    }
    // Records the step and moves nothing: a body's transform after a step is whatever the layer
    // itself put there.
    void DoStep(const Tesmora::StepInfo&) override { mrLog.Add("world", "DoStep"); }
    void StepDebug(const Tesmora::StepInfo&) override { mrLog.Add("world", "StepDebug"); }
    // Reports a miss. The hit field is cleared as well as false returned, so a caller that looks
    // only at the result record also sees no hit.
    bool DoCastRayGetClosestHit(const DTVector3d&, const DTVector3d&, unsigned long,
                                const TesmoraActorFilter_*, TesmoraRayCastResult_& out) override
    {
        out.muiHit = 0;
        return false;
    }
    // Returns false and writes neither the results nor the count, so the caller's count keeps the
    // value it came in with.
    bool DoCastRayGetAllHits(const DTVector3d&, const DTVector3d&, unsigned long, const TesmoraActorFilter_*,
                             TesmoraRayCastResult_*, unsigned long&) override
    {
        return false;
    }

private:
    CallLog& mrLog;
    DTVector3d mGravity{0, 0, 0};
    float mfTau = 0.0f;
    unsigned long muiIterations = 0;
};

// The per-step hooks of each kind, recorded; the backend entries record their entry into the world.
class LogRigidBody : public Tesmora::RigidBody
{
public:
    // The base constructor reads the motion type from the primitive, so p must not be null. The
    // log must outlive the body.
    LogRigidBody(boost::shared_ptr<Tesmora::CollisionPrimitive> p, CallLog& log, const std::string& name)
        : RigidBody(p), mrLog(log), mName(name)
    {
    }
    // Logs before calling the base, so the entry of the path the base picks comes after it. With a
    // zero time step, "body1" gives "body1.DoUpdateSimulation", then "body1.DoSetTransform"; with
    // 0.5 s the second entry is "body1.UpdateSimulation".
    int DoUpdateSimulation(const Tesmora::StepInfo& step) override
    {
        mrLog.Add(mName, "DoUpdateSimulation");
        return RigidBody::DoUpdateSimulation(step);
    }
    // A const method can still write to the log, because mrLog is a reference and constness
    // doesn't reach what it refers to.
    void DoUpdateData() const override { mrLog.Add(mName, "DoUpdateData"); }
    void GetTransform(DTMatrix& out) const override { out = mTransform; }
    // Leaves the box as the caller passed it, so its contents mean nothing unless the caller set
    // them first.
    void GetAABB(const DTMatrix&, EGAABox&, float) const override {}
    void GetLinearVelocity(DTVector3d& out) const override { out = mLinear; }
    void GetAngularVelocity(DTVector3d& out) const override { out = mAngular; }
    // The same fixed rotation each time, whatever SetRotation or the stored transform was given.
    void GetRotation(DTQuaternion& out) const override { out = DTQuaternion(0, 0, 0, 1); }
    void SetRotation(const DTQuaternion&) override {}
    // Forces, impulses and torques are dropped without a log entry; the velocities change only
    // through the two setters or by writing the public fields.
    void ApplyForce(float, const DTVector3d&) override {}
    void ApplyPointForce(float, const DTVector3d&, const DTVector3d&) override {}
    void ApplyImpulse(const DTVector3d&) override {}
    void ApplyPointImpulse(const DTVector3d&, const DTVector3d&) override {}
    void ApplyTorque(float, const DTVector3d&) override {}
    float GetMass() const override { return mfMass; }
    void ChangeMass(float m) override { mfMass = m; }
    // Grants whatever type is asked for, so RigidBody::SetProperties ends up with exactly the
    // requested motion type.
    TesmoraMotionType_e ChangeMotionType(TesmoraMotionType_e t) override { return t; }
    void SetLinearVelocity(const DTVector3d& v) override { mLinear = v; }
    void SetAngularVelocity(const DTVector3d& w) override { mAngular = w; }
    // Jumps to the target in one call, whatever the length of the step, and leaves the velocities
    // alone. The result 1 tells the caller that the body moved.
    int UpdateSimulation(const DTMatrix& target, const Tesmora::StepInfo&) override
    {
        mrLog.Add(mName, "UpdateSimulation");
        mTransform = target;
        return 1;
    }

    // Written by both DoSetTransform and UpdateSimulation; the log tells which of the two put the
    // body there. Public, so tests can read or preset it.
    DTInitializedMatrix mTransform;
    DTVector3d mLinear{0, 0, 0};
    DTVector3d mAngular{0, 0, 0};
    float mfMass = 1.0f;

protected:
    // RigidBody::DoAddToWorld calls this after World::AddRigidBody, so by the time the entry
    // appears the world has already been told of the body. Removal follows the same order.
    void SpecificAddToWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificAddToWorld"); }
    void SpecificRemoveFromWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificRemoveFromWorld"); }
    void DoSetTransform(const DTMatrix& m) override
    {
        mrLog.Add(mName, "DoSetTransform");
        mTransform = m;
    }

private:
    CallLog& mrLog;
    std::string mName;
};

// Unlike the rigid body, it stores no transform: the log shows that a placement was asked for, but
// not where.
class LogPhantom : public Tesmora::Phantom
{
public:
    LogPhantom(boost::shared_ptr<Tesmora::CollisionPrimitive> p, CallLog& log, const std::string& name)
        : Phantom(p), mrLog(log), mName(name)
    {
    }
    // Logged ahead of the base call, so anything the base does in turn is recorded after this
    // entry.
    int DoUpdateSimulation(const Tesmora::StepInfo& step) override
    {
        mrLog.Add(mName, "DoUpdateSimulation");
        return Phantom::DoUpdateSimulation(step);
    }
    void DoUpdateData() const override { mrLog.Add(mName, "DoUpdateData"); }
    // Gives the identity even after DoSetTransform, which only logs.
    void GetTransform(DTMatrix& out) const override { out = DTMatrix::Identity(); }
    void GetAABB(const DTMatrix&, EGAABox&, float) const override {}
    void SetPosition(const DTVector3d&, float) override {}
    // The cast and penetration queries write neither results nor counts, so a caller must set its
    // counts beforehand to read them afterwards.
    void LinearCastGetAllHits(const TesmoraLinearCastCinfo_&, const TesmoraActorFilter_*,
                              TesmoraLinearCastResult_*, unsigned long&, TesmoraLinearCastResult_*,
                              unsigned long&) override
    {
    }
    void LinearCastGetClosestHit(const TesmoraLinearCastCinfo_&, const TesmoraActorFilter_*,
                                 TesmoraLinearCastResult_&, TesmoraLinearCastResult_*,
                                 unsigned long&) override
    {
    }
    void GetClosestPenetration(TesmoraLinearCastResult_&, const TesmoraActorFilter_*) override {}
    void GetPenetrations(TesmoraLinearCastResult_*, unsigned long&, const TesmoraActorFilter_*) override {}
    void GetClosestPenetrations(TesmoraLinearCastResult_*, unsigned long&,
                                const TesmoraActorFilter_*) override
    {
    }

protected:
    void SpecificAddToWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificAddToWorld"); }
    void SpecificRemoveFromWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificRemoveFromWorld"); }
    void DoSetTransform(const DTMatrix&) override { mrLog.Add(mName, "DoSetTransform"); }

private:
    CallLog& mrLog;
    std::string mName;
};

// A character proxy that stays at the origin. Of its state only the velocity is real; integration
// and placement are just logged.
class LogCharacterProxy : public Tesmora::CharacterProxy
{
public:
    LogCharacterProxy(boost::shared_ptr<Tesmora::CollisionPrimitive> p, CallLog& log, const std::string& name,
                      const TesmoraCharacterProxyCinfo_& cinfo = TesmoraCharacterProxyCinfo_())
        : CharacterProxy(p, cinfo), mrLog(log), mName(name)
    {
    }
    int DoUpdateSimulation(const Tesmora::StepInfo& step) override
    {
        mrLog.Add(mName, "DoUpdateSimulation");
        return CharacterProxy::DoUpdateSimulation(step);
    }
    void DoUpdateData() const override { mrLog.Add(mName, "DoUpdateData"); }
    void GetAABB(const DTMatrix&, EGAABox&, float) const override {}
    void GetPosition(DTVector3d& out) const override { out = DTVector3d(0, 0, 0); }
    void QueryContacts(std::vector<TesmoraCharacterManifoldInfo_>&) const override {}
    // Leaves the record unwritten; the settings given to the constructor go to the base class and
    // can't be read back here.
    void GetCInfo(TesmoraCharacterProxyCinfo_&) const override {}
    void SetCInfo(const TesmoraCharacterProxyCinfo_&) override {}
    void DoCheckSupport(const DTVector3d&, TesmoraSupportSurfaceInfo_&) override {}
    void DoCheckSupport(const DTVector3d&, TesmoraSupportSurfaceInfo_&,
                        std::vector<TesmoraLinearCastResult_>&) override
    {
    }

    // The velocity last worked out by DoSetLinearVelocity, or one a test has written directly.
    DTVector3d mVelocity{0, 0, 0};

protected:
    void SpecificAddToWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificAddToWorld"); }
    void SpecificRemoveFromWorld(Tesmora::World&) override { mrLog.Add(mName, "SpecificRemoveFromWorld"); }
    // Records the call and ignores both the step and the vector, so no movement results.
    void DoIntegrate(const Tesmora::StepInfo&, const DTVector3d&) override
    {
        mrLog.Add(mName, "DoIntegrate");
    }
    void DoSetPosition(const DTVector3d&) override {}
    void DoGetRotation(DTMatrix&) const override {}
    void DoSetRotation(const DTMatrix&) override {}
    void DoGetTransform(DTMatrix& out) const override { out = DTMatrix::Identity(); }
    void DoSetTransform(const DTMatrix&) override { mrLog.Add(mName, "DoSetTransform"); }
    void DoRotate(const DTMatrix&) override {}
    void DoGetLinearVelocity(DTVector3d& out) const override { out = mVelocity; }
    // Adds the two parts kept by the base class: a base of (1, 0, 0) and an addition of (0, 2, 0)
    // give (1, 2, 0). Both must be set before this call, since the sum isn't refreshed when they
    // change later.
    void DoSetLinearVelocity() override { mVelocity = mBaseLinearVelocity + mAdditionalVelocity; }

private:
    CallLog& mrLog;
    std::string mName;
};

// All instances log under the one name "static", so the log shows how many entered or left a
// world, not which.
class LogStaticCollision : public Tesmora::StaticCollision
{
public:
    // The base keeps the environment's address, and PhysicsSystem::RemoveStaticCollisions compares
    // that address to find what to release.
    LogStaticCollision(Tesmora::CollisionEnvironment& environment, CallLog& log)
        : StaticCollision(environment), mrLog(log)
    {
    }
    void DoAddToWorld(Tesmora::World&) override { mrLog.Add("static", "DoAddToWorld"); }
    void DoRemoveFromWorld(Tesmora::World&) override { mrLog.Add("static", "DoRemoveFromWorld"); }
    // The triangle queries find nothing: null, 0 and false, whatever the arguments.
    const EnvPrimAttribs_* GetAttributes(unsigned long) const override { return nullptr; }
    int8_t GetEdgeGrabMask(unsigned long, unsigned long) const override { return 0; }
    bool GetTriangle(unsigned long, DTVector3d*) const override { return false; }

private:
    CallLog& mrLog;
};

// Makes the log's actors; rigid bodies and phantoms on any primitive, static collisions of environments.
class LogActorFactory : public Tesmora::ActorFactory
{
public:
    explicit LogActorFactory(CallLog& log) : mrLog(log) {}
    Tesmora::CharacterProxy* CreateCharacterProxy(boost::shared_ptr<Tesmora::CollisionPrimitive> p,
                                                  const TesmoraCharacterProxyCinfo_& cinfo) override
    {
        // With mbMakeProxies off the caller gets null, which lets a test play a backend that can't
        // supply a proxy.
        return mbMakeProxies ? new LogCharacterProxy(p, mrLog, "proxy", cinfo) : nullptr;
    }
    Tesmora::StaticCollision* CreateStaticCollision(Tesmora::CollisionEnvironment& environment) override
    {
        return new LogStaticCollision(environment, mrLog);
    }
    Tesmora::RigidBody* CreateRigidBody(boost::shared_ptr<Tesmora::CollisionPrimitive> p) override
    {
        // The counter goes up before it is used, so the first name ends in 1. Phantoms share it: a
        // body, a phantom and a body are named "body1", "phantom2" and "body3".
        return new LogRigidBody(p, mrLog, "body" + std::to_string(++miMade));
    }
    Tesmora::Phantom* CreatePhantom(boost::shared_ptr<Tesmora::CollisionPrimitive> p) override
    {
        return new LogPhantom(p, mrLog, "phantom" + std::to_string(++miMade));
    }

    bool mbMakeProxies = true;
    int miMade = 0;

private:
    CallLog& mrLog;
};

// A complete system over the recorders: its worlds, its factory's actors and its own debug step
// write to the one log, which must outlive it.
class LogSystem : public Tesmora::PhysicsSystem
{
public:
    explicit LogSystem(CallLog& log) : mrLog(log), moFactory(log) {}
    // The worlds have to go here, not in the base destructor: DestroyWorlds calls the virtual
    // DoDestroyWorld, and this class's override is gone once the base destructor runs.
    ~LogSystem() override { DestroyWorlds(); }
    void SwitchDebugMode() override {}
    // Writes an empty string, so the caller's buffer needs room for at least one character.
    void DumpProfile(char* text) override { text[0] = '\0'; }

    LogActorFactory& GetLogFactory() { return moFactory; }
    // Shows whether GetDefaultWorld reused its world or asked for another.
    int miWorldsCreated = 0;

protected:
    bool DoInit() override { return true; }
    bool DoShutdown() override { return true; }
    Tesmora::World* DoCreateWorld() override
    {
        ++miWorldsCreated;
        return new LogWorld(mrLog);
    }
    void DoDestroyWorld(Tesmora::World* world) override { delete world; }
    Tesmora::ActorFactory& DoGetActorFactory() override { return moFactory; }
    // Logged under "system", which sets it apart from the "world.StepDebug" entries of the same
    // step.
    void StepDebug(const Tesmora::StepInfo&) override { mrLog.Add("system", "StepDebug"); }

private:
    CallLog& mrLog;
    LogActorFactory moFactory;
};

}  // namespace tesmoratest
