// One joint animation resource item: its check, then, for an item that passes, construction in place and
// the reads that playing it makes (every track at a spread of times by every evaluator, the constants,
// the events and the collision-primitive commands' data). Everything it reads must lie inside the item.
#include <cmath>
#include <cstring>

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
    volatile float sink = 0.0f;
    const float times[] = {-1e30f, -3.5f, 0.0f, 0.25f, 1.0f, 7.0f, 1e30f, std::nanf("")};
    for (uint32_t i = 0; i < r->muiTrackCount; ++i)
    {
        for (float t : times)
        {
            float f = 0.0f;
            DTVector3d v(0, 0, 0);
            DTQuaternion q(0, 0, 0, 1);
            AnimTrackEvaluatorT<float>(r->mppTracks[i]).Evaluate(t, f, true);
            AnimTrackEvaluatorT<DTVector3d>(r->mppTracks[i]).Evaluate(t, v, (i & 1) != 0);
            AnimTrackEvaluatorT<DTQuaternion>(r->mppTracks[i]).Evaluate(t, q, (i & 1) == 0);
            sink = sink + f + v.x + q.w;
        }
    }
    for (uint32_t i = 0; i < r->muiConstTranslationCount; ++i)
        sink = sink + r->mpConstTranslations[i].mValue[0].Decode();
    for (uint32_t i = 0; r->mpEvents != nullptr && i < r->muiEventCount; ++i)
        sink = sink + r->mpEvents[i].mfTime;
    if (r->mpPrimAnimation != nullptr)
    {
        for (uint32_t i = 0; i < r->mpPrimAnimation->muiCommandCount; ++i)
        {
            const database::AnimPrimCommand& c = r->mpPrimAnimation->mpCommands[i];
            for (uint32_t w = 0; w < database::CollisionPrimitiveAnimationResource::GetDataWords(c.muiType); ++w)
                sink = sink + c.mpData[w];
        }
    }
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
