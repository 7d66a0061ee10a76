/*
 * Checks textures and palettes: run-time textures made with Create, stored records turned into
 * objects in place, and palette colours and animation. The record structs write fields at fixed
 * byte offsets, then construct the object over those same bytes, so a record must outlive its
 * object and the test ends the object with an explicit destructor call. The fixture routes reports
 * into gReport, where the tests look for refusal messages.
 */
#include "Engine/Libraries/H/Graphics/HGTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/OS/OS.h"

namespace
{
// Text of the reports so far. A test that searches for a message clears it first, so that an
// earlier report cannot satisfy the search.
std::string gReport;
// Appends, so a report delivered in several pieces can still be searched as one string.
void Capture(const char* text)
{
    gReport += text;
}

// A context whose unique-id query finds one palette.
class OnePaletteContext : public lip::RelocationContext
{
public:
    OnePaletteContext(uint32_t uid, void* palette) : muUid(uid), mpPalette(palette) {}
    // Any other id gives null, the answer for an item no loaded unit holds.
    void* InternalQueryByUid(unsigned long uid) const override { return uid == muUid ? mpPalette : nullptr; }

private:
    uint32_t muUid;
    void* mpPalette;
};

// The bytes of a stored texture record followed by its pixels, 32-byte aligned.
struct TextureRecord
{
    // The object has to fit in the first 192 bytes, and an accepted image in the 4096 after them:
    // 16 x 8 texels of 4 bytes take 512.
    alignas(32) uint8_t bytes[192 + 4096];
    // The default palette id serves only records of 2 or 4 bytes per pixel, for which the texture
    // constructor nulls the palette without a query.
    TextureRecord(uint32_t w, uint32_t h, uint32_t bpp, uint32_t format, uint32_t levels, uint32_t palette = 0xFFFFFFFF)
    {
        std::memset(bytes, 0, sizeof(bytes));
        const uint32_t uid = 0x22001003;
        std::memcpy(bytes + 12, &uid, 4);
        // Five characters without a terminator; the memset has already supplied it.
        std::memcpy(bytes + 64, "stone", 5);
        // Offsets 100 to 120 are those pinned by the assertions under HGTexture_BC. The flags at
        // 96 stay zero.
        Put(100, levels);
        // An offset from the base address, not a pointer: the constructor adds the base and gets
        // bytes + 192.
        Put(104, 192);
        Put(108, w);
        Put(112, h);
        Put(116, bpp);
        Put(120, palette);
        Put(156, format);
    }
    void Put(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    HGTexture* Construct(const lip::RelocationContext& ctx)
    {
        // The base must be set before construction, because the constructor reads it to relocate
        // the pixels. The cast is defined behaviour since the callers' contexts are not const
        // objects.
        const_cast<lip::RelocationContext&>(ctx).SetBaseAddress(bytes);
        return new (bytes) HGTexture(ctx);
    }
};

class TextureTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        gReport.clear();
        platform::os::SetReportSink(&Capture);
    }
    void TearDown() override
    {
        // Capture is detached before the base fixture shuts down, so reports made during shutdown
        // no longer reach gReport.
        platform::os::SetReportSink(nullptr);
        GraphicsTest::TearDown();
    }
};
}  // namespace

