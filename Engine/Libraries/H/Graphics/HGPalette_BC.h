// Palette, platform-independent level: a load-unit item (UIDTYPE_PALETTE) holding frames of colours that
// can be blended into one another.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

class HGPalette_BC : public lip::ItemHead
{
public:
    static constexpr uint32_t kBlended = 0xFFFFFFFFu;  // current frame while the blend buffer holds the colours

    // In place: the frame table and each of its entries become addresses.
    explicit HGPalette_BC(const lip::RelocationContext& ctx);
    // Releases the blend buffer (the frame table belongs to the load unit).
    ~HGPalette_BC() override;

    // Frames out of range do nothing. t >= 1 selects the to frame; otherwise each 8-bit channel of every
    // colour is from + t x (to - from), truncated toward zero, into the blend buffer.
    void Animate(uint32_t from, uint32_t to, float t);

    uint32_t GetFrameCount() const { return muFrameCount; }
    uint32_t GetColorsPerFrame() const { return muColorsPerFrame; }
    uint32_t GetCurrentFrame() const { return muCurrentFrame; }
    // The colours in use: the current frame's, or the blend buffer's.
    const uint32_t* GetColors() const;

    // The record as stored in load units (public so its layout can be pinned below).
    uint8_t maUnused48[16];
    uint32_t muChanged;
    uint32_t muFrameCount;
    uint32_t muColorsPerFrame;
    uint32_t muCurrentFrame;
    uint32_t muUnused80;
    uint32_t** mpFrames;
    uint32_t* mpBlendBuffer;
};
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, muChanged, 64)
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, muFrameCount, 68)
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, muColorsPerFrame, 72)
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, muCurrentFrame, 76)
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, mpFrames, 84)
LIP_STATIC_ASSERT_OFFSET(HGPalette_BC, mpBlendBuffer, 88)
static_assert(sizeof(HGPalette_BC) == 92, "the palette base ends at byte 92");
