/*
 * Validates a load-unit image, turns its stored offsets into addresses in place, then finds items
 * by unique id or by name hash. Check reads the image as stored and tests each count and offset
 * before following it; Relocate repeats none of those bounds tests, so it belongs after Check and
 * after the partner images it copies from have been relocated. From then on the queries follow
 * addresses: a hash search yields an id, the id's type selects a table and its item index selects
 * the entry. ClearDataItem writes to those same entries, so a cleared item reads as null in later
 * queries.
 */
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace lip
{

namespace
{

// Valid only once the table word holds an address. Before relocation the same word is an offset
// and needs the base added, as Check and the first pass of Relocate do.
inline LoadUnitDataEntry* TableAddress(const LoadUnitTableEntry& entry)
{
    return reinterpret_cast<LoadUnitDataEntry*>(static_cast<uintptr_t>(entry.mTable));
}

// A stored item word that relocation turns into base + word.
inline bool IsStoredOffset(uint32_t word)
{
    // The language copy word is 0, which would otherwise pass for an offset to the image's first
    // byte. The keep words have their top and bottom bits set, so the null test covers them.
    return word != kEntryCopyLanguage && word != kEntryCopyLogicCode && !IsNullOffset(word);
}

}  // namespace

const char* GetLoadUnitCheckMessage(LoadUnitCheck_e result)
{
    switch (result)
    {
        case kLoadUnitOk:
            return "load-unit image is sound";
        case kLoadUnitTooSmall:
            return "load-unit image is shorter than its header and table directory";
        case kLoadUnitConsoleByteOrder:
            return "load-unit image is in the console's byte order (format word reads 0x14140403); "
                   "rebuild it for this host";
        case kLoadUnitBadFormat:
            return "file is not a load-unit image (format word is not 0x03041414)";
        case kLoadUnitBadIndex:
            return "load-unit image has a load-unit index above 2046";
        case kLoadUnitBadDirectory:
            return "load-unit image has a damaged table directory";
        case kLoadUnitTableOutOfRange:
            return "load-unit image has an item table beyond its end";
        case kLoadUnitTablesOverlap:
            return "load-unit image has two item tables that overlap";
        case kLoadUnitItemOutOfRange:
            return "load-unit image has an item offset beyond its end";
        case kLoadUnitItemMisaligned:
            return "load-unit image has an item offset that is not a multiple of 4";
        case kLoadUnitBadHashTable:
            return "load-unit image has a hash table that is not sorted or names another type's item";
        case kLoadUnitBadItemId:
            return "load-unit image has an item id of another type or load unit, or ids out of order in a "
                   "table (two items could share an id)";
    }
    // Reached only by a value without a case above, so the caller still gets a printable sentence.
    return "load-unit image check failed";
}

LoadUnitCheck_e LoadUnit::Check(const void* image, unsigned long size)
{
    // This has to come first: header and directory are read straight from the image, so its 944
    // bytes must exist. It also keeps size - 4 further down from wrapping.
    if (image == nullptr || size < kLoadUnitDirectoryEnd)
    {
        return kLoadUnitTooSmall;
    }
    const LoadUnit& lu = *static_cast<const LoadUnit*>(image);
    // Tested before the general format test, which would refuse this word too but hide that only
    // the byte order is at fault.
    if (lu.mHeader.mFormat == kLoadUnitFormatWordSwapped)
    {
        return kLoadUnitConsoleByteOrder;
    }
    if (lu.mHeader.mFormat != kLoadUnitFormatWord)
    {
        return kLoadUnitBadFormat;
    }
    if (lu.mHeader.mIndex > kBuiltInLoadUnitIndex)
    {
        return kLoadUnitBadIndex;
    }
    // First the directory: every table inside the image and apart from the others (a table relocated
    // inside another would be relocated twice, or read back as copy words). Their extents sorted by start.
    struct Extent
    {
        uint32_t mStart;
        uint32_t mEnd;
    };
    Extent extents[kLoadUnitTableCount];
    uint32_t extentCount = 0;
    for (uint32_t t = 0; t < kLoadUnitTableCount; ++t)
    {
        const LoadUnitTableEntry& entry = lu.mDirectory[t];
        // The offset of an empty table is not looked at, as it may be the 0xFFFFFFFF marker.
        if (entry.mCount == 0)
        {
            continue;
        }
        // Types below 16 must be empty because GetTableEntry hands out entry 0 for a type that
        // holds no items. An item index has 12 bits, so ids cannot reach past 4096 entries.
        if (t < kFirstItemType || entry.mCount > 4096)
        {
            return kLoadUnitBadDirectory;
        }
        // An item takes 16 bytes: 8 for its data entry and 8 for its hash entry. The sum is made
        // in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with 2 items ends at 0x100000010,
        // not at 0x10.
        const uint64_t tableEnd = uint64_t(entry.mTable) + uint64_t(entry.mCount) * 16u;
        if ((entry.mTable & 3u) != 0 || entry.mTable < kLoadUnitDirectoryEnd || tableEnd > size)
        {
            return kLoadUnitTableOutOfRange;
        }
        // Insertion step: later starts move up a slot until the new extent fits. With 944 and 2000
        // stored, 1200 pushes 2000 to slot 2 and lands in slot 1.
        uint32_t at = extentCount++;
        for (; at > 0 && extents[at - 1].mStart > entry.mTable; --at)
        {
            extents[at] = extents[at - 1];
        }
        extents[at] = Extent{entry.mTable, static_cast<uint32_t>(tableEnd)};
    }
    for (uint32_t i = 1; i < extentCount; ++i)
    {
        // With starts in order, comparing neighbours is enough to detect an overlap. Touching is
        // allowed: a table at 944 with 2 items ends at 976, so the next may start at 976 but not
        // at 960.
        if (extents[i].mStart < extents[i - 1].mEnd)
        {
            return kLoadUnitTablesOverlap;
        }
    }
    // Then the entries of each table, walked with their bounds in locals (the image could alias them).
    const uint8_t* const base = static_cast<const uint8_t*>(image);
    const uint32_t index = lu.mHeader.mIndex;
    for (uint32_t t = kFirstItemType; t <= kLastItemType; ++t)
    {
        const uint32_t count = lu.mDirectory[t].mCount;
        if (count == 0)
        {
            continue;
        }
        const LoadUnitDataEntry* const data =
            reinterpret_cast<const LoadUnitDataEntry*>(base + lu.mDirectory[t].mTable);
        // An id names its type and load unit; ids rise through a table (a general image's id is its place,
        // a partner image's the place its copy fills), so no two items share one. The first id's item
        // index only has to be at least 0: the one before it counts as -1.
        const uint32_t idHead = MakeUid(t, index, 0);
        int32_t previous = -1;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t uid = data[i].mUid;
            // The mask includes the run-time flag in bit 23, so an id with that bit set is
            // refused. For type 34 in unit 21 the head is 0x22015000; ids 0x22015000 and
            // 0x22015002 pass in that order, a second 0x22015002 fails.
            if ((uid & ~0xFFFu) != idHead || int32_t(UidItemIndex(uid)) <= previous)
            {
                return kLoadUnitBadItemId;
            }
            previous = int32_t(UidItemIndex(uid));
            // Copy and null words (also the two words tables 34 and 79 keep) are not offsets.
            const uint32_t word = data[i].mItem;
            if (!IsStoredOffset(word))
            {
                continue;
            }
            // A whole word must fit at the offset: in an image of 1248 bytes the last one accepted
            // is 1244.
            if (word > size - 4)
            {
                return kLoadUnitItemOutOfRange;
            }
            if ((word & 3u) != 0)
            {
                return kLoadUnitItemMisaligned;
            }
        }
        // A name of type t names an item of type t: a lookup goes to the table of the id it finds, and
        // would hand out an item of another class for the one asked for.
        const LoadUnitHashEntry* const hashes = reinterpret_cast<const LoadUnitHashEntry*>(data + count);
        uint32_t previousHash = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t hash = hashes[i].mHash;
            // Equal neighbours pass; only a falling hash breaks the order the binary search needs.
            // The item index of the id is not tested here, since FindDataEntry bounds it at
            // lookup.
            if (hash < previousHash || UidType(hash) != t || UidType(hashes[i].mUid) != t)
            {
                return kLoadUnitBadHashTable;
            }
            previousHash = hash;
        }
    }
    return kLoadUnitOk;
}