TEST_F(TextureTest, RunTimeTexturesAndTheirPixels)
{
    HGTexture texture(5);
    // Bit 23 marks a run-time id: 5 becomes 0x800005.
    EXPECT_EQ(texture.GetUid(), 5u | 0x800000u);
    EXPECT_EQ(texture.GetMipLevels(), 1u);
    EXPECT_EQ(texture.GetFormat(), HGTexture_SP::kNoFormat);
    const struct
    {
        // The order of rows matters: the 16-bit row expects I4 only because the row before it left
        // that format. The byte count is bits / 8 in whole numbers, so 4 bits give 0, which
        // GetPixels takes as half a byte per texel.
        uint32_t bits, flags, format, bytes;
    } creates[] = {{32, 0, GX_TF_RGBA8, 4}, {8, 0x100, GX_TF_I4, 1}, {4, 0, GX_TF_I4, 0}, {16, 0, GX_TF_I4, 2}};
    for (const auto& c : creates)
    {
        texture.Create(64, 64, c.bits, c.flags);
        EXPECT_EQ(texture.GetFormat(), c.format) << c.bits;  // a size without a format rule keeps the last
        EXPECT_EQ(texture.GetBytesPerPixel(), c.bytes);
        EXPECT_EQ(texture.GetFlags(), c.flags);
    }
    // Back to 4 bits, since the last row left 2 bytes per pixel. GetPixels now allocates 64 x 64 /
    // 2 = 2048 bytes, and a second call must return the same buffer.
    texture.Create(64, 64, 4, 0);
    uint8_t* pixels = texture.GetPixels(true);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ((uintptr_t)pixels & 31, 0u);
    EXPECT_TRUE((texture.GetFlags() & HGTexture_BC::kOwnsPixels) != 0);
    std::memset(pixels, 0x5A, 64 * 64 / 2);  // the whole 4-bit image fits
    EXPECT_EQ(texture.GetPixels(true), pixels);
    texture.SetName("a name of thirty-two characters.");
    // The name fills all 32 bytes and leaves no terminator, so the string is built with an
    // explicit length.
    EXPECT_EQ(std::string(texture.GetTextureName(), 32), "a name of thirty-two characters.");

    // A texture that does not own its pixels only forgets them.
    static uint8_t borrowed[64];
    HGTexture other(6);
    other.Create(8, 8, 8, 0);
    // Assigning the pointer directly does not set kOwnsPixels, so DestroyTexture must not pass
    // this static array to HGFreeGPUBuffer.
    other.mpPixels = borrowed;
    other.DestroyTexture();
    EXPECT_EQ(other.GetPixels(false), nullptr);
    EXPECT_EQ(other.GetWidth(), 0u);
    EXPECT_EQ(other.GetFlags(), 0u);
}

