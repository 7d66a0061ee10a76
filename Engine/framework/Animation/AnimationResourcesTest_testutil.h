// A joint animation resource built in place over a buffer of its own, for tests and fuzz targets: the
// bytes the builder wrote for one item, checked and constructed with the item as its relocation base.
#pragma once

#include <cstdint>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace animtest
{
// The reads that playing a resource makes: every track at a spread of times by every evaluator, the
// constants, the events and the collision-primitive commands' data.
inline void ReadEverything(const database::JointAnimationResource& resource)
{
    const database::JointAnimationResource* r = &resource;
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
}

class PlacedJointAnimation
{
public:
    // Null check result and a constructed resource, or the check's reason and nothing constructed.
    PlacedJointAnimation(const uint8_t* bytes, size_t size) : mWords((size + 3) / 4 + 1, 0)
    {
        std::memcpy(mWords.data(), bytes, size);
        mpResult = database::JointAnimationResource::CheckLipItem(Bytes(), size);
        if (mpResult == nullptr && size >= sizeof(database::JointAnimationResource))
        {
            lip::RelocationContext ctx;
            ctx.SetBaseAddress(Bytes());
            ctx.SetDataExtent(Bytes(), Bytes() + size);
            mpResource = new (Bytes()) database::JointAnimationResource(ctx);
        }
    }
    explicit PlacedJointAnimation(const std::vector<uint8_t>& bytes) : PlacedJointAnimation(bytes.data(), bytes.size()) {}
    ~PlacedJointAnimation()
    {
        if (mpResource != nullptr)
            mpResource->~JointAnimationResource();
    }
    PlacedJointAnimation(const PlacedJointAnimation&) = delete;
    PlacedJointAnimation& operator=(const PlacedJointAnimation&) = delete;

    const char* GetCheckResult() const { return mpResult; }
    database::JointAnimationResource* Get() const { return mpResource; }

private:
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(mWords.data()); }

    std::vector<uint32_t> mWords;
    const char* mpResult = nullptr;
    database::JointAnimationResource* mpResource = nullptr;
};
}  // namespace animtest
