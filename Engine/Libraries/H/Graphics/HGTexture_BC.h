// Texture, platform-independent level: a load-unit item (UIDTYPE_TEXTURE, built in place) or a run-time
// texture.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

class HGPalette;

class HGTexture_BC : public lip::ItemHead
{
public:
    enum : uint32_t
    {
        kOwnsPixels = 0x8,      // the pixel buffer is the texture's and is freed with it
        kIntensityFormat = 0x100,  // Create makes an intensity texture
    };

    // Run-time texture: unique id = id with bit 23 set, no name, no pixels, one level.
    explicit HGTexture_BC(unsigned long id);
    // In place over a load-unit item: the pixel offset becomes an address; for one byte per pixel or
    // less the stored palette id becomes the palette item (null when no loaded unit holds it).
    explicit HGTexture_BC(const lip::RelocationContext& ctx);
    ~HGTexture_BC() override;

    virtual void SetPalette(HGPalette* palette) { mpPalette = palette; }
    virtual uint32_t CopyFromTexture(bool) { return 0; }
    virtual uint32_t Lock(bool) { return 0; }

    // Frees owned pixels and sets the size (bytes per pixel = bits / 8) and the flags; no pixels yet.
    uint32_t Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t flags);
    // Frees owned pixels and clears pixels, size, bytes per pixel and palette; the flags stay.
    uint32_t DestroyTexture();
    // The pixels; with allocate and none yet, a new owned buffer of width x height x bytes (half a byte
    // per pixel for 4-bit formats), from HGAllocGPUBuffer.
    uint8_t* GetPixels(bool allocate);
    void SetAutoDel(bool owns);
    // At most 32 characters; a 32-character name is not terminated inside the field.
    void SetName(const char* name);

    uint32_t GetFlags() const { return muFlags; }
    uint32_t GetMipLevels() const { return muMipLevels; }
    uint32_t GetWidth() const { return muWidth; }
    uint32_t GetHeight() const { return muHeight; }
    uint32_t GetBytesPerPixel() const { return muBytesPerPixel; }
    HGPalette* GetPalette() const { return mpPalette; }
    const char* GetTextureName() const { return mszTextureName; }

    // Called with every texture about to go, so that the scene's holders of texture pointers drop it
    // (null: none). Main thread.
    using DestroyHook = void (*)(const HGTexture_BC* texture);
    static void SetDestroyHook(DestroyHook hook) { mspDestroyHook = hook; }

    // The record as stored in load units (public so its layout can be pinned below).
    uint8_t maUnused48[16];
    char mszTextureName[32];
    uint32_t muFlags;
    uint32_t muMipLevels;
    uint8_t* mpPixels;
    uint32_t muWidth;
    uint32_t muHeight;
    uint32_t muBytesPerPixel;
    HGPalette* mpPalette;

protected:
    void FreeOwnedPixels();

private:
    static DestroyHook mspDestroyHook;
};
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, mszTextureName, 64)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, muFlags, 96)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, muMipLevels, 100)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, mpPixels, 104)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, muWidth, 108)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, muHeight, 112)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, muBytesPerPixel, 116)
LIP_STATIC_ASSERT_OFFSET(HGTexture_BC, mpPalette, 120)
static_assert(sizeof(HGTexture_BC) == 124, "the texture base ends at byte 124");
