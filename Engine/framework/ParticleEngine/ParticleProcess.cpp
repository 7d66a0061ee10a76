/*
 * Emits, moves and draws an emitter's particles through shared process objects, one per flag,
 * handed out by ParticleProcess::Get. A source process advances the emitter's state and emits what
 * is due, the motion processes walk the particle list and may retire from it, and the outputs turn
 * the list into billboard batches. Motion is written as kernels, set once a step and called per
 * particle, so StepMotionProcesses can run a whole chain in one walk. The noise times of wind and
 * turbulence are shared by all emitters, and a step reads them before it advances them.
 */
#include "Engine/framework/ParticleEngine/ParticleProcess.h"

#include <cmath>
#include <initializer_list>

#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/framework/ParticleEngine/EmitterContainer.h"
#include "Engine/framework/ParticleEngine/EmitterState.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleState.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Engine/framework/ParticleEngine/ParticleState.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Libraries/Base/Math/HMMath.h"

namespace particle_engine
{
namespace
{
// How far a squared row length may be from 1 before NormalizeRows rescales the row.
constexpr float kEpsilon = 1.5e-06f;

// An unchecked cast: the caller must know that the state keeps a particle list. A stateless one
// does not, and StepMotionProcesses turns it away before coming here.
ParticleStateStd& ListOf(ParticleState& s) { return static_cast<ParticleStateStd&>(s); }

// The walk every list process uses: fn(p) returns true to retire p. The walk follows the links itself
// (a complex particle's successor is behind its block) rather than asking the state for each one through
// its virtual table.
template <class Fn>
void Walk(ParticleStateStd& s, Fn fn)
{
    // One loop for both kinds (the branch on the kind is the same for every particle): a second copy of
    // each process's loop would cost the standard lists their inlining.
    const bool complex = s.muiType == kStateComplex;
    // Points at the pointer that leads to the current particle, first the list head, then its
    // predecessor's link. Retiring changes that pointer in place, so *link is the next particle to
    // visit without a step forward.
    ParticleStd_LL** link = &s.mpFirstParticle;
    // A death at the head spawns particles where the walk goes next, and the walk steps them too; one that
    // dies in the walk that made it spawns nothing, or a chain of deaths within one walk could multiply
    // without end. They lie before freshEnd.
    bool fresh = false;
    // The first particle that was already in the list when the spawn happened. Null when the dead
    // one was last: then everything still ahead of the walk is fresh.
    ParticleStd_LL* freshEnd = nullptr;
    while (ParticleStd_LL* p = *link)
    {
        // Reaching freshEnd ends the fresh stretch, before fn can retire that particle, so its own
        // death may spawn again.
        fresh = fresh && p != freshEnd;
        if (fn(*p))
        {
            if (complex)
            {
                // Read before the retirement, which gives p and its block up.
                ParticleStd_LL* const next = p->mpNext->mpNext;
                // The qualified name calls the function without the virtual table. The last
                // argument says whether this death may spawn.
                static_cast<ParticleStateComplex&>(s).ParticleStateComplex::RetireParticle(link, p, !fresh);
                // Without a spawn *link is now the old successor. Anything else there is a new
                // particle, and the fresh stretch runs from it up to next.
                if (!fresh && *link != next)
                {
                    fresh = true;
                    freshEnd = next;
                }
            }
            else
            {
                s.ParticleStateStd::RetireParticle(link, p);
            }
        }
        else
        {
            // A complex particle's own link leads to its block, and the block's link to the next
            // particle.
            link = complex ? &p->mpNext->mpNext : &p->mpNext;
        }
    }
}

// Scales 0 to 1 onto 0 to 255 and cuts the fraction off: 0.5 gives 127.5 and so 127.
uint8_t ColourByte(float c) { return DTLowByteOfTruncated(255.0f * c); }

// Emits all the particles due in a frame at the emitter's present place. SourceInterpolating is
// the variant that spreads them over the frame.
class SourceStd final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long) override
    {
        // Comes first: the lagging count and the rate used by a source are those this call leaves.
        state.Step(t, emitter);
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
        const float dt = t.mfDeltaTime;
        unsigned long result = 0;
        float& lagging = state.GetNbLagging();
        // The count is rounded to the nearest whole particle. With 2.6 due, 3 are emitted and -0.4
        // remains, which the next frame makes up for.
        if (lagging >= 0.5f)
        {
            // A frame of no time has no emitter velocity (it would divide by zero).
            const DTVector3d ev = dt != 0.0f ? (w.GetPos() - state.GetPrevPos()) * (1.0f / dt)
                                             : DTVector3d(0.0f, 0.0f, 0.0f);
            float speed = ev.Length();
            if ((def->muiBehaviorFlags & kBehaviorInheritVelocity) != 0)
            {
                // With inherited velocity the emitter's speed counts twice. The stored maximum is
                // raised here and not lowered.
                speed *= 2.0f;
            }
            if (speed > state.GetMaxSpeed())
            {
                state.GetMaxSpeed() = speed;
            }
            // A rate beyond any pool: as many as fit (the loop stops at the first refusal).
            const uint32_t n = ParticleCount(lagging + 0.5f);
            // In emitter space particles stay in the emitter's own coordinates, and
            // FindRenderXForm places them when they are drawn.
            const bool local = (def->muiBehaviorFlags & kBehaviorEmitterSpace) != 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                DTVector3d pos, vel;
                // Draws from the particle generator, so the order of emissions decides which
                // numbers a particle gets.
                ParticleState::FindPosAndVel(def, pos, vel, ParticlesRand);
                if (!local)
                {
                    vel = DirectionToWorld(w, vel);
                    pos = PointToWorld(w, pos);
                }
                if ((def->muiBehaviorFlags & kBehaviorInheritVelocity) != 0)
                {
                    vel += ev;
                }
                result = particles.EmitParticle(pos, vel, dt, true);
                // Anything but 0 is a refusal. The rest of this frame's particles would meet the
                // same, so the loop ends and the code is returned.
                if (result != 0)
                {
                    break;
                }
            }
            // The whole n is taken off even after a refusal: particles that found no room are
            // dropped and not owed to later frames.
            lagging -= float(n);
        }
        // Stored on every step, also when nothing was emitted, so that the next velocity covers
        // one frame and not several.
        state.GetPrevPos() = w.GetPos();
        return result;
    }
    unsigned long GetType() const override { return kSourceStd; }
};

// The emitter's orientation: its world matrix with unit axis rows, as a quaternion.
DTQuaternion Orientation(const DTMatrix& w)
{
    // Works on a copy because NormalizeRows changes the matrix in place, and a scaled matrix does
    // not give a clean rotation.
    DTMatrix m = w;
    NormalizeRows(m);
    DTQuaternion q;
    q.MatToQuat(&m);
    return q;
}

