// Textures, palettes and quad palettes as load-unit items: built through the type registry, found through
// the texture dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
class GraphicsItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::gx::Reset();
        database::DatabaseManager::GetInstance();  // registers the database's item types
        dbtest::CaptureReports(true);
        dbtest::TakeReports();
    }
    void TearDown() override
    {
        dbtest::CaptureReports(false);
        database::DatabaseManager::GetInstance()->Reset();
        platform::gx::Reset();
    }

    std::vector<uint8_t> mMemory;
};
}  // namespace

TEST_F(GraphicsItemsTest, TexturesPalettesAndQuadPalettesAreBuiltInPlace)
{
    lub::LoadUnitBuilder lu("unit", 9);
    // RGB5A3 entries: opaque white, translucent black.
    lub::Item& palette = lub::AddPalette(lu, "pal", {{1, 2}, {3, 4}, {5, 6}}, {0xFFFF, 0x0000, 0x8000, 0x7000});
    std::vector<uint8_t> indexes(8 * 8);
    for (size_t i = 0; i < indexes.size(); ++i)
    {
        indexes[i] = (uint8_t)(i % 4);
    }
    lub::AddTexture(lu, "indexed", 8, 8, 1, GX_TF_C8, lub::TileTexels(indexes, 8, 8, GX_TF_C8), lub::kGeneralImage, 1,
                    palette.GetUid());
    std::vector<uint8_t> rgba(16 * 16 * 4, 0x80);
    lub::AddTexture(lu, "colour", 16, 16, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 16, 16, GX_TF_RGBA8));
    lub::AddTexture(lu, "broken", 16, 16, 4, 7, rgba);
    lub::Item& quadItem =
        lub::AddQuadPalette(lu, "quads", {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu, 0, 0, 0, 0});
    // An indexed texture whose palette word names the quad palette: an item of another type is no palette.
    lub::AddTexture(lu, "wrongpalette", 8, 8, 1, GX_TF_C8, lub::TileTexels(indexes, 8, 8, GX_TF_C8),
                    lub::kGeneralImage, 1, quadItem.GetUid());
    lip::LoadUnit* view = dbtest::MapImage(lu.BuildImage(lub::kGeneralImage), mMemory);
    dbtest::SingleUnitContext ctx(view);
    database::CreateAllItems(*view, ctx);

    auto* pal = static_cast<HGPalette*>(view->InternalQueryByHash(lu.FindItem(UIDTYPE_PALETTE, "pal")->GetNameHash()));
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->GetEntryCount(), 4u);
    EXPECT_EQ(pal->GetFrameCount(), 3u);
    EXPECT_EQ(pal->mpFrames[2][1], 6u);
    _RGBA c[2];
    pal->GetPaletteColor(0, 2, c);
    EXPECT_EQ(c[0].a, 255u);
    EXPECT_EQ(c[1].a, 0u);

    auto find = [&](const char* name)
    { return static_cast<HGTexture*>(view->InternalQueryByUid(lu.FindItem(UIDTYPE_TEXTURE, name)->GetUid())); };
    HGTexture* indexed = find("indexed");
    EXPECT_EQ(static_cast<void*>(indexed->GetPalette()), static_cast<void*>(pal));
    EXPECT_EQ(indexed->GetTexObj()->image, indexed->GetPixels(false));
    EXPECT_EQ(indexed->GetTexObj()->format, (uint32_t)GX_TF_C8);
    EXPECT_EQ(((uintptr_t)indexed->GetPixels(false)) & 31, 0u);
    HGTexture* colour = find("colour");
    EXPECT_EQ(colour->GetPalette(), nullptr);  // four bytes per pixel: no palette
    EXPECT_EQ(colour->GetBufferSize(), 16u * 16u * 4u);
    EXPECT_EQ(find("wrongpalette")->GetPalette(), nullptr);
    HGTexture* broken = find("broken");
    EXPECT_EQ(broken->GetPixels(false), nullptr);
    EXPECT_NE(dbtest::TakeReports().find("texture \"broken\""), std::string::npos);

    auto* quads = static_cast<database::QuadPalette*>(
        view->InternalQueryByUid(lu.FindItem(UIDTYPE_QUAD_PALETTE, "quads")->GetUid()));
    ASSERT_EQ(quads->GetEntryCount(), 2u);
    EXPECT_EQ(quads->GetEntry(0)->maColors[1][1], 0xFFu);
    database::DestroyAllItems(*view);
}