const LoadUnitTableEntry& LoadUnit::GetTableEntry(unsigned long type) const
{
    return IsItemType(type) ? mDirectory[type] : mDirectory[0];
}

LoadUnitDataEntry* LoadUnit::GetDataEntries(unsigned long type) const
{
    const LoadUnitTableEntry& entry = GetTableEntry(type);
    return entry.mCount != 0 ? TableAddress(entry) : nullptr;
}

const LoadUnitHashEntry* LoadUnit::GetHashEntries(unsigned long type) const
{
    const LoadUnitTableEntry& entry = GetTableEntry(type);
    // Stepping over the data entries reaches the hashes: with 3 items they start 24 bytes into the
    // table.
    return entry.mCount != 0 ? reinterpret_cast<const LoadUnitHashEntry*>(TableAddress(entry) + entry.mCount)
                             : nullptr;
}

const LoadUnitDataEntry* LoadUnit::FindDataEntry(unsigned long uid) const
{
    const LoadUnitTableEntry& entry = GetTableEntry(UidType(uid));
    const uint32_t index = UidItemIndex(uid);
    // The index is bounded by the table so that an id from outside never reads past it.
    if (index >= entry.mCount)
    {
        return nullptr;
    }
    return TableAddress(entry) + index;
}

void* LoadUnit::InternalQueryByUid(unsigned long uid) const
{
    const LoadUnitDataEntry* entry = FindDataEntry(uid);
    return entry != nullptr ? entry->GetItem() : nullptr;
}

