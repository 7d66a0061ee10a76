/*
 * Fills a load unit with a long joint chain whose keys come from sine formulas, so that each run
 * builds the same data. The items refer to one another by name, so the strings used for texture,
 * model, animations and definition must match.
 */
#include "Engine/framework/Animation/ChainScene_testutil.h"

#include <array>
#include <cmath>
#include <string>

#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace chaintest
{

void AddChain(lub::LoadUnitBuilder& lu)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0x7F);
    lub::AddTexture(lu, "t0", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
    lub::ModelDesc chain;
    for (unsigned j = 0; j < kJoints; ++j)
        chain.mJoints.push_back(modeltest::Joint("j" + std::to_string(j), j == 0 ? 0xFFFF : uint16_t(j - 1), 0, 0.2f, 0, 0));
    chain.mLevels = {{modeltest::Part(1, {0}, {"t0"})}};
    // The longest key offset is 0.2 + 0.01 * 2 * 2 = 0.24, so 32 joints stretch to at most 7.68,
    // which stays below 8.
    chain.mSphere[3] = 8.0f;
    lub::AddModel(lu, "chain", chain);
    for (int a = 0; a < 2; ++a)
    {
        lub::JointAnimationDesc d;
        d.mDuration = kDuration;
        d.mJointCount = kJoints;
        d.mLoop = 1;
        std::vector<float> times;
        for (unsigned k = 0; k < kKeys; ++k)
            times.push_back(kDuration * float(k) / float(kKeys - 1));
        for (unsigned j = 0; j < kJoints; ++j)
        {
            std::vector<std::array<float, 4>> q;
            std::vector<std::array<float, 3>> t;
            for (unsigned k = 0; k < kKeys; ++k)
            {
                // Joint j at key k uses k + j, so each joint repeats its parent's curve one key
                // earlier. The quaternion below takes half the angle.
                const float angle = 0.3f * std::sin(float(k + j) * (a == 0 ? 0.7f : 1.3f));
                q.push_back({0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)});
                t.push_back({0.0f, 0.2f + 0.01f * float(k % 3) * float(a + 1), 0.0f});
            }
            d.mTracks.push_back(lub::QuaternionTrack(uint8_t(j), times, q));
            d.mTracks.push_back(lub::VectorTrack(uint8_t(j), 23, times, t));
        }
        lub::AddJointAnimation(lu, a == 0 ? "sway" : "twist", d);
    }
    lub::GameObjectDefinitionDesc def;
    def.mModels = {"chain"};
    def.mJointAnims = {"sway", "twist"};
    lub::AddGameObjectDefinition(lu, "chaindef", def);
    lub::AddGameObjectDefinitionProxy(lu, "chaindef", "chaindef");
}

}  // namespace chaintest
