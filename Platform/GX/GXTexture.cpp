// Textures, palettes, lights and frame-buffer copies of the graphics stand-in.
#include <cmath>
#include <cstring>

#include "Platform/GX/GXRaster.h"

using namespace platform::gx;

namespace
{
// GXInitTexObj and GXInitTexObjCI stamp this mark into the objects they fill, and GXInitTlutObj
// uses the one below in the same way. GXLoadTexObj, GXInitTexObjLOD and GXLoadTlut refuse an
// object without its mark, so the init call must come first. A load copies the object into the
// shared state and records the call. Draws and copies read that state later, not the caller's
// object.
const uint16_t kTexMagic = 0x7E58;
const uint32_t kTlutMagic = 0x544C5554;

State& S()
{
    return MutableState();
}

bool Tile(uint32_t format, uint32_t* shiftX, uint32_t* shiftY, uint32_t* bytes)
{
    return platform::gx::TextureTile(format, shiftX, shiftY, bytes);
}
}  // namespace

namespace platform
{
namespace gx
{
// Gives a tile's width and height as shifts, so that callers can round up to whole tiles with an
// add and a shift, and its size in bytes. An unknown format returns false and leaves the three
// outputs unwritten, so they may be read only after a true result.
bool TextureTile(uint32_t format, uint32_t* shiftX, uint32_t* shiftY, uint32_t* bytes)
{
    switch (format)
    {
        case GX_TF_I4:
        case GX_TF_C4:
        case GX_TF_CMPR:
        case GX_CTF_R4:
        case GX_CTF_Z4:
            *shiftX = 3, *shiftY = 3, *bytes = 32;  // 8 x 8 texels of 4 bits
            return true;
        case GX_TF_I8:
        case GX_TF_IA4:
        case GX_TF_C8:
        case GX_TF_Z8:
        case GX_CTF_RA4:
        case GX_CTF_A8:
        case GX_CTF_R8:
        case GX_CTF_G8:
        case GX_CTF_B8:
        case GX_CTF_Z8M:
        case GX_CTF_Z8L:
            *shiftX = 3, *shiftY = 2, *bytes = 32;  // 8 x 4 texels of 8 bits
            return true;
        case GX_TF_IA8:
        case GX_TF_RGB565:
        case GX_TF_RGB5A3:
        case GX_TF_C14X2:
        case GX_TF_Z16:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
        case GX_CTF_Z16L:
            *shiftX = 2, *shiftY = 2, *bytes = 32;  // 4 x 4 texels of 16 bits
            return true;
        case GX_TF_RGBA8:
        case GX_TF_Z24X8:
        case GX_CTF_YUVA8:
            *shiftX = 2, *shiftY = 2, *bytes = 64;  // 4 x 4 texels of 32 bits, in two 32-byte halves
            return true;
        default:
            return false;
    }
}

}  // namespace gx
}  // namespace platform