// Spreads a frame's particles over the emitter's path since the last step. Each gets its own
// emission moment, with position, inherited velocity and, if asked, orientation interpolated to
// it, and is then moved on to the frame's end.
class SourceInterpolating final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long) override
    {
        state.Step(t, emitter);
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
        const uint32_t b = def->muiBehaviorFlags;
        const bool inherit = (b & kBehaviorInheritVelocity) != 0;
        const bool local = (b & kBehaviorEmitterSpace) != 0;
        const bool orient = (b & kBehaviorInterpolateOrientation) != 0;
        const float dt = t.mfDeltaTime;
        // A frame of no time spreads nothing over it: every particle is due at its start.
        const float inv = dt > 0.0f ? 1.0f / dt : 0.0f;
        unsigned long result = 0;
        float& lagging = state.GetNbLagging();
        const DTVector3d c = w.GetPos();
        // Waits for a whole particle where SourceStd rounds: each one needs a definite moment, and
        // the fraction stays for the next frame.
        if (lagging >= 1.0f)
        {
            const float rate = state.GetCurrentEmissionRate();
            const float period = rate > 0.0f ? 1.0f / rate : 0.0f;
            // Time from the frame's start to the first emission: one period after the last one. If
            // that moment is not inside this frame, emission starts at the frame's beginning.
            float t0 = period - (state.GetAge() - state.GetLastEmissionAge());
            if (t0 < 0.0f || t0 >= dt)
            {
                t0 = 0.0f;
            }
            // The same moment as a fraction of the frame. With dt = 0.02, a period of 0.005 and
            // the last emission 0.003 ago: t0 = 0.002, f = 0.1, df = 0.25, and four particles
            // leave at 0.002, 0.007, 0.012 and 0.017 with ages 0.018, 0.013, 0.008 and 0.003.
            float f = t0 * inv;
            const float df = period * inv;
            // What is left of the frame after the emission, which is the particle's age when the
            // frame ends.
            float a = dt - t0;
            const uint32_t n = ParticleCount(lagging);
            lagging -= float(n);
            // The moment of the last of the n emissions, from which the next frame measures its
            // t0. n is at least 1 here because lagging was, so n - 1 does not wrap.
            state.GetLastEmissionAge() = state.GetAge() + t0 + period * float(n - 1);
            const DTVector3d dPos = c - state.GetPrevPos();
            const DTVector3d v = dPos * inv;
            // How much the emitter's velocity changed since the previous step.
            DTVector3d dVel = v - state.GetPrevVel();
            float speed = v.Length();
            if (inherit)
            {
                speed *= 2.0f;
            }
            if (speed > state.GetMaxSpeed())
            {
                state.GetMaxSpeed() = speed;
            }
            // Velocity and place of the emitter at the first emission, f of the way from the last
            // frame's values to this one's.
            DTVector3d vel0 = state.GetPrevVel() + dVel * f;
            DTVector3d pos0 = state.GetPrevPos() + dPos * f;
            // From here on dVel is the change per particle and no longer per frame. vel0 needs the
            // whole change, so this must stay below it.
            dVel *= df;
            // The zero quaternion is a filler, read only when orient is set.
            const DTQuaternion qc = orient ? Orientation(w) : DTQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
            for (uint32_t i = 0; i < n; ++i)
            {
                DTVector3d pos, vel;
                ParticleState::FindPosAndVel(def, pos, vel, ParticlesRand);
                if (!local)
                {
                    if (orient)
                    {
                        DTQuaternion qi;
                        qi.QLerp(state.GetPrevOrientation(), qc, f);
                        // Only the orientation still needs the fraction per particle; place and
                        // velocity move on by fixed steps below.
                        f += df;
                        vel = qi.Rotate(vel) * vel.Length();
                    }
                    else
                    {
                        vel = DirectionToWorld(w, vel);
                    }
                    // The matrix knows just the emitter's present place, so it turns the offset
                    // alone and pos0 supplies the place at the emission moment.
                    pos = DirectionToWorld(w, pos) + pos0;
                }
                if (inherit)
                {
                    vel += vel0;
                    // Added after use, so the first particle gets the velocity of its own moment.
                    vel0 += dVel;
                }
                // Carries the particle from its emission to the frame's end in a straight line;
                // otherwise a fast emitter would leave the whole frame's particles too close to
                // its path.
                pos += vel * a;
                result = particles.EmitParticle(pos, vel, a, true);
                a -= period;
                pos0 += dPos * df;
                if (result != 0)
                {
                    break;
                }
            }
            // Kept for the next frame, whose velocity interpolation starts here.
            state.GetPrevVel() = v;
        }
        else if (inherit)
        {
            // No particle was due, yet the velocity must still be recorded, or the next emission
            // would interpolate from an old one. In a frame of no time inv is 0 and so is the
            // velocity.
            state.GetPrevVel() = (c - state.GetPrevPos()) * inv;
        }
        if (orient)
        {
            // Recorded after the loop, which still needed the previous frame's orientation.
            state.GetPrevOrientation() = Orientation(w);
        }
        state.GetPrevPos() = c;
        return result;
    }
    unsigned long GetType() const override { return kSourceInterpolating; }
};

// Creates no particle: it advances the state and the clock, and Output2DStateless works out every
// particle from the two.
class SourceStateless final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long) override
    {
        state.Step(t, emitter);
        static_cast<ParticleStateStateless&>(particles).mfTime += t.mfDeltaTime;
        return 0;
    }
    unsigned long GetType() const override { return kSourceStateless; }
};

// The motion processes are kernels: the emitter's constants set once a step (Set), then one call per
// particle that returns true to retire it. Each process walks its kernel alone; StepMotionProcesses runs
// an emitter's whole motion chain in one walk.
struct MotionKernel
{
    // What a process advances once it has walked (the shared noise times).
    static void Advance(float) {}
};

// Wind and turbulence share one noise time per object, advanced by every emitter that runs them.
float sfWindTime = 0.0f;
// Since each step of an emitter adds its dt, two emitters with turbulence move this on by 2 dt a
// frame. ResetProcessTimes sets both times back to 0.
float sfTurbulenceTime = 0.0f;

// Ages the particle, retires it once expired, applies the acceleration and the damping k, then moves it by
// the new velocity. With k = 1 the velocity is exactly v + g.
struct IntegrateKernel : MotionKernel
{
    // Acceleration times dt, the velocity added in one step.
    DTVector3d mG;
    float mfDt;
    // The share of the velocity kept in one step, 1 for the plain integrator.
    float mfK;

    void SetEuler(float dt, const ParticleEmitter* emitter) { SetDamped(dt, emitter, 1.0f); }
    void SetAdvanced(float dt, const ParticleEmitter* emitter)
    {
        // An exponential makes the damping independent of how time is cut up: two steps of dt / 2
        // keep as much velocity as one of dt. A drag of 0.8 over 1 / 64 second keeps about
        // 0.98758.
        SetDamped(dt, emitter, std::exp(-emitter->GetParticleEmitterDefinition()->mfDrag * dt));
    }
    void SetDamped(float dt, const ParticleEmitter* emitter, float k)
    {
        mG = emitter->GetParticleEmitterDefinition()->mAcceleration * dt;
        mfDt = dt;
        mfK = k;
    }
    __attribute__((always_inline)) bool operator()(ParticleStd_LL& p) const
    {
        // Age is tested before the move, so a particle that reaches its life in this step is
        // retired where it was.
        p.mfAge += mfDt;
        if (p.mfAge >= p.mfLifeSpan)
        {
            return true;
        }
        // This step's acceleration is damped together with the old velocity, so a steady fall
        // settles at g dt k / (1 - k).
        p.mVel = (p.mVel + mG) * mfK;
        p.mPos += p.mVel * mfDt;
        return false;
    }
};

