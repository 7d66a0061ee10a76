/*
 * Turns a palette item's stored offsets into pointers and hands out its current colours. The
 * constructor has to relocate the frames before they are read. Animate then either selects one
 * stored frame or mixes two into a buffer made on first use, and muCurrentFrame records which, so
 * that GetColors knows where to look.
 */
#include "Engine/Libraries/H/Graphics/HGPalette_BC.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace
{
template <class T>
T* AddBase(const lip::RelocationContext& ctx, T* stored)
{
    return reinterpret_cast<T*>(ctx.GetBaseAddress() + reinterpret_cast<uintptr_t>(stored));
}
}  // namespace

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
HGPalette_BC::HGPalette_BC(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // The table's own address comes first, because the loop reads the entries through it.
    mpFrames = AddBase(ctx, mpFrames);
    for (uint32_t i = 0; i < muFrameCount; ++i)
    {
        mpFrames[i] = AddBase(ctx, mpFrames[i]);
    }
    // Null makes Animate allocate on its first blend, and makes delete[] in the destructor a no-op
    // until then.
    mpBlendBuffer = nullptr;
}

HGPalette_BC::~HGPalette_BC()
{
    delete[] mpBlendBuffer;
    mpBlendBuffer = nullptr;
}

void HGPalette_BC::Animate(uint32_t from, uint32_t to, float t)
{
    if (from >= muFrameCount || to >= muFrameCount)
    {
        return;
    }
    muChanged = 1;
    if (!(t > 0.0f))
    {
        t = 0.0f;  // before the first frame (and NaN): the first frame, never a wrapped blend
    }
    if (t >= 1.0f)
    {
        muCurrentFrame = to;
        return;
    }
    muCurrentFrame = kBlended;
    if (mpBlendBuffer == nullptr)
    {
        mpBlendBuffer = new uint32_t[muColorsPerFrame];
    }
    const uint32_t* a = mpFrames[from];
    const uint32_t* b = mpFrames[to];
    for (uint32_t i = 0; i < muColorsPerFrame; ++i)
    {
        uint32_t out = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8)
        {
            const int32_t ca = (int32_t)((a[i] >> shift) & 0xFF);
            const int32_t cb = (int32_t)((b[i] >> shift) & 0xFF);
            // The difference is signed so a channel can fall: from 200 to 100 at t = 0.255 gives
            // 200 - 25 = 175.
            const int32_t c = ca + (int32_t)(t * (float)(cb - ca));
            out |= ((uint32_t)c & 0xFFu) << shift;
        }
        mpBlendBuffer[i] = out;
    }
}

const uint32_t* HGPalette_BC::GetColors() const
{
    if (muCurrentFrame == kBlended)
    {
        return mpBlendBuffer;
    }
    return muCurrentFrame < muFrameCount ? mpFrames[muCurrentFrame] : nullptr;
}