namespace
{
bool IsPowerOfTwo(uint32_t v)
{
    // v & (v - 1) clears the lowest set bit, so nothing remains when there was only one: 64 & 63
    // is 0, but 96 & 95 is 64. Zero would pass that test too and is ruled out first.
    return v != 0 && (v & (v - 1)) == 0;
}

bool IsColorIndexed(uint32_t format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

// The checks common to both texture init calls. Whether the format may be colour-indexed is left
// to the callers, since GXInitTexObj and GXInitTexObjCI want opposite answers.
void CheckTexture(const char* call, uint32_t width, uint32_t height, uint32_t format, uint32_t wrapS,
                  uint32_t wrapT, uint32_t mipmap)
{
    uint32_t sx, sy, bytes;
    if (!Tile(format, &sx, &sy, &bytes))
    {
        Refuse(call, "texture format 0x%x is not one of the hardware's", format);
    }
    if (width == 0 || height == 0 || width > 1024 || height > 1024)
    {
        Refuse(call, "%u x %u texels is not within 1 to 1024 on each side", width, height);
    }
    CheckMax(call, "wrap in s", wrapS, GX_MIRROR);
    CheckMax(call, "wrap in t", wrapT, GX_MIRROR);
    CheckMax(call, "mipmap switch", mipmap, 1);
    // Each side is judged with its own wrap mode. A 640 x 480 texture passes when both are
    // clamped, and a 640 x 512 one may still repeat in t but not in s.
    if ((wrapS != GX_CLAMP && !IsPowerOfTwo(width)) || (wrapT != GX_CLAMP && !IsPowerOfTwo(height)))
    {
        Refuse(call, "repeat and mirror need a power-of-two side (%u x %u)", width, height);
    }
    // Needed even when both sides clamp, because each level halves the one before and only powers
    // of two halve evenly down to 1.
    if (mipmap && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
    {
        Refuse(call, "a mipmapped texture needs power-of-two sides (%u x %u)", width, height);
    }
}

void InitTexObj(GXTexObj* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
                uint32_t wrapT, uint32_t mipmap, uint32_t tlut, bool ci)
{
    // Clears what is not assigned below, the LOD bias among it, so an object reused from an
    // earlier texture carries nothing over.
    std::memset(obj, 0, sizeof(*obj));
    // A null image is accepted here; GXLoadTexObj is where it is refused.
    obj->image = image;
    obj->width = width;
    obj->height = height;
    obj->format = (uint8_t)format;
    obj->wrapS = (uint8_t)wrapS;
    obj->wrapT = (uint8_t)wrapT;
    obj->mipmap = (uint8_t)mipmap;
    // The library's defaults: linear filtering, trilinear when mipmapped, edge LOD on.
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    obj->anisotropy = GX_ANISO_1;
    // Bit 0 marks a colour-indexed texture, bit 1 edge LOD and bit 2 the bias clamp.
    // GXInitTexObjLOD rewrites bits 1 and 2 and must keep bit 0.
    obj->flags = (uint8_t)((ci ? 1 : 0) | 2);
    obj->minLod = 0.0f;
    obj->maxLod = mipmap ? 10.0f : 0.0f;
    obj->tlut = (uint16_t)tlut;
    obj->magic = kTexMagic;
}

void CheckCopySource(const char* call, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    // Only the left edge and the width have to be even; top and height may be odd. The sums are
    // made in 32 bits from 16-bit arguments, so they cannot wrap round: left 320 with width 320
    // just fits, left 322 gives 642 and is refused.
    if (width == 0 || height == 0 || (left & 1) || (width & 1) || left + width > 640 || top + height > 528)
    {
        Refuse(call, "source (%u, %u, %u, %u) is not an even-aligned box of the 640 x 528 frame buffer", left,
               top, width, height);
    }
}

// The checks every copy out of the frame buffer makes before it is queued.
void CheckCopy(const char* call, const void* dest, GXBool clear, const char* what, uint16_t dstWidth,
               uint16_t srcWidth)
{
    CheckMax(call, "clear switch", clear, 1);
    if (dest == nullptr || ((uintptr_t)dest & 31) != 0)
    {
        Refuse(call, "the %s must be 32-byte aligned", what);
    }
    // The source and destination setters refuse a width of 0, so a 0 here means that the setter
    // has not been called yet.
    if (dstWidth == 0 || srcWidth == 0)
    {
        Refuse(call, "the copy's source or destination is not set");
    }
    // GXCallDisplayList accepts only draws and padding bytes in a list, so a copy has no place in
    // one.
    RefuseInDisplayList(call);
}

// The vertical scale as the source step per output line, in 256ths of a line, rounded to nearest.
// A scale of 1 gives 256, 2 gives 128, and 0.51 gives 502.
uint32_t ScaleStep(float yScale)
{
    return (uint32_t)(256.0f / yScale + 0.5f);
}

// Counts the output lines whose source position still lies within the source: the first is at 0
// and the last at or before height - 1. With 448 lines and step 128 that is 447 * 256 / 128 + 1 =
// 895, not 896. The height must not be 0, or height - 1 wraps round; both callers check this
// first.
uint32_t ScaledLines(uint32_t height, uint32_t step)
{
    return step == 256 ? height : (height - 1) * 256 / step + 1;
}
}  // namespace

extern "C"
{
    uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, GXBool mipmap, uint8_t maxLod)
    {
        uint32_t sx, sy, bytes;
        if (!Tile(format, &sx, &sy, &bytes))
        {
            // The loop below reads sx, sy and bytes, which Tile leaves unset on failure, so
            // control must not come back from this refusal.
            Refuse("GXGetTexBufferSize", "texture format 0x%x is not one of the hardware's", format);
        }
        if (width == 0 || height == 0 || width > 1024 || height > 1024)
        {
            Refuse("GXGetTexBufferSize", "%u x %u texels is not within 1 to 1024 on each side", width, height);
        }
        uint32_t w = width, h = height, size = 0;
        const uint32_t levels = mipmap ? (uint32_t)maxLod + 1 : 1;
        for (uint32_t level = 0; level < levels; ++level)
        {
            // Rounds up to whole tiles, since a partly filled tile still takes its full size. A
            // 100 x 50 CMPR image is 13 x 7 tiles of 32 bytes, 2912 in all.
            const uint32_t tilesX = (w + (1u << sx) - 1) >> sx;
            const uint32_t tilesY = (h + (1u << sy) - 1) >> sy;
            size += tilesX * tilesY * bytes;
            // The chain ends at 1 x 1 however large maxLod is. An 8 x 8 I4 texture with maxLod 10
            // counts the levels 8, 4, 2 and 1, one tile each, and gives 128 bytes.
            if (w == 1 && h == 1)
            {
                break;
            }
            // A side that has reached 1 stays there while the other goes on halving: 8 x 2 is
            // followed by 4 x 1, 2 x 1 and 1 x 1.
            w = w > 1 ? w >> 1 : 1;
            h = h > 1 ? h >> 1 : 1;
        }
        return size;
    }

    void GXInitTexObj(GXTexObj* obj, void* image, uint16_t width, uint16_t height, GXTexFmt format,
                      GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap)
    {
        CheckTexture("GXInitTexObj", width, height, format, wrapS, wrapT, mipmap);
        if (IsColorIndexed(format))
        {
            Refuse("GXInitTexObj", "colour-indexed format 0x%x needs GXInitTexObjCI", (uint32_t)format);
        }
        InitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap, 0, false);
    }

