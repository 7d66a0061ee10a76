// On-disc and in-memory layout of a load-unit image, shared by the engine (which maps and relocates
// images in place) and the load-unit builder (which writes them). Every number is in the host's byte
// order; an image whose format word reads byte-swapped was written for the console and is refused.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lip
{

// Format word at byte 0 of every image, and how it reads in an image of the other byte order.
constexpr uint32_t kLoadUnitFormatWord = 0x03041414u;
constexpr uint32_t kLoadUnitFormatWordSwapped = 0x14140403u;

// Table directory: one entry per item type; only 16 to 109 hold items.
constexpr uint32_t kLoadUnitTableCount = 110;
constexpr uint32_t kFirstItemType = 16;
constexpr uint32_t kLastItemType = 109;
constexpr uint32_t kEmptyTableOffset = 0xFFFFFFFFu;

// Load-unit index field values.
constexpr uint16_t kBuiltInLoadUnitIndex = 2046;  // 0x07FE: the engine's built-in load units
constexpr uint16_t kNoLoadUnitIndex = 2047;       // in unique ids: no load unit
constexpr uint16_t kNoParentIndex = 0xFFFF;
constexpr uint16_t kHalfReadLoadUnitIndex = 0xFFFE;  // written before a general image is read

// Run-time flags word of the header (0 in the file).
constexpr uint32_t kLoadUnitFlagRelocated = 0x1;
constexpr uint32_t kLoadUnitFlagUnloading = 0x2;

// Item pointer words of a data entry, as stored in the file (see LoadUnit::Relocate).
constexpr uint32_t kEntryCopyLanguage = 0x00000000u;  // this and later entries come from the language image
constexpr uint32_t kEntryCopyLogicCode =
    0xFFFFFFF1u;                               // this and later entries come from the logic-code image
constexpr uint32_t kEntryKeepA = 0xFFFFFFFDu;  // kept as is in the tables IsKeepWordTable names
constexpr uint32_t kEntryKeepB = 0xFFFFFFF9u;
constexpr uint32_t kStoredNull = 0xFFFFFFFFu;  // the canonical null a writer stores

// Every image file is a whole number of these.
constexpr uint32_t kImageAlignment = 32;

// Compressed form: blocks of {u32 length L, L bytes of one zlib stream}; a block, its length word
// included, is at most this long.
constexpr uint32_t kCompressedBlockMax = 0x20000u;

// Tables whose kEntryKeepA / kEntryKeepB words survive relocation (they are not addresses).
constexpr bool IsKeepWordTable(uint32_t type)
{
    return type == UIDTYPE_TEXTURE || type == UIDTYPE_JOINT_ANIMATION_RESOURCE;
}

// A stored 32-bit offset is null when both its top and bottom bits are set.
constexpr bool IsNullOffset(uint32_t stored)
{
    return (stored & 0x80000001u) == 0x80000001u;
}

// Checks of a stored record before its class builds it in place: the word at byte `at` of the record,
// and whether a stored offset (from the record's start) leads to `bytes` bytes inside the `available`
// bytes from that start, on a multiple of `alignment` (a null offset leads nowhere).
inline uint32_t StoredWordAt(const uint8_t* record, uint64_t at)
{
    uint32_t word;
    std::memcpy(&word, record + at, sizeof(word));
    return word;
}
constexpr bool IsStoredSpanInside(uint32_t offset, uint64_t bytes, uint64_t available, uint32_t alignment)
{
    return !IsNullOffset(offset) && offset % alignment == 0 && offset + bytes <= available;
}
// An item's owned range for a list of `count` records of `size` bytes at the stored offset of the word at
// `at`: 1 (written when room allows) unless the list is empty or null, else 0. A range past the image is
// written as reaching its end or beyond, so that the image's check refuses it.
inline uint32_t StoredListRange(const uint8_t* record, uint64_t at, uint64_t count, uint64_t size,
                                uint32_t (*ranges)[2], uint32_t room)
{
    const uint32_t offset = StoredWordAt(record, at);
    if (count == 0 || IsNullOffset(offset))
        return 0;
    if (room > 0)
    {
        const uint64_t end = offset + count * size;
        ranges[0][0] = offset;
        ranges[0][1] = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
    }
    return 1;
}
// An item's owned ranges as its class's LipItemOwnedRanges gathers them ({begin, end} offsets from the
// item): writes at most `room`, counts them all. Add takes `count` records of `size` bytes at a stored
// offset when the list is not null or empty and lies inside the `available` bytes on a multiple of 4 (one
// outside is left to the class's own check); true when taken.
class OwnedRangeList
{
public:
    OwnedRangeList(unsigned long available, uint32_t (*ranges)[2], uint32_t room)
        : muiAvailable(available), mpRanges(ranges), muiRoom(room)
    {
    }
    bool Add(uint32_t offset, uint64_t count, uint64_t size)
    {
        if (count == 0 || !IsStoredSpanInside(offset, count * size, muiAvailable, 4))
        {
            return false;
        }
        if (muiCount < muiRoom)
        {
            mpRanges[muiCount][0] = offset;
            mpRanges[muiCount][1] = static_cast<uint32_t>(offset + count * size);
        }
        ++muiCount;
        return true;
    }
    uint32_t GetCount() const { return muiCount; }

private:
    uint64_t muiAvailable;
    uint32_t (*mpRanges)[2];
    uint32_t muiRoom;
    uint32_t muiCount = 0;
};

// Whether the `count` floats stored from byte `at` of a record are all finite: a transform or matrix with
// a NaN or an infinity would reach the GPU and logic.
inline bool AreStoredFloatsFinite(const uint8_t* record, uint64_t at, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        float f;
        std::memcpy(&f, record + at + uint64_t(i) * 4, sizeof(f));
        if (!std::isfinite(f))
        {
            return false;
        }
    }
    return true;
}