// Gives the shared integrator the Set that MotionProcess expects. StepMotionProcesses skips these
// wrappers and calls SetEuler or SetAdvanced on one IntegrateKernel.
struct EulerKernel : IntegrateKernel
{
    void Set(float dt, ParticleEmitter* emitter) { SetEuler(dt, emitter); }
};

struct EulerAdvancedKernel : IntegrateKernel
{
    void Set(float dt, ParticleEmitter* emitter) { SetAdvanced(dt, emitter); }
};

// Keeps particles on the side of up to two planes where position times normal is at least the
// plane's distance. Set brings the planes into the space the particles are stored in, so the test
// per particle needs no transform.
struct CollisionKernel : MotionKernel
{
    DTVector3d mNormal[2];
    float mfDist[2];
    // The share of the normal speed given back: 0 stops the particle at the plane, 1 mirrors it.
    float mfBounce[2];
    // One plane's sums as the loop below makes them (from +0): the same bits without the loop.
    DTVector3d mOneNormal;
    float mfOneBounce;
    uint32_t muiCount;
    float mfDt;
    bool mbRetire;

    void Set(float dt, ParticleEmitter* emitter)
    {
        mfDt = dt;
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
        const bool local = (def->muiBehaviorFlags & kBehaviorEmitterSpace) != 0;
        // The arrays hold two planes, so a larger count in the definition is cut to that.
        muiCount = def->muiNbCollisionPlanes > 2 ? 2 : def->muiNbCollisionPlanes;
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            mNormal[i] = def->mCollisionPlaneNormals[i];
            mfDist[i] = def->mfCollisionPlaneDist[i];
            mfBounce[i] = def->mfCollisionPlaneBounce[i];
            // Planes follow the emitter but particles are in world space, so the planes are taken
            // to the world.
            if ((def->muiCoordinateFlags & kPlanesInEmitterSpace) != 0 && !local)
            {
                mNormal[i] = DirectionToWorld(w, mNormal[i]);
                // Uses the normal already turned to the world. A floor at distance 0 under an
                // emitter at height 3 gets distance 3.
                mfDist[i] += w.GetPos() * mNormal[i];
            }
            else if ((def->muiCoordinateFlags & kPlanesInEmitterSpace) == 0 && local)
            {
                // The opposite case: world planes, particles in emitter space. The distance needs
                // the world normal, so it is corrected before the normal is turned. A floor at 0
                // seen from an emitter at height 3 lies at -3.
                mfDist[i] -= w.GetPos() * mNormal[i];
                // The identity stays in place if w cannot be inverted, and the normal then keeps
                // its world direction.
                DTMatrix inv = DTMatrix::Identity();
                w.Invert(inv);
                mNormal[i] = DirectionToWorld(inv, mNormal[i]);
            }
        }
        mbRetire = (def->muiCoordinateFlags & kRetireOnPlane) != 0;
        // Adding to +0 turns a component of -0 into +0, as the sum in Several does, so both paths
        // give equal bits.
        mOneNormal = DTVector3d(0.0f, 0.0f, 0.0f) + mNormal[0];
        mfOneBounce = 0.0f + mfBounce[0];
    }
    __attribute__((always_inline)) bool operator()(ParticleStd_LL& p) const
    {
        if (muiCount == 1)
        {
            // Written as a negated less-than so that a position that is not a number counts as not
            // behind the plane, the same answer the test in Several gives.
            if (!(p.mPos * mNormal[0] < mfDist[0]))
            {
                return false;
            }
            Bounce(p, mOneNormal, mfOneBounce);
            // The particle is reflected first even when it is about to be retired, so whatever the
            // retirement reads is the state after the bounce.
            return mbRetire;
        }
        return Several(p);
    }
    // vn is the velocity that cancels the motion into the plane. For v = (1, -4, 0), n = (0, 1,
    // 0), e = 0.5 and dt = 0.01: vn = (0, 4, 0), the position rises by 0.04 and the velocity
    // becomes (1, 2, 0).
    void Bounce(ParticleStd_LL& p, const DTVector3d& n, float e) const
    {
        const DTVector3d vn = n * -(p.mVel * n);
        p.mPos += vn * mfDt;
        // One share stops the normal motion and e more sends it back; the motion along the plane
        // is kept.
        p.mVel += vn * (1.0f + e);
    }
    // Handles no plane and two planes. Those hit together act as one, with the mean direction and
    // the mean bounce, so a corner gives one reflection and not two in a row.
    bool Several(ParticleStd_LL& p) const
    {
        DTVector3d n(0.0f, 0.0f, 0.0f);
        float e = 0.0f;
        uint32_t k = 0;
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            if (p.mPos * mNormal[i] < mfDist[i])
            {
                n += mNormal[i];
                e += mfBounce[i];
                ++k;
            }
        }
        if (k == 0)
        {
            return false;
        }
        // A single hit keeps its normal and bounce as stored; only a sum has to be scaled back.
        if (k > 1)
        {
            e /= float(k);
            n.SafeNormalize();
        }
        Bounce(p, n, e);
        return mbRetire;
    }
};

// Each complex particle wobbles along its own noise path: its seed sets its rate along the field.
struct BubbleKernel : MotionKernel
{
    const ChaoticField* mpField;
    DTVector3d mAmplitude;
    float mfFrequency;
    float mfDt;

    void Set(float dt, ParticleEmitter* emitter)
    {
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        mpField = &ChaoticField::Instance();
        mAmplitude = def->mBubbleAmplitude;
        mfFrequency = def->mfBubbleFrequency;
        mfDt = dt;
    }
    bool operator()(ParticleStd_LL& p) const
    {
        ParticleComplexInfo* b = ParticleStateComplex::Info(&p);
        // 0 marks a seed not yet drawn. It is drawn at the particle's first bubble step, so the
        // order of the walk decides the numbers, and a draw of 0 is simply repeated in the next
        // step.
        if (b->mui16BubbleSeed == 0)
        {
            b->mui16BubbleSeed = uint16_t(ParticlesRand());
        }
        const float seed = float(b->mui16BubbleSeed);
        // The seed spreads the rate between 0.5 and 1.5 times the frequency. At age 0 every
        // particle starts at x = 0.
        const float x = (seed * (1.0f / 65535.0f) + 0.5f) * (p.mfAge * mfFrequency);
        // The seed is also a coordinate of the field, so particles of the same age follow
        // different paths. The offsets give y and z noise of their own.
        const float nx = mpField->GetFieldValue(x, 0.0f, seed, 0.0f);
        const float ny = mpField->GetFieldValue(kFieldOffsetY + x, 0.0f, seed, 0.0f);
        const float nz = mpField->GetFieldValue(kFieldOffsetZ + x, 0.0f, seed, 0.0f);
        // Moves the position and leaves the velocity alone, so the wobble does not build up speed.
        p.mPos += DTVector3d(nx * mfDt * mAmplitude.x, ny * mfDt * mAmplitude.y, nz * mfDt * mAmplitude.z);
        return false;
    }
};

// The wind is the same everywhere, so Set works out one velocity change and the call per particle
// just adds it.
struct WindKernel : MotionKernel
{
    DTVector3d mDv;