    void GXInitTexObjCI(GXTexObj* obj, void* image, uint16_t width, uint16_t height, GXTexFmt format,
                        GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, uint32_t tlut)
    {
        CheckTexture("GXInitTexObjCI", width, height, format, wrapS, wrapT, mipmap);
        if (!IsColorIndexed(format))
        {
            Refuse("GXInitTexObjCI", "format 0x%x is not colour-indexed", (uint32_t)format);
        }
        CheckMax("GXInitTexObjCI", "TLUT", tlut, GX_BIGTLUT3);
        InitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap, tlut, true);
    }

    // Replaces the filter and LOD defaults the init calls chose. It has to follow them, since they
    // clear the whole object, and it must precede GXLoadTexObj, which takes a copy.
    void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod,
                         float lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy anisotropy)
    {
        const char* call = "GXInitTexObjLOD";
        if (obj->magic != kTexMagic)
        {
            Refuse(call, "the texture object was not initialised");
        }
        CheckMax(call, "minification filter", minFilter, GX_LIN_MIP_LIN);
        CheckMax(call, "magnification filter", magFilter, GX_LINEAR);
        CheckMax(call, "anisotropy", anisotropy, GX_ANISO_4);
        // Written as a negated range test so that a NaN, for which every comparison is false, is
        // refused as well. The bias test below does the same.
        if (!(minLod >= 0.0f && minLod <= 10.0f && maxLod >= 0.0f && maxLod <= 10.0f && minLod <= maxLod))
        {
            Refuse(call, "LOD range %g to %g is not inside 0..10", (double)minLod, (double)maxLod);
        }
        if (!(lodBias >= -4.0f && lodBias < 4.0f))
        {
            Refuse(call, "LOD bias %g is not inside -4..4", (double)lodBias);
        }
        obj->minFilter = (uint8_t)minFilter;
        obj->magFilter = (uint8_t)magFilter;
        obj->minLod = minLod;
        obj->maxLod = maxLod;
        obj->lodBias = lodBias;
        obj->anisotropy = (uint8_t)anisotropy;
        obj->flags = (uint8_t)((obj->flags & 1) | (edgeLod ? 2 : 0) | (biasClamp ? 4 : 0));
    }

    void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map)
    {
        const char* call = "GXLoadTexObj";
        CheckMax(call, "texture map", map, GX_TEXMAP7);
        if (obj->magic != kTexMagic)
        {
            Refuse(call, "the texture object was not initialised");
        }
        if (obj->image == nullptr)
        {
            Refuse(call, "the texture object has no image");
        }
        // Copies the object, so a later change to it has no effect on this map until it is loaded
        // again. The texels are not copied: only their address is kept, and the image must stay in
        // place while draws sample it.
        S().texMap[map] = *obj;
        Rec(kGXLoadTexObj)
            .U(map)
            .P(obj->image)
            .U(obj->width)
            .U(obj->height)
            .U(obj->format)
            .U(obj->wrapS)
            .U(obj->wrapT)
            .U(obj->mipmap)
            .U(obj->minFilter)
            .U(obj->magFilter)
            .U(obj->anisotropy)
            .U(obj->flags)
            .F(obj->minLod)
            .F(obj->maxLod)
            .F(obj->lodBias)
            .U(obj->tlut);
    }

    void GXInvalidateTexAll(void)
    {
        TextureDigestsStale();
        // The braces matter: Rec(kGXInvalidateTexAll); as a whole statement would declare a
        // variable of that name instead of making a temporary record.
        Rec{kGXInvalidateTexAll};
    }

    void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, uint16_t entries)
    {
        CheckMax("GXInitTlutObj", "TLUT format", format, GX_TL_RGB5A3);
        // 16384 is the number of entries a 14-bit index can reach, the widest colour index among
        // the formats.
        if (lut == nullptr || entries == 0 || entries > 16384)
        {
            Refuse("GXInitTlutObj", "a TLUT needs a table of 1 to 16384 entries (%u)", entries);
        }
        obj->lut = lut;
        obj->format = (uint16_t)format;
        obj->entries = entries;
        obj->magic = kTlutMagic;
    }

    void GXLoadTlut(const GXTlutObj* obj, uint32_t tlut)
    {
        CheckMax("GXLoadTlut", "TLUT", tlut, GX_BIGTLUT3);
        if (obj->magic != kTlutMagic)
        {
            Refuse("GXLoadTlut", "the TLUT object was not initialised");
        }
        // This can be checked only here, since GXInitTlutObj does not know which TLUT the table
        // will go to. Those below GX_BIGTLUT0 take 256 entries at most.
        if (tlut < GX_BIGTLUT0 && obj->entries > 256)
        {
            Refuse("GXLoadTlut", "TLUT %u holds 256 entries, not %u", tlut, (uint32_t)obj->entries);
        }
        S().tlut[tlut] = *obj;
        // A draw's digest covers palette entries as well as texels, so a new palette must not be
        // answered with a digest made under the old one.
        TextureDigestsStale();
        Rec(kGXLoadTlut).U(tlut).P(obj->lut).U(obj->format).U(obj->entries);
    }

    // Each light init call writes only its own fields and nothing marks the object as complete.
    // GXLoadLightObjImm copies and records every field, so colour, position, direction and both
    // attenuations must all have been set before it.
    void GXInitLightColor(GXLightObj* obj, GXColor color)
    {
        obj->color = color;
    }

    void GXInitLightPos(GXLightObj* obj, float x, float y, float z)
    {
        obj->pos[0] = x, obj->pos[1] = y, obj->pos[2] = z;
    }

    void GXInitLightDir(GXLightObj* obj, float nx, float ny, float nz)
    {
        // The hardware keeps the direction negated.
        obj->dir[0] = -nx, obj->dir[1] = -ny, obj->dir[2] = -nz;
    }

    // Sets the same fields as GXInitLightSpot (a) and GXInitLightDistAttn (k); whichever call
    // comes last decides.
    void GXInitLightAttn(GXLightObj* obj, float a0, float a1, float a2, float k0, float k1, float k2)
    {
        obj->a[0] = a0, obj->a[1] = a1, obj->a[2] = a2;
        obj->k[0] = k0, obj->k[1] = k1, obj->k[2] = k2;
    }

    // Angular attenuation a0 + a1 cos + a2 cos^2 of the spot's cut-off (degrees).
    void GXInitLightSpot(GXLightObj* obj, float cutoff, GXSpotFn spotFn)
    {
        CheckMax("GXInitLightSpot", "spot function", spotFn, GX_SP_RING2);
        // A cut-off outside this range turns the spot off instead of being refused. The result is
        // a0 = 1 with a1 and a2 at 0, the same brightness at every angle.
        if (cutoff <= 0.0f || cutoff > 90.0f)
        {
            spotFn = GX_SP_OFF;
        }
        // r is the cosine at the cut-off angle. The curves below are polynomials in the cosine c
        // of the angle from the axis, so c is 1 on the axis and r at the edge of the cone.
        const float r = std::cos(cutoff * 3.14159265f / 180.0f);
        float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
        const float d = (1.0f - r) * (1.0f - r);
        switch (spotFn)
        {
            case GX_SP_FLAT:
                // 1000 * (c - r): a very steep line through zero at the edge, which makes an
                // almost hard border.
                a0 = -1000.0f * r, a1 = 1000.0f, a2 = 0.0f;
                break;
            case GX_SP_COS:
                // A straight line from 0 at the edge to 1 on the axis. A cut-off of 60 degrees has
                // r = 0.5, so a0 = -1 and a1 = 2.
                a0 = -r / (1.0f - r), a1 = 1.0f / (1.0f - r), a2 = 0.0f;
                break;
            case GX_SP_COS2:
                // c * (c - r) / (1 - r): also 0 at the edge and 1 on the axis, but curved between
                // them.
                a0 = 0.0f, a1 = -r / (1.0f - r), a2 = 1.0f / (1.0f - r);
                break;
            case GX_SP_SHARP:
                // 1 - (1 - c)^2 / d. For r = 0.5 this gives -3, 8 and -4, which is 0 at the edge
                // and 1 on the axis.
                a0 = r * (r - 2.0f) / d, a1 = 2.0f / d, a2 = -1.0f / d;
                break;
            case GX_SP_RING1:
                // 0 both on the axis and at the edge, with its peak of 1 halfway between. For r =
                // 0.5 the values are -8, 24 and -16, and c = 0.75 gives -8 + 18 - 9 = 1.
                a0 = -4.0f * r / d, a1 = 4.0f * (1.0f + r) / d, a2 = -4.0f / d;
                break;
            case GX_SP_RING2:
                // 1 - 2 * (c - r)^2 / d: the peak of 1 lies at the edge itself, and on the axis
                // the value falls to -1.
                a0 = 1.0f - 2.0f * r * r / d, a1 = 4.0f * r / d, a2 = -2.0f / d;
                break;
            default:
                break;
        }
        obj->a[0] = a0, obj->a[1] = a1, obj->a[2] = a2;
    }

    // Distance attenuation 1 / (k0 + k1 d + k2 d^2) that gives refBrightness at refDistance.
    void GXInitLightDistAttn(GXLightObj* obj, float refDistance, float refBrightness, GXDistAttnFn distFn)
    {
        CheckMax("GXInitLightDistAttn", "distance function", distFn, GX_DA_STEEP);
        // As with the spot, an unusable reference switches the attenuation off: k0 = 1 with k1 and
        // k2 at 0 gives full brightness at any distance.
        if (refDistance < 0.0f || refBrightness <= 0.0f || refBrightness >= 1.0f)
        {
            distFn = GX_DA_OFF;
        }
        float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f;
        switch (distFn)
        {
            case GX_DA_GENTLE:
                // Solves 1 + k1 * d = 1 / brightness for k1. Half brightness at distance 100 gives
                // k1 = 0.01, and 1 / (1 + 1) is 0.5 there.
                k1 = (1.0f - refBrightness) / (refBrightness * refDistance);
                break;
            case GX_DA_MEDIUM:
                // The linear and the squared term each supply half of the fall-off. With the same
                // reference, k1 = 0.005 and k2 = 0.00005 add 0.5 each at distance 100.
                k1 = 0.5f * (1.0f - refBrightness) / (refBrightness * refDistance);
                k2 = 0.5f * (1.0f - refBrightness) / (refBrightness * refDistance * refDistance);
                break;
            case GX_DA_STEEP:
                k2 = (1.0f - refBrightness) / (refBrightness * refDistance * refDistance);
                break;
            default:
                break;
        }
        obj->k[0] = k0, obj->k[1] = k1, obj->k[2] = k2;
    }

    void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light)
    {
        const uint32_t id = light;
        // A light ID is a single bit, so besides the range, a combination such as 0x3 has to be
        // refused. The search below also relies on it: with no bit or several bits set it would
        // find no match.
        if (id == 0 || id > GX_LIGHT7 || (id & (id - 1)) != 0)
        {
            Refuse("GXLoadLightObjImm", "light 0x%x is not one of the eight lights", id);
        }
        uint32_t slot = 0;
        // Turns the bit into an array index: 0x08 becomes slot 3. The record keeps the ID as it
        // was passed.
        while ((1u << slot) != id)
        {
            ++slot;
        }
        S().light[slot] = *obj;
        Rec r(kGXLoadLightObjImm);
        r.U(id).C(obj->color);
        for (int i = 0; i < 3; ++i)
        {
            r.F(obj->pos[i]);
        }
        for (int i = 0; i < 3; ++i)
        {
            r.F(obj->dir[i]);
        }
        for (int i = 0; i < 3; ++i)
        {
            r.F(obj->a[i]);
        }
        for (int i = 0; i < 3; ++i)
        {
            r.F(obj->k[i]);
        }
    }

    void GXSetCopyClear(GXColor color, uint32_t z)
    {
        CheckMax("GXSetCopyClear", "depth", z, 0x00FFFFFF);
        S().copyClearColor = color;
        S().copyClearZ = z;
        Rec(kGXSetCopyClear).C(color).U(z);
    }

    void GXSetCopyFilter(GXBool aa, const uint8_t samplePattern[12][2], GXBool vf, const uint8_t vfilter[7])
    {
        const char* call = "GXSetCopyFilter";
        CheckMax(call, "anti-aliasing switch", aa, 1);
        CheckMax(call, "filter switch", vf, 1);
        // The recorded form of both tables, with a fixed length: the 24 pattern bytes fill words 0
        // to 5, the 7 coefficients go into words 6 and 7, and the last byte stays 0. A table whose
        // switch is off is recorded as zeros, whatever the caller passed.
        uint32_t words[8] = {};
        if (aa)
        {
            if (samplePattern == nullptr)
            {
                Refuse(call, "anti-aliasing without a sample pattern");
            }
            for (int i = 0; i < 12; ++i)
            {
                CheckMax(call, "sample position", samplePattern[i][0], 15);
                CheckMax(call, "sample position", samplePattern[i][1], 15);
            }
            std::memcpy(words, samplePattern, 24);
        }
        if (vf)
        {
            if (vfilter == nullptr)
            {
                Refuse(call, "a vertical filter without coefficients");
            }
            for (int i = 0; i < 7; ++i)
            {
                CheckMax(call, "filter coefficient", vfilter[i], 63);
            }
            std::memcpy(words + 6, vfilter, 7);
            // Only done when the filter is on; otherwise the coefficients of an earlier call
            // remain in the state and copyVFilter says they are not in use.
            std::memcpy(S().copyVFilterCoeffs, vfilter, 7);
        }
        S().copyAA = aa != 0;
        S().copyVFilter = vf != 0;
        Rec r(kGXSetCopyFilter);
        r.U(aa).U(vf);
        for (uint32_t w : words)
        {
            r.U(w);
        }
    }

    void GXSetCopyClamp(GXFBClamp clamp)
    {
        CheckMax("GXSetCopyClamp", "clamp", clamp, GX_CLAMP_BOTH);
        S().copyClamp = clamp;
        Rec(kGXSetCopyClamp).U(clamp);
    }

    void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height)
    {
        CheckCopySource("GXSetDispCopySrc", left, top, width, height);
        // The order matters to the readers: GXCopyDisp takes element 2 as the width and
        // GXSetDispCopyYScale takes element 3 as the height.
        const uint16_t v[4] = {left, top, width, height};
        std::memcpy(S().dispCopySrc, v, sizeof(v));
        Rec(kGXSetDispCopySrc).U(left).U(top).U(width).U(height);
    }

    void GXSetDispCopyDst(uint16_t width, uint16_t height)
    {
        if (width == 0 || (width & 15) != 0 || width > 720 || height == 0 || height > 1024)
        {
            Refuse("GXSetDispCopyDst", "destination %u x %u: the width must be a multiple of 16 up to 720 and "
                                       "the height 1 to 1024",
                   width, height);
        }
        S().dispCopyDst[0] = width;
        S().dispCopyDst[1] = height;
        Rec(kGXSetDispCopyDst).U(width).U(height);
    }

    uint32_t GXSetDispCopyYScale(float yScale)
    {
        const char* call = "GXSetDispCopyYScale";
        if (!(yScale >= 0.51f && yScale <= 256.0f))
        {
            Refuse(call, "scale %g is out of range", (double)yScale);
        }
        // GXSetDispCopySrc must have been called first, because the returned line count is worked
        // out from its height. A source set later does not change a count already returned.
        if (S().dispCopySrc[3] == 0)
        {
            Refuse(call, "the display copy's source is not set, so no line count follows");
        }
        S().dispCopyYScale = yScale;
        Rec(kGXSetDispCopyYScale).F(yScale);
        return ScaledLines(S().dispCopySrc[3], ScaleStep(yScale));
    }

    float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight)
    {
        // The step stops at 511, just under two source lines per output line, so a copy can shrink
        // to little more than half the height. 480 lines can go to 241 but not to 240.
        if (efbHeight == 0 || xfbHeight < efbHeight / 2 + 1 || xfbHeight > 1024)
        {
            Refuse("GXGetYScaleFactor", "no scale copies %u lines to %u", efbHeight, xfbHeight);
        }
        // A first estimate, rounded down; the loops below correct it. For 448 lines to 528 it is
        // 114688 / 528 = 217, and ScaledLines gives 447 * 256 / 217 + 1 = 528, so neither loop
        // runs.
        uint32_t step = 256u * efbHeight / xfbHeight;
        // Keeps the step usable as a divisor: 1 line to 1024 would give 256 / 1024 = 0 without the
        // lower bound.
        step = step < 1 ? 1 : step > 511 ? 511 : step;
        // A smaller step gives more lines. This loop goes down until there are enough, and the
        // next goes up while there are too many. In that order, when no step hits the height
        // exactly, the result falls just short of it rather than past it, as far as the step's
        // limits allow.
        while (step > 1 && ScaledLines(efbHeight, step) < xfbHeight)
        {
            --step;
        }
        while (step < 511 && ScaledLines(efbHeight, step) > xfbHeight)
        {
            ++step;
        }
        return 256.0f / (float)step;
    }

    void GXSetDispCopyGamma(GXGamma gamma)
    {
        CheckMax("GXSetDispCopyGamma", "gamma", gamma, GX_GM_2_2);
        S().dispCopyGamma = gamma;
        Rec(kGXSetDispCopyGamma).U(gamma);
    }

    void GXCopyDisp(void* dest, GXBool clear)
    {
        CheckCopy("GXCopyDisp", dest, clear, "frame buffer", S().dispCopyDst[0], S().dispCopySrc[2]);
        // A null result means the copy can go ahead. The text is passed through "%s" so that a
        // percent sign in it is not taken for a format.
        if (const char* fault = DisplayCopyFault(S(), dest))
        {
            Refuse("GXCopyDisp", "%s", fault);
        }
        AddEvent(kEventCopyDisp, 0, dest);
        // The copy changes main memory that textures may be read from, so digests taken before it
        // no longer describe their contents.
        TextureDigestsStale();
        Rec(kGXCopyDisp).P(dest).U(clear);
    }

    void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height)
    {
        CheckCopySource("GXSetTexCopySrc", left, top, width, height);
        const uint16_t v[4] = {left, top, width, height};
        std::memcpy(S().texCopySrc, v, sizeof(v));
        Rec(kGXSetTexCopySrc).U(left).U(top).U(width).U(height);
    }

    void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, GXBool mipmap)
    {
        uint32_t sx, sy, bytes;
        // Tile is used here only to tell whether the format is known. The copy writes colours or
        // depths as they are, so formats that need a palette or block compression are ruled out.
        if (!Tile(format, &sx, &sy, &bytes) || IsColorIndexed(format) || format == GX_TF_CMPR)
        {
            Refuse("GXSetTexCopyDst", "format 0x%x cannot be copied to", (uint32_t)format);
        }
        if (width == 0 || height == 0 || width > 1024 || height > 1024)
        {
            Refuse("GXSetTexCopyDst", "%u x %u texels is not within 1 to 1024 on each side", width, height);
        }
        CheckMax("GXSetTexCopyDst", "mipmap switch", mipmap, 1);
        S().texCopyDst[0] = width;
        S().texCopyDst[1] = height;
        S().texCopyFormat = format;
        S().texCopyMipmap = mipmap != 0;
        Rec(kGXSetTexCopyDst).U(width).U(height).U(format).U(mipmap);
    }

    // Unlike GXCopyDisp it adds no event, but it makes the digests stale in the same way, since
    // its output is usually sampled by a later draw.
    void GXCopyTex(void* dest, GXBool clear)
    {
        CheckCopy("GXCopyTex", dest, clear, "texture buffer", S().texCopyDst[0], S().texCopySrc[2]);
        if (const char* fault = TextureCopyFault(S(), dest))
        {
            Refuse("GXCopyTex", "%s", fault);
        }
        TextureDigestsStale();
        Rec(kGXCopyTex).P(dest).U(clear);
    }
}
