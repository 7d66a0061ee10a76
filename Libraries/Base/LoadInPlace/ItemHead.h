// The 48-byte head of load-unit items and of the run-time objects that share their unique ids.
#pragma once

#include <cstdint>
#include <cstring>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;

// Dispatch, two words kept for the item's class, the unique id and a zero-padded name of 32 characters
// (no terminator when all 32 are used).
class ItemHead : public LoadInPlaceBase
{
public:
    static const unsigned kNameSize = 32;

    // Head of a run-time object: the id with the run-time flag (bit 23) set; the name copied up to 32
    // characters, empty for null.
    ItemHead(unsigned long uid, const char* name);
    // In place over a load-unit item: the dispatch is installed, id and name stay as stored.
    explicit ItemHead(const RelocationContext& ctx);
    // A load-unit item (run-time flag clear) is reported to the release hook, so that its load unit's data
    // entry stops naming it.
    ~ItemHead() override;

    uint32_t GetUid() const { return muiUid; }
    // The id of an item that may not be constructed yet (a load unit's items are built in order).
    static uint32_t UidAt(const void* item)
    {
        uint32_t uid;
        std::memcpy(&uid, static_cast<const char*>(item) + 12, sizeof(uid));
        return uid;
    }
    // The stored name; not terminated when it is 32 characters long.
    const char* GetName() const { return mszName; }

    // Told the unique id and the address of every destroyed load-unit item; installed by the database
    // (null: none). The address decides which data entry goes: a damaged id may name another entry.
    typedef void (*ReleaseHook)(uint32_t uid, const void* item);
    static void SetReleaseHook(ReleaseHook hook);

    // The head as stored in images (public so its layout can be pinned below).
    uint32_t maReserved[2];
    uint32_t muiUid;
    char mszName[kNameSize];
};
static_assert(sizeof(ItemHead) == 48, "the item head is 48 bytes");
LIP_STATIC_ASSERT_OFFSET(ItemHead, maReserved, 4)
LIP_STATIC_ASSERT_OFFSET(ItemHead, muiUid, 12)
LIP_STATIC_ASSERT_OFFSET(ItemHead, mszName, 16)
}  // namespace lip