    void Set(float dt, ParticleEmitter* emitter)
    {
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        const ChaoticField& f = ChaoticField::Instance();
        // The time before this step: Advance runs after the walk.
        const float tt = sfWindTime * def->mfWindFrequency;
        const float nx = f.GetFieldValue(0.0f, 0.0f, 0.0f, tt);
        // One sample drives the gust. With a gust setting of 0.5 and nx = -0.4 the wind blows at
        // 0.8 of its velocity.
        const float gust = 1.0f + def->mfWindGust * nx;
        const DTVector3d base = def->mWindVelocity * gust;
        const float ny = f.GetFieldValue(kFieldOffsetY, 0.0f, 0.0f, tt);
        const float nz = f.GetFieldValue(kFieldOffsetZ, 0.0f, 0.0f, tt);
        mDv = DTVector3d(base.x + def->mWindNoise.x * nx, base.y + def->mWindNoise.y * ny,
                         base.z + def->mWindNoise.z * nz) *
              dt;
    }
    __attribute__((always_inline)) bool operator()(ParticleStd_LL& p) const
    {
        p.mVel += mDv;
        return false;
    }
    static void Advance(float dt) { sfWindTime += dt; }
};

// Pushes each particle by the noise at its own position, so close neighbours are pushed alike
// while distant ones differ.
struct TurbulenceKernel : MotionKernel
{
    const ChaoticField* mpField;
    DTVector3d mScale;
    DTVector3d mAmplitude;
    float mfD;
    float mfDt;

    void Set(float dt, ParticleEmitter* emitter)
    {
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        mpField = &ChaoticField::Instance();
        mScale = def->mTurbulenceScale;
        mAmplitude = def->mTurbulenceAmplitude;
        // The time coordinate is the same for every particle of the step; the place makes the
        // difference.
        mfD = sfTurbulenceTime * def->mfTurbulenceFrequency;
        mfDt = dt;
    }
    bool operator()(ParticleStd_LL& p) const
    {
        const float a = p.mPos.x * mScale.x;
        const float b = p.mPos.y * mScale.y;
        const float c = p.mPos.z * mScale.z;
        const float nx = mpField->GetFieldValue(a, b, c, mfD);
        const float ny = mpField->GetFieldValue(kFieldOffsetY + a, b, c, mfD);
        const float nz = mpField->GetFieldValue(kFieldOffsetZ + a, b, c, mfD);
        // Changes the velocity, so the push shows in the position from the next integrator step
        // on.
        p.mVel += DTVector3d(nx * mfDt * mAmplitude.x, ny * mfDt * mAmplitude.y, nz * mfDt * mAmplitude.z);
        return false;
    }
    static void Advance(float dt) { sfTurbulenceTime += dt; }
};

// Pulls particles toward up to two points, or pushes them away if the strength is negative. As
// with the planes, Set first brings the points into the space of the particles.
struct AttractorKernel : MotionKernel
{
    DTVector3d mAt[2];
    float mfMinDistSq[2];
    float mfStrength[2];
    uint32_t muiCount;
    float mfDt;
    bool mbRetire;

    void Set(float dt, ParticleEmitter* emitter)
    {
        mfDt = dt;
        const ParticleEmitterDefinition* def = emitter->GetParticleEmitterDefinition();
        const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
        const bool local = (def->muiBehaviorFlags & kBehaviorEmitterSpace) != 0;
        // Cut to the size of the arrays.
        muiCount = def->muiNbAttractors > 2 ? 2 : def->muiNbAttractors;
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            const DTVector3d& stored = def->mAttractors[i].mPosition;
            mfMinDistSq[i] = def->mAttractors[i].mfMinDistSq;
            mfStrength[i] = def->mAttractors[i].mfStrength;
            if ((def->muiCoordinateFlags & kAttractorsInEmitterSpace) != 0 && !local)
            {
                HMTransformPoint(&mAt[i], &w[0][0], &stored);
                CorrectVecScale(&w, mAt[i]);
            }
            else if ((def->muiCoordinateFlags & kAttractorsInEmitterSpace) == 0 && local)
            {
                mAt[i] = PointToEmitterSpace(w, stored);
            }
            else
            {
                // Attractor and particles already share a space.
                mAt[i] = stored;
            }
        }
        mbRetire = (def->muiCoordinateFlags & kRetireOnAttractor) != 0;
    }
    bool operator()(ParticleStd_LL& p) const
    {
        for (uint32_t j = 0; j < muiCount; ++j)
        {
            const DTVector3d d = mAt[j] - p.mPos;
            float d2 = d * d;
            // Inside the minimum distance the particle is retired, or the distance is held so that
            // the pull stays bounded. With strength 2, a squared minimum of 0.01 and a distance of
            // 0.05 the pull is 10 instead of 40.
            if (d2 < mfMinDistSq[j])
            {
                if (mbRetire)
                {
                    // Leaves at once: a later attractor does not matter to a particle about to go.
                    return true;
                }
                d2 = mfMinDistSq[j];
            }
            // d keeps its length and is divided by its square, so the pull falls off with the
            // distance, not with its square.
            p.mVel += d * (mfStrength[j] / d2 * mfDt);
        }
        return false;
    }
};

// One motion process: its kernel over the emitter's particles.
template <class Kernel, uint32_t kType>
class MotionProcess final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState&, ParticleState& particles,
                       unsigned long) override
    {
        Kernel k{};
        // The order matters: Set reads the shared noise time, the walk works with what Set stored,
        // and Advance moves the time on afterwards. StepMotionProcesses keeps the same order.
        k.Set(t.mfDeltaTime, emitter);
        Walk(ListOf(particles), k);
        Kernel::Advance(t.mfDeltaTime);
        return 0;
    }
    unsigned long GetType() const override { return kType; }
};

using IntegratorEuler = MotionProcess<EulerKernel, kIntegratorEuler>;
using IntegratorEulerAdvanced = MotionProcess<EulerAdvancedKernel, kIntegratorEulerAdvanced>;
using CollisionPlanes = MotionProcess<CollisionKernel, kCollisionPlanes>;
using BubbleMotion = MotionProcess<BubbleKernel, kBubbleMotion>;
using Wind = MotionProcess<WindKernel, kWind>;
using Turbulence = MotionProcess<TurbulenceKernel, kTurbulence>;
using AttractorProc = MotionProcess<AttractorKernel, kAttractor>;
// What the 2D and 3D outputs share per emitter.
struct OutputSetup
{
    uint32_t muiCount;
    float mfWidthFactor;
    float mfHeightFactor;
    bool mbHasTransform;
    DTMatrix mTransform;
};

void SetUpOutput(const ParticleProcess& proc, ParticleEmitter* emitter, EmitterState& state, ParticleStateStd& s,
                 unsigned long slot, OutputSetup& out)
{
    const ParticleEmitterDefinition& def = *emitter->GetParticleEmitterDefinition();
    // Each level-of-detail flag stands alone: a definition may thin out the number drawn, widen,
    // heighten or combine these, with values kept per slot.
    out.muiCount = (def.muiLODFlags & 0x2) != 0 ? s.GetNbLODParticles(slot) : s.GetNbParticles();
    out.mfWidthFactor = (def.muiLODFlags & 0x4) != 0 ? s.GetXScaleFactor(slot) : 1.0f;
    out.mfHeightFactor = (def.muiLODFlags & 0x8) != 0 ? s.GetYScaleFactor(slot) : 1.0f;
    // Defaults for FindRenderXForm, which leaves both untouched when the particles are already in
    // world space.
    out.mbHasTransform = false;
    out.mTransform = DTMatrix::Identity();
    proc.FindRenderXForm(state, def, emitter, out.mbHasTransform, out.mTransform);
}

