/*
 * Checks, loads, builds and exports the settings that emitters run from. A creation record is
 * meant to pass ValidateCinfo before Init converts it, and GetCinfo converts it back; a stored
 * item is checked as raw bytes by CheckLipItem before the relocating constructor turns its hashes
 * and offsets into pointers. Process flags, step count and particle state type overlap, so
 * whatever writes one must keep the others in line, which Check verifies. Spreads are stored
 * multiplied by kInvSpreadScale so that DrawSpread can multiply them by a centred random integer,
 * and the range tests scale them back. The curve functions serve the running particles.
 */
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Engine/framework/ParticleEngine/ParticleState.h"

namespace particle_engine
{
namespace
{
bool Finite(float v) { return std::isfinite(v); }

bool FiniteAll(const float* v, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(v[i]))
        {
            return false;
        }
    }
    return true;
}

// Every process of a definition's flags (the clone output is an emitter's, never a definition's).
constexpr uint32_t kBuiltProcesses = kSourceStd | kSourceInterpolating | kSourceStateless | kIntegratorEuler |
                                     kIntegratorEulerAdvanced | kOutput2D | kOutput3D | kOutput3DComplex |
                                     kOutput2DStateless | kCollisionPlanes | kTurbulence | kWind | kBubbleMotion |
                                     kAttractor;

uint32_t CountBits(uint32_t v)
{
    uint32_t n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: binary 10110 becomes
    // 10100, 10000, then 0, which counts 3.
    for (; v != 0; v &= v - 1)
    {
        ++n;
    }
    return n;
}

// The smallest value a pair draws (base - spread, the spread stored divided).
float Lowest(float base, float storedSpread) { return base - kSpreadScale * std::fabs(storedSpread); }
// The absolute value makes a negative spread widen the range like a positive one: base 2 with a
// spread that scales back to 0.5 reaches from 1.5 to 2.5.
float Highest(float base, float storedSpread) { return base + kSpreadScale * std::fabs(storedSpread); }

// Returns null when the curves are usable, otherwise the reason. Colour and alpha need at least
// one key; size and rotation may have none, in which case RKFloat::Evaluate returns its start
// value.
const char* CheckCurves(const ParticleEmitterDefinitionFields& d)
{
    if (d.mColor.muiNbColorKeys < 1 || d.mColor.muiNbColorKeys > kMaxKeys)
    {
        return "its colour curve has no key or more than 6";
    }
    if (d.mColor.muiNbAlphaKeys < 1 || d.mColor.muiNbAlphaKeys > kMaxKeys)
    {
        return "its alpha curve has no key or more than 6";
    }
    for (const RKFloat* c : {&d.mXScale, &d.mYScale, &d.mRotation})
    {
        if (c->muiNbKeys > kMaxKeys)
        {
            return "a size or rotation curve has more than 6 keys";
        }
        // Tests one run of 14 floats from mfBase, matching a base, a spread, 6 key times and 6 key
        // values. Moving or adding a field among them would change what is tested.
        if (!FiniteAll(&c->mfBase, 14))
        {
            return "a size or rotation curve holds a number that is not finite";
        }
    }
    // Covers 6 times with 6 colours of three floats, then 6 alpha times with 6 alpha values. Slots
    // beyond the key count are tested too, so unused ones must also hold finite numbers.
    if (!FiniteAll(d.mColor.mfColorTimes, 6 + 18) || !FiniteAll(d.mColor.mfAlphaTimes, 12))
    {
        return "its colour curves hold a number that is not finite";
    }
    return nullptr;
}
}  // namespace

// Subtracting 16383 centres the random integer: a draw of 16383 returns the base itself, and a
// draw of 0 returns base - 16383 * spread. The spread must therefore be in its stored, divided
// form.
float DrawSpread(float base, float spread) { return base + float(ParticlesRand() - 16383) * spread; }

// Interpolates linearly between keys and holds the end values outside them. Times are packed,
// while stride steps over values, so one channel of a colour can be read. With times 0, 0.5, 1 and
// values 2, 10, 4, t = 0.75 lies in the second span and gives 10 + (4 - 10) * 0.25 / 0.5 = 7.
float EvaluateKeys(const float* times, const float* values, uint32_t stride, uint32_t count, float t)
{
    if (count == 0)
    {
        return 0.0f;
    }
    if (t <= times[0])
    {
        return values[0];
    }
    const uint32_t last = count - 1;
    // Together with the test above this settles a curve of one key, so at least two keys remain
    // below and index 1 exists.
    if (t >= times[last])
    {
        return values[last * stride];
    }
    uint32_t k = 1;
    // On leaving the loop t is above times[k - 1] and not above times[k], so the divisor below is
    // positive even if other keys share a time.
    while (k < last && t > times[k])
    {
        ++k;
    }
    const float v0 = values[(k - 1) * stride];
    const float v1 = values[k * stride];
    return v0 + (v1 - v0) * (t - times[k - 1]) / (times[k] - times[k - 1]);
}

float RKFloat::Evaluate(float t, float start) const
{
    // The curve is an offset added to the caller's start value; mfBase and mfSpread are not read
    // here.
    return start + (muiNbKeys == 0 ? 0.0f : EvaluateKeys(mfKeyTimes, mfKeyValues, 1, muiNbKeys, t));
}

