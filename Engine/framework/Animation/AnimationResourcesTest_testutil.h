// A joint animation resource built in place over a buffer of its own, for tests and fuzz targets: the
// bytes the builder wrote for one item, checked and constructed with the item as its relocation base.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace animtest
{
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