// The per-particle values both outputs draw.
void ParticleLook(ParticleEmitter* emitter, const ParticleEmitterDefinition& def, const OutputSetup& setup,
                  const ParticleStd_LL& p, DTVector3d& pos, float rgba[4], float& w, float& h, float& angle)
{
    // Age as a share of the life, which the colour, scale and rotation curves take. The
    // integrators retire at 1, so a particle they let pass is below it.
    const float t = p.mfAge / p.mfLifeSpan;
    if (setup.mbHasTransform)
    {
        HMTransformPoint(&pos, &setup.mTransform[0][0], &p.mPos);
    }
    else
    {
        pos = p.mPos;
    }
    PECustomDataContainer::EvaluateCustomDataColor(emitter, rgba, t);
    EvaluateScales(p, def, t, setup.mfWidthFactor, setup.mfHeightFactor, w, h);
    angle = def.mRotation.Evaluate(t, p.mfRotationStart) * p.mfRotationFactor;
    // A particle flung past what a float holds is not drawn (a zero-sized quad keeps the batch's count).
    if (!std::isfinite(pos.x + pos.y + pos.z + w + h + angle))
    {
        pos = DTVector3d(0.0f, 0.0f, 0.0f);
        w = h = angle = 0.0f;
    }
}

// Draws each listed particle as a flat quad given by its centre, half sizes and the sine and
// cosine of its angle.
class Output2D final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime&, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long slot) override
    {
        const ParticleEmitterDefinition& def = *emitter->GetParticleEmitterDefinition();
        ParticleStateStd& s = ListOf(particles);
        OutputSetup setup;
        SetUpOutput(*this, emitter, state, s, slot, setup);
        HGBillboard_SP::BeginNormal(def.mTexture, HGBillboard_BC::eHGAlphaBlendType(def.muiBlendMode),
                                    def.muiRenderFlags);
        const float* sine = DTTable::mTable[0];
        const float* cosine = DTTable::mTable[1];
        ParticleStd_LL* p = *s.GetFirstParticle();
        uint32_t remaining = setup.muiCount;
        while (remaining > 0 && p != nullptr)
        {
            // The list goes out in batches of at most kBatchCapacity, and the last one takes the
            // rest.
            const uint32_t n = remaining < HGBillboard_BC::kBatchCapacity ? remaining : HGBillboard_BC::kBatchCapacity;
            sHGBillboardNormal* out = HGBillboard_SP::BeginNormalBatch(n);
            // The list holds as many particles as the state counts; a shorter one is not read past.
            uint32_t written = 0;
            for (; written < n && p != nullptr; ++written, p = *s.GetNextParticle(p))
            {
                DTVector3d pos;
                float rgba[4], w, h, angle;
                ParticleLook(emitter, def, setup, *p, pos, rgba, w, h, angle);
                sHGBillboardNormal& r = out[written];
                r.maCentre[0] = pos.x;
                r.maCentre[1] = pos.y;
                r.maCentre[2] = pos.z;
                for (int c = 0; c < 4; ++c)
                {
                    r.maColor[c] = ColourByte(rgba[c]);
                }
                const float scaled = 20.0f * angle;
                // The range is tested first because converting a float too large for an int is
                // undefined; such angles use entry 0. The mask keeps the index in 0 to 127 for
                // negative angles too: -0.1 gives -2 and so 126.
                const int32_t index = std::isfinite(scaled) && std::fabs(scaled) < 1.0e9f ? int32_t(scaled) & 127 : 0;
                r.mfCos = cosine[index];
                r.mfSin = sine[index];
                r.mfHalfWidth = w;
                r.mfHalfHeight = h;
                r.muiFlags = def.muiRenderFlags;
            }
            // The batch was opened for n quads, so those the list could not fill are zeroed and
            // have no size.
            for (uint32_t i = written; i < n; ++i)
            {
                out[i] = sHGBillboardNormal{};
            }
            HGBillboard_SP::EndNormalBatch();
            remaining -= n;
        }
        HGBillboard_SP::EndNormal();
        return 0;
    }
    unsigned long GetType() const override { return kOutput2D; }
};

// The 3D quads: the definition's axes turned by the emitter (Output3D), or each complex particle's own,
// set in world orientation at emission (Output3DComplex, whose V runs the other way and whose diamond keeps
// the height).
template <bool kComplex>
unsigned long Draw3D(const ParticleProcess& proc, ParticleEmitter* emitter, EmitterState& state,
                     ParticleState& particles, unsigned long slot)
{
    const ParticleEmitterDefinition& def = *emitter->GetParticleEmitterDefinition();
    ParticleStateStd& s = ListOf(particles);
    OutputSetup setup;
    SetUpOutput(proc, emitter, state, s, slot, setup);
    const std::vector<ParticleEmitterBatch>& batches = ParticleEngine::GetInstance()->GetBatches();
    // The eye of the view this slot belongs to, needed for quads that face the camera. A slot
    // without a batch uses the origin.
    const DTVector3d eye = slot < batches.size() ? batches[slot].mCameraPos : DTVector3d(0.0f, 0.0f, 0.0f);
    HGBillboard_SP::Begin3D(def.mTexture, HGBillboard_BC::eHGAlphaBlendType(def.muiBlendMode));
    DTVector3d u0, v0, n0;
    if (!kComplex)
    {
        const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
        // The axes belong to the emitter, so one turn serves every particle. A carries the width,
        // B the height, and C is what the quad rotates about.
        u0 = DirectionToWorld(w, def.mAxisA);
        v0 = DirectionToWorld(w, def.mAxisB);
        n0 = DirectionToWorld(w, def.mAxisC);
    }
    ParticleStd_LL* p = *s.GetFirstParticle();
    uint32_t remaining = setup.muiCount;
    while (remaining > 0 && p != nullptr)
    {
        const uint32_t n = remaining < HGBillboard_BC::kBatchCapacity ? remaining : HGBillboard_BC::kBatchCapacity;
        sHGBillboard3D* out = HGBillboard_SP::Begin3DBatch(n, nullptr);
        uint32_t written = 0;
        for (; written < n && p != nullptr; ++written, p = *s.GetNextParticle(p))
        {
            DTVector3d pos;
            float rgba[4], width, height, angle;
            ParticleLook(emitter, def, setup, *p, pos, rgba, width, height, angle);
            DTVector3d u = u0, v = v0, nrm = n0;
            if (kComplex)
            {
                const ParticleComplexInfo* b = ParticleStateComplex::Info(p);
                u = b->mQuadAxisU;
                v = b->mQuadAxisV;
                nrm = b->mRotationAxis;
            }
            if ((def.muiRenderFlags & kRenderFaceCamera) != 0)
            {
                // The normal points from the quad to the eye, and u becomes the cross product of
                // normal and v. v itself is kept, so the quad's upright direction stays as
                // defined.
                nrm = eye - pos;
                nrm.SafeNormalize();
                u = DTVector3d(nrm.y * v.z - nrm.z * v.y, nrm.z * v.x - nrm.x * v.z, nrm.x * v.y - nrm.y * v.x);
            }
            // Turned about the normal before the sizes are applied, so the quad keeps its
            // proportions at any angle.
            DTMatrix r = DTMatrix::Identity();
            r.Rotate(nrm, angle);
            DTVector3d ur, vr;
            HMTransformVector(&ur, &r[0][0], &u);
            HMTransformVector(&vr, &r[0][0], &v);
            DTVector3d corner[4];
            const bool diamond = (def.muiRenderFlags & kRenderDiamond) != 0;
            // Corners lie at plus and minus these vectors, so the sizes are half of the quad's.
            ur *= width;
            vr *= (diamond && !kComplex) ? width : height;
            if (diamond)
            {
                // The corners sit on the ends of the axes. Corners 0 and 3 are opposite each other
                // here as in the two layouts below, which the texture coordinates rely on.
                corner[0] = pos - ur;
                corner[1] = pos + vr;
                corner[2] = pos - vr;
                corner[3] = pos + ur;
            }
            else if (!kComplex)
            {
                corner[0] = pos - ur - vr;
                corner[1] = pos + ur - vr;
                corner[2] = pos - ur + vr;
                corner[3] = pos + ur + vr;
            }
            else
            {
                // Plus and minus vr are exchanged against the layout above, which turns the
                // texture over along V.
                corner[0] = pos - ur + vr;
                corner[1] = pos + ur + vr;
                corner[2] = pos - ur - vr;
                corner[3] = pos + ur - vr;
            }
            // The texture position of each corner, in the order the corners are filled above.
            static const float kUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (int c = 0; c < 4; ++c)
            {
                sHGBillboard3D::Corner& k = out[written].maCorners[c];
                k.maPos[0] = corner[c].x;
                k.maPos[1] = corner[c].y;
                k.maPos[2] = corner[c].z;
                for (int ch = 0; ch < 4; ++ch)
                {
                    k.maColor[ch] = ColourByte(rgba[ch]);
                }
                k.maUV[0] = kUV[c][0];
                k.maUV[1] = kUV[c][1];
            }
        }
        for (uint32_t i = written; i < n; ++i)
        {
            out[i] = sHGBillboard3D{};
        }
        HGBillboard_SP::End3DBatch();
        remaining -= n;
    }
    HGBillboard_SP::End3D();
    return 0;
}

