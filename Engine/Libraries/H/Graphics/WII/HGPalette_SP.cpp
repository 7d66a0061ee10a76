/*
 * Checks, relocates and edits a palette stored as RGB5A3 entries. CheckLipItem runs first on the
 * raw record, where pointers are still offsets; LipItemOwnedRanges relies on its result, and the
 * constructor then turns the TLUT offset into an address and builds the GX object. HasTlut decides
 * in all three whether there is a TLUT, so they agree on a bad entry count. After construction,
 * colours are read and written directly in the table, and writes are flushed for GX.
 */
#include "Engine/Libraries/H/Graphics/WII/HGPalette_SP.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

static_assert(HGTlutObjStorage::Fits(), "the palette record keeps room for one TLUT object");

namespace
{
// Where the stored record keeps what the checks read (tied to the class's layout below).
constexpr uint32_t kFrameCountAt = 68;
constexpr uint32_t kColorsPerFrameAt = 72;
constexpr uint32_t kFrameTableAt = 84;
constexpr uint32_t kEntryCountAt = 92;
constexpr uint32_t kTlutAt = 96;

uint32_t StoredWord(const uint8_t* item, size_t at)
{
    // Copying the bytes lets a word be read without treating the raw record as an object.
    uint32_t v;
    std::memcpy(&v, item + at, 4);
    return v;
}

// [offset, offset + bytes) inside the available bytes, and offset a multiple of alignment.
bool Inside(uint64_t offset, uint64_t bytes, unsigned long available, uint32_t alignment)
{
    // The sum is in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
    // appear to fit.
    return offset % alignment == 0 && offset + bytes <= available;
}

bool HasTlut(uint32_t entries)
{
    return entries != 0 && entries <= HGPalette_SP::kMaxEntries;
}
}  // namespace
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, muFrameCount, kFrameCountAt)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, muColorsPerFrame, kColorsPerFrameAt)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, mpFrames, kFrameTableAt)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, muEntryCount, kEntryCountAt)
LIP_STATIC_ASSERT_OFFSET(HGPalette_SP, mpTlutData, kTlutAt)

const char* HGPalette_SP::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // These fixed words are read without a test against available, so the record itself must
    // already be known to fit.
    const uint32_t frames = StoredWord(item, kFrameCountAt);
    const uint32_t colours = StoredWord(item, kColorsPerFrameAt);
    const uint32_t table = StoredWord(item, kFrameTableAt);
    if (frames != 0)
    {
        // The table is checked before the loop reads offsets from it. Three frames of 16 colours
        // need 12 bytes of table and 64 bytes for each frame.
        if (!Inside(table, uint64_t(frames) * 4, available, 4))
        {
            return "a palette's frame table lies outside its image";
        }
        for (uint32_t i = 0; i < frames; ++i)
        {
            if (!Inside(StoredWord(item, table + 4 * size_t(i)), uint64_t(colours) * 4, available, 4))
            {
                return "a palette's frame lies outside its image";
            }
        }
    }
    const uint32_t entries = StoredWord(item, kEntryCountAt);
    // A count of 0 or above the limit is not an error here: the offset is ignored and the
    // constructor refuses the entries.
    if (HasTlut(entries) && !Inside(StoredWord(item, kTlutAt), uint64_t(entries) * 2, available, 2))
    {
        return "a palette's TLUT lies outside its image";
    }
    return nullptr;
}

uint32_t HGPalette_SP::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                          uint32_t room)
{
    (void)available;  // CheckLipItem has put both inside it
    uint32_t n = 0;
    const uint32_t frames = StoredWord(item, kFrameCountAt);
    if (frames != 0 && n < room)
    {
        const uint32_t table = StoredWord(item, kFrameTableAt);
        // Ranges are offsets from the item, with the end excluded: 3 frames at 200 give 200 to
        // 212. When room runs out, the remaining ranges are left out.
        ranges[n][0] = table;
        ranges[n][1] = table + 4 * frames;
        ++n;
    }
    const uint32_t entries = StoredWord(item, kEntryCountAt);
    if (HasTlut(entries) && n < room)
    {
        const uint32_t tlut = StoredWord(item, kTlutAt);
        ranges[n][0] = tlut;
        ranges[n][1] = tlut + 2 * entries;
        ++n;
    }
    return n;
}

