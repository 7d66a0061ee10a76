// View of a load-unit image: the object's address is the image's first byte (header, then the table
// directory). It owns nothing and allocates nothing; cast the image's address to use it:
//     lip::LoadUnit* lu = static_cast<lip::LoadUnit*>(image);
// Queries are meant for a relocated image (tables and items are addresses then); Check and Relocate work
// on an image as read.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace lip
{

class RelocationContext;

// Outcome of LoadUnit::Check, from the cheapest test to the dearest.
enum LoadUnitCheck_e
{
    kLoadUnitOk = 0,
    kLoadUnitTooSmall,          // shorter than its header and table directory
    kLoadUnitConsoleByteOrder,  // format word byte-swapped: an image of the console's byte order
    kLoadUnitBadFormat,         // not a load-unit image
    kLoadUnitBadIndex,          // load-unit index outside 0-2046
    kLoadUnitBadDirectory,      // an entry below type 16 holds items, or a table has over 4096 entries
    kLoadUnitTableOutOfRange,   // a table (data and hash entries) reaches beyond the image
    kLoadUnitTablesOverlap,     // two tables share bytes: relocating one would change the other
    kLoadUnitItemOutOfRange,    // an item offset leaves less than a word of the image
    kLoadUnitItemMisaligned,    // an item offset is not a multiple of 4 (items are records of words)
    kLoadUnitBadHashTable,      // hash entries not sorted, or a hash or id of another type than the table's
    kLoadUnitBadItemId,         // a data entry's id of another type or unit, or ids not rising: two may be equal
};

// A human-readable sentence for a check result.
const char* GetLoadUnitCheckMessage(LoadUnitCheck_e result);

class LoadUnit
{
public:
    LoadUnit() = delete;
    LoadUnit(const LoadUnit&) = delete;
    LoadUnit& operator=(const LoadUnit&) = delete;

    // Tests an image of `size` bytes, as read and not yet relocated, so that relocating and querying it
    // stay inside it and write nothing twice: tables inside the image behind the directory, word-aligned
    // and apart from each other, item offsets word-aligned inside the image, hash entries sorted and of
    // the table's type. A
    // console image or any damage gives a result other than kLoadUnitOk. Whether the records of the
    // items that are built lie apart is the type registry's check (it knows their sizes).
    static LoadUnitCheck_e Check(const void* image, unsigned long size);

    const LoadUnitHeader& GetHeader() const { return mHeader; }
    LoadUnitHeader& GetHeader() { return mHeader; }
    uint16_t GetIndex() const { return mHeader.mIndex; }
    uint16_t GetParentIndex() const { return mHeader.mParentIndex; }
    const char* GetName() const { return mHeader.mName; }  // may lack a terminator at 12 characters
    uint32_t GetFlags() const { return mHeader.mFlags; }
    void SetFlags(uint32_t flags) { mHeader.mFlags = flags; }

    // Directory entry of a type; types outside 16-109 read entry 0 (always empty).
    const LoadUnitTableEntry& GetTableEntry(unsigned long type) const;
    // The whole directory, one entry per type 0 to 109.
    const LoadUnitTableEntry* GetDirectory() const { return mDirectory; }
    unsigned long GetItemCount(unsigned long type) const { return GetTableEntry(type).mCount; }
    // Data entries of a relocated table (null when empty); hash entries follow them.
    LoadUnitDataEntry* GetDataEntries(unsigned long type) const;
    const LoadUnitHashEntry* GetHashEntries(unsigned long type) const;

    // Item address of a uid (type outside 16-109: table 0), null when its index is not in the table.
    void* InternalQueryByUid(unsigned long uid) const;
    // True when the uid's type is 16-109, its table exists and the index is below its count.
    bool ValidateUid(unsigned long uid) const;
    // ValidateUid, then InternalQueryByUid, in one step inlined where ids are looked up often.
    void* QueryValidUid(unsigned long uid) const
    {
        const uint32_t type = UidType(static_cast<uint32_t>(uid));
        if (!IsItemType(type))
        {
            return nullptr;
        }
        const LoadUnitTableEntry& entry = mDirectory[type];
        const uint32_t index = UidItemIndex(static_cast<uint32_t>(uid));
        if (entry.mTable == 0 || index >= entry.mCount)
        {
            return nullptr;
        }
        return reinterpret_cast<const LoadUnitDataEntry*>(static_cast<uintptr_t>(entry.mTable))[index].GetItem();
    }
    // Item address of a name hash: binary search of the hash's type's hash entries, then the data entry
    // of the uid found, in the table of that uid's own type. Null when absent or of a non-item type.
    void* InternalQueryByHash(unsigned long hash) const;
    // Uid for a name hash, 0 when absent.
    unsigned long GetUidFromHash(unsigned long hash) const;
    // Forgets the item of a uid: its data entry's item becomes null (uid outside the table: nothing).
    void ClearDataItem(unsigned long uid);
    // Forgets a destroyed item: the entry of its uid when that entry names it, else every entry of the
    // relocated tables that names it (a damaged id must not leave its own entry behind, nor clear another
    // item's). True when an entry named it.
    bool ClearDataItem(unsigned long uid, const void* item);

    // Relocates the directory and the data entries in place with ctx's base address as the image's base:
    // offsets become addresses, null words become 0, copy words take the entries of the partner images
    // (which must be relocated already). Returns false, with the image unchanged, when a copy word has
    // no partner image or the partner table is shorter than the copy.
    bool Relocate(const RelocationContext& ctx, const LoadUnit* language, const LoadUnit* logic);

private:
    const LoadUnitDataEntry* FindDataEntry(unsigned long uid) const;
    const LoadUnitHashEntry* FindHashEntry(unsigned long hash) const;

    LoadUnitHeader mHeader;
    LoadUnitTableEntry mDirectory[kLoadUnitTableCount];
};
static_assert(sizeof(LoadUnit) == kLoadUnitDirectoryEnd, "view covers header and directory");

// Comparison of the hash search: 1 when the key is above the entry's first word, -1 below, 0 equal.
int LUHashCompareKeys(const void* key, const void* entry);

}  // namespace lip