TEST_F(TextureTest, TextureObjectsFromLayerParameters)
{
    HGTexture texture(9);
    texture.Create(1024, 1024, 32, 0);
    texture.GetPixels(true);
    HGTextureParam layer;
    const struct
    {
        // Anisotropy 0, 1 and 2 stand for GX_ANISO_4, 2 and 1, but the first two count only with
        // GX_LIN_MIP_LIN; other filters expect GX_ANISO_1. maxLod is levels - 1, held to 10: 3
        // levels give 2, 12 levels give 10.
        uint32_t levels, format, minFilter, nearestMip, anisotropy, mipmap;
        bool mipmapped;
        uint32_t gxMin, gxAniso;
        float maxLod;
    } cases[] = {
        {1, GX_TF_RGBA8, 0, 0, 0, 1, false, GX_LINEAR, GX_ANISO_1, 0.0f},   // one level: no LOD set-up
        {12, GX_TF_RGBA8, 0, 0, 2, 1, true, GX_LIN_MIP_LIN, GX_ANISO_1, 10.0f},
        {3, GX_TF_RGBA8, 0, 0, 0, 1, true, GX_LIN_MIP_LIN, GX_ANISO_4, 2.0f},
        {3, GX_TF_RGBA8, 0, 0, 1, 1, true, GX_LIN_MIP_LIN, GX_ANISO_2, 2.0f},
        {3, GX_TF_RGBA8, 1, 0, 0, 1, true, GX_NEAR_MIP_LIN, GX_ANISO_1, 2.0f},
        {3, GX_TF_RGBA8, 0, 1, 0, 1, true, GX_LIN_MIP_NEAR, GX_ANISO_1, 2.0f},
        {3, GX_TF_RGBA8, 1, 1, 0, 1, true, GX_NEAR_MIP_NEAR, GX_ANISO_1, 2.0f},
        {3, GX_TF_RGBA8, 0, 0, 0, 0, false, GX_LINEAR, GX_ANISO_1, 0.0f},  // the layer asks for no mipmaps
        {3, GX_TF_C8, 0, 0, 0, 1, true, GX_LIN_MIP_NEAR, GX_ANISO_1, 2.0f},  // colour-indexed: never trilinear
        {3, GX_TF_C8, 1, 0, 0, 1, true, GX_NEAR_MIP_NEAR, GX_ANISO_1, 2.0f},
    };
    for (const auto& c : cases)
    {
        // One texture serves all cases. Only its level count and format change, while the buffer
        // allocated above stays, so obj.image is the same address throughout.
        texture.muMipLevels = c.levels;
        texture.SetFormat((GXTexFmt)c.format);
        layer.muMinFilter = c.minFilter;
        layer.muNearestMip = c.nearestMip;
        layer.muAnisotropy = c.anisotropy;
        layer.muMipmap = c.mipmap;
        // S and T get different modes so that a swap of the two would show.
        layer.muWrapS = 1;
        layer.muWrapT = 3;
        layer.mfLodBias = -0.5f;
        // The 4 is the TLUT number; it should reach the object only for the colour-indexed format.
        const GXTexObj& obj = *texture.InitTexObj(&layer, 4);
        SCOPED_TRACE(std::to_string(c.levels) + " levels, format " + std::to_string(c.format));
        EXPECT_EQ(obj.mipmap, c.mipmapped ? 1u : 0u);
        EXPECT_EQ(obj.minFilter, c.gxMin);
        EXPECT_EQ(obj.anisotropy, c.gxAniso);
        EXPECT_EQ(obj.maxLod, c.maxLod);
        EXPECT_EQ(obj.lodBias, c.mipmapped ? -0.5f : 0.0f);
        EXPECT_EQ(obj.wrapS, (uint32_t)GX_REPEAT);
        EXPECT_EQ(obj.wrapT, (uint32_t)GX_CLAMP);
        EXPECT_EQ(obj.tlut, c.format == GX_TF_C8 ? 4u : 0u);
        EXPECT_EQ(obj.image, texture.GetPixels(false));
    }
}

TEST_F(TextureTest, StoredTexturesAreBuiltInPlaceOrRefused)
{
    {
        TextureRecord record(16, 8, 4, GX_TF_RGBA8, 1);
        lip::RelocationContext ctx;
        HGTexture* t = record.Construct(ctx);
        EXPECT_EQ(t->GetPixels(false), record.bytes + 192);
        EXPECT_EQ(t->GetTexObj()->image, record.bytes + 192);
        EXPECT_EQ(t->GetTexObj()->width, 16u);
        EXPECT_EQ(t->GetBufferSize(), 16u * 8u * 4u);
        EXPECT_TRUE(gReport.empty()) << gReport;
        t->~HGTexture();
    }
    {
        // One byte per pixel or less: the stored palette id becomes the palette.
        int palette = 0;
        // Only the address is compared, so any object will do as the palette. The id must be of
        // type UIDTYPE_PALETTE, or the constructor would not query the context.
        TextureRecord record(8, 8, 1, GX_TF_C8, 1, 0x20001004);
        OnePaletteContext ctx(0x20001004, &palette);
        HGTexture* t = record.Construct(ctx);
        EXPECT_EQ(static_cast<void*>(t->GetPalette()), &palette);
        t->~HGTexture();
    }
    const struct
    {
        uint32_t w, h, bpp, format, levels;
        const char* why;
    } bad[] = {
        {16, 16, 4, 7, 1, "format 0x7 is not a texture format"},
        {0, 16, 4, GX_TF_RGBA8, 1, "0 x 16 texels"},
        {16, 2048, 4, GX_TF_RGBA8, 1, "16 x 2048 texels"},
        {16, 16, 2, GX_TF_RGBA8, 1, "2 bytes per pixel do not match"},
        {16, 16, 4, GX_TF_RGBA8, 0, "0 mip levels"},
        {16, 16, 4, GX_TF_RGBA8, 6, "6 mip levels"},
        {12, 16, 4, GX_TF_RGBA8, 2, "2 mip levels do not fit 12 x 16"},
    };
    for (const auto& b : bad)
    {
        gReport.clear();
        TextureRecord record(b.w, b.h, b.bpp, b.format, b.levels);
        lip::RelocationContext ctx;
        HGTexture* t = record.Construct(ctx);
        EXPECT_NE(gReport.find("texture \"stone\" (id 0x22001003) is refused"), std::string::npos) << gReport;
        EXPECT_NE(gReport.find(b.why), std::string::npos) << gReport;
        // Refusal does not stop construction: the object exists, emptied of pixels, size and
        // format, and still has to be destroyed.
        EXPECT_EQ(t->GetPixels(false), nullptr);
        EXPECT_EQ(t->GetWidth(), 0u);
        EXPECT_EQ(t->GetFormat(), HGTexture_SP::kNoFormat);
        t->~HGTexture();
    }
}

