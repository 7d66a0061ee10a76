// Quad palette (load-unit items of UIDTYPE_QUAD_PALETTE): entries of four colours from which the text system
// colours its character quads, with copies, blends and timed fades between entries.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class QuadPalette : public LoadInPlaceBase
{
public:
    enum : uint32_t
    {
        kChannelBits = 0x0F,       // bit k: channel byte k
        kColorBits = 0xF0,         // bit 4 + c: colour c
        kBackAndForth = 0x10000,
        kFadeRunning = 0x80000000u,
    };
    struct Entry
    {
        uint8_t maColors[4][4];  // colours 0 to 3, channel bytes 0 to 3
        uint32_t muFlags;
        float mfElapsed;   // seconds
        float mfDuration;  // seconds
        uint32_t muDestination;
        uint32_t muSource;
        uint32_t muTarget;
    };

    // In place: the entry offset becomes an address (null by the load-in-place rule).
    explicit QuadPalette(const lip::RelocationContext& ctx);
    // Of a stored record, before construction: null when the entries lie word-aligned inside the
    // `available` bytes from the item on; else the reason. The entries are its own (it writes them).
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // An entry index at or above the entry count is reported and the call does nothing.
    void ColorCopy(uint32_t destination, uint32_t source, uint32_t flags);
    // Selected channels of the selected colours: source + t x (target - source), truncated, in 8 bits.
    void ColorBlend(uint32_t destination, uint32_t source, uint32_t target, float t, uint32_t flags);
    void ColorFadeStart(uint32_t entry, uint32_t source, uint32_t target, float duration, uint32_t flags);
    void ColorFadeStop(uint32_t entry);
    // Advances every running fade by dt seconds.
    void Update(float dt);

    uint32_t GetEntryCount() const { return mpEntries != nullptr ? muEntryCount : 0; }
    Entry* GetEntry(uint32_t i) { return i < GetEntryCount() ? &mpEntries[i] : nullptr; }

    // The record as stored in load units (public so its layout can be pinned below).
    uint32_t muEntryCount;
    Entry* mpEntries;

private:
    bool CheckIndexes(const char* operation, uint32_t a, uint32_t b, uint32_t c) const;
};
static_assert(sizeof(QuadPalette::Entry) == 40, "a quad palette entry is 40 bytes");
static_assert(offsetof(QuadPalette::Entry, muFlags) == 16, "entry fade flags");
static_assert(offsetof(QuadPalette::Entry, muTarget) == 36, "entry target index");
LIP_STATIC_ASSERT_OFFSET(QuadPalette, muEntryCount, 48)
LIP_STATIC_ASSERT_OFFSET(QuadPalette, mpEntries, 52)
}  // namespace database