class Output3D final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime&, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long slot) override
    {
        return Draw3D<false>(*this, emitter, state, particles, slot);
    }
    unsigned long GetType() const override { return kOutput3D; }
};

class Output3DComplex final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime&, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long slot) override
    {
        return Draw3D<true>(*this, emitter, state, particles, slot);
    }
    unsigned long GetType() const override { return kOutput3DComplex; }
};

// Stateless particles are recomputed from their index: particle i was emitted i / rate seconds after the
// first, rises at 5 units a second under the definition's acceleration and lives 2 seconds.
class Output2DStateless final : public ParticleProcess
{
public:
    // The colour lookup below multiplies the age by 0.5, which is 1 / kLife; the two have to
    // change together.
    static constexpr float kLife = 2.0f;
    static constexpr float kRise = 5.0f;
    static constexpr uint32_t kMostDrawn = 65536;

    unsigned long Step(const EFDeltaTime&, ParticleEmitter* emitter, EmitterState& state, ParticleState& particles,
                       unsigned long) override
    {
        const ParticleEmitterDefinition& def = *emitter->GetParticleEmitterDefinition();
        ParticleStateStateless& s = static_cast<ParticleStateStateless&>(particles);
        // The particles are the emitting one's: a clone draws them at its place from its source's count and
        // rate, and leaves the source's state as it is.
        const bool own = s.mpEmitter == emitter || s.mpEmitter == nullptr;
        const EmitterState& emitting = own ? state : s.mpEmitter->GetEmitterState();
        // The stateless source takes nothing off this count, so it is the number emitted since the
        // start, and the index of a particle is its place in that count.
        const uint32_t n = ParticleCount(emitting.mfNbLagging);
        if (own)
        {
            s.muiNbParticles = n;
        }
        const float rate = emitting.GetCurrentEmissionRate();
        HGBillboard_SP::BeginNormal(def.mTexture, HGBillboard_BC::eHGAlphaBlendType(def.muiBlendMode),
                                    def.muiRenderFlags);
        // The newest of them only, at most the particle limit (and kMostDrawn): nothing else bounds a count
        // that grows with every frame's emission. A clone skips those its source's time has already ended.
        uint32_t first = s.muiFirstLiveIndex;
        const uint32_t most = def.muiMaxParticles < kMostDrawn ? def.muiMaxParticles : kMostDrawn;
        // n > most is tested first because the unsigned difference would wrap otherwise. With n =
        // 500, most = 200 and first = 250, drawing starts at 300.
        if (n > most && n - most > first)
        {
            first = n - most;
        }
        if (!own && rate > 0.0f)
        {
            // Particle i is over once mfTime - i / rate exceeds kLife, that is for i below (mfTime
            // - kLife) * rate. At time 5 and rate 10 the first 30 are skipped.
            const uint32_t ended = ParticleCount((s.mfTime - kLife) * rate);
            first = ended > first ? ended : first;
        }
        if (own)
        {
            // Stored before the loop, which then adds one for every dead particle it meets.
            s.muiFirstLiveIndex = first;
        }
        // Without a positive rate no particle has an age: none is drawn this frame.
        if (rate > 0.0f && first < n)
        {
            const DTMatrix& w = emitter->GetTransfo()->GetWMatrix();
            const float period = 1.0f / rate;
            uint32_t open = 0, filled = 0;
            sHGBillboardNormal* out = nullptr;
            for (uint32_t i = first; i < n; ++i)
            {
                // A new batch opens for the first particle and whenever the current one is full;
                // the full one has to be closed before that.
                if (out == nullptr || filled == open)
                {
                    if (out != nullptr)
                    {
                        HGBillboard_SP::EndNormalBatch();
                    }
                    const uint32_t left = n - i;
                    // Sized by what is left, so every batch opened gets filled exactly.
                    open = left < HGBillboard_BC::kBatchCapacity ? left : HGBillboard_BC::kBatchCapacity;
                    out = HGBillboard_SP::BeginNormalBatch(open);
                    filled = 0;
                }
                // At rate 10 and time 3.05, particle 12 left at 1.2 and is 1.85 old. With an
                // acceleration of -2 along y it stands 9.25 - 3.4225 = 5.8275 above the emitter.
                const float age = s.mfTime - float(i) * period;
                const DTVector3d offset = DTVector3d(0.0f, kRise, 0.0f) * age + def.mAcceleration * (0.5f * age * age);
                const DTVector3d pos = PointToWorld(w, offset);
                float rgba[4];
                PECustomDataContainer::EvaluateCustomDataColor(emitter, rgba, age * 0.5f);
                sHGBillboardNormal& r = out[filled++];
                r.maCentre[0] = pos.x;
                r.maCentre[1] = pos.y;
                r.maCentre[2] = pos.z;
                for (int c = 0; c < 4; ++c)
                {
                    r.maColor[c] = ColourByte(rgba[c]);
                }
                r.mfCos = 1.0f;
                r.mfSin = 0.0f;
                const bool dead = age > kLife;
                // A dead particle already has its place in the batch, so it is drawn with no size
                // instead of being left out.
                r.mfHalfWidth = dead ? 0.0f : 0.5f;
                r.mfHalfHeight = dead ? 0.0f : 0.5f;
                r.muiFlags = def.muiRenderFlags;
                if (dead && own)
                {
                    // Ages fall as the index rises, so the dead ones come first and counting them
                    // moves the index just past the last of them.
                    ++s.muiFirstLiveIndex;
                }
            }
            // Closes the last batch, which the loop leaves open.
            if (out != nullptr)
            {
                HGBillboard_SP::EndNormalBatch();
            }
        }
        HGBillboard_SP::EndNormal();
        return 0;
    }
    unsigned long GetType() const override { return kOutput2DStateless; }
};