HGPalette_SP::HGPalette_SP(const lip::RelocationContext& ctx) : HGPalette_BC(ctx)
{
    // The constructor works over the stored record and does not initialise this field, so it still
    // holds the offset from the base address.
    mpTlutData = reinterpret_cast<uint16_t*>(ctx.GetBaseAddress() + reinterpret_cast<uintptr_t>(mpTlutData));
    // Cleared before the count is tested, so a refused palette has a zeroed object.
    std::memset(&moTlutObj, 0, sizeof(moTlutObj));
    if (!HasTlut(muEntryCount))
    {
        DTPrintf("HGPalette: palette \"%s\" (id 0x%08x) is refused: %u entries (1 to %u)\n",
                 DTPrintable::Field(GetName(), 32).c_str(), GetUid(), muEntryCount, kMaxEntries);
        // With no entries, the loops in SetPaletteColor and GetPaletteColor do nothing.
        muEntryCount = 0;
        return;
    }
    // GX reads main memory, not the CPU cache, so the table must be written back first.
    DCFlushRange(mpTlutData, muEntryCount * 2);
    GXInitTlutObj(GetTlutObj(), mpTlutData, GX_TL_RGB5A3, (uint16_t)muEntryCount);
}

HGPalette_SP::~HGPalette_SP() {}

void HGPalette_SP::SetPaletteColor(uint16_t first, uint16_t last, const _RGBA* colours)
{
    for (uint32_t e = first; e < last && e < muEntryCount; ++e)
    {
        const _RGBA& c = colours[e - first];
        // From 224 up, the three alpha bits would all be set, so the opaque form with 5 bits a
        // channel is used. (255, 128, 0) becomes 0xFE00 when opaque and 0x4F80 at alpha 128.
        if (c.a >= 224)
        {
            mpTlutData[e] = (uint16_t)(0x8000u | (uint32_t)(c.r >> 3) << 10 | (uint32_t)(c.g >> 3) << 5 | (c.b >> 3));
        }
        else
        {
            mpTlutData[e] =
                (uint16_t)((uint32_t)(c.a >> 5) << 12 | (uint32_t)(c.r >> 4) << 8 | (uint32_t)(c.g >> 4) << 4 | (c.b >> 4));
        }
    }
    // This reaches main memory only; a TLUT already loaded into texture memory keeps its old
    // colours until loaded again.
    DCFlushRange(mpTlutData, muEntryCount * 2);
}

void HGPalette_SP::GetPaletteColor(uint16_t first, uint16_t last, _RGBA* colours) const
{
    for (uint32_t e = first; e < last && e < muEntryCount; ++e)
    {
        const uint16_t v = mpTlutData[e];
        _RGBA& c = colours[e - first];
        // The top bit tells the two forms apart. Dropped low bits come back as zero: 0xFE00 reads
        // as (248, 128, 0, 255) and 0x4F80 as (240, 128, 0, 128), so a colour may change on a
        // round trip.
        if ((v & 0x8000u) != 0)
        {
            c.r = (uint8_t)(((v >> 10) & 31) << 3);
            c.g = (uint8_t)(((v >> 5) & 31) << 3);
            c.b = (uint8_t)((v & 31) << 3);
            c.a = 255;
        }
        else
        {
            c.r = (uint8_t)(((v >> 8) & 15) << 4);
            c.g = (uint8_t)(((v >> 4) & 15) << 4);
            c.b = (uint8_t)((v & 15) << 4);
            c.a = (uint8_t)(((v >> 12) & 7) << 5);
        }
    }
}
