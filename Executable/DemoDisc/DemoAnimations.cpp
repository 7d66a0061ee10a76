#include "Executable/DemoDisc/DemoAnimations.h"

#include <array>
#include <cmath>

#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace
{
std::array<float, 4> Turn(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle / 2);
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}
}  // namespace

void AddDemoAnimations(lub::LoadUnitBuilder& lu)
{
    // The ribbon (joints tail, body, head, 1.2 apart along x): body and head swing about y, a quarter of
    // a cycle apart, and the whole ribbon rises and falls; 2 s, looping.
    lub::JointAnimationDesc wave;
    wave.mDuration = 2.0f;
    wave.mJointCount = 3;
    wave.mLoop = 1;
    wave.mTranslations = {{{1.2f, 0, 0}, 1}, {{1.2f, 0, 0}, 2}};
    const std::vector<float> times = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    const float swing[5] = {0.0f, 0.6f, 0.0f, -0.6f, 0.0f};
    std::vector<std::array<float, 4>> body, head;
    for (int k = 0; k < 5; ++k)
    {
        body.push_back(Turn(0, 1, 0, swing[k]));
        head.push_back(Turn(0, 1, 0, swing[(k + 1) % 4]));
    }
    wave.mTracks.push_back(lub::QuaternionTrack(1, times, body));
    wave.mTracks.push_back(lub::QuaternionTrack(2, times, head));
    wave.mTracks.push_back(lub::VectorTrack(0, 23, times, {{-1.2f, 0, 0}, {-1.2f, 0.3f, 0}, {-1.2f, 0, 0},
                                                            {-1.2f, -0.3f, 0}, {-1.2f, 0, 0}}));
    lub::AddJointAnimation(lu, "ribbonwave", wave);

    // The crate (one joint): a hover that bobs up and down in 1 s, and a spin about y in 0.5 s.
    lub::JointAnimationDesc hover;
    hover.mDuration = 1.0f;
    hover.mJointCount = 1;
    hover.mLoop = 1;
    hover.mTracks.push_back(lub::ScalarTrack(0, 4, {0.0f, 0.5f, 1.0f}, {0.0f, 0.35f, 0.0f}, 1.0f));
    lub::AddJointAnimation(lu, "hover", hover);

    lub::JointAnimationDesc spin;
    spin.mDuration = 0.5f;
    spin.mJointCount = 1;
    spin.mLoop = 1;
    std::vector<std::array<float, 4>> turns;
    for (int k = 0; k <= 4; ++k)
        turns.push_back(Turn(0, 1, 0, 1.5707964f * float(k)));
    spin.mTracks.push_back(lub::QuaternionTrack(0, {0.0f, 0.125f, 0.25f, 0.375f, 0.5f}, turns));
    spin.mTracks.push_back(lub::ScalarTrack(0, 4, {0.0f}, {0.15f}, 0.5f));
    lub::AddJointAnimation(lu, "spin", spin);
}