// Unique id: type (bits 24-31), run-time flag (bit 23), load-unit index (bits 12-22), item index (0-11).
constexpr uint32_t kUidRuntimeFlag = 0x00800000u;
constexpr uint32_t MakeUid(uint32_t type, uint32_t luIndex, uint32_t itemIndex)
{
    return ((type & 0xFFu) << 24) | ((luIndex & 0x7FFu) << 12) | (itemIndex & 0xFFFu);
}
constexpr uint32_t UidType(uint32_t uid)
{
    return uid >> 24;
}
constexpr uint32_t UidLoadUnitIndex(uint32_t uid)
{
    return (uid >> 12) & 0x7FFu;
}
constexpr uint32_t UidItemIndex(uint32_t uid)
{
    return uid & 0xFFFu;
}
constexpr bool IsItemType(uint32_t type)
{
    return type >= kFirstItemType && type <= kLastItemType;
}

// Name hash: the item type over the low 24 bits of the one-at-a-time hash of the lower-cased name
// (names are item names of at most 32 characters; only the first 255 are read).
uint32_t MakeNameHash(uint32_t type, const char* name);

// Header at byte 0 of every image (64 bytes).
struct LoadUnitHeader
{
    uint32_t mFormat;       // kLoadUnitFormatWord
    uint32_t mVersion;      // 1, not read
    uint32_t mFlags;        // run-time flags, 0 in the file
    uint16_t mIndex;        // load-unit index 0-2045, kBuiltInLoadUnitIndex for the built-in units
    uint16_t mParentIndex;  // kNoParentIndex when none
    char mName[12];         // zero-padded; a language image holds "name:ln"
    char mName2[20];        // zero-padded, not read
    uint32_t mVersion2;     // 1, not read
    uint32_t mReserved;     // 0
    char mBuild[8];         // "Build", not read
};
static_assert(sizeof(LoadUnitHeader) == 64, "image header is 64 bytes");
static_assert(offsetof(LoadUnitHeader, mFlags) == 8, "");
static_assert(offsetof(LoadUnitHeader, mIndex) == 12, "");
static_assert(offsetof(LoadUnitHeader, mParentIndex) == 14, "");
static_assert(offsetof(LoadUnitHeader, mName) == 16, "");
static_assert(offsetof(LoadUnitHeader, mName2) == 28, "");
static_assert(offsetof(LoadUnitHeader, mVersion2) == 48, "");
static_assert(offsetof(LoadUnitHeader, mBuild) == 56, "");

