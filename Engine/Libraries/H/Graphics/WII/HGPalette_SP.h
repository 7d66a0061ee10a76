// Palette of this platform: the colour table of colour-indexed textures, handed to GX as a TLUT of
// RGB5A3 entries.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGPalette_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

struct _RGBA
{
    uint8_t r, g, b, a;
};

class HGPalette_SP : public HGPalette_BC
{
public:
    static constexpr uint32_t kMaxEntries = 16384;

    // In place over a UIDTYPE_PALETTE item: relocates the TLUT data, flushes it and builds the TLUT object. An
    // entry count of 0 or above 16384 is reported and leaves the palette without entries.
    explicit HGPalette_SP(const lip::RelocationContext& ctx);
    ~HGPalette_SP() override;

    void Animate(uint32_t from, uint32_t to, float t) { HGPalette_BC::Animate(from, to, t); }

    // Entries first up to (not including) last, below the entry count; colour k is entry first + k.
    void SetPaletteColor(uint16_t first, uint16_t last, const _RGBA* colours);
    void GetPaletteColor(uint16_t first, uint16_t last, _RGBA* colours) const;

    uint32_t GetEntryCount() const { return muEntryCount; }
    GXTlutObj* GetTlutObj() { return moTlutObj.Get(); }

    // Of a stored record, before construction (the type registry's checks): null when the frame table,
    // every frame's colours and the TLUT lie word-aligned inside the `available` bytes from the item on;
    // else the reason. The owned ranges are the frame table (relocated in place) and the TLUT.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // The rest of the record (public so its layout can be pinned below).
    uint32_t muEntryCount;
    uint16_t* mpTlutData;
    HGTlutObjStorage moTlutObj;
};
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, muEntryCount, 92)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, mpTlutData, 96)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, moTlutObj, 100)
static_assert(sizeof(HGPalette_SP) == 112, "a palette item is 112 bytes");