// A clone runs its source's outputs with its own emitter and state over the source's particles; the
// render transform carries them from the source to the clone.
class OutputCloned final : public ParticleProcess
{
public:
    unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState& state, ParticleState&,
                       unsigned long slot) override
    {
        ParticleEmitter* source = state.mpCloneSource;
        // A clone whose source is gone or has no particles draws nothing.
        if (source == nullptr || source->GetParticleState() == nullptr)
        {
            return 0;
        }
        for (uint32_t i = 0; i < source->muiNbOutputProcesses; ++i)
        {
            // Each output gets the clone's emitter and state with the source's particles. The
            // state's mpCloneSource is what makes FindRenderXForm choose the transform for clones.
            source->mapOutputProcesses[i]->Step(t, emitter, state, *source->GetParticleState(), slot);
        }
        return 0;
    }
    unsigned long GetType() const override { return kOutputCloned; }
};
}  // namespace

namespace
{
// The kernels of one emitter's motion chain, set for this step.
struct MotionChain
{
    IntegrateKernel mIntegrate;
    CollisionKernel mPlanes;
    WindKernel mWind;
    BubbleKernel mBubble;
    TurbulenceKernel mTurbulence;
    AttractorKernel mAttractor;
    // Set for the forces the chain contains. The kernels of the others stay zeroed and are not
    // called.
    bool mbWind;
    bool mbBubble;
    bool mbTurbulence;
    bool mbAttractor;
};

// Each particle through the processes in the chain's order; a retired one goes no further, as in walks one
// after the other. The integrator leads every chain; the common chains are their own loops.
template <bool kPlanes, bool kForces>
void WalkChain(ParticleStateStd& s, const MotionChain& c)
{
    // The chain is captured by reference; it lives in StepMotionProcesses for the whole walk.
    Walk(s, [&c](ParticleStd_LL& p) {
        if (c.mIntegrate(p) || (kPlanes && c.mPlanes(p)))
        {
            return true;
        }
        // Stops at the first process that retires the particle. This order has to match kOrder,
        // since every process works on the velocity and position the earlier ones left.
        return kForces && ((c.mbWind && c.mWind(p)) || (c.mbBubble && c.mBubble(p)) ||
                           (c.mbTurbulence && c.mTurbulence(p)) || (c.mbAttractor && c.mAttractor(p)));
    });
}
}  // namespace

// Runs the leading motion processes of the chain in one walk and returns how many it ran; the
// caller goes on from that index. 0 means that nothing was done and the caller must run the chain
// from its start.
uint32_t StepMotionProcesses(const EFDeltaTime& t, ParticleEmitter* emitter, ParticleState& particles)
{
    // The leading processes of the chain that move particles, in the order the chain is built in.
    static const uint32_t kOrder[] = {kIntegratorEuler, kIntegratorEulerAdvanced, kCollisionPlanes, kWind,
                                      kBubbleMotion,    kTurbulence,              kAttractor};
    constexpr uint32_t kKinds = sizeof(kOrder) / sizeof(kOrder[0]);
    uint32_t mask = 0, n = 0, next = 0;
    for (; n < emitter->muiNbStepProcesses; ++n)
    {
        const uint32_t type = uint32_t(emitter->mapStepProcesses[n]->GetType());
        // Moves forward through kOrder and not back, so the processes found are in that order.
        // With euler, wind, planes the search for planes starts past them and fails: n stays 2 and
        // the caller runs planes by itself.
        while (next < kKinds && kOrder[next] != type)
        {
            ++next;
        }
        if (next == kKinds)
        {
            break;
        }
        mask |= type;
        // Steps past the match, so the same type a second time ends the run of processes.
        ++next;
    }
    // A dying complex particle may spawn (at the head of this very list, drawing numbers that the bubble
    // motion draws too): its chain runs process by process, each walk seeing the list as it always has.
    const uint32_t integrators = kIntegratorEuler | kIntegratorEulerAdvanced;
    // One process gains nothing from a shared walk, WalkChain starts with the integrator and so
    // needs one, and a stateless state has no list to walk.
    if (n < 2 || (mask & integrators) == 0 || particles.muiType == kStateStateless ||
        (particles.muiType == kStateComplex && emitter->GetEmitterState().mpSpawnLink != nullptr))
    {
        return 0;
    }
    const float dt = t.mfDeltaTime;
    MotionChain c{};
    if ((mask & kIntegratorEuler) != 0)
    {
        c.mIntegrate.SetEuler(dt, emitter);
    }
    else
    {
        c.mIntegrate.SetAdvanced(dt, emitter);
    }
    const bool planes = (mask & kCollisionPlanes) != 0;
    if (planes)
    {
        c.mPlanes.Set(dt, emitter);
    }
    c.mbWind = (mask & kWind) != 0;
    c.mbBubble = (mask & kBubbleMotion) != 0;
    c.mbTurbulence = (mask & kTurbulence) != 0;
    c.mbAttractor = (mask & kAttractor) != 0;
    if (c.mbWind)
    {
        // Setting every kernel before the walk gives what separate steps would: the walk changes
        // particles, not the definition, the matrix or the noise times the kernels are set from.
        c.mWind.Set(dt, emitter);
    }
    if (c.mbBubble)
    {
        c.mBubble.Set(dt, emitter);
    }
    if (c.mbTurbulence)
    {
        c.mTurbulence.Set(dt, emitter);
    }
    if (c.mbAttractor)
    {
        c.mAttractor.Set(dt, emitter);
    }
    ParticleStateStd& s = ListOf(particles);
    const bool forces = c.mbWind || c.mbBubble || c.mbTurbulence || c.mbAttractor;
    // The choice is made once here, so the loop over a chain without planes or forces does not
    // test for them at every particle.
    if (planes)
    {
        forces ? WalkChain<true, true>(s, c) : WalkChain<true, false>(s, c);
    }
    else
    {
        forces ? WalkChain<false, true>(s, c) : WalkChain<false, false>(s, c);
    }
    // Once per step and after the walk, as the separate process does, so later emitters see the
    // same time either way.
    if (c.mbWind)
    {
        WindKernel::Advance(dt);
    }
    if (c.mbTurbulence)
    {
        TurbulenceKernel::Advance(dt);
    }
    return n;
}

// Puts the noise times back to the start so that a run can be repeated exactly. The noise table
// and the particle generator are not touched.
void ResetProcessTimes()
{
    sfWindTime = 0.0f;
    sfTurbulenceTime = 0.0f;
}