// Directory entry t: the item table of type t. Before relocation mTable is an offset from the image
// start (kEmptyTableOffset for an empty table); after it, the table's address.
struct LoadUnitTableEntry
{
    uint32_t mCount;
    uint32_t mTable;
};
static_assert(sizeof(LoadUnitTableEntry) == 8, "");

constexpr uint32_t kLoadUnitDirectoryOffset = 64;
constexpr uint32_t kLoadUnitDirectoryEnd = kLoadUnitDirectoryOffset + kLoadUnitTableCount * 8;  // 944
static_assert(kLoadUnitDirectoryEnd == 944, "directory spans bytes 64 to 943");

// Data entry of an item table: the entry of item index i is at position i. mItem is the stored pointer
// word in the file and the item's address (or null) once relocated.
struct LoadUnitDataEntry
{
    uint32_t mUid;
    uint32_t mItem;

    void* GetItem() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(mItem)); }
};
static_assert(sizeof(LoadUnitDataEntry) == 8, "");
static_assert(offsetof(LoadUnitDataEntry, mItem) == 4, "");

// Hash entry: behind the count data entries of a table, count of these sorted by ascending hash.
struct LoadUnitHashEntry
{
    uint32_t mHash;
    uint32_t mUid;
};
static_assert(sizeof(LoadUnitHashEntry) == 8, "");

// The 48-byte head that starts every item whose class has the common item head.
struct LoadUnitItemHead
{
    uint32_t mDispatch;     // class dispatch word, written by the in-place constructor
    uint32_t mReserved[2];  // kept for the item's class
    uint32_t mUid;
    char mName[32];  // zero-padded; a name of 32 characters has no terminator
};
static_assert(sizeof(LoadUnitItemHead) == 48, "item head is 48 bytes");
static_assert(offsetof(LoadUnitItemHead, mUid) == 12, "");
static_assert(offsetof(LoadUnitItemHead, mName) == 16, "");

// File names of load unit L in folder F (F ends with a separator). Language codes are two upper-case
// letters. The compressed form of an image replaces the last two characters of its path with "cp"; the
// logic module replaces the last four characters of the general image's path with ".REL".
constexpr const char* kGeneralImagePattern = "%s%s.WII";      // folder, load unit
constexpr const char* kLanguageImagePattern = "%s%s_%s.WII";  // folder, load unit, text language
constexpr const char* kLogicCodeImagePattern = "%s%s.WIL";
constexpr const char* kSoundBankPattern = "%s%s.SBK";
constexpr const char* kLanguageSoundBankPattern = "%s%s_%s.SBK";  // folder, load unit, audio language

// Writes into out (of outSize bytes) the path with its last `replaced` characters replaced by `tail`.
// Returns false (out holds "") when the path is shorter than `replaced` or the result does not fit.
bool ReplacePathTail(char* out, size_t outSize, const char* path, size_t replaced, const char* tail);
inline bool MakeCompressedPath(char* out, size_t outSize, const char* imagePath)
{
    return ReplacePathTail(out, outSize, imagePath, 2, "cp");
}
inline bool MakeLogicModulePath(char* out, size_t outSize, const char* generalPath)
{
    return ReplacePathTail(out, outSize, generalPath, 4, ".REL");
}

}  // namespace lip
