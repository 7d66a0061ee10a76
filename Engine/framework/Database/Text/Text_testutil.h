// Test helpers of the text system: a built general image mapped, checked and its items constructed
// through the type registry (destroyed again by the destructor), and a font with chosen glyph widths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace texttest
{
// The relocation context of one load unit: its own ids and hashes only.
class UnitContext : public lip::RelocationContext
{
public:
    explicit UnitContext(const lip::LoadUnit* lu) : mUnit(lu) {}
    void* InternalQueryByUid(unsigned long uid) const override { return mUnit->InternalQueryByUid(uid); }
    void* InternalQueryByHash(unsigned long hash) const override { return mUnit->InternalQueryByHash(hash); }

private:
    const lip::LoadUnit* mUnit;
};

class MappedUnit
{
public:
    // Null refusal: the image passed the load checks and its items are built.
    explicit MappedUnit(const std::vector<uint8_t>& image);
    ~MappedUnit();
    MappedUnit(const MappedUnit&) = delete;
    MappedUnit& operator=(const MappedUnit&) = delete;

    const char* Refusal() const { return mpRefusal; }
    void* Item(uint32_t uid) const { return mpView != nullptr ? mpView->InternalQueryByUid(uid) : nullptr; }

private:
    std::vector<uint8_t> mMemory;
    lip::LoadUnit* mpView = nullptr;
    const char* mpRefusal = nullptr;
    bool mbBuilt = false;
};

// A font whose glyph for code point c is widths[c] pixels wide (0: not in the font), line height
// lineHeight and space width space pixels, spacing `spacing`, on a 640 x 480 screen, no texture.
lub::Item& AddFixedFont(lub::LoadUnitBuilder& lu, const std::string& name, const std::vector<float>& widths,
                        float lineHeight, float space, float spacing, const std::string& palette = "");
// The reason the load checks give for an image (null when none).
const char* ImageRefusal(const std::vector<uint8_t>& image);
}  // namespace texttest