bool LoadUnit::ValidateUid(unsigned long uid) const
{
    const uint32_t type = UidType(uid);
    if (!IsItemType(type))
    {
        return false;
    }
    const LoadUnitTableEntry& entry = mDirectory[type];
    // An empty table can keep its non-zero marker through relocation, so it is the count that
    // rejects its ids.
    return entry.mTable != 0 && UidItemIndex(uid) < entry.mCount;
}

int LUHashCompareKeys(const void* key, const void* entry)
{
    const uint32_t k = *static_cast<const uint32_t*>(key);
    const uint32_t e = *static_cast<const uint32_t*>(entry);
    // Compared, not subtracted: the difference of two unsigned words may not fit an int, and
    // 0xF0000000 against 1 would come out negative.
    return k > e ? 1 : (k < e ? -1 : 0);
}

const LoadUnitHashEntry* LoadUnit::FindHashEntry(unsigned long hash) const
{
    const uint32_t type = UidType(hash);
    if (!IsItemType(type))
    {
        return nullptr;
    }
    const LoadUnitTableEntry& entry = mDirectory[type];
    if (entry.mCount == 0)
    {
        return nullptr;
    }
    const LoadUnitHashEntry* hashes =
        reinterpret_cast<const LoadUnitHashEntry*>(TableAddress(entry) + entry.mCount);
    const uint32_t key = static_cast<uint32_t>(hash);
    uint32_t low = 0;
    uint32_t high = entry.mCount;
    // The match, if any, lies in [low, high). With 5 entries and the key in slot 3, mid is 2 (low
    // becomes 3), then 4 (high becomes 4), then 3, which matches. Among equal hashes the first one
    // probed wins.
    while (low < high)
    {
        const uint32_t mid = low + (high - low) / 2;
        const int order = LUHashCompareKeys(&key, &hashes[mid]);
        if (order == 0)
        {
            return &hashes[mid];
        }
        if (order > 0)
        {
            low = mid + 1;
        }
        else
        {
            high = mid;
        }
    }
    return nullptr;
}

void* LoadUnit::InternalQueryByHash(unsigned long hash) const
{
    const LoadUnitHashEntry* found = FindHashEntry(hash);
    return found != nullptr ? InternalQueryByUid(found->mUid) : nullptr;
}

unsigned long LoadUnit::GetUidFromHash(unsigned long hash) const
{
    const LoadUnitHashEntry* found = FindHashEntry(hash);
    if (found == nullptr)
    {
        return 0;
    }
    const LoadUnitDataEntry* entry = FindDataEntry(found->mUid);
    // The id is read from the data entry, so a hash entry whose index lies outside its table gives
    // 0.
    return entry != nullptr ? entry->mUid : 0;
}

void LoadUnit::ClearDataItem(unsigned long uid)
{
    LoadUnitDataEntry* entry = const_cast<LoadUnitDataEntry*>(FindDataEntry(uid));
    if (entry != nullptr)
    {
        // Id and hash stay in place: GetUidFromHash still finds the id, while queries for the item
        // return null.
        entry->mItem = 0;
    }
}

