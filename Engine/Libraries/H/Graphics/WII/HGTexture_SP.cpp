/*
 * Checks texture records loaded in place, and builds the GX texture object that draws bind. A
 * record that fails is emptied rather than destroyed: without format, size or pixels,
 * GetBufferSize gives 0 and InitTexObj gives null, so callers must handle a null object. A texture
 * made at run time starts in that same state and becomes usable once Create has set a size and
 * format and SetPixels has supplied memory. InitTexObj rewrites the one object stored in the
 * texture on each successful call.
 */
#include "Engine/Libraries/H/Graphics/WII/HGTexture_SP.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

static_assert(HGTexObjStorage::Fits(), "the texture record keeps room for one texture object");

namespace
{
// Stands in when InitTexObj is called without layer parameters, as the loading constructor does.
const HGTextureParam DefaultLayerParam;

// Bits per texel of the formats a texture can have; 0 for none.
uint32_t FormatBits(uint32_t format)
{
    switch (format)
    {
        case GX_TF_I4:
        case GX_TF_C4:
        case GX_TF_CMPR:
            return 4;
        case GX_TF_I8:
        case GX_TF_IA4:
        case GX_TF_C8:
            return 8;
        case GX_TF_IA8:
        case GX_TF_RGB565:
        case GX_TF_RGB5A3:
        case GX_TF_C14X2:
            return 16;
        case GX_TF_RGBA8:
            return 32;
        default:
            return 0;
    }
}

bool IsColorIndexed(uint32_t format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

bool IsPowerOfTwo(uint32_t v)
{
    // v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero needs its
    // own test, as it would pass otherwise.
    return v != 0 && (v & (v - 1)) == 0;
}

// Counts the levels down to 1 x 1, a side that reaches 1 staying there: 8 x 2, 4 x 1, 2 x 1, 1 x 1
// makes 4.
uint32_t MaxLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    while (width > 1 || height > 1)
    {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// What is wrong with a stored texture record, or null.
const char* Fault(const HGTexture_SP& t, char* why, size_t size)
{
    const uint32_t bits = FormatBits(t.meFormat);
    if (bits == 0)
    {
        std::snprintf(why, size, "format 0x%x is not a texture format", t.meFormat);
    }
    else if (t.muWidth == 0 || t.muHeight == 0 || t.muWidth > 1024 || t.muHeight > 1024)
    {
        std::snprintf(why, size, "%u x %u texels is not within 1 to 1024 on each side", t.muWidth, t.muHeight);
    }
    else if (t.muBytesPerPixel != bits / 8)
    {
        // The division is whole, so 4-bit formats must store 0 bytes per pixel, 8-bit ones 1 and
        // RGBA8 4.
        std::snprintf(why, size, "%u bytes per pixel do not match format 0x%x", t.muBytesPerPixel, t.meFormat);
    }
    else if (t.muMipLevels == 0 || t.muMipLevels > MaxLevels(t.muWidth, t.muHeight) ||
             (t.muMipLevels > 1 && (!IsPowerOfTwo(t.muWidth) || !IsPowerOfTwo(t.muHeight))))
    {
        // More than one level requires both sides to be powers of two; a single level may have any
        // size within the limits.
        std::snprintf(why, size, "%u mip levels do not fit %u x %u texels", t.muMipLevels, t.muWidth, t.muHeight);
    }
    else
    {
        return nullptr;
    }
    return why;
}
}  // namespace

// With no format set, the texture counts as unbuilt until Create chooses one.
HGTexture_SP::HGTexture_SP(unsigned long id) : HGTexture_BC(id), meFormat(kNoFormat), muRuntimeWord(0)
{
    std::memset(&moTexObj, 0, sizeof(moTexObj));
}

// The other members keep what the loaded record holds. Fault runs before GetBufferSize, which
// relies on a valid format, size and level count.
HGTexture_SP::HGTexture_SP(const lip::RelocationContext& ctx) : HGTexture_BC(ctx)
{
    char why[128];
    const char* fault = Fault(*this, why, sizeof(why));
    if (fault == nullptr && !ctx.IsInsideData(mpPixels, GetBufferSize()))
    {
        fault = std::strcpy(why, "its pixels lie outside the load unit's images");
    }
    if (fault != nullptr)
    {
        DTPrintf("HGTexture: texture \"%s\" (id 0x%08x) is refused: %s\n", DTPrintable::Field(mszTextureName, 32).c_str(),
                 GetUid(), why);
        // Everything that InitTexObj and GetBufferSize test is cleared, so the texture stays a
        // valid object that cannot be bound.
        mpPixels = nullptr;
        muWidth = muHeight = muBytesPerPixel = 0;
        mpPalette = nullptr;
        meFormat = kNoFormat;
        std::memset(&moTexObj, 0, sizeof(moTexObj));
        return;
    }
    // The graphics processor reads main memory, not the CPU's cache, so the texels must be written
    // back before a draw samples them.
    DCFlushRange(mpPixels, GetBufferSize());
    InitTexObj(nullptr, GX_TLUT0);
}

HGTexture_SP::~HGTexture_SP()
{
    // Drops cached texels, so that a later texture at the same address is not drawn with the old
    // ones.
    GXInvalidateTexAll();
    DestroyTexture();
}

// The intensity flag wins over the depth. Any depth other than 32 without that flag leaves
// meFormat as it was. The result is always 0.
uint32_t HGTexture_SP::Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t flags)
{
    HGTexture_BC::Create(width, height, bitsPerPixel, flags);
    if ((flags & kIntensityFormat) != 0)
    {
        meFormat = GX_TF_I4;
    }
    else if (bitsPerPixel == 32)
    {
        meFormat = GX_TF_RGBA8;
    }
    return 0;
}

uint32_t HGTexture_SP::GetBufferSize() const
{
    if (FormatBits(meFormat) == 0 || muWidth == 0 || muHeight == 0)
    {
        return 0;
    }
    return GXGetTexBufferSize((uint16_t)muWidth, (uint16_t)muHeight, meFormat, muMipLevels >= 2 ? GX_TRUE : GX_FALSE,
                              (uint8_t)(muMipLevels - 1));
}

// Returns the texture's own object, so a second call with other parameters overwrites the first
// result. tlut matters only to colour-indexed formats.
GXTexObj* HGTexture_SP::InitTexObj(const HGTextureParam* param, uint32_t tlut)
{
    if (mpPixels == nullptr || muWidth == 0 || muHeight == 0 || FormatBits(meFormat) == 0)
    {
        return nullptr;  // unbuilt (refused at load, or not made yet): drawing must not load it
    }
    const HGTextureParam& p = param != nullptr ? *param : DefaultLayerParam;
    // The mask in the lookups below keeps the index within four entries; value 3 clamps, like 0.
    static const GXTexWrapMode kWrap[4] = {GX_CLAMP, GX_REPEAT, GX_MIRROR, GX_CLAMP};
    static const GXTexFilter kFilter[2] = {GX_LINEAR, GX_NEAR};
    const GXTexWrapMode wrapS = kWrap[p.muWrapS & 3];
    const GXTexWrapMode wrapT = kWrap[p.muWrapT & 3];
    // Mipmapping takes both the layer's request and more than one stored level. Without it, the
    // layer's filter, bias and anisotropy settings are not read.
    const bool mipmapped = p.muMipmap != 0 && muMipLevels > 1;
    const bool indexed = IsColorIndexed(meFormat);
    if (indexed)
    {
        GXInitTexObjCI(GetTexObj(), mpPixels, (uint16_t)muWidth, (uint16_t)muHeight, (GXTexFmt)meFormat, wrapS, wrapT,
                       mipmapped ? GX_TRUE : GX_FALSE, tlut);
    }
    else
    {
        GXInitTexObj(GetTexObj(), mpPixels, (uint16_t)muWidth, (uint16_t)muHeight, (GXTexFmt)meFormat, wrapS, wrapT,
                     mipmapped ? GX_TRUE : GX_FALSE);
    }
    if (mipmapped)
    {
        GXTexFilter minFilter;
        // GX cannot blend between mip levels of colour-indexed textures, so these pick the nearest
        // level whatever the layer asks.
        if (p.muNearestMip == 0 && !indexed)
        {
            minFilter = p.muMinFilter == 0 ? GX_LIN_MIP_LIN : GX_NEAR_MIP_LIN;
        }
        else
        {
            minFilter = p.muMinFilter == 0 ? GX_LIN_MIP_NEAR : GX_NEAR_MIP_NEAR;
        }
        GXAnisotropy anisotropy = GX_ANISO_1;
        // Anisotropic filtering works only with the trilinear filter. Setting 0 gives 4, 2 gives
        // 1, and other values give 2.
        if (minFilter == GX_LIN_MIP_LIN && p.muAnisotropy != 2)
        {
            anisotropy = p.muAnisotropy == 0 ? GX_ANISO_4 : GX_ANISO_2;
        }
        // The highest level is one less than the count: 7 levels give 6. The cap of 10 matches a
        // 1024-texel side with its 11 levels.
        const float maxLod = (float)(muMipLevels - 1) < 10.0f ? (float)(muMipLevels - 1) : 10.0f;
        GXInitTexObjLOD(GetTexObj(), minFilter, kFilter[p.muMagFilter != 0 ? 1 : 0], 0.0f, maxLod, p.mfLodBias,
                        GX_FALSE, GX_TRUE, anisotropy);
    }
    return GetTexObj();
}

// Takes ownership of the buffer. The old pixels go first, while mpPixels still names them. The
// texture object is not rebuilt here, so InitTexObj must run again before a draw uses the new
// address.
void HGTexture_SP::SetPixels(uint8_t* pixels)
{
    FreeOwnedPixels();
    mpPixels = pixels;
    SetAutoDel(true);
}
