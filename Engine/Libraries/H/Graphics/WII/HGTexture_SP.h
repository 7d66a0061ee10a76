// Texture of this platform: owns the GX texture object through which the TEV binds the image.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGTexture_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGTextureParam;

class HGTexture_SP : public HGTexture_BC
{
public:
    static constexpr uint32_t kNoFormat = 255;

    // Run-time texture: no pixels, no size, format none.
    explicit HGTexture_SP(unsigned long id);
    // In place over a UIDTYPE_TEXTURE item (164 bytes): flushes the image and builds the texture object with
    // the default layer parameters. A record that GX could not take (unknown format, a side of 0 or above
    // 1024, a level count the size cannot have, bytes per pixel that do not match the format) is reported and
    // the texture left empty (no pixels, no object).
    explicit HGTexture_SP(const lip::RelocationContext& ctx);
    ~HGTexture_SP() override;

    // As the base, then the format: flag 0x100 gives I4, 32 bits RGBA8, anything else keeps it.
    uint32_t Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t flags);
    // Builds the texture object from the pixels, size, format and levels with a layer's parameters (null:
    // the defaults); colour-indexed formats use the given TLUT. An empty texture builds nothing and gives
    // null.
    GXTexObj* InitTexObj(const HGTextureParam* param, uint32_t tlut);
    void SetDims(uint32_t width, uint32_t height)
    {
        muWidth = width;
        muHeight = height;
    }
    void SetFormat(GXTexFmt format) { meFormat = format; }
    uint32_t GetFormat() const { return meFormat; }
    // Frees the old buffer when owned; the new one (from HGAllocGPUBuffer) is owned.
    void SetPixels(uint8_t* pixels);
    // Forgets the buffer without freeing it.
    void ResetPixels() { mpPixels = nullptr; }
    GXTexObj* GetTexObj() { return moTexObj.Get(); }
    // The hardware buffer size of the image (every level).
    uint32_t GetBufferSize() const;

    // The rest of the record (public so its layout can be pinned below).
    HGTexObjStorage moTexObj;
    uint32_t meFormat;
    uint32_t muRuntimeWord;
};
LIP_STATIC_ASSERT_OFFSET(HGTexture_SP, moTexObj, 124)
LIP_STATIC_ASSERT_OFFSET(HGTexture_SP, meFormat, 156)
LIP_STATIC_ASSERT_OFFSET(HGTexture_SP, muRuntimeWord, 160)
static_assert(sizeof(HGTexture_SP) == 164, "a texture item is 164 bytes");
