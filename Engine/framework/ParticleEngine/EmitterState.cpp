/*
 * Runs the emission clock of one emitter and decides which cameras see it. Init ties the state to
 * its emitter and must come first; StartEmitter then draws the timers, and Step does nothing until
 * that has set kEmitting. Step advances mfAge, opens and closes the window between start and stop
 * time, and adds the particles owed to mfNbLagging. UpdateFrustum separately culls the emitter
 * against each camera batch, picks its level of detail and files it for drawing. The flags in
 * muiFlags carry the state from one call to the next.
 */
#include "Engine/framework/ParticleEngine/EmitterState.h"

#include "Engine/framework/ParticleEngine/EmitterContainer.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleProcess.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/EGFrustum.h"

namespace particle_engine
{
PECustomDataContainer* EmitterState::mpCustomContainer = nullptr;
bool EmitterState::sbReportedCameraSlots = false;
// 0xFFFFFFFF means that no spawn chain is being built. Being static, it hands the remaining depth
// to nested SetupSpawnedEmitter calls.
uint32_t EmitterState::mui32SpawnDepth = 0xFFFFFFFFu;

EmitterState::EmitterState(ParticleEmitter* cloneSource) : mpCloneSource(cloneSource)
{
    mPrevOrientation.x = mPrevOrientation.y = mPrevOrientation.z = mPrevOrientation.w = 0.0f;
    if (cloneSource != nullptr)
    {
        cloneSource->SetAsCloned();
    }
}

EmitterState::~EmitterState()
{
    ParticleEmitter* link = mpSpawnLink;
    // A self-spawning definition links the emitter to itself, which must not be removed here.
    // Another emitter goes with this state, and the link is cleared first so that nothing reached
    // from RemoveEmitter finds it.
    if (link != nullptr && link != mpEmitter)
    {
        mpSpawnLink = nullptr;
        ParticleEngine::GetInstance()->RemoveEmitter(link);
    }
}

// Spawn definitions can name further ones, even in a circle, so a depth bounds the recursion when
// AddEmitter leads back here. The outermost call sets it to muiSpawnCount and nested calls lower
// it: with 3, the depths 3, 2 and 1 create one emitter each, and the next call meets 1 and stops.
void EmitterState::SetupSpawnedEmitter()
{
    const ParticleEmitterDefinition* d = mpEmitter->GetParticleEmitterDefinition();
    const ParticleEmitterDefinition* s = d->mSpawnDefinition;
    if (s == nullptr)
    {
        return;
    }
    if (s == d)
    {
        mpSpawnLink = mpEmitter;
        return;
    }
    if (mui32SpawnDepth <= 1)
    {
        mui32SpawnDepth = 0xFFFFFFFFu;
        return;
    }
    const bool first = mui32SpawnDepth == 0xFFFFFFFFu;
    mui32SpawnDepth = first ? d->muiSpawnCount : mui32SpawnDepth - 1;
    ParticleEmitter* spawned = ParticleEngine::GetInstance()->AddEmitter(s, nullptr, nullptr, nullptr, 0, true, nullptr);
    if (spawned != nullptr && !spawned->IsBuilt())
    {
        // A spawn definition this engine cannot step receives nothing.
        spawned->Destroy();
        spawned = nullptr;
    }
    if (spawned != nullptr)
    {
        spawned->SetAsSpawned(mpEmitter);
    }
    mpSpawnLink = spawned;
    // Needed even after a nested call, which returns without a reset when its definition spawns
    // nothing; a leftover depth would cut the next chain short.
    mui32SpawnDepth = 0xFFFFFFFFu;
}

int EmitterState::Init(ParticleEmitter* emitter, bool withSpawnChain)
{
    muiType = 1;
    mpEmitter = emitter;
    mpSpawner = nullptr;
    mpSpawnLink = nullptr;
    // The previous pose starts as the current one, so the emitter has no movement behind it yet.
    const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
    mPrevPos = w.GetPos();
    mPrevOrientation.MatToQuat(&w);
    if (withSpawnChain)
    {
        SetupSpawnedEmitter();
    }
    return 0;
}

// Start and stop are ages on the mfAge clock, not lengths. Without spreads, delay 1, duration 4
// and loop period 10 emit from age 1 to 5 and start over at 10.
void EmitterState::DrawTimers()
{
    const ParticleEmitterDefinition* d = mpEmitter->GetParticleEmitterDefinition();
    mfStartTime = DrawSpread(d->mfDelay, d->mfDelaySpread);
    mfStopTime = mfStartTime + DrawSpread(d->mfDuration, d->mfDurationSpread);
    mfLoopTime = DrawSpread(d->mfLoopPeriod, d->mfLoopPeriodSpread);
}

void EmitterState::StartEmitter()
{
    if ((muiFlags & kLocked) != 0)
    {
        return;
    }
    mfAge = 0.0f;
    mPrevVel = DTVector3d(0.0f, 0.0f, 0.0f);
    mfMaxSpeed = 0.0f;
    mfCurrentEmissionRate = 0.0f;
    mfNbLagging = 0.0f;
    DrawTimers();
    // kArmed allows one burst in Step, which clears it when it owes the burst.
    muiFlags |= kEmitting | kArmed;
}

void EmitterState::StopEmitter()
{
    if ((muiFlags & kLocked) != 0)
    {
        return;
    }
    muiFlags = (muiFlags & ~kEmitting) | kFinished;
}

void EmitterState::EnableEmission(bool enable)
{
    if ((muiFlags & kLocked) != 0)
    {
        return;
    }
    if (enable)
    {
        // Being cloned is no emission flag: the saved half may predate the clone (or be empty), and a source
        // that forgot its clones would leave them pointing at it once destroyed.
        muiFlags = (muiFlags & 0xFFFF0000u) | (muiFlags >> 16) | (muiFlags & kCloned);
    }
    else
    {
        // The low half is saved in the high half before emission is cleared, so that enabling can
        // bring back the flags as they were.
        muiFlags = ((muiFlags & 0xFFFFu) << 16) | (muiFlags & 0xFFFFu);
        muiFlags = (muiFlags & ~kEmitting) | kFinished;
    }
}

// The assignment drops all other flags. With kLocked set, StartEmitter, StopEmitter and
// EnableEmission return at once, and without kEmitting so does Step: this clock owes a spawned
// emitter no particles.
void EmitterState::SetAsSpawned(ParticleEmitter* spawner)
{
    mpSpawner = spawner;
    muiFlags = kLocked;
    mfNbLagging = 0.0f;
}

// Kind 0 clears all flags; kind 2 sets the value 4, the same bit layout that EntryOf tests in the
// entry. Kinds from 32 up are ignored, as the shift would be undefined.
void EmitterState::SetCustomDataFlag(unsigned long kind)
{
    if (kind == 0)
    {
        muiCustomDataFlags = 0;
    }
    else if (kind < 32)
    {
        muiCustomDataFlags |= 1u << kind;
    }
}

void EmitterState::UnSetCustomDataFlag(unsigned long kind)
{
    // Here 0xFFFFFFFF, not 0, clears all flags.
    if (kind == 0xFFFFFFFFul)
    {
        muiCustomDataFlags = 0;
    }
    else if (kind < 32)
    {
        muiCustomDataFlags &= ~(1u << kind);
    }
}

void EmitterState::Accrue(ParticleEmitter* emitter, float dt)
{
    PECustomDataContainer::EvaluateCustomDataEMRate(emitter, mfCurrentEmissionRate);
    // Fractions add up over the frames: rate 25 at a dt of 0.02 owes 0.5, so two frames make one
    // particle.
    mfNbLagging += dt * mfCurrentEmissionRate;
}

void EmitterState::TakePosition()
{
    mPrevPos = mpEmitter->GetTransfo()->GetWMatrix().GetPos();
    muiFlags |= kPositionTaken;
}

void EmitterState::Restart(ParticleEmitter* emitter, float dt)
{
    // Subtracting the period instead of zeroing the age keeps the overshoot: age 10.3 with period
    // 10 goes on at 0.3. This must come before DrawTimers, which replaces mfLoopTime.
    mfAge -= mfLoopTime;
    mfLastEmissionAge -= mfLoopTime;
    DrawTimers();
    muiFlags |= kEmitting | kArmed;
    // A window that was open and has no new delay stays open and accrues this frame, so a
    // continuous loop has no gap. Otherwise it closes, and Step opens it again at the new start
    // time.
    if ((muiFlags & kInWindow) != 0 && mfStartTime <= 0.0f && mfStopTime > 0.0f)
    {
        Accrue(emitter, dt);
    }
    else
    {
        muiFlags &= ~kInWindow;
    }
}

void EmitterState::Step(const EFDeltaTime& t, ParticleEmitter* emitter)
{
    if ((muiFlags & kEmitting) == 0)
    {
        return;
    }
    const float dt = t.mfDeltaTime;
    const uint32_t b = emitter->GetParticleEmitterDefinition()->muiBehaviorFlags;
    const bool loop = (b & kBehaviorLoop) != 0;
    const bool late = (b & (kBehaviorInheritVelocity | kBehaviorLateStart)) ==
                      (kBehaviorInheritVelocity | kBehaviorLateStart);
    mfAge += dt;
    if ((muiFlags & kInWindow) != 0)
    {
        // The frame that reaches the stop time accrues nothing unless Restart does so. A loop with
        // time left in its period just closes the window and keeps kEmitting, so that the age runs
        // on.
        if (mfAge >= mfStopTime)
        {
            if (loop && mfAge >= mfLoopTime)
            {
                Restart(emitter, dt);
            }
            else if (loop)
            {
                muiFlags &= ~kInWindow;
            }
            else
            {
                muiFlags = (muiFlags & ~(kEmitting | kInWindow)) | kFinished;
            }
            return;
        }
        Accrue(emitter, dt);
        return;
    }
    if (mfAge < mfStartTime)
    {
        return;
    }
    if (mfAge < mfStopTime)
    {
        // A late start takes two steps: the first records the position, the second opens the
        // window, so there is a previous position to measure movement from. Accrual begins on the
        // step after that.
        if (late)
        {
            if ((muiFlags & kPositionTaken) != 0)
            {
                muiFlags = (muiFlags | kInWindow) & ~kPositionTaken;
            }
            else
            {
                TakePosition();
            }
        }
        else
        {
            muiFlags |= kInWindow;
            Accrue(emitter, dt);
        }
    }
    else if (mfStopTime <= mfStartTime)
    {
        // A zero-length window: a burst of the rate's count, once per start.
        if ((muiFlags & kArmed) != 0)
        {
            if (late)
            {
                if ((muiFlags & kPositionTaken) != 0)
                {
                    PECustomDataContainer::EvaluateCustomDataEMRate(emitter, mfNbLagging);
                    mfCurrentEmissionRate = 1000000.0f;
                    muiFlags &= ~(kPositionTaken | kArmed);
                }
                else
                {
                    TakePosition();
                }
            }
            else
            {
                // The rate is written straight into the owed count, without dt: rate 30 owes 30
                // particles. Opening the window makes the next step take the branch for a passed
                // stop time, which finishes or loops.
                PECustomDataContainer::EvaluateCustomDataEMRate(emitter, mfNbLagging);
                mfCurrentEmissionRate = 1.0f;
                muiFlags = (muiFlags & ~kArmed) | kInWindow;
            }
        }
    }
    else if (mfStopTime - mfStartTime < dt && (muiFlags & kArmed) != 0)
    {
        // A window shorter than the frame passed inside it: its share is owed at once.
        PECustomDataContainer::EvaluateCustomDataEMRate(emitter, mfCurrentEmissionRate);
        muiFlags = (muiFlags & ~kArmed) | kInWindow;
        // The share follows the window's length, not dt: rate 100 over a window of 0.02 owes 2,
        // even in a frame of 0.05.
        mfNbLagging = mfCurrentEmissionRate * (mfStopTime - mfStartTime);
    }
    // Reached outside an open window, for instance while a loop waits for the rest of its period.
    if (loop && mfAge >= mfLoopTime)
    {
        Restart(emitter, dt);
    }
}

void EmitterState::UpdateFrustum(std::vector<ParticleEmitterBatch>& batches, bool file)
{
    const ParticleEmitterDefinition* d = mpEmitter->GetParticleEmitterDefinition();
    const DTVector3d pos = mpEmitter->GetTransfo()->GetWMatrix().GetPos();
    const float n = d->mfNearCullDistSq;
    const float f = d->mfFarCullDistSq;
    // The emitter is tested as a sphere around its position, which grows with mfMaxSpeed.
    const float radius = mfMaxSpeed + d->mfRadius;
    ParticleState* particles = mpEmitter->GetParticleState();
    bool seenByAny = false;
    for (size_t i = 0; i < batches.size(); ++i)
    {
        ParticleEmitterBatch& batch = batches[i];
        const DTVector3d delta = pos - batch.mCameraPos;
        const float d2 = delta * delta;
        bool culled;
        // Distances are compared squared, and a negative limit is switched off. Limits of 4 and
        // 100 keep the emitter between 2 and 10 units away; exactly 2 or 10 is culled.
        if (n >= 0.0f && f >= 0.0f)
        {
            culled = d2 <= n || d2 >= f;
        }
        else if (n >= 0.0f)
        {
            culled = d2 <= n;
        }
        else if (f >= 0.0f)
        {
            culled = d2 >= f;
        }
        else
        {
            culled = false;
        }
        if (!culled && batch.mpFrustum != nullptr)
        {
            for (uint32_t p = 0; p < EGFrustum::kNbPlanes; ++p)
            {
                const EGPlane& plane = batch.mpFrustum->mPlanes[p];
                // The normals point out of the frustum: a sphere wholly beyond one plane is out,
                // and one that touches it stays.
                if (plane.mNormal * pos - plane.mfDistance > radius)
                {
                    culled = true;
                    break;
                }
            }
        }
        if (!culled)
        {
            seenByAny = true;
            if (d->muiNbLODs > 0 && d->muiLODFlags != 0 && particles != nullptr)
            {
                if (i >= kCameraSlots)
                {
                    // The states keep four slots: the cameras past them draw without level of detail.
                    if (!sbReportedCameraSlots)
                    {
                        sbReportedCameraSlots = true;
                        DTPrintf("ParticleEngine: more than %u active cameras; the others draw particles without "
                                 "level of detail\n",
                                 kCameraSlots);
                    }
                }
                else
                {
                    const uint32_t count = particles->GetNbParticles();
                    const LODStruct* applies = nullptr;
                    // Searched from the last level down, so the levels must be sorted by rising
                    // distance. With squared distances 100 and 400, a d2 of 250 picks the first
                    // level; at 100 or less none applies, and the full count and factors of 1 are
                    // used.
                    for (uint32_t k = d->muiNbLODs; k-- > 0;)
                    {
                        if (d->GetLOD(k)->mfDistanceSq < d2)
                        {
                            applies = d->GetLOD(k);
                            break;
                        }
                    }
                    if ((d->muiLODFlags & 0x2) != 0)
                    {
                        particles->muiNbLODParticles[i] =
                            applies != nullptr ? ParticleCount(float(count) * applies->mfCountFactor) : count;
                    }
                    if ((d->muiLODFlags & 0x4) != 0)
                    {
                        particles->mfXScaleFactors[i] = applies != nullptr ? applies->mfWidthFactor : 1.0f;
                    }
                    if ((d->muiLODFlags & 0x8) != 0)
                    {
                        particles->mfYScaleFactors[i] = applies != nullptr ? applies->mfHeightFactor : 1.0f;
                    }
                }
            }
        }
        // With file false, visibility and level of detail are still updated. A culled emitter is
        // filed too unless its definition sets kBehaviorCullOutOfBatch.
        if (file && !(culled && (d->muiBehaviorFlags & kBehaviorCullOutOfBatch) != 0))
        {
            batch.mEmitters.push_back(mpEmitter);
        }
    }
    if (seenByAny)
    {
        muiVisibility = kSeen;
    }
    else
    {
        // The first unseen call after a seen one gives kHiddenSinceThisFrame and the next gives
        // kHidden, so a second call in one frame would skip the transition.
        muiVisibility = muiVisibility == kSeen ? kHiddenSinceThisFrame : kHidden;
    }
}

// Makes the present the starting point for age, velocity and position, so that a jump or a pause
// isn't taken for movement.
void EmitterState::ResetPrevPos()
{
    mfLastEmissionAge = mfAge;
    mPrevVel = DTVector3d(0.0f, 0.0f, 0.0f);
    const DTMatrix& w = mpEmitter->GetTransfo()->GetWMatrix();
    mPrevPos = w.GetPos();
    // The interpolating source turns from here: not from where the emitter faced before its gap.
    if ((mpEmitter->GetParticleEmitterDefinition()->muiBehaviorFlags & kBehaviorInterpolateOrientation) != 0)
    {
        // Works on a copy, since w refers to the emitter's own matrix; with its rows normalized,
        // scale stays out of the quaternion.
        DTMatrix m = w;
        NormalizeRows(m);
        mPrevOrientation.MatToQuat(&m);
    }
}
}  // namespace particle_engine