// Expects exactly one flag. The objects are created at the first call, live to the end of the
// program and are shared by all emitters, so a process must keep nothing about an emitter and the
// caller must not delete it.
ParticleProcess* ParticleProcess::Get(uint32_t flag)
{
    static SourceStd sSourceStd;
    static SourceInterpolating sSourceInterpolating;
    static SourceStateless sSourceStateless;
    static IntegratorEuler sIntegratorEuler;
    static IntegratorEulerAdvanced sIntegratorEulerAdvanced;
    static CollisionPlanes sCollisionPlanes;
    static Wind sWind;
    static BubbleMotion sBubbleMotion;
    static Turbulence sTurbulence;
    static AttractorProc sAttractor;
    static Output2D sOutput2D;
    static Output3D sOutput3D;
    static Output3DComplex sOutput3DComplex;
    static Output2DStateless sOutput2DStateless;
    static OutputCloned sOutputCloned;
    switch (flag)
    {
    case kSourceStd:
        return &sSourceStd;
    case kSourceInterpolating:
        return &sSourceInterpolating;
    case kSourceStateless:
        return &sSourceStateless;
    case kIntegratorEuler:
        return &sIntegratorEuler;
    case kIntegratorEulerAdvanced:
        return &sIntegratorEulerAdvanced;
    case kCollisionPlanes:
        return &sCollisionPlanes;
    case kWind:
        return &sWind;
    case kBubbleMotion:
        return &sBubbleMotion;
    case kTurbulence:
        return &sTurbulence;
    case kAttractor:
        return &sAttractor;
    case kOutput2D:
        return &sOutput2D;
    case kOutput3D:
        return &sOutput3D;
    case kOutput3DComplex:
        return &sOutput3DComplex;
    case kOutput2DStateless:
        return &sOutput2DStateless;
    case kOutputCloned:
        return &sOutputCloned;
    // Several flags together, or one without a process, give null.
    default:
        return nullptr;
    }
}

void NormalizeRows(DTMatrix& m)
{
    for (int row : {1, 2, 0})
    {
        DTVector3d& r = *reinterpret_cast<DTVector3d*>(m[row]);
        const float l2 = r.SquaredLength();
        // A row already near unit length keeps its exact bits, and a row of zeros is left as it is
        // since it has no direction. A row of length 2 has l2 = 4 and is multiplied by 0.5.
        if (std::fabs(l2 - 1.0f) > kEpsilon && l2 > 0.0f)
        {
            r *= 1.0f / std::sqrt(l2);
        }
    }
}

// Finds the matrix that takes stored particles to the world for drawing. The caller must pass
// false and the identity: particles in world space leave both as they came, and the clone case
// builds on that identity.
void ParticleProcess::FindRenderXForm(const EmitterState& state, const ParticleEmitterDefinition& def,
                                      ParticleEmitter* emitter, bool& hasTransform, DTMatrix& transform) const
{
    if (ParticleEmitter* source = state.mpCloneSource)
    {
        // The source's particles, carried from its place to the clone's. How they are stored is the
        // source's own definition's matter.
        const ParticleEmitterDefinition* stored = source->GetParticleEmitterDefinition();
        // Particles in world space first go back into the source's own space. Those stored in
        // emitter space are there already, so the identity stays.
        if ((stored->muiBehaviorFlags & kBehaviorEmitterSpace) == 0)
        {
            // A singular source matrix leaves the identity: the clone's own matrix alone.
            source->GetTransfo()->GetWMatrix().Invert(transform);
        }
        DTMatrix placed;
        // First out of the source, then into the clone: with the source at x = 2 and the clone at
        // x = 10, a particle at x = 3 is drawn at 11. The product goes to a separate matrix
        // because transform is still being read.
        transform.Multiply(emitter->GetTransfo()->GetWMatrix(), placed);
        transform = placed;
        hasTransform = true;
        return;
    }
    if ((def.muiBehaviorFlags & kBehaviorEmitterSpace) != 0)
    {
        transform = emitter->GetTransfo()->GetWMatrix();
        // Takes the emitter's scale out, so the particles are turned and moved but not stretched.
        NormalizeRows(transform);
        hasTransform = true;
    }
}

// Gives the half sizes at life share t: the curve's value from the particle's own start scale,
// times the level-of-detail factor.
void EvaluateScales(const ParticleStd_LL& p, const ParticleEmitterDefinition& def, float t, float widthFactor,
                    float heightFactor, float& width, float& height)
{
    width = widthFactor * def.mXScale.Evaluate(t, p.mfXScaleStart * p.mfXScaleFactor);
    // A curve may dip below zero, which would turn the quad inside out; it shrinks to nothing
    // instead.
    if (width < 0.0f)
    {
        width = 0.0f;
    }
    if ((def.muiRenderFlags & kRenderSquare) != 0)
    {
        // A square takes the finished width, so heightFactor and the height curve have no effect
        // on it.
        height = width;
        return;
    }
    height = heightFactor * def.mYScale.Evaluate(t, p.mfYScaleStart * p.mfYScaleFactor);
    if (height < 0.0f)
    {
        height = 0.0f;
    }
}

// Fills the table with smoothed random numbers whose mean is 0. The numbers come from the particle
// generator, so building the field shifts whatever is drawn from it afterwards.
ChaoticField::ChaoticField()
{
    for (uint32_t i = 0; i < kSize; ++i)
    {
        mfTable[i] = float(ParticlesRand() - 16383) * (1.0f / 16383.0f);
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        for (uint32_t i = 0; i < kSize; ++i)
        {
            // Done in place, so the predecessor is already smoothed and neighbours become alike:
            // 0.4 before a raw -0.6 gives 0.34 - 0.09 = 0.25. Entry 0 follows the last entry, and
            // the second pass smooths that seam, which matters because lookups wrap around.
            mfTable[i] = 0.85f * mfTable[(i + kSize - 1) % kSize] + 0.15f * mfTable[i];
        }
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < kSize; ++i)
    {
        sum += mfTable[i];
    }
    // The factor is 1 / 512 and has to match kSize.
    const float mean = sum * 0.001953125f;
    for (uint32_t i = 0; i < kSize; ++i)
    {
        // With a mean of 0 the noise forces have no lasting drift to one side.
        mfTable[i] -= mean;
    }
}

// The table is built at the first call. A run that must repeat its random numbers should call this
// before it seeds the generator.
const ChaoticField& ChaoticField::Instance()
{
    static const ChaoticField sField;
    return sField;
}

float ChaoticField::Sample(float x) const
{
    // Beyond what an int holds the table repeats anyway: the index wraps (no number at all samples 0).
    const float wrapped = std::fabs(x) < 1.0e9f ? x : std::isfinite(x) ? std::fmod(x, float(kSize)) : 0.0f;
    // The value is below 1e9 in size here, so the cast is in range. It truncates toward zero, so
    // for a negative value the second neighbour is the entry below.
    const int32_t i = int32_t(wrapped);
    int32_t j;
    float w;
    if (wrapped < float(i))
    {
        j = i - 1;
        w = float(i) - wrapped;
    }
    else
    {
        j = i + 1;
        w = wrapped - float(i);
    }
    // The mask works because kSize is a power of two, and it turns -1 into the last entry, so the
    // table repeats without a seam in both directions.
    return (1.0f - w) * mfTable[uint32_t(i) & (kSize - 1)] + w * mfTable[uint32_t(j) & (kSize - 1)];
}

// Folds four coordinates into two numbers along different directions and adds the table's values
// at both. The second one keeps points with an equal sum from all getting the same noise, without
// a table of four dimensions.
float ChaoticField::GetFieldValue(float a, float b, float c, float d) const
{
    const float s = c + (b + (d + a));
    const float v = 1.3913431f * c - 1.333223f * b - 0.9443441f * a - 0.86666423f * d;
    return Sample(s) + Sample(v);
}
}  // namespace particle_engine
