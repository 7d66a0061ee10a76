// Emission: timers, windows, bursts, loops, switching emission off and on, pause; counts against a model of
// the window computed here in double precision over exact (dyadic) frame times.
#include <cmath>
#include <random>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

using namespace particle_engine;
using particletest::ParticleTest;

namespace
{
using EmissionTest = ParticleTest;

// Frame times that add up exactly in single precision: multiples of 1/64 s.
std::vector<float> DyadicFrames(uint32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<float> out;
    for (uint32_t i = 0; i < count; ++i)
    {
        out.push_back(float(1 + rng() % 3) / 64.0f);
    }
    return out;
}

TEST_F(EmissionTest, ParticlesEmittedOverSeededFramesMatchTheWindowsOwedCount)
{
    struct Case
    {
        const char* mName;
        float mDelay, mDuration, mRate;
        // Frames [pauseFrom, pauseTo) pause the emission (or, with mWholeEmitter, the emitter).
        uint32_t mPauseFrom, mPauseTo;
        bool mWholeEmitter;
    };
    const Case cases[] = {
        {"fractional rate", 0.25f, 2.0f, 13.5f, 0, 0, false},
        {"slow rate", 0.0f, 3.0f, 0.75f, 0, 0, false},
        {"emission paused and resumed", 0.5f, 2.5f, 24.0f, 40, 90, false},
        {"emitter paused and resumed", 0.5f, 2.5f, 24.0f, 40, 90, true},
    };
    for (const Case& c : cases)
    {
        mDef.mfDelay = c.mDelay;
        mDef.mfDuration = c.mDuration;
        mDef.mfEmissionRate = c.mRate;
        ParticleEmitter* e = Add(mDef);
        ASSERT_NE(e, nullptr);
        double age = 0.0, owed = 0.0;
        const std::vector<float> frames = DyadicFrames(300, 11);
        for (uint32_t i = 0; i < frames.size(); ++i)
        {
            if (i == c.mPauseFrom && c.mPauseTo > c.mPauseFrom)
            {
                c.mWholeEmitter ? Engine().PauseEmitter(e) : Engine().PauseEmission(e);
            }
            if (i == c.mPauseTo && c.mPauseTo > c.mPauseFrom)
            {
                c.mWholeEmitter ? Engine().ResumeEmitter(e) : Engine().ResumeEmission(e);
            }
            Frame(frames[i]);
            const bool paused = i >= c.mPauseFrom && i < c.mPauseTo;
            if (!paused)
            {
                // A frame whose age lands inside [delay, delay + duration) accrues its whole time.
                age += frames[i];
                if (age >= c.mDelay && age < double(c.mDelay) + c.mDuration)
                {
                    owed += double(c.mRate) * frames[i];
                }
            }
            // The sources round what is owed: everything owed so far, to the nearest whole particle.
            ASSERT_EQ(Particles(e), uint32_t(std::floor(owed + 0.5))) << c.mName << " frame " << i;
        }
        Engine().RemoveEmitter(e);
    }
}

TEST_F(EmissionTest, BurstsOweTheirCountOnceAndLoopsDrawNewTimers)
{
    // A zero-length window owes the rate's count at once when the start time is reached.
    mDef.mfDelay = 0.5f;
    mDef.mfDuration = 0.0f;
    mDef.mfEmissionRate = 25.0f;
    ParticleEmitter* burst = Add(mDef);
    for (int i = 0; i < 31; ++i)
    {
        Frame(1.0f / 64.0f);
        EXPECT_EQ(Particles(burst), 0u) << i;
    }
    Frame(1.0f / 64.0f);  // age 0.5
    EXPECT_EQ(Particles(burst), 25u);
    EXPECT_EQ(burst->GetEmitterState().GetCurrentEmissionRate(), 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        Frame(1.0f / 64.0f);
    }
    EXPECT_EQ(Particles(burst), 25u);

    // Loop period 5, delay 0, duration 2: the window, a wait, then the age drops by 5 without accruing.
    ParticleEmitterDefinition& loop = Another();
    loop.muiBehaviorFlags |= kBehaviorLoop;
    loop.mfDuration = 2.0f;
    loop.mfLoopPeriod = 5.0f;
    ParticleEmitter* e = Add(loop);
    EmitterState& s = e->GetEmitterState();
    for (int i = 0; i < 8; ++i)  // age 2: the window ends, nothing accrues
    {
        Frame(0.25f);
    }
    EXPECT_EQ(s.muiFlags & EmitterState::kInWindow, 0u);
    EXPECT_EQ(Particles(e), 18u);  // 7 accruing frames of 2.5 particles, rounded as they come
    for (int i = 0; i < 11; ++i)  // age 4.75
    {
        Frame(0.25f);
    }
    const float before = s.GetNbLagging();
    Frame(0.25f);  // age 5: restart
    EXPECT_FLOAT_EQ(s.GetAge(), 0.0f);
    EXPECT_EQ(s.GetNbLagging(), before);
    EXPECT_EQ(s.muiFlags & (EmitterState::kEmitting | EmitterState::kArmed),
              EmitterState::kEmitting | EmitterState::kArmed);
    Frame(0.25f);
    EXPECT_NE(s.muiFlags & EmitterState::kInWindow, 0u);
    EXPECT_EQ(Particles(e), 20u);  // 2.5 more owed with the -0.5 carried from the first window
}

TEST_F(EmissionTest, WindowsTheirEndAndSubFrameWindows)
{
    // Delay 1, duration 2, rate 10: the step reaching 1 accrues 10 dt, the step reaching 3 nothing.
    mDef.mfDelay = 1.0f;
    mDef.mfDuration = 2.0f;
    ParticleEmitter* e = Add(mDef);
    EmitterState& s = e->GetEmitterState();
    for (int i = 0; i < 3; ++i)
    {
        Frame(0.25f);
    }
    EXPECT_FLOAT_EQ(s.GetNbLagging(), 0.0f);
    Frame(0.25f);
    EXPECT_NE(s.muiFlags & EmitterState::kInWindow, 0u);
    EXPECT_EQ(Particles(e), 3u);  // 2.5 owed, rounded up; -0.5 carried
    for (int i = 0; i < 7; ++i)
    {
        Frame(0.25f);
    }
    EXPECT_EQ(Particles(e), 20u);
    Frame(0.25f);  // age 3
    EXPECT_EQ(Particles(e), 20u);
    EXPECT_EQ(s.muiFlags & (EmitterState::kEmitting | EmitterState::kFinished), EmitterState::kFinished);

    // A window of 0.01 s inside one 0.02 s frame owes rate x 0.01 once.
    ParticleEmitterDefinition& shortWindow = Another();
    shortWindow.mfDelay = 0.005f;
    shortWindow.mfDuration = 0.01f;
    shortWindow.mfEmissionRate = 300.0f;
    ParticleEmitter* w = Add(shortWindow);
    Frame(0.02f);
    EXPECT_EQ(Particles(w), 3u);
    Frame(0.02f);
    Frame(0.02f);
    EXPECT_EQ(Particles(w), 3u);
}

TEST_F(EmissionTest, SwitchingEmissionOffAndOnRestoresTheFlagsAndSpawnedStatesIgnoreCommands)
{
    ParticleEmitter* e = Add(mDef);
    EmitterState& s = e->GetEmitterState();
    Frame(0.5f);
    const uint32_t flags = s.muiFlags;
    s.EnableEmission(false);
    EXPECT_EQ(s.muiFlags & 0xFFFFu, (flags & ~EmitterState::kEmitting) | EmitterState::kFinished);
    s.EnableEmission(true);
    EXPECT_EQ(s.muiFlags & 0xFFFFu, flags);

    // Without a prior disable the saved half is zero: every flag goes.
    EmitterState fresh(nullptr);
    fresh.muiFlags = EmitterState::kEmitting | EmitterState::kArmed;
    fresh.EnableEmission(true);
    EXPECT_EQ(fresh.muiFlags, 0u);

    EmitterState spawned(nullptr);
    spawned.SetAsSpawned(e);
    for (auto command : {&EmitterState::StartEmitter, &EmitterState::StopEmitter})
    {
        (spawned.*command)();
        EXPECT_EQ(spawned.muiFlags, uint32_t(EmitterState::kLocked));
    }
    spawned.EnableEmission(false);
    EXPECT_EQ(spawned.muiFlags, uint32_t(EmitterState::kLocked));

    // Disabling the emitter retires its particles at once; enabling lets it emit again.
    const uint32_t before = Particles(e);
    ASSERT_GT(before, 0u);
    Engine().EnableEmitter(e, false);
    EXPECT_EQ(Particles(e), 0u);
    Frame(0.5f);
    EXPECT_EQ(Particles(e), 0u);
    Engine().EnableEmitter(e, true);
    Frame(0.5f);
    EXPECT_EQ(Particles(e), 5u);
}

TEST_F(EmissionTest, SwitchingASourcesEmissionKeepsItsClonesDetachedWhenItGoes)
{
    // Whether the source was cloned is no emission flag: switching emission back on from the saved half
    // must not forget it, or destroying the source leaves its clones pointing at it.
    struct Case
    {
        const char* name;
        bool disableFirst;
        bool cloneWhileDisabled;
    };
    for (const Case& c : {Case{"enabled without a prior disable", false, false},
                          Case{"disabled and enabled again", true, false},
                          Case{"cloned while disabled, then enabled", true, true}})
    {
        SCOPED_TRACE(c.name);
        ParticleEmitter* source = Add(mDef);
        Frame(0.5f);
        ParticleEmitter* clone = nullptr;
        auto makeClone = [&] { clone = Engine().AddEmitter(&mDef, nullptr, nullptr, nullptr, 0, false, source); };
        if (!c.cloneWhileDisabled)
        {
            makeClone();
        }
        if (c.disableFirst)
        {
            Engine().EnableEmitter(source, false);
        }
        if (c.cloneWhileDisabled)
        {
            makeClone();
        }
        ASSERT_NE(clone, nullptr);
        Engine().EnableEmitter(source, true);
        EXPECT_NE(source->GetEmitterState().muiFlags & EmitterState::kCloned, 0u);
        Engine().RemoveEmitter(source);
        EXPECT_EQ(clone->GetEmitterState().mpCloneSource, nullptr);
        Frame(0.5f);
        Engine().RemoveEmitter(clone);
    }
}
}  // namespace