namespace
{
// A palette record: two frames of four colours, and a TLUT of `entries` entries after them.
struct PaletteRecord
{
    alignas(32) uint8_t bytes[512];
    PaletteRecord(uint32_t entries, const uint32_t (&frames)[2][4])
    {
        std::memset(bytes, 0, sizeof(bytes));
        Put(68, 2);
        Put(72, 4);
        // Byte 128 holds a table of two frame offsets. A frame is four 4-byte colours, so the
        // second starts at 160 + 16 = 176 and the TLUT follows at 192.
        Put(84, 128);
        Put(128, 160);
        Put(132, 176);
        // The parameter is a reference to an array, so sizeof gives all 32 bytes and not the size
        // of a pointer.
        std::memcpy(bytes + 160, frames, sizeof(frames));
        Put(92, entries);
        Put(96, 192);
        std::memset(bytes + 192 + 2 * entries, 0xEE, 16);  // guard after the TLUT
    }
    void Put(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    HGPalette* Construct()
    {
        // The context ends with this call, so the constructor has to resolve the offsets before it
        // returns.
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(bytes);
        return new (bytes) HGPalette(ctx);
    }
};
}  // namespace

TEST_F(TextureTest, PaletteColoursInRgb5A3)
{
    const uint32_t frames[2][4] = {};
    PaletteRecord record(4, frames);
    HGPalette* p = record.Construct();
    EXPECT_EQ(p->GetEntryCount(), 4u);
    EXPECT_EQ(p->GetTlutObj()->entries, 4u);
    const struct
    {
        // Alpha from 224 up is stored opaque with 5 bits per colour: 255 >> 3 = 31, read back as
        // 31 x 8 = 248. Below that, colours keep 4 bits and alpha 3: 223 >> 5 = 6, read back as 6
        // x 32 = 192.
        _RGBA in, out;
    } cases[] = {{{255, 255, 255, 255}, {248, 248, 248, 255}},
                 {{255, 0, 0, 128}, {240, 0, 0, 128}},
                 {{17, 34, 51, 223}, {16, 32, 48, 192}},  // alpha 223: translucent, 3 bits of alpha
                 {{17, 34, 51, 224}, {16, 32, 48, 255}}};
    for (const auto& c : cases)
    {
        // The second argument is the end of the range, not a count: 2, 3 is entry 2 alone.
        p->SetPaletteColor(2, 3, &c.in);
        _RGBA out[3] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};  // markers around the one entry read
        p->GetPaletteColor(2, 3, &out[1]);
        EXPECT_EQ(std::memcmp(&out[1], &c.out, 4), 0)
            << (int)out[1].r << " " << (int)out[1].g << " " << (int)out[1].b << " " << (int)out[1].a;
        EXPECT_EQ(out[2].r, 1u);
    }
    // Ranges stop at the entry count; an empty range changes nothing.
    const _RGBA many[8] = {{8, 8, 8, 255}, {8, 8, 8, 255}, {8, 8, 8, 255}, {8, 8, 8, 255},
                           {8, 8, 8, 255}, {8, 8, 8, 255}, {8, 8, 8, 255}, {8, 8, 8, 255}};
    // Entries 1 to 8 are asked for and only 1 to 3 exist. The guard begins at 192 + 4 x 2, right
    // behind entry 3.
    p->SetPaletteColor(1, 9, many);
    p->SetPaletteColor(3, 3, many);
    p->SetPaletteColor(2, 0, many);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(record.bytes[192 + 8 + i], 0xEE) << "guard byte " << i;
    }
    _RGBA read[8];
    std::memset(read, 0x77, sizeof(read));
    p->GetPaletteColor(0, 8, read);
    EXPECT_EQ(read[3].r, 8u);
    EXPECT_EQ(read[4].r, 0x77u);  // nothing written past the count
    p->~HGPalette();

    PaletteRecord empty(0, frames);
    gReport.clear();
    HGPalette* none = empty.Construct();
    EXPECT_NE(gReport.find("0 entries"), std::string::npos) << gReport;
    EXPECT_EQ(none->GetEntryCount(), 0u);
    none->SetPaletteColor(0, 4, many);  // nothing to write
    none->~HGPalette();
}

