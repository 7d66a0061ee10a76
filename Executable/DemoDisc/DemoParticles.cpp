#include "Executable/DemoDisc/DemoParticles.h"

#include "Tools/LoadUnitBuilder/ParticleWriters.h"

void AddDemoParticles(lub::LoadUnitBuilder& lu)
{
    using namespace particle_engine;
    // The fountain: a narrow cone up at 6 units a second, falling under gravity, bouncing off the ground
    // and fading from pale blue to white as it goes; it loops for ever.
    lub::ParticleEmitterDefinitionDesc fountain = lub::DefaultParticleEmitterDefinition();
    ParticleEmitterDefinitionFields& f = fountain.mFields;
    f.muiProcessFlags = kSourceStd | kIntegratorEuler | kCollisionPlanes | kOutput2D;
    f.muiNbStepProcesses = 3;
    f.muiBehaviorFlags = kBehaviorStartWhenCreated | kBehaviorLoop;
    f.mfDuration = 10.0f;
    f.mfLoopPeriod = 10.0f;
    f.mfEmissionRate = 60.0f;
    f.mfLife = 2.0f;
    f.mfLifeSpread = 0.5f * kInvSpreadScale;
    f.mfSpeed = 6.0f;
    f.mfSpeedSpread = 1.0f * kInvSpreadScale;
    f.mfCone = 0.95f;
    f.mfConeSpread = 0.04f * kInvSpreadScale;
    f.mfAngle = 6.2831853f;
    f.mAcceleration = DTVector3d(0.0f, -9.8f, 0.0f);
    f.muiNbCollisionPlanes = 1;
    f.mCollisionPlaneNormals[0] = DTVector3d(0.0f, 1.0f, 0.0f);
    f.mfCollisionPlaneBounce[0] = 0.3f;
    f.mXScale.mfBase = 0.12f;
    f.mYScale.mfBase = 0.12f;
    f.mColor.muiNbColorKeys = 2;
    f.mColor.mColorKeys[0][0] = 0.5f;
    f.mColor.mColorKeys[0][1] = 0.7f;
    f.mColor.mColorKeys[0][2] = 1.0f;
    f.mColor.mfColorTimes[1] = 1.0f;
    f.mColor.mColorKeys[1][0] = f.mColor.mColorKeys[1][1] = f.mColor.mColorKeys[1][2] = 1.0f;
    f.mColor.muiNbAlphaKeys = 2;
    f.mColor.mfAlphaKeys[0] = 1.0f;
    f.mColor.mfAlphaTimes[1] = 1.0f;
    f.mColor.mfAlphaKeys[1] = 0.0f;
    f.mfRadius = 8.0f;
    f.muiMaxParticles = 200;
    lub::AddParticleEmitterDefinition(lu, "fountain", fountain);

    // The sparks a burst's particles leave where they die: small, yellow, falling; they emit nothing
    // themselves (a spawned emitter only receives).
    lub::ParticleEmitterDefinitionDesc sparks = lub::DefaultParticleEmitterDefinition();
    ParticleEmitterDefinitionFields& k = sparks.mFields;
    k.muiBehaviorFlags = 0;
    k.mfLife = 0.6f;
    k.mfSpeed = 1.5f;
    k.mfCone = 0.5f;
    k.mfConeSpread = 0.5f * kInvSpreadScale;
    k.mfAngle = 6.2831853f;
    k.mAcceleration = DTVector3d(0.0f, -6.0f, 0.0f);
    k.mXScale.mfBase = 0.08f;
    k.muiRenderFlags |= kRenderSquare;
    k.mColor.mColorKeys[0][2] = 0.3f;
    k.muiMaxParticles = 200;
    lub::AddParticleEmitterDefinition(lu, "sparks", sparks);

    // The burst: 40 orange particles at once in every direction, shrinking, each dying into a spark (its
    // per-particle state spawns them); destroyed when they and their sparks are gone.
    lub::ParticleEmitterDefinitionDesc burst = lub::DefaultParticleEmitterDefinition();
    ParticleEmitterDefinitionFields& b = burst.mFields;
    b.muiParticleStateType = kStateComplex;
    b.mfSpawnValue = 1.0f;
    b.muiSpawnCount = 1;
    burst.mSpawnDefinition = "sparks";
    b.muiProcessFlags = kSourceStd | kIntegratorEulerAdvanced | kOutput2D;
    b.muiBehaviorFlags = kBehaviorStartWhenCreated | kBehaviorDestroyWhenFinished;
    b.mfDuration = 0.0f;
    b.mfEmissionRate = 40.0f;
    b.mfLife = 0.8f;
    b.mfLifeSpread = 0.2f * kInvSpreadScale;
    b.mfSpeed = 4.0f;
    b.mfSpeedSpread = 2.0f * kInvSpreadScale;
    b.mfCone = 0.0f;
    b.mfConeSpread = 1.0f * kInvSpreadScale;
    b.mfAngle = 6.2831853f;
    b.mfDrag = 2.0f;
    b.mAcceleration = DTVector3d(0.0f, -3.0f, 0.0f);
    b.mEmissionExtent = DTVector3d(0.5f, 0.5f, 0.5f);
    b.mXScale.mfBase = 0.2f;
    b.mXScale.muiNbKeys = 2;
    b.mXScale.mfKeyTimes[1] = 1.0f;
    b.mXScale.mfKeyValues[1] = -0.2f;
    b.muiRenderFlags |= kRenderSquare;
    b.mColor.mColorKeys[0][1] = 0.55f;
    b.mColor.mColorKeys[0][2] = 0.1f;
    b.mfRadius = 4.0f;
    b.muiMaxParticles = 60;
    lub::AddParticleEmitterDefinition(lu, "burst", burst);

    // Two beacons at the far wall: stateless particles rising from the left one, whose clone repeats them
    // at the right one (item type 70, placed in the load unit).
    lub::ParticleEmitterDefinitionDesc beacon = lub::DefaultParticleEmitterDefinition();
    ParticleEmitterDefinitionFields& c = beacon.mFields;
    c.muiProcessFlags = kSourceStateless | kOutput2DStateless;
    c.muiNbStepProcesses = 1;
    c.muiParticleStateType = kStateStateless;
    c.mfDuration = 100000.0f;
    c.mfEmissionRate = 8.0f;
    c.mAcceleration = DTVector3d(0.0f, -2.0f, 0.0f);
    c.mColor.muiNbColorKeys = 2;
    c.mColor.mColorKeys[0][0] = 0.4f;
    c.mColor.mColorKeys[0][1] = 1.0f;
    c.mColor.mColorKeys[0][2] = 0.5f;
    c.mColor.mfColorTimes[1] = 1.0f;
    c.mColor.mColorKeys[1][0] = 0.2f;
    c.mColor.mColorKeys[1][1] = 0.4f;
    c.mColor.mColorKeys[1][2] = 1.0f;
    c.mColor.muiNbAlphaKeys = 2;
    c.mColor.mfAlphaTimes[1] = 1.0f;
    c.mColor.mfAlphaKeys[1] = 0.0f;
    c.mfRadius = 8.0f;
    lub::AddParticleEmitterDefinition(lu, "beacon", beacon);
    lub::PlacedParticleEmitterDesc left;
    left.mDefinition = "beacon";
    left.mParticleStateType = kStateStateless;
    left.mNbStepProcesses = 1;
    left.mMatrix[12] = -7.0f;
    left.mMatrix[14] = 16.0f;
    lub::AddPlacedParticleEmitter(lu, "beacon-left", left);
    lub::PlacedParticleEmitterDesc right = left;
    right.mCloneSource = "beacon-left";
    right.mNbStepProcesses = 0;
    right.mMatrix[12] = 5.0f;
    lub::AddPlacedParticleEmitter(lu, "beacon-right", right);
}