void ColorCurves::Evaluate(float t, float rgba[4]) const
{
    for (uint32_t c = 0; c < 3; ++c)
    {
        // Starting at channel c of the first key with a stride of 3 reads that channel from each
        // key. Alpha has its own times and count, so its keys need not line up with the colour
        // keys.
        rgba[c] = EvaluateKeys(mfColorTimes, &mColorKeys[0][c], 3, muiNbColorKeys, t);
    }
    rgba[3] = EvaluateKeys(mfAlphaTimes, mfAlphaKeys, 1, muiNbAlphaKeys, t);
}

// Reduces a definition's flags to the processes that will run, or refuses the set. InitProcesses
// and Check both use it, so the count that is checked and the chain that is built follow the same
// rules.
bool ChooseProcessFlags(uint32_t f, uint32_t* stepFlags, uint32_t* nbStep, uint32_t* outputFlag)
{
    const uint32_t output = f & 0x3E0;
    // Comparing the whole masked field for equality also refuses two outputs at once, since their
    // combined bits match none of the four.
    if (output != kOutput2D && output != kOutput3D && output != kOutput3DComplex && output != kOutput2DStateless)
    {
        return false;
    }
    // Only the stateless output can do without an integrator.
    if ((f & (kIntegratorEuler | kIntegratorEulerAdvanced)) == 0 && output != kOutput2DStateless)
    {
        return false;
    }
    const uint32_t source = f & 7;
    // The low three bits may hold one source or none: 0, 1, 2 and 4 pass, while 3, 5, 6 and 7
    // combine sources and are refused.
    if (source == 3 || source > 4)
    {
        return false;
    }
    if ((f & ~kBuiltProcesses) != 0)
    {
        return false;
    }
    // Euler wins over the advanced integrator when both are set: one integrator runs.
    const uint32_t integrator = (f & kIntegratorEuler) != 0 ? kIntegratorEuler : (f & kIntegratorEulerAdvanced);
    const uint32_t steps = integrator | (f & (kCollisionPlanes | kWind | kBubbleMotion | kTurbulence | kAttractor)) |
                           source;
    // Each result pointer may be null, as when Check asks for the count alone. Nothing is written
    // when the set is refused.
    if (stepFlags != nullptr)
    {
        *stepFlags = steps;
    }
    if (nbStep != nullptr)
    {
        *nbStep = CountBits(steps);
    }
    if (outputFlag != nullptr)
    {
        *outputFlag = output;
    }
    return true;
}

ParticleEmitterDefinition::ParticleEmitterDefinition()
{
    // Every field after the virtual table word starts at zero.
    std::memset(static_cast<ParticleEmitterDefinitionFields*>(this), 0, sizeof(ParticleEmitterDefinitionFields));
}

// Runs over an item already loaded in place. The fields must still hold their stored bytes when
// the body starts, so giving them initial values here would wipe the loaded settings.
ParticleEmitterDefinition::ParticleEmitterDefinition(const lip::RelocationContext& context)
{
    // Until relocation the pointer field holds a 32-bit name hash, with 0xFFFFFFFF for no texture.
    // The spawn definition below is stored the same way.
    const uint32_t textureHash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mTexture));
    mTexture = textureHash == 0xFFFFFFFFu ? nullptr
                                          : static_cast<HGTexture*>(context.InternalQueryByHash(textureHash));
    const uint32_t spawnHash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mSpawnDefinition));
    mSpawnDefinition = spawnHash == 0xFFFFFFFFu
                           ? nullptr
                           : static_cast<ParticleEmitterDefinition*>(context.InternalQueryByHash(spawnHash));
    // The table's own pointer has to be relocated before its entries can be reached through it;
    // each entry is then an offset to relocate in turn.
    context.RelocateField(mpLODs);
    if (mpLODs != nullptr)
    {
        for (uint32_t i = 0; i < muiNbLODs; ++i)
        {
            context.RelocateField(mpLODs[i]);
        }
    }
}