bool LoadUnit::ClearDataItem(unsigned long uid, const void* item)
{
    // Cleared entries hold 0, so a null item would match each of them in the scan below.
    if (item == nullptr)
    {
        return false;
    }
    LoadUnitDataEntry* entry = ValidateUid(uid) ? const_cast<LoadUnitDataEntry*>(FindDataEntry(uid)) : nullptr;
    if (entry != nullptr && entry->GetItem() == item)
    {
        entry->mItem = 0;
        return true;
    }
    bool found = false;
    // The scan does not stop at the first match, because any further entry naming the item would
    // be left pointing at it.
    for (uint32_t t = kFirstItemType; t <= kLastItemType; ++t)
    {
        LoadUnitDataEntry* data = GetDataEntries(t);
        for (uint32_t i = 0; data != nullptr && i < mDirectory[t].mCount; ++i)
        {
            if (data[i].GetItem() == item)
            {
                data[i].mItem = 0;
                found = true;
            }
        }
    }
    return found;
}

bool LoadUnit::Relocate(const RelocationContext& ctx, const LoadUnit* language, const LoadUnit* logic)
{
    const uintptr_t base = ctx.GetBaseAddress();
    // First pass: every copy word needs a relocated partner table that fills the rest of this table
    // exactly (language: at least the rest; logic code: all its entries, which must fit the rest).
    for (uint32_t t = 0; t < kLoadUnitTableCount; ++t)
    {
        const LoadUnitTableEntry& entry = mDirectory[t];
        if (entry.mCount == 0)
        {
            continue;
        }
        // This table word is still an offset. The pass only reads, which is why a failure leaves
        // the image unchanged.
        const LoadUnitDataEntry* data = reinterpret_cast<const LoadUnitDataEntry*>(base + entry.mTable);
        const uint32_t count = entry.mCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            // With 10 entries and a copy word at entry 6, 4 remain: a language table needs 4 or
            // more, a logic-code table exactly 4. Words after the copy word are not examined,
            // since the copy overwrites them.
            const uint32_t remaining = count - i;
            if (data[i].mItem == kEntryCopyLanguage)
            {
                if (language == nullptr || language->mDirectory[t].mCount < remaining)
                {
                    return false;
                }
                break;
            }
            if (data[i].mItem == kEntryCopyLogicCode)
            {
                if (logic == nullptr || logic->mDirectory[t].mCount != remaining)
                {
                    return false;
                }
                break;
            }
        }
    }
    for (uint32_t t = 0; t < kLoadUnitTableCount; ++t)
    {
        LoadUnitTableEntry& entry = mDirectory[t];
        if (entry.mCount == 0)
        {
            continue;
        }
        // The base is added to whatever is stored, so a second call would shift words that are
        // already addresses. The sum is kept in 32 bits, so the image must lie where its addresses
        // fit.
        entry.mTable = static_cast<uint32_t>(base + entry.mTable);
        LoadUnitDataEntry* const data = TableAddress(entry);
        // The count and the table's kind in locals: the words written could alias the directory.
        const uint32_t count = entry.mCount;
        const bool keepWords = IsKeepWordTable(t);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t word = data[i].mItem;
            const uint32_t remaining = count - i;
            if (word == kEntryCopyLanguage)
            {
                // The partner's entries are taken from its first one on, ids included: a copy word
                // at entry 6 puts from[0] in data[6]. Their item words are already addresses and
                // must not get this image's base, hence the break.
                const LoadUnitDataEntry* from = TableAddress(language->mDirectory[t]);
                for (uint32_t k = 0; k < remaining; ++k)
                {
                    data[i + k] = from[k];
                }
                break;
            }
            if (word == kEntryCopyLogicCode)
            {
                const LoadUnitDataEntry* from = TableAddress(logic->mDirectory[t]);
                for (uint32_t k = 0; k < remaining; ++k)
                {
                    data[i + k] = from[k];
                }
                break;
            }
            // Must precede the null test, which both keep words would also satisfy, wiping them in
            // the tables that keep them.
            if (word == kEntryKeepA || word == kEntryKeepB)
            {
                if (!keepWords)
                {
                    data[i].mItem = 0;
                }
            }
            else if (IsNullOffset(word))
            {
                data[i].mItem = 0;
            }
            else
            {
                // Base 0x10000000 and word 0x4C0 give 0x100004C0.
                data[i].mItem = static_cast<uint32_t>(base + word);
            }
        }
    }
    return true;
}

}  // namespace lip