using dbtest::ImageWord;
using dbtest::ItemOffset;

// What a palette or quad palette reads or writes beyond its record must lie in its image, over no table
// and over nothing another item writes: the image is refused before anything is constructed. A frame
// table over the palette's own record was once relocated over its class word.
TEST_F(GraphicsItemsTest, SubRecordsOutsideTheImageOrOverAnotherItemAreRefused)
{
    // Offsets count forward from their item: each case points at a later part of the image.
    lub::LoadUnitBuilder lu("unit", 9);
    lub::AddPalette(lu, "other", {{5, 6}}, {0x8000});
    lub::AddPalette(lu, "pal", {{1, 2}, {3, 4}}, {0xFFFF, 0x0000});
    lub::AddQuadPalette(lu, "quads", {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu});
    const std::vector<uint8_t> sound = lu.BuildImage(lub::kGeneralImage);
    const uint32_t size = static_cast<uint32_t>(sound.size());
    const uint32_t other = ItemOffset(sound, UIDTYPE_PALETTE, 0);
    const uint32_t pal = ItemOffset(sound, UIDTYPE_PALETTE, 1);
    const uint32_t quads = ItemOffset(sound, UIDTYPE_QUAD_PALETTE, 0);
    const uint32_t palTable = pal + ImageWord(sound, pal + 84);
    dbtest::ExpectEachRefused(sound, {
        {"frame table over its own record", pal + 84, 0, "parts lie over its own record"},
        {"frame table beyond the image", pal + 84, size - pal - 4, "frame table lies outside its image"},
        {"a frame beyond the image", palTable + 4, size - pal, "frame lies outside its image"},
        {"a frame table shared", other + 84, palTable - other, "two items share one part"},
        {"TLUT beyond the image", pal + 96, size - pal - 2, "TLUT lies outside its image"},
        {"TLUT over the quad palette", pal + 96, quads - pal + 8, "overlap"},
        {"quad entries beyond the image", quads + 52, size - quads, "entries lie outside its image"},
        {"quad entries over their own record", quads + 52, 4, "parts lie over its own record"},
    });
}

// A texture whose pixels the load unit's images do not hold is left without pixels.
TEST_F(GraphicsItemsTest, ATextureWithPixelsOutsideTheImagesIsRefused)
{
    lub::LoadUnitBuilder lu("unit", 9);
    std::vector<uint8_t> rgba(16 * 16 * 4, 0x80);
    lub::Item& texture = lub::AddTexture(lu, "far", 16, 16, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 16, 16, GX_TF_RGBA8));
    texture.SetU32(112, 64);  // 16 x 64 texels: more than the item holds
    texture.SetU32(96, 0x8);   // and a stored flag that would make it own (and free) them
    lip::LoadUnit* view = dbtest::MapImage(lu.BuildImage(lub::kGeneralImage), mMemory);
    dbtest::SingleUnitContext ctx(view);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(view);
    ctx.SetDataExtent(begin, begin + lu.BuildImage(lub::kGeneralImage).size());
    database::CreateAllItems(*view, ctx);
    auto* far = static_cast<HGTexture*>(view->InternalQueryByUid(texture.GetUid()));
    EXPECT_EQ(far->GetPixels(false), nullptr);
    EXPECT_NE(dbtest::TakeReports().find("texture \"far\" (id 0x"), std::string::npos);
    database::DestroyAllItems(*view);
}