// Returns null when an emitter can run these settings, otherwise a text that completes "refused:"
// in the log. The first failing rule wins, and later tests rely on earlier ones, such as the
// finite tests that precede the range tests.
const char* ParticleEmitterDefinitionFields::Check() const
{
    uint32_t nbStep = 0;
    if (!ChooseProcessFlags(muiProcessFlags, nullptr, &nbStep, nullptr))
    {
        return "its process flags are not a set this engine runs";
    }
    // The stored count must equal the number of processes chosen, not the number of bits set: with
    // both integrator bits, wind and a source it is 3, because only one integrator runs.
    if (muiNbStepProcesses != nbStep || muiNbOutputProcesses != 1)
    {
        return "its process counts do not match its process flags";
    }
    if (muiEmitterStateType != 1)
    {
        return "its emission-state type is not 1";
    }
    if (muiParticleStateType < kStateStd || muiParticleStateType > kStateStateless)
    {
        return "its particle-state type is not 1, 2 or 3";
    }
    // The processes read the state they are given as the kind they need: a mismatch would read a stateless
    // state as a list, or a plain particle as having a complex block.
    const uint32_t output = muiProcessFlags & 0x3E0;
    const uint32_t moves = kIntegratorEuler | kIntegratorEulerAdvanced | kCollisionPlanes | kWind | kBubbleMotion |
                           kTurbulence | kAttractor;
    if (muiParticleStateType == kStateStateless)
    {
        // A stateless emitter may carry no mover at all, not even an integrator, because it keeps
        // no particle list for one to work on.
        if (output != kOutput2DStateless || (muiProcessFlags & (moves | kSourceStd | kSourceInterpolating)) != 0)
        {
            return "a stateless emitter runs only the stateless source and output";
        }
    }
    else if (output == kOutput2DStateless || (muiProcessFlags & kSourceStateless) != 0)
    {
        return "the stateless source and output need the stateless particle state";
    }
    // The rule goes one way: a complex state may also feed the simpler outputs, as Init arranges
    // for definitions that spawn.
    if (muiParticleStateType != kStateComplex && (muiProcessFlags & (kOutput3DComplex | kBubbleMotion)) != 0)
    {
        return "the complex 3D output and bubble motion need the complex particle state";
    }
    // Spawn generations are counted in a byte, and the chain of spawned emitters is built level by level.
    if (mSpawnDefinition != nullptr && muiSpawnCount > 255)
    {
        return "its spawn count is above 255";
    }
    if (const char* why = CheckCurves(*this))
    {
        return why;
    }
    const float pairs[] = {mfDelay, mfDelaySpread, mfDuration, mfDurationSpread, mfLoopPeriod, mfLoopPeriodSpread,
                           mfEmissionRate, mfEmissionRateSpread, mfLife, mfLifeSpread, mfSpeed, mfSpeedSpread,
                           mfCone, mfConeSpread, mfAngle, mfDrag, mfRadius, mfFarCullDistSq, mfNearCullDistSq,
                           mfSpawnValue, mfXScaleVariation, mfYScaleVariation, mfRotationVariation};
    // This has to come before the range tests: a comparison with NaN is false, so a NaN life would
    // slip through a test such as "lowest <= 0".
    if (!FiniteAll(pairs, sizeof(pairs) / sizeof(pairs[0])))
    {
        return "a timing, rate, life, speed or cull value is not finite";
    }
    const DTVector3d* vectors[] = {&mAxisA, &mAxisB, &mAxisC, &mAcceleration, &mEmissionExtent,
                                   &mCollisionPlaneNormals[0], &mCollisionPlaneNormals[1], &mBubbleAmplitude,
                                   &mWindVelocity, &mWindNoise, &mTurbulenceAmplitude, &mTurbulenceScale,
                                   &mAttractors[0].mPosition, &mAttractors[1].mPosition};
    for (const DTVector3d* v : vectors)
    {
        if (!Finite(v->x) || !Finite(v->y) || !Finite(v->z))
        {
            return "a vector holds a number that is not finite";
        }
    }
    const float more[] = {mfCollisionPlaneDist[0], mfCollisionPlaneDist[1], mfCollisionPlaneBounce[0],
                          mfCollisionPlaneBounce[1], mfBubbleFrequency, mfWindGust, mfWindFrequency,
                          mfTurbulenceFrequency, mAttractors[0].mfStrength, mAttractors[0].mfMinDistSq,
                          mAttractors[1].mfStrength, mAttractors[1].mfMinDistSq};
    if (!FiniteAll(more, sizeof(more) / sizeof(more[0])))
    {
        return "a plane, wind, turbulence or attractor value is not finite";
    }
    // A particle whose life can be 0 or less is dead when born; its normalised age divides by its life.
    if (Lowest(mfLife, mfLifeSpread) <= 0.0f)
    {
        return "its particle life can be zero or negative";
    }
    // Zero is allowed for all three here; only a looping emitter needs a period above zero, tested
    // further down.
    if (Lowest(mfDelay, mfDelaySpread) < 0.0f || Lowest(mfDuration, mfDurationSpread) < 0.0f ||
        Lowest(mfLoopPeriod, mfLoopPeriodSpread) < 0.0f)
    {
        return "its delay, duration or loop period can be negative";
    }
    // The lowest rate may be 0 as long as the highest is above it. A rate of 5 with a true spread
    // of 3 draws from 2 to 8 and passes; 0 with no spread would never emit and is refused.
    if (Lowest(mfEmissionRate, mfEmissionRateSpread) < 0.0f || Highest(mfEmissionRate, mfEmissionRateSpread) <= 0.0f)
    {
        return "its emission rate can be negative or is never positive";
    }
    // A looping emitter whose period can be 0 would restart in the same step for ever.
    if ((muiBehaviorFlags & kBehaviorLoop) != 0 && Lowest(mfLoopPeriod, mfLoopPeriodSpread) <= 0.0f)
    {
        return "it loops with a period that can be zero";
    }
    // The plane arrays hold two entries, so a larger count would lead a reader past them; the same
    // goes for the attractors below.
    if (muiNbCollisionPlanes > 2)
    {
        return "it has more than 2 collision planes";
    }
    if (muiNbAttractors > 2)
    {
        return "it has more than 2 attractors";
    }
    if ((muiProcessFlags & kAttractor) != 0)
    {
        // The count was limited to 2 just above, so the index stays inside the array. The
        // distances are tested only when the attractor process runs.
        for (uint32_t i = 0; i < muiNbAttractors; ++i)
        {
            // The pull divides by the squared distance, held at least at this minimum.
            if (!(mAttractors[i].mfMinDistSq > 0.0f))
            {
                return "an attractor's minimum distance is not positive (the pull would divide by zero)";
            }
        }
    }
    if (muiMaxParticles == 0)
    {
        return "its particle limit is 0";
    }
    if (muiNbLODs > 0 && mpLODs == nullptr)
    {
        return "it counts levels of detail but has no table of them";
    }
    return nullptr;
}

