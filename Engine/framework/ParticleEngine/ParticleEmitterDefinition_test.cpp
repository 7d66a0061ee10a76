// Definitions: the stored record's check before construction (damaged fields refused with a reason), the
// key curves and the size evaluation.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

using namespace particle_engine;

namespace
{
// The stored bytes of a definition: the item (virtual table word and fields), then one level of detail
// behind an offset table, as a load unit lays them out.
std::vector<uint8_t> Stored(const ParticleEmitterDefinitionFields& f, bool withLOD)
{
    // The image has 32 zeroed bytes past the 776-byte item, enough for one 4-byte table entry and
    // one 16-byte level record, with 12 bytes to spare.
    std::vector<uint8_t> bytes(ParticleEmitterDefinition::kItemSize + 32, 0);
    ParticleEmitterDefinitionFields copy = f;
    if (withLOD)
    {
        copy.muiNbLODs = 1;
        const uint32_t table = ParticleEmitterDefinition::kItemSize;
        // In stored form a pointer field holds an offset from the item's start, here 776, so the
        // number is copied over the pointer's four bytes instead of being assigned as an address.
        std::memcpy(&copy.mpLODs, &table, 4);
        // The record follows the one-entry table directly, so the table's entry holds 780, again
        // counted from the item's start and not from the table.
        const uint32_t at = table + 4;
        std::memcpy(&bytes[table], &at, 4);
        const LODStruct lod = {100.0f, 0.5f, 1.0f, 1.0f};
        std::memcpy(&bytes[at], &lod, sizeof lod);
    }
    // The fields start at byte 4 because the virtual table word comes first in the item; that word
    // stays zero here.
    std::memcpy(&bytes[4], &copy, sizeof copy);
    return bytes;
}

// Each case changes a copy of one good definition, lays it out as stored bytes and looks for a
// keyword in the reason given. Where a change would also upset another check, the case adjusts the
// related fields so that the intended check is the one that answers.
TEST(ParticleDefinitionCheck, DamagedRecordsAreRefusedWithAReason)
{
    ParticleEmitterDefinition good;
    particletest::MakeDefinition(good);
    const float nan = std::nanf("");
    struct Case
    {
        const char* mDamage;
        std::function<void(ParticleEmitterDefinitionFields&)> mApply;
        const char* mReason;  // null: accepted
    };
    const std::vector<Case> cases = {
        {"nothing", [](ParticleEmitterDefinitionFields&) {}, nullptr},
        {"zero life", [](ParticleEmitterDefinitionFields& f) { f.mfLife = 0.0f; }, "life"},
        {"negative life", [](ParticleEmitterDefinitionFields& f) { f.mfLife = -1.0f; }, "life"},
        {"life spread reaching zero",
         [](ParticleEmitterDefinitionFields& f) {
             f.mfLife = 1.0f;
             // Stored spreads are already divided by 16383, so this is an authored spread of 1:
             // the lowest draw is 1 - 16383 x (1 / 16383) = 0, a particle with no life to divide
             // its age by.
             f.mfLifeSpread = 1.0f / 16383.0f;
         },
         "life"},
        {"not a number as rate", [nan](ParticleEmitterDefinitionFields& f) { f.mfEmissionRate = nan; }, "finite"},
        {"rate and spread 0", [](ParticleEmitterDefinitionFields& f) { f.mfEmissionRate = 0.0f; }, "rate"},
        {"negative delay",
         [](ParticleEmitterDefinitionFields& f) {
             f.mfDelay = 1.0f;
             // An authored spread of 2 around a delay of 1 reaches down to -1, so the range is
             // refused although the base value alone is fine.
             f.mfDelaySpread = 2.0f / 16383.0f;
         },
         "delay"},
        {"loop of period 0", [](ParticleEmitterDefinitionFields& f) { f.muiBehaviorFlags |= kBehaviorLoop; },
         "loops"},
        {"more step processes than the flags",
         [](ParticleEmitterDefinitionFields& f) { f.muiNbStepProcesses = 9; }, "counts"},
        {"two outputs", [](ParticleEmitterDefinitionFields& f) { f.muiProcessFlags |= kOutput3D; }, "flags"},
        {"seven colour keys", [](ParticleEmitterDefinitionFields& f) { f.mColor.muiNbColorKeys = 7; }, "colour"},
        {"no alpha key", [](ParticleEmitterDefinitionFields& f) { f.mColor.muiNbAlphaKeys = 0; }, "alpha"},
        {"seven width keys", [](ParticleEmitterDefinitionFields& f) { f.mXScale.muiNbKeys = 7; }, "curve"},
        {"not a number in a curve",
         [nan](ParticleEmitterDefinitionFields& f) { f.mRotation.mfKeyValues[5] = nan; }, "finite"},
        {"three planes", [](ParticleEmitterDefinitionFields& f) { f.muiNbCollisionPlanes = 3; }, "planes"},
        {"attractor on itself",
         [](ParticleEmitterDefinitionFields& f) {
             f.muiProcessFlags |= kAttractor;
             // The step count has to agree with the process flags, so it rises to 3 with the added
             // attractor; otherwise the refusal would be about counts and not about the division.
             f.muiNbStepProcesses = 3;
             f.muiNbAttractors = 1;
         },
         "divide by zero"},
        {"infinite wind", [](ParticleEmitterDefinitionFields& f) { f.mWindVelocity.y = INFINITY; }, "finite"},
        {"particle state 4", [](ParticleEmitterDefinitionFields& f) { f.muiParticleStateType = 4; }, "state"},
        {"complex state with the 2D output", [](ParticleEmitterDefinitionFields& f) { f.muiParticleStateType = 2; },
         nullptr},
        {"stateless state read as a list",
         [](ParticleEmitterDefinitionFields& f) { f.muiParticleStateType = 3; }, "stateless"},
        {"stateless output over stored particles",
         [](ParticleEmitterDefinitionFields& f) {
             f.muiProcessFlags = kOutput2DStateless | kSourceStateless;
             // Only the source is left as a step process, hence a count of 1. The particle state
             // type is left as it was, and that mismatch with the stateless output is what must be
             // refused.
             f.muiNbStepProcesses = 1;
         },
         "stateless"},
        {"stateless emitter with an integrator",
         [](ParticleEmitterDefinitionFields& f) {
             f.muiProcessFlags = kOutput2DStateless | kSourceStateless | kIntegratorEuler;
             // Here the state type does match the stateless output, which leaves the integrator as
             // the thing to refuse: stateless particles have no stored motion to step.
             f.muiParticleStateType = 3;
         },
         "stateless"},
        {"complex output without blocks",
         [](ParticleEmitterDefinitionFields& f) { f.muiProcessFlags = kOutput3DComplex | kIntegratorEuler | kSourceStd; },
         "complex"},
        {"bubbles without blocks",
         [](ParticleEmitterDefinitionFields& f) {
             f.muiProcessFlags |= kBubbleMotion;
             // The count includes the bubble process, so what remains wrong is the particle state
             // type, which is not the complex one that bubbles need.
             f.muiNbStepProcesses = 3;
         },
         "complex"},
        {"spawn generations past a byte",
         [](ParticleEmitterDefinitionFields& f) {
             // The stored field is an id and not an address, and any value but 0xFFFFFFFF names a
             // spawn definition. That brings the spawn count under its limit, and 256 is the first
             // count a byte cannot hold.
             f.mSpawnDefinition = reinterpret_cast<ParticleEmitterDefinition*>(uintptr_t(0x1234));
             f.muiSpawnCount = 256;
         },
         "spawn count"},
        {"no spawn definition, any count",
         [](ParticleEmitterDefinitionFields& f) {
             // 0xFFFFFFFF stands for no spawn definition; the count is then unused, so even 100000
             // is accepted.
             f.mSpawnDefinition = reinterpret_cast<ParticleEmitterDefinition*>(uintptr_t(0xFFFFFFFFu));
             f.muiSpawnCount = 100000;
         },
         nullptr},
        {"emission state 0", [](ParticleEmitterDefinitionFields& f) { f.muiEmitterStateType = 0; }, "state"},
        {"limit 0", [](ParticleEmitterDefinitionFields& f) { f.muiMaxParticles = 0; }, "limit"},
    };
    for (const Case& c : cases)
    {
        // Copies just the fields part of the definition, afresh for each case, so that one case's
        // damage does not carry over into the next.
        ParticleEmitterDefinitionFields f = good;
        c.mApply(f);
        const std::vector<uint8_t> bytes = Stored(f, false);
        const char* why = ParticleEmitterDefinition::CheckLipItem(bytes.data(), bytes.size());
        if (c.mReason == nullptr)
        {
            // The streamed message is evaluated only when the expectation fails, and then the
            // reason is not null, so printing it is fine.
            EXPECT_EQ(why, nullptr) << c.mDamage << ": " << why;
        }
        else
        {
            // This has to be an ASSERT: the next line builds a string from the reason, which must
            // not be null. A failure ends the whole test, later cases included.
            ASSERT_NE(why, nullptr) << c.mDamage;
            EXPECT_NE(std::string(why).find(c.mReason), std::string::npos) << c.mDamage << ": " << why;
        }
    }
}

TEST(ParticleDefinitionCheck, LevelOfDetailTablesMustLieInTheImage)
{
    ParticleEmitterDefinition good;
    particletest::MakeDefinition(good);
    std::vector<uint8_t> bytes = Stored(good, true);
    // The undamaged image must pass first, so that the refusals below can be put down to the
    // damage.
    EXPECT_EQ(ParticleEmitterDefinition::CheckLipItem(bytes.data(), bytes.size()), nullptr);
    uint32_t ranges[2][2];
    // The item claims one range besides itself, given as start and end offsets: the table's four
    // bytes, 776 to 780. The level record behind it is not part of that range.
    EXPECT_EQ(ParticleEmitterDefinition::LipItemOwnedRanges(bytes.data(), bytes.size(), ranges, 2), 1u);
    EXPECT_EQ(ranges[0][0], ParticleEmitterDefinition::kItemSize);
    EXPECT_EQ(ranges[0][1], ParticleEmitterDefinition::kItemSize + 4);
    // Cut short, a table or a record past the end, or a count past the table.
    EXPECT_NE(ParticleEmitterDefinition::CheckLipItem(bytes.data(), 700), nullptr);
    // At 784 bytes the table still fits, but only 4 of the level record's 16 bytes are left.
    EXPECT_NE(ParticleEmitterDefinition::CheckLipItem(bytes.data(), ParticleEmitterDefinition::kItemSize + 8),
              nullptr);
    std::vector<uint8_t> far = bytes;
    const uint32_t outside = 4096;
    // The table itself stays in place; its one entry now points to 4096, past the end of the
    // 808-byte image.
    std::memcpy(&far[ParticleEmitterDefinition::kItemSize], &outside, 4);
    EXPECT_NE(ParticleEmitterDefinition::CheckLipItem(far.data(), far.size()), nullptr);
    std::vector<uint8_t> many = bytes;
    // Five entries would span 776 to 796, still inside the image, but those after the first fall
    // on the level record's floats. The first of them, 100.0f, reads as offset 0x42C80000, far
    // outside.
    const uint32_t count = 5;
    // The added 4 skips the virtual table word, which offsetof on the fields struct does not
    // count.
    std::memcpy(&many[4 + offsetof(ParticleEmitterDefinitionFields, muiNbLODs)], &count, 4);
    EXPECT_NE(ParticleEmitterDefinition::CheckLipItem(many.data(), many.size()), nullptr);
}

TEST(ParticleCurves, KeysClampAtTheirEndsAndInterpolateBetween)
{
    RKFloat c = {};
    EXPECT_EQ(c.Evaluate(0.3f, 2.0f), 2.0f);  // no keys: the start value
    c.muiNbKeys = 1;
    c.mfKeyTimes[0] = 0.5f;
    c.mfKeyValues[0] = 4.0f;
    // A single key makes the curve constant on both sides of its time, and the curve is added to
    // the start value: 1 + 4 = 5.
    EXPECT_EQ(c.Evaluate(0.0f, 1.0f), 5.0f);
    EXPECT_EQ(c.Evaluate(1.0f, 1.0f), 5.0f);
    c.muiNbKeys = 3;
    const float times[3] = {0.25f, 0.5f, 1.0f}, values[3] = {0.0f, 2.0f, -2.0f};
    std::memcpy(c.mfKeyTimes, times, sizeof times);
    std::memcpy(c.mfKeyValues, values, sizeof values);
    struct Case
    {
        float mT, mWant;
    };
    // Halfway between keys gives the mean: 0.375 lies between 0 and 2, giving 1, and 0.75 between
    // 2 and -2, giving 0. Times -1 and 7 take the end keys.
    for (const Case& k : {Case{-1.0f, 0.0f}, Case{0.25f, 0.0f}, Case{0.375f, 1.0f}, Case{0.75f, 0.0f},
                          Case{1.0f, -2.0f}, Case{7.0f, -2.0f}})
    {
        EXPECT_FLOAT_EQ(c.Evaluate(k.mT, 0.0f), k.mWant) << k.mT;
    }

    // Sizes never go below zero; a square particle's height is its width.
    ParticleEmitterDefinition d;
    particletest::MakeDefinition(d);
    d.mXScale = c;
    // Without keys the height is just its start value times its factor, 3 x 2 = 6, before the
    // height argument scales it. The width uses the curve above, which is 2 at age 0.5.
    d.mYScale.muiNbKeys = 0;
    ParticleStd_LL p = {};
    p.mfXScaleStart = -1.0f;
    p.mfXScaleFactor = 1.0f;
    p.mfYScaleStart = 3.0f;
    p.mfYScaleFactor = 2.0f;
    float w, h;
    EvaluateScales(p, d, 0.5f, 1.5f, 0.5f, w, h);
    EXPECT_FLOAT_EQ(w, 1.5f * (2.0f - 1.0f));
    EXPECT_FLOAT_EQ(h, 0.5f * 6.0f);
    // At age 1 the width curve gives -2, and with the start of -1 the sum is -3, which is held at
    // 0.
    EvaluateScales(p, d, 1.0f, 1.0f, 1.0f, w, h);
    EXPECT_EQ(w, 0.0f);
    d.muiRenderFlags |= kRenderSquare;
    EvaluateScales(p, d, 0.5f, 1.0f, 1.0f, w, h);
    EXPECT_EQ(h, w);
}
}  // namespace

