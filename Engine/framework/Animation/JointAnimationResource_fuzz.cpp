// One joint animation resource item: its check, then, for an item that passes, construction in place and
// the reads that playing it makes (every track at a spread of times by every evaluator, the constants,
// the events and the collision-primitive commands' data). Everything it reads must lie inside the item.
#include "Engine/framework/Animation/AnimationResourcesTest_testutil.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(database::JointAnimationResource))
        return 0;
    animtest::PlacedJointAnimation placed(data, size);
    const database::JointAnimationResource* r = placed.Get();
    if (r == nullptr)
        return 0;
    animtest::ReadEverything(*r);
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    lub::LoadUnitBuilder lu("SEED", 1);
    lub::JointAnimationDesc d;
    d.mJointCount = 3;
    d.mDuration = 1.5f;
    d.mTracks.push_back(lub::ScalarTrack(0, 3, {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.5f));
    d.mTracks.push_back(lub::VectorTrack(1, 23, {0.0f, 1.0f}, {{0, 0, 0}, {1, 2, 3}}));
    d.mTracks.push_back(lub::QuaternionTrack(2, {0.0f, 1.0f}, {{0, 0, 0, 1}, {0, 1, 0, 0}}));
    d.mTranslations.push_back({{1, 2, 3}, 1});
    d.mEvents = {{0.25f, 4, 1, 0}, {0.75f, 0, 9, 16}};
    seeds.Add("plain", lub::AddJointAnimation(lu, "plain", d).Bytes());
    lub::AnimTrackDesc compressed;
    compressed.mType = 0x8B;  // cubic segments of 32-bit compressed quaternions
    compressed.mCycle = 5;
    compressed.mTimes = {0.0f, 0.5f};
    for (int k = 0; k < 2; ++k)
    {
        compressed.mValues.emplace_back();
        for (int p = 0; p < 4; ++p)
            lub::PackU32(compressed.mValues.back(), lub::CompressQuat(0, 0, 0, 1));
    }
    d.mTracks.push_back(compressed);
    d.mHasPrimAnimation = true;
    d.mPrimCommands.push_back({0.5f, 0, 4, {0x40000000u, 0x3F800000u, 0x40400000u}});
    seeds.Add("compressed", lub::AddJointAnimation(lu, "compressed", d).Bytes());
}
