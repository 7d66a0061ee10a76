/*
 * Turns the bytes of a built image into live items for the tests and writes a font item by hand.
 * An image is first judged on a scratch copy; only one that passes is copied again, relocated and
 * constructed in memory that the mapped unit owns, and that memory must stay until the items are
 * destroyed. The font writer lays out the record, glyph table and index that the font's load check
 * and glyph lookup read.
 */
#include "Engine/framework/Database/Text/Text_testutil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"

namespace texttest
{
// The copy is aligned to 32 bytes and dropped on return, so the caller's image stays unchanged.
// Types are registered first, because items without a factory would not be checked.
const char* ImageRefusal(const std::vector<uint8_t>& image)
{
    database::RegisterRuntimeTypes();
    std::vector<uint8_t> memory(image.size() + 32, 0);
    uint8_t* at = memory::RoundUp32(memory.data());
    std::memcpy(at, image.data(), image.size());
    if (lip::LoadUnit::Check(at, image.size()) != lip::kLoadUnitOk)
    {
        return "the image's head or tables";
    }
    return database::CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(at), image.size());
}

// A refused image leaves the view null and the built flag false, so Item gives null and the
// destructor has nothing to undo.
MappedUnit::MappedUnit(const std::vector<uint8_t>& image)
{
    mpRefusal = ImageRefusal(image);
    if (mpRefusal != nullptr)
    {
        return;
    }
    mMemory.assign(image.size() + 32, 0);
    uint8_t* at = memory::RoundUp32(mMemory.data());
    std::memcpy(at, image.data(), image.size());
    mpView = reinterpret_cast<lip::LoadUnit*>(at);
    lip::RelocationContext relocate;
    relocate.SetBaseAddress(at);
    EXPECT_TRUE(mpView->Relocate(relocate, nullptr, nullptr));
    UnitContext ctx(mpView);
    ctx.SetDataExtent(at, at + image.size());
    database::CreateAllItems(*mpView, ctx);
    mbBuilt = true;
}

MappedUnit::~MappedUnit()
{
    // The items live in mMemory, which is freed only after this body, so they are destroyed while
    // their bytes still exist.
    if (mbBuilt)
    {
        database::DestroyAllItems(*mpView);
    }
}

lub::Item& AddFixedFont(lub::LoadUnitBuilder& lu, const std::string& name, const std::vector<float>& widths,
                        float lineHeight, float space, float spacing, const std::string& palette)
{
    const float w = 640.0f, h = 480.0f;
    // Glyph 0 stands for missing characters. The other codes follow in ascending order, which also
    // sorts the pairs below; they are 16-bit, so widths may have at most 65536 entries.
    std::vector<uint16_t> codes = {0};
    for (size_t c = 1; c < widths.size(); ++c)
    {
        if (widths[c] > 0.0f)
        {
            codes.push_back(static_cast<uint16_t>(c));
        }
    }
    lub::Item& font = lu.AddItem(UIDTYPE_FONT, name, 104, lub::kGeneralImage);
    font.SetU32(48, static_cast<uint32_t>(codes.size()));
    const uint32_t direct = 127;
    // The index has two parts. Codes up to 127 are looked up by position, with 0 for missing;
    // higher codes follow as pairs of code and glyph. With 94 letters from 0x21 on, 'A' is glyph
    // 33, and a following U+3042 becomes the pair 0x3042, 95.
    std::vector<uint16_t> index(direct + 1, 0);
    std::vector<uint16_t> pairs;
    std::vector<uint8_t> table(codes.size() * 48, 0);
    for (size_t g = 0; g < codes.size(); ++g)
    {
        const float width = g == 0 ? 5.0f : widths[codes[g]];
        // Sizes are stored as fractions of a 640 x 480 screen, so a width of 8 becomes 0.0125.
        const float values[7] = {0.0f, 0.0f, 0.1f, 0.1f, width / w, lineHeight / h, 0.0f};
        std::memcpy(&table[g * 48], values, sizeof(values));
        if (g == 0)
        {
            continue;
        }
        if (codes[g] <= direct)
        {
            index[codes[g]] = static_cast<uint16_t>(g);
        }
        else
        {
            pairs.push_back(codes[g]);
            pairs.push_back(static_cast<uint16_t>(g));
        }
    }
    index.insert(index.end(), pairs.begin(), pairs.end());
    // The last position and not the length: 127 direct entries after entry 0 and one pair give
    // 129, for 130 entries.
    font.SetU32(56, static_cast<uint32_t>(direct + pairs.size()));
    font.SetU32(60, direct);
    font.SetF32(64, space / w);
    font.SetF32(68, lineHeight / h);
    font.SetF32(72, spacing / w);
    font.SetOffset(76, font.Append(table.data(), table.size(), 4));
    font.SetOffset(80, font.Append(index.data(), index.size() * 2, 4));
    font.SetU32(84, lip::kStoredNull);
    if (palette.empty())
    {
        font.SetU32(100, lip::kStoredNull);
    }
    else
    {
        font.SetHashRef(100, UIDTYPE_QUAD_PALETTE, palette);
    }
    // Comes after the last Append, so the padding to a multiple of 32 covers the table and the
    // index too.
    font.Resize(memory::RoundUp32(font.GetSize()));
    return font;
}
}  // namespace texttest