TEST_F(TextureTest, PaletteAnimationAgainstItsChannels)
{
    // The channels cover rising, falling and equal values, so the blend is tried with negative
    // differences too.
    const uint32_t frames[2][4] = {{0x00000000u, 0x10203040u, 0xFFFFFFFFu, 0x80FF0001u},
                                   {0xFF80FF10u, 0x10203040u, 0x00000000u, 0x01008002u}};
    PaletteRecord record(4, frames);
    HGPalette* p = record.Construct();
    // Before the first frame (very far before, and NaN) the blend stays on the first frame.
    const float ts[] = {0.0f, 0.25f, 0.5f, 0.999f, -0.5f, -1e30f, std::nanf("")};
    for (float t : ts)
    {
        p->Animate(0, 1, t);
        EXPECT_EQ(p->GetCurrentFrame(), HGPalette_BC::kBlended);
        EXPECT_EQ(p->muChanged, 1u);
        const uint32_t* blended = p->GetColors();
        for (int i = 0; i < 4; ++i)
        {
            for (int shift = 0; shift < 32; shift += 8)
            {
                const double a = (frames[0][i] >> shift) & 0xFF, b = (frames[1][i] >> shift) & 0xFF;
                const double clamped = t > 0.0f ? (double)t : 0.0;
                // The scaled difference is cut toward zero before it is added: from 255 to 0 at
                // 0.25, -63.75 becomes -63 and the result is 192.
                const int expected = (int)a + (int)(clamped * (b - a));
                EXPECT_EQ((blended[i] >> shift) & 0xFF, (uint32_t)expected & 0xFF) << t << " colour " << i;
            }
        }
    }
    p->Animate(0, 1, 1.0f);
    // At 1 the palette switches to the stored second frame instead of a blend.
    EXPECT_EQ(p->GetCurrentFrame(), 1u);
    EXPECT_EQ(p->GetColors()[0], frames[1][0]);
    p->muChanged = 0;
    // With two frames, index 2 is the first invalid one; the calls try a bad value in each
    // argument.
    p->Animate(0, 2, 0.5f);  // frames out of range do nothing
    p->Animate(5, 0, 0.5f);
    EXPECT_EQ(p->muChanged, 0u);
    EXPECT_EQ(p->GetCurrentFrame(), 1u);
    p->~HGPalette();
}
