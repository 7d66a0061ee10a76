#include "Engine/Libraries/H/Graphics/HGTexture_BC.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

HGTexture_BC::HGTexture_BC(unsigned long id)
    : lip::ItemHead(id, nullptr),
      maUnused48{},
      mszTextureName{},
      muFlags(0),
      muMipLevels(1),
      mpPixels(nullptr),
      muWidth(0),
      muHeight(0),
      muBytesPerPixel(0),
      mpPalette(nullptr)
{
}

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
HGTexture_BC::HGTexture_BC(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // The pixels of a load-unit texture are the load unit's, whatever flags the file stored.
    muFlags &= ~static_cast<uint32_t>(kOwnsPixels);
    // The pixel offset has no null value.
    mpPixels = reinterpret_cast<uint8_t*>(ctx.GetBaseAddress() + reinterpret_cast<uintptr_t>(mpPixels));
    const uint32_t paletteId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpPalette));
    if (muBytesPerPixel <= 1 && lip::UidType(paletteId) == UIDTYPE_PALETTE)
    {
        mpPalette = static_cast<HGPalette*>(ctx.InternalQueryByUid(paletteId));
    }
    else
    {
        // Unused, or an item of another type: it must not pass for a palette.
        mpPalette = nullptr;
    }
}

HGTexture_BC::DestroyHook HGTexture_BC::mspDestroyHook = nullptr;

HGTexture_BC::~HGTexture_BC()
{
    if (mspDestroyHook != nullptr)
    {
        mspDestroyHook(this);
    }
}

void HGTexture_BC::FreeOwnedPixels()
{
    if ((muFlags & kOwnsPixels) != 0)
    {
        HGFreeGPUBuffer(mpPixels);
    }
    mpPixels = nullptr;
}

uint32_t HGTexture_BC::Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t flags)
{
    FreeOwnedPixels();
    mpPalette = nullptr;
    muWidth = width;
    muHeight = height;
    muBytesPerPixel = bitsPerPixel / 8;
    muFlags = flags;
    return 0;
}

uint32_t HGTexture_BC::DestroyTexture()
{
    FreeOwnedPixels();
    muWidth = 0;
    muHeight = 0;
    muBytesPerPixel = 0;
    mpPalette = nullptr;
    return 0;
}

uint8_t* HGTexture_BC::GetPixels(bool allocate)
{
    if (mpPixels != nullptr || !allocate)
    {
        return mpPixels;
    }
    const uint32_t size = muBytesPerPixel == 0 ? muWidth * muHeight / 2 : muWidth * muHeight * muBytesPerPixel;
    mpPixels = HGAllocGPUBuffer(size);
    muFlags |= kOwnsPixels;
    return mpPixels;
}

void HGTexture_BC::SetAutoDel(bool owns)
{
    if (owns)
    {
        muFlags |= kOwnsPixels;
    }
    else
    {
        muFlags &= ~(uint32_t)kOwnsPixels;
    }
}

void HGTexture_BC::SetName(const char* name)
{
    std::memset(mszTextureName, 0, sizeof(mszTextureName));
    if (name != nullptr)
    {
        std::memcpy(mszTextureName, name, strnlen(name, sizeof(mszTextureName)));
    }
}
