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

    // The burst: 40 orange particles at once in every direction, shrinking; destroyed when they are gone.
    lub::ParticleEmitterDefinitionDesc burst = lub::DefaultParticleEmitterDefinition();
    ParticleEmitterDefinitionFields& b = burst.mFields;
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
}