// Tests an item before it is relocated, so every pointer field is still a number. Offsets count
// from the start of the item, and available is the number of bytes that may be read from there.
// Returns null or the reason for refusal.
const char* ParticleEmitterDefinition::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < kItemSize)
    {
        return "an emitter definition is cut short";
    }
    // A copy of the stored fields: the check leaves the bytes as they are, whatever their alignment.
    ParticleEmitterDefinitionFields d;
    // The first 4 bytes are the virtual table word, which the fields structure does not contain.
    std::memcpy(&d, item + 4, sizeof d);
    // The cap comes before the count is used, which bounds both the table size and the loop below.
    if (d.muiNbLODs > 64)
    {
        return "an emitter definition has more than 64 levels of detail";
    }
    const uint32_t table = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d.mpLODs));
    if (d.muiNbLODs > 0)
    {
        // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFFC with 2 entries ends
        // at 0x100000004, whereas 32 bits would give 4 and seem to fit.
        if (lip::IsNullOffset(table) || table % 4 != 0 || uint64_t(table) + 4ull * d.muiNbLODs > available)
        {
            return "an emitter definition's level-of-detail table lies outside its image";
        }
        for (uint32_t i = 0; i < d.muiNbLODs; ++i)
        {
            uint32_t at;
            std::memcpy(&at, item + table + 4 * i, 4);
            // Each entry gets the same tests as the table: not null, aligned to 4, and the whole
            // record inside the available bytes.
            if (lip::IsNullOffset(at) || at % 4 != 0 || uint64_t(at) + sizeof(LODStruct) > available)
            {
                return "an emitter definition's level of detail lies outside its image";
            }
            LODStruct lod;
            std::memcpy(&lod, item + at, sizeof lod);
            // Four floats are read in one run from mfDistanceSq, so they must stay adjacent in
            // LODStruct.
            if (!FiniteAll(&lod.mfDistanceSq, 4))
            {
                return "an emitter definition's level of detail holds a number that is not finite";
            }
        }
    }
    // The built form's checks need only know that a table exists.
    static LODStruct* const sAnyTable[1] = {nullptr};
    d.mpLODs = d.muiNbLODs > 0 ? const_cast<LODStruct**>(sAnyTable) : nullptr;
    // The spawn definition is still a name hash here; 0xFFFFFFFF names none. The checks only compare it
    // with null: a marker stands in for the definition it names.
    const uint32_t spawnHash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d.mSpawnDefinition));
    d.mSpawnDefinition =
        spawnHash == 0xFFFFFFFFu ? nullptr : reinterpret_cast<ParticleEmitterDefinition*>(const_cast<LODStruct**>(sAnyTable));
    // The same rules are applied again by InitDynamic, so an item refused here would not have run
    // as an emitter either.
    return d.Check();
}