TEST_F(GraphicsItemsTest, TheDictionaryFindsLoadUnitAndRunTimeTextures)
{
    graphics::TextureDictionary& dictionary = graphics::TextureDictionary::GetInstance();
    EXPECT_EQ(dictionary.GetTexture(0), nullptr);
    const uint32_t disabled = 0x227FE000u;  // "disabledtexture" of the built-in load unit
    EXPECT_EQ(dictionary.GetTexture(disabled), nullptr);
    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    EFStaticRes_SP neutral;
    EFStaticRes_SP locale;
    ASSERT_TRUE(neutral.Init(201));
    ASSERT_TRUE(locale.Init(202));
    db->SetStaticResInfo(neutral.GetAddress(), neutral.GetSize(), locale.GetAddress(), locale.GetSize());
    ASSERT_TRUE(db->LoadStaticResources());
    HGTexture* texture = dictionary.GetTexture(disabled);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 16u);
    EXPECT_EQ(texture->GetFormat(), (uint32_t)GX_TF_RGBA8);
    EXPECT_EQ(texture->GetTexObj()->image, texture->GetPixels(false));
    HGTexture* glyphs = dictionary.GetTexture(0x227FE001u);  // the debug font's atlas, I8
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->GetFormat(), (uint32_t)GX_TF_I8);
    dbtest::TakeReports();
    EXPECT_EQ(dictionary.GetTexture(0x227FE002u), nullptr);
    EXPECT_NE(dbtest::TakeReports().find("holds no such texture"), std::string::npos);
    auto* palette = static_cast<database::QuadPalette*>(db->QueryItemByUid(0x3B7FE000u));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GetEntryCount(), 8u);
    EXPECT_EQ(palette->GetEntry(1)->maColors[0][0], 0xFFu);  // red
    // The quad palette's id, or a texture's index under another type, is no texture's id.
    for (uint32_t other : {0x3B7FE000u, (0x227FE001u & 0x00FFFFFFu) | (UIDTYPE_PALETTE << 24)})
    {
        dbtest::TakeReports();
        EXPECT_EQ(dictionary.GetTexture(other), nullptr) << std::hex << other;
        EXPECT_NE(dbtest::TakeReports().find("is not a texture's id"), std::string::npos)
            << std::hex << other;
    }
    db->Reset();
    EXPECT_EQ(dictionary.GetTexture(disabled), nullptr);

    // Run-time ids: two in one bucket, added in either order; a second texture of an id keeps the first.
    const uint32_t kBuckets = graphics::TextureDictionary::kBucketCount;
    const uint32_t count = dictionary.GetCount();
    for (int order = 0; order < 2; ++order)
    {
        HGTexture a(100), b(100 + kBuckets), twin(100);
        HGTexture* first = order == 0 ? &a : &b;
        HGTexture* second = order == 0 ? &b : &a;
        EXPECT_EQ(dictionary.AddTexture(first), 1u);
        EXPECT_EQ(dictionary.AddTexture(second), 1u);
        EXPECT_EQ(dictionary.AddTexture(&twin), 1u);
        EXPECT_EQ(dictionary.GetTexture(a.GetUid()), &a);
        EXPECT_EQ(dictionary.GetTexture(b.GetUid()), &b);
        EXPECT_EQ(dictionary.GetCount(), count + 2);
        dictionary.RemoveTexture(first);
        dbtest::TakeReports();
        EXPECT_EQ(dictionary.GetTexture(first->GetUid()), nullptr);
        EXPECT_NE(dbtest::TakeReports().find("no run-time texture has id"), std::string::npos);
        EXPECT_EQ(dictionary.GetTexture(second->GetUid()), second);
        dictionary.RemoveTexture(second);
        dictionary.RemoveTexture(second);  // absent: nothing
        EXPECT_EQ(dictionary.GetCount(), count);
    }
}