namespace
{
// Logic's record of a valid definition: a 2D output of one white key per curve.
ParticleEmitterDefinitionCinfo_ ValidRecord()
{
    ParticleEmitterDefinitionCinfo_ r = {};
    r.uiOutputType = 1;
    // Lies within the blend field, which must not be empty: the same record with these flags at 0
    // is refused below. Init turns this value into blend mode 3.
    r.uiRenderFlags = 0x10;
    r.uiTextureUid = 0x22800001u;
    r.oColor.uiNbColorKeys = r.oColor.uiNbAlphaKeys = 1;
    r.oXScale.uiNbKeys = r.oYScale.uiNbKeys = r.oRotation.uiNbKeys = 1;
    // The three axes must have unit length; a component of 1.01 is already refused below.
    r.oAxisA[0] = r.oAxisB[1] = r.oAxisC[2] = 1.0f;
    r.fEmissionRate = 20.0f;
    r.fDuration = 1.0f;
    r.fLife = 2.0f;
    r.fSpeed = 3.0f;
    r.oAcceleration[1] = -10.0f;
    r.oEmissionExtent[0] = 1.0f;
    // A radius of -1 asks Init to compute one, as does the particle limit, left at 0.
    r.fRadius = -1.0f;
    r.uiEmissionShape = 1;
    return r;
}

// The result is 1 whichever check fails, so every case starts from a record shown to be valid and
// damages one property of it.
TEST(ParticleDefinitionRecords, InvalidRecordsAreRefusedInTheirOrder)
{
    EXPECT_EQ(ParticleEmitterDefinition::ValidateCinfo(ValidRecord()), 0u);
    struct Case
    {
        const char* mDamage;
        std::function<void(ParticleEmitterDefinitionCinfo_&)> mApply;
    };
    const std::vector<Case> cases = {
        {"output 5", [](ParticleEmitterDefinitionCinfo_& r) { r.uiOutputType = 5; }},
        {"no blend", [](ParticleEmitterDefinitionCinfo_& r) { r.uiRenderFlags = 0; }},
        {"no texture", [](ParticleEmitterDefinitionCinfo_& r) { r.uiTextureUid = 0; }},
        {"seven keys", [](ParticleEmitterDefinitionCinfo_& r) { r.oXScale.uiNbKeys = 7; }},
        {"no alpha key", [](ParticleEmitterDefinitionCinfo_& r) { r.oColor.uiNbAlphaKeys = 0; }},
        {"an axis not unit", [](ParticleEmitterDefinitionCinfo_& r) { r.oAxisB[1] = 1.01f; }},
        {"rate 0 and 0", [](ParticleEmitterDefinitionCinfo_& r) { r.fEmissionRate = 0.0f; }},
        {"delay 1 spread 2",
         [](ParticleEmitterDefinitionCinfo_& r) {
             r.fDelay = 1.0f;
             r.fDelaySpread = 2.0f;
         }},
        {"not a number as rate", [](ParticleEmitterDefinitionCinfo_& r) { r.fEmissionRate = std::nanf(""); }},
        {"cone past 1", [](ParticleEmitterDefinitionCinfo_& r) { r.fConeSpread = 1.5f; }},
        {"three planes", [](ParticleEmitterDefinitionCinfo_& r) { r.uiNbCollisionPlanes = 3; }},
        {"three attractors", [](ParticleEmitterDefinitionCinfo_& r) { r.uiNbAttractors = 3; }},
    };
    for (const Case& c : cases)
    {
        ParticleEmitterDefinitionCinfo_ r = ValidRecord();
        c.mApply(r);
        EXPECT_EQ(ParticleEmitterDefinition::ValidateCinfo(r), 1u) << c.mDamage;
    }
}

TEST(ParticleDefinitionRecords, InitComputesRadiusAndLimitAndGetCinfoGivesTheRecordBack)
{
    ParticleEmitterDefinition d;
    ParticleEmitterDefinitionCinfo_ r = ValidRecord();
    // The radius is the extent plus the farthest travel in a life of 2: speed gives 3 x 2 = 6 and
    // acceleration 0.5 x 10 x 2 x 2 = 20, so 1 + 26 = 27.
    d.Init(r, nullptr, nullptr);
    // Radius 1 + 2 x (3 + 0.5 x 10 x 2) = 27; limit 10 + 20 x 2 = 50.
    EXPECT_FLOAT_EQ(d.mfRadius, 27.0f);
    EXPECT_EQ(d.muiMaxParticles, 50u);
    EXPECT_EQ(d.muiProcessFlags, uint32_t(kOutput2D | kIntegratorEuler | kSourceStd));
    // The source and the integrator are the two step processes; the output is not counted among
    // them.
    EXPECT_EQ(d.muiNbStepProcesses, 2u);
    EXPECT_EQ(d.muiBlendMode, 3u);
    EXPECT_EQ(d.Check(), nullptr);
    ParticleEmitterDefinitionCinfo_ back = {};
    d.GetCinfo(back);
    // Computed values go back as the requests for them, so a record that is read, edited and
    // passed to Init again gets a radius and limit that fit the edits.
    EXPECT_EQ(back.fRadius, -1.0f);  // computed: written as such
    EXPECT_EQ(back.uiMaxParticles, 0u);
    EXPECT_EQ(back.fLife, 2.0f);
    EXPECT_EQ(back.uiOutputType, 1u);
    // A zero-length emission owes its rate at once: 10 + 20 x 60 x 2.
    r.fDuration = 0.0f;
    // The same record and definition are reused from here on, so each change adds to the earlier
    // ones and each Init must replace what the last one set.
    d.Init(r, nullptr, nullptr);
    EXPECT_EQ(d.muiMaxParticles, 2410u);
    // Output 3 makes a per-particle state; 4 the stateless one with one step process, whatever the drag.
    r.uiOutputType = 3;
    d.Init(r, nullptr, nullptr);
    EXPECT_EQ(d.muiProcessFlags, uint32_t(kOutput3DComplex | kIntegratorEuler | kSourceStd));
    EXPECT_EQ(d.muiParticleStateType, 2u);
    EXPECT_EQ(d.Check(), nullptr);
    r.uiOutputType = 4;
    // For a stored-particle output, drag selects the advanced integrator; the stateless output has
    // no integrator, so the drag must not add one.
    r.fDrag = 1.0f;
    d.Init(r, nullptr, nullptr);
    EXPECT_EQ(d.muiProcessFlags, uint32_t(kOutput2DStateless | kSourceStateless));
    EXPECT_EQ(d.muiNbStepProcesses, 1u);
    // Forces switched on count their step processes; a plane count switches the planes on.
    r.uiOutputType = 1;
    r.uiWind = 1;
    r.uiNbCollisionPlanes = 1;
    r.oCollisionPlaneNormals[0][1] = 1.0f;
    d.Init(r, nullptr, nullptr);
    // The drag of 1 set for the stateless case is still in the record, which is why the advanced
    // integrator appears here.
    EXPECT_EQ(d.muiProcessFlags & (kWind | kCollisionPlanes | kIntegratorEulerAdvanced),
              uint32_t(kWind | kCollisionPlanes | kIntegratorEulerAdvanced));
    // Source, integrator, wind and collision planes make four.
    EXPECT_EQ(d.muiNbStepProcesses, 4u);
    EXPECT_EQ(d.mfDrag, 1.0f);
    EXPECT_EQ(d.Check(), nullptr);
}
}  // namespace

// Rates from data or logic can be any number; a count stays one a pool can be asked for.
TEST(ParticleCurves, CountsFromAnyRate)
{
    // Not a number fails both comparisons and so gives 0. The cut at 4e9 lies below 2^32, so the
    // conversion to uint32_t never sees a value out of its range; 3.9e9 is exactly representable
    // as a float, so its count is exact.
    const std::pair<float, uint32_t> cases[] = {{0.0f, 0u},         {-3.0f, 0u},          {NAN, 0u},
                                                {-INFINITY, 0u},    {7.9f, 7u},           {3.9e9f, 3900000000u},
                                                {4.0e9f, 0xFFFFFFFFu}, {7.0e15f, 0xFFFFFFFFu}, {INFINITY, 0xFFFFFFFFu}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(particle_engine::ParticleCount(c.first), c.second) << c.first;
    }
}