// Reports which bytes of the item relocation will overwrite, as start and end offsets with the end
// excluded. The return value is the number of ranges that exist, even if room is 0 and nothing is
// written, so test room before reading the array.
uint32_t ParticleEmitterDefinition::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                       uint32_t (*ranges)[2], uint32_t room)
{
    if (available < kItemSize)
    {
        return 0;
    }
    uint32_t nbLODs, table;
    std::memcpy(&nbLODs, item + 4 + offsetof(ParticleEmitterDefinitionFields, muiNbLODs), 4);
    std::memcpy(&table, item + 4 + offsetof(ParticleEmitterDefinitionFields, mpLODs), 4);
    // A bad count or offset yields no range at all instead of one that reaches outside the item.
    if (nbLODs == 0 || nbLODs > 64 || lip::IsNullOffset(table) || uint64_t(table) + 4ull * nbLODs > available)
    {
        return 0;
    }
    // The table of offsets is rewritten in place; the records it names are only read.
    if (room >= 1)
    {
        ranges[0][0] = table;
        // Entries are 4 bytes each: a table at offset 512 with 3 levels gives the range 512 to
        // 524.
        ranges[0][1] = table + 4 * nbLODs;
    }
    return 1;
}
namespace
{
// Compares the squared length with 1, which saves a square root. A length of 1.001 squares to
// 1.002001 and fails; a NaN fails as well, because the comparison is then false.
bool Unit(const float* v) { return std::fabs(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - 1.0f) <= 1.5e-06f; }
DTVector3d Vec(const float* v) { return DTVector3d(v[0], v[1], v[2]); }
void Put(const DTVector3d& v, float* out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
// Copies only the keys in use, so the count must already be at most 6, as ValidateCinfo ensures.
// Slots beyond it keep what they held, which is zero in an object made by the default constructor.
void FromCinfo(const RKFloatCinfo_& in, RKFloat& out)
{
    out.mfBase = in.fBase;
    out.mfSpread = in.fSpread * kInvSpreadScale;
    out.muiNbKeys = in.uiNbKeys;
    std::memcpy(out.mfKeyTimes, in.fKeyTimes, in.uiNbKeys * sizeof(float));
    std::memcpy(out.mfKeyValues, in.fKeyValues, in.uiNbKeys * sizeof(float));
}
// The reverse of FromCinfo: the spread is scaled back to its true size. Rounding in the two
// multiplications can change its last digits, so a round trip need not be exact to the bit.
void ToCinfo(const RKFloat& in, RKFloatCinfo_& out)
{
    out.fBase = in.mfBase;
    out.fSpread = in.mfSpread * kSpreadScale;
    out.uiNbKeys = in.muiNbKeys;
    std::memcpy(out.fKeyTimes, in.mfKeyTimes, in.muiNbKeys * sizeof(float));
    std::memcpy(out.fKeyValues, in.mfKeyValues, in.muiNbKeys * sizeof(float));
}
}  // namespace

// Returns 0 for a usable record and 1 for a refused one. It must pass before Init, which uses the
// output type as an array index and the key counts as copy lengths without testing them.
uint32_t ParticleEmitterDefinition::ValidateCinfo(const ParticleEmitterDefinitionCinfo_& r)
{
    // Exactly one of the three blend bits must be set: 4, 8 and 0x10 pass, while 0 and 0xC are
    // refused.
    const uint32_t blend = r.uiRenderFlags & 0x1C;
    if (r.uiOutputType < 1 || r.uiOutputType > 4 || (blend != 4 && blend != 8 && blend != 0x10) ||
        r.uiTextureUid == 0)
    {
        return 1;
    }
    // The records hold 6 keys: a larger count would be copied past them.
    for (uint32_t n : {r.oColor.uiNbAlphaKeys, r.oColor.uiNbColorKeys, r.oXScale.uiNbKeys, r.oYScale.uiNbKeys,
                       r.oRotation.uiNbKeys})
    {
        // Stricter than Check: size and rotation curves also need at least one key in a record.
        if (n == 0 || n > kMaxKeys)
        {
            return 1;
        }
    }
    if (!Unit(r.oAxisA) || !Unit(r.oAxisB) || !Unit(r.oAxisC))
    {
        return 1;
    }
    const float pairs[4][2] = {{r.fLoopPeriod, r.fLoopPeriodSpread},
                               {r.fDelay, r.fDelaySpread},
                               {r.fDuration, r.fDurationSpread},
                               {r.fEmissionRate, r.fEmissionRateSpread}};
    for (const auto& p : pairs)
    {
        // Spreads in the record are true sizes, so they are subtracted unscaled: a delay of 2 with
        // a spread of 3 could reach -1 and is refused. The negated form refuses NaN too.
        if (!(p[0] - p[1] >= 0.0f))
        {
            return 1;
        }
    }
    // The cone value must stay within -1 to 1 over its whole spread, and the angle within 0 and
    // one full turn in radians.
    if (!(r.fEmissionRate + r.fEmissionRateSpread > 0.0f) || !(r.fLife - r.fLifeSpread >= 0.0f) ||
        r.uiEmissionShape != 1 || !(r.fCone - r.fConeSpread >= -1.0f) || !(r.fCone + r.fConeSpread <= 1.0f) ||
        !(r.fAngle >= 0.0f && r.fAngle <= 6.2831855f) || r.uiNbCollisionPlanes > 2)
    {
        return 1;
    }
    for (uint32_t i = 0; i < r.uiNbCollisionPlanes; ++i)
    {
        // The plane count was limited to 2 by the test above, so this index stays in range.
        // Normals of planes beyond the count are not looked at.
        if (!Unit(r.oCollisionPlaneNormals[i]))
        {
            return 1;
        }
    }
    return r.uiNbAttractors > 2 ? 1 : 0;
}

// Converts a validated record, working out the process flags, state type and step count along the
// way. Each optional process adds its flag and one to the count together, because Check compares
// the two: no drag, wind and one attractor give 2 + 1 + 1 = 4 steps. Start from a zeroed object,
// as the computed radius is compared with the one already there.
void ParticleEmitterDefinition::Init(const ParticleEmitterDefinitionCinfo_& r, HGTexture* texture,
                                     ParticleEmitterDefinition* spawnDefinition)
{
    static const uint32_t kOutputs[4] = {kOutput2D, kOutput3D, kOutput3DComplex, kOutput2DStateless};
    static const uint32_t kStates[4] = {1, 1, 2, 3};
    // Output types run from 1 to 4, so 1 is taken off to index both tables.
    muiProcessFlags = kOutputs[r.uiOutputType - 1];
    muiParticleStateType = kStates[r.uiOutputType - 1];
    if (r.uiSpawnDefinitionUid != 0)
    {
        // A definition that spawns uses the complex state whichever state its output type would
        // have chosen.
        muiParticleStateType = 2;
        mSpawnDefinition = spawnDefinition;
        mfSpawnValue = r.fSpawnValue;
        muiSpawnCount = r.uiSpawnCount;
    }
    else
    {
        mSpawnDefinition = nullptr;
    }
    if (muiParticleStateType != 3)
    {
        // Two steps to begin with, an integrator and a source; the stateless branch has its source
        // alone.
        muiNbStepProcesses = 2;
        // Drag decides the integrator: exactly 0 selects plain Euler, anything else the advanced
        // one.
        muiProcessFlags |= r.fDrag == 0.0f ? kIntegratorEuler : kIntegratorEulerAdvanced;
    }
    else
    {
        muiNbStepProcesses = 1;
    }
    muiNbOutputProcesses = muiEmitterStateType = muiReserved = muiEmissionShape = 1;
    muiBehaviorFlags = r.uiBehaviorFlags;
    muiCoordinateFlags = r.uiCoordinateFlags;
    // Reads the state type, so it must follow the spawn branch that may have changed it. Either of
    // the two bits in 0x600 selects the interpolating source.
    muiProcessFlags |= muiParticleStateType == 3 ? kSourceStateless
                                                 : ((r.uiBehaviorFlags & 0x600) != 0 ? kSourceInterpolating : kSourceStd);
    muiRenderFlags = r.uiRenderFlags;
    muiRenderGroupMask = r.uiRenderGroupMask;
    const uint32_t blend = r.uiRenderFlags & 0x1C;
    // Turns the blend bit into a small number: 4 becomes 1, 8 becomes 2, 0x10 becomes 3, and any
    // other combination 0.
    muiBlendMode = blend == 4 ? 1 : (blend == 8 ? 2 : (blend == 0x10 ? 3 : 0));
    mTexture = texture;
    mColor.muiNbColorKeys = r.oColor.uiNbColorKeys;
    std::memcpy(mColor.mfColorTimes, r.oColor.fColorTimes, r.oColor.uiNbColorKeys * sizeof(float));
    // Each colour key is three floats, so 2 keys copy 6.
    std::memcpy(mColor.mColorKeys, r.oColor.fColorKeys, r.oColor.uiNbColorKeys * 3 * sizeof(float));
    mColor.muiNbAlphaKeys = r.oColor.uiNbAlphaKeys;
    std::memcpy(mColor.mfAlphaTimes, r.oColor.fAlphaTimes, r.oColor.uiNbAlphaKeys * sizeof(float));
    std::memcpy(mColor.mfAlphaKeys, r.oColor.fAlphaKeys, r.oColor.uiNbAlphaKeys * sizeof(float));
    FromCinfo(r.oXScale, mXScale);
    FromCinfo(r.oYScale, mYScale);
    FromCinfo(r.oRotation, mRotation);
    // From here on each spread is divided as it is stored, while its base is kept as given.
    mfXScaleVariation = r.fXScaleVariation * kInvSpreadScale;
    mfYScaleVariation = r.fYScaleVariation * kInvSpreadScale;
    mfRotationVariation = r.fRotationVariation * kInvSpreadScale;
    mAxisA = Vec(r.oAxisA);
    mAxisB = Vec(r.oAxisB);
    mAxisC = Vec(r.oAxisC);
    mAcceleration = Vec(r.oAcceleration);
    mfDelay = r.fDelay;
    mfDelaySpread = r.fDelaySpread * kInvSpreadScale;
    mfDuration = r.fDuration;
    mfDurationSpread = r.fDurationSpread * kInvSpreadScale;
    mfLoopPeriod = r.fLoopPeriod;
    mfLoopPeriodSpread = r.fLoopPeriodSpread * kInvSpreadScale;
    mfEmissionRate = r.fEmissionRate;
    mfEmissionRateSpread = r.fEmissionRateSpread * kInvSpreadScale;
    mfLife = r.fLife;
    mfLifeSpread = r.fLifeSpread * kInvSpreadScale;
    mfSpeed = r.fSpeed;
    mfSpeedSpread = r.fSpeedSpread * kInvSpreadScale;
    mfCone = r.fCone;
    mfConeSpread = r.fConeSpread * kInvSpreadScale;
    mfAngle = r.fAngle;
    mEmissionExtent = Vec(r.oEmissionExtent);
    muiNbCollisionPlanes = r.uiNbCollisionPlanes;
    // The second condition keeps the copy inside the two-entry arrays whatever the count says.
    for (uint32_t i = 0; i < r.uiNbCollisionPlanes && i < 2; ++i)
    {
        mCollisionPlaneNormals[i] = Vec(r.oCollisionPlaneNormals[i]);
        mfCollisionPlaneDist[i] = r.fCollisionPlaneDist[i];
        mfCollisionPlaneBounce[i] = r.fCollisionPlaneBounce[i];
    }
    mfFarCullDistSq = r.fFarCullDistSq;
    mfNearCullDistSq = r.fNearCullDistSq;
    // The computed radius and particle limit.
    muiAutomaticFlags = 0;
    // The longest life a particle can draw, used for both the radius and the particle limit.
    const float t = mfLife + kSpreadScale * mfLifeSpread;
    if (r.fRadius < 0.0f)
    {
        const float v = mfSpeed + kSpreadScale * mfSpeedSpread;
        // The farthest a particle can get: the emission extent, then the highest speed and
        // constant acceleration over the longest life. Extent length 1, life 2, speed 3 and
        // acceleration 10 give 1 + 2 * (3 + 0.5 * 10 * 2) = 27. Wind, turbulence and attractors
        // are not counted.
        const float radius = mEmissionExtent.Length() + t * (v + 0.5f * mAcceleration.Length() * t);
        // A computed radius only ever grows: a second Init on the same object keeps the larger of
        // the two.
        if (radius > mfRadius)
        {
            mfRadius = radius;
        }
    }
    else
    {
        // Bit 0x1 records that the radius was given, 0 included, and bit 0x2 below does so for the
        // particle limit. GetCinfo needs them to tell given values from computed ones.
        muiAutomaticFlags |= 0x1;
        mfRadius = r.fRadius;
    }
    if (r.uiMaxParticles != 0)
    {
        muiMaxParticles = r.uiMaxParticles;
        muiAutomaticFlags |= 0x2;
    }
    else
    {
        float rate = mfEmissionRate + kSpreadScale * mfEmissionRateSpread;
        // When the duration can reach 0 the rate is multiplied by 60 for the estimate. Rate 10 and
        // life 2 without spreads normally give 10 + 10 * 2 = 30; with such a duration they give 10
        // + 600 * 2 = 1210.
        if (mfDuration - kSpreadScale * mfDurationSpread <= 0.0f)
        {
            rate *= 60.0f;
        }
        const float n = 10.0f + rate * t;
        // A spawning definition takes a fixed limit instead of the estimate.
        muiMaxParticles = r.uiSpawnDefinitionUid != 0 ? 99969u : ParticleCount(n);
    }
    // Collision planes run when the record has some; its drag is taken too.
    if (r.uiNbCollisionPlanes != 0)
    {
        muiProcessFlags |= kCollisionPlanes;
        ++muiNbStepProcesses;
    }
    mfDrag = r.fDrag;
    if (r.uiBubbleMotion != 0)
    {
        muiProcessFlags |= kBubbleMotion;
        // Bubble motion needs the complex state, and Check refuses the pair without it, so the
        // type chosen from the output is replaced here.
        muiParticleStateType = 2;
        ++muiNbStepProcesses;
    }
    mBubbleAmplitude = Vec(r.oBubbleAmplitude);
    mfBubbleFrequency = r.fBubbleFrequency;
    if (r.uiWind != 0)
    {
        muiProcessFlags |= kWind;
        ++muiNbStepProcesses;
    }
    // The parameters are copied even when the process is off, so GetCinfo can return them
    // unchanged.
    mWindVelocity = Vec(r.oWindVelocity);
    mWindNoise = Vec(r.oWindNoise);
    mfWindGust = r.fWindGust;
    mfWindFrequency = r.fWindFrequency;
    if (r.uiTurbulence != 0)
    {
        muiProcessFlags |= kTurbulence;
        ++muiNbStepProcesses;
    }
    mTurbulenceAmplitude = Vec(r.oTurbulenceAmplitude);
    mTurbulenceScale = Vec(r.oTurbulenceScale);
    mfTurbulenceFrequency = r.fTurbulenceFrequency;
    muiNbAttractors = r.uiNbAttractors;
    if (r.uiNbAttractors != 0)
    {
        muiProcessFlags |= kAttractor;
        ++muiNbStepProcesses;
    }
    for (uint32_t i = 0; i < r.uiNbAttractors && i < 2; ++i)
    {
        mAttractors[i] = {Vec(r.oAttractors[i].oPosition), r.oAttractors[i].fStrength, r.oAttractors[i].fMinDistSq};
    }
}

// Rebuilds a record from the running form. Values that Init derived, such as the step count, state
// type and blend mode, are not written, since Init works them out again from the rest.
void ParticleEmitterDefinition::GetCinfo(ParticleEmitterDefinitionCinfo_& r) const
{
    // Tests the output bits in turn; when none of the first three is set, the type is 4, the
    // stateless output.
    r.uiOutputType = (muiProcessFlags & kOutput2D) != 0   ? 1
                     : (muiProcessFlags & kOutput3D) != 0 ? 2
                     : (muiProcessFlags & kOutput3DComplex) != 0 ? 3
                                                                   : 4;
    r.uiRenderFlags = muiRenderFlags;
    r.uiRenderGroupMask = muiRenderGroupMask;
    // Pointers go back to ids, with 0 standing for none, here and for the spawn definition below.
    r.uiTextureUid = mTexture != nullptr ? mTexture->GetUid() : 0;
    // The counts are limited to 6 before they serve as copy lengths, so the copies stay within the
    // key arrays.
    const uint32_t nc = mColor.muiNbColorKeys > kMaxKeys ? kMaxKeys : mColor.muiNbColorKeys;
    const uint32_t na = mColor.muiNbAlphaKeys > kMaxKeys ? kMaxKeys : mColor.muiNbAlphaKeys;
    r.oColor.uiNbColorKeys = nc;
    std::memcpy(r.oColor.fColorTimes, mColor.mfColorTimes, nc * sizeof(float));
    std::memcpy(r.oColor.fColorKeys, mColor.mColorKeys, nc * 3 * sizeof(float));
    r.oColor.uiNbAlphaKeys = na;
    std::memcpy(r.oColor.fAlphaTimes, mColor.mfAlphaTimes, na * sizeof(float));
    std::memcpy(r.oColor.fAlphaKeys, mColor.mfAlphaKeys, na * sizeof(float));
    ToCinfo(mXScale, r.oXScale);
    ToCinfo(mYScale, r.oYScale);
    ToCinfo(mRotation, r.oRotation);
    r.fXScaleVariation = mfXScaleVariation * kSpreadScale;
    r.fYScaleVariation = mfYScaleVariation * kSpreadScale;
    r.fRotationVariation = mfRotationVariation * kSpreadScale;
    Put(mAxisA, r.oAxisA);
    Put(mAxisB, r.oAxisB);
    Put(mAxisC, r.oAxisC);
    Put(mAcceleration, r.oAcceleration);
    r.uiBehaviorFlags = muiBehaviorFlags;
    r.uiCoordinateFlags = muiCoordinateFlags;
    r.fFarCullDistSq = mfFarCullDistSq;
    r.fNearCullDistSq = mfNearCullDistSq;
    r.fDelay = mfDelay;
    r.fDelaySpread = mfDelaySpread * kSpreadScale;
    r.fDuration = mfDuration;
    r.fDurationSpread = mfDurationSpread * kSpreadScale;
    r.fLoopPeriod = mfLoopPeriod;
    r.fLoopPeriodSpread = mfLoopPeriodSpread * kSpreadScale;
    r.fEmissionRate = mfEmissionRate;
    r.fEmissionRateSpread = mfEmissionRateSpread * kSpreadScale;
    r.fLife = mfLife;
    r.fLifeSpread = mfLifeSpread * kSpreadScale;
    r.fSpeed = mfSpeed;
    r.fSpeedSpread = mfSpeedSpread * kSpreadScale;
    r.fCone = mfCone;
    r.fConeSpread = mfConeSpread * kSpreadScale;
    r.fAngle = mfAngle;
    Put(mEmissionExtent, r.oEmissionExtent);
    r.uiEmissionShape = muiEmissionShape;
    // A computed radius goes out as -1 and a computed limit as 0, the values that make Init
    // compute them afresh. Writing the computed numbers would turn them into given ones on the
    // next conversion.
    r.fRadius = (muiAutomaticFlags & 0x1) != 0 ? mfRadius : -1.0f;
    r.uiMaxParticles = (muiAutomaticFlags & 0x2) != 0 ? muiMaxParticles : 0;
    r.uiNbCollisionPlanes = muiNbCollisionPlanes;
    for (uint32_t i = 0; i < muiNbCollisionPlanes && i < 2; ++i)
    {
        Put(mCollisionPlaneNormals[i], r.oCollisionPlaneNormals[i]);
        r.fCollisionPlaneDist[i] = mfCollisionPlaneDist[i];
        r.fCollisionPlaneBounce[i] = mfCollisionPlaneBounce[i];
    }
    r.uiSpawnDefinitionUid = mSpawnDefinition != nullptr ? mSpawnDefinition->GetUid() : 0;
    r.fSpawnValue = mfSpawnValue;
    r.uiSpawnCount = muiSpawnCount;
    // These switches exist only as process bits in the running form. Planes and attractors need
    // none, because a count other than 0 turns them on in Init.
    r.uiBubbleMotion = (muiProcessFlags & kBubbleMotion) != 0 ? 1 : 0;
    r.uiWind = (muiProcessFlags & kWind) != 0 ? 1 : 0;
    r.uiTurbulence = (muiProcessFlags & kTurbulence) != 0 ? 1 : 0;
    Put(mBubbleAmplitude, r.oBubbleAmplitude);
    r.fBubbleFrequency = mfBubbleFrequency;
    Put(mWindVelocity, r.oWindVelocity);
    Put(mWindNoise, r.oWindNoise);
    r.fWindGust = mfWindGust;
    r.fWindFrequency = mfWindFrequency;
    Put(mTurbulenceAmplitude, r.oTurbulenceAmplitude);
    Put(mTurbulenceScale, r.oTurbulenceScale);
    r.fTurbulenceFrequency = mfTurbulenceFrequency;
    r.uiNbAttractors = muiNbAttractors;
    // The count above is written as it stands, but only the two entries that exist are copied.
    for (uint32_t i = 0; i < muiNbAttractors && i < 2; ++i)
    {
        Put(mAttractors[i].mPosition, r.oAttractors[i].oPosition);
        r.oAttractors[i].fStrength = mAttractors[i].mfStrength;
        r.oAttractors[i].fMinDistSq = mAttractors[i].mfMinDistSq;
    }
}
}  // namespace particle_engine
