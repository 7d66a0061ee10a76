// Run-time type registry: the item factories and sub-object creators held by lip::LipObjectFactory, and
// the walks that construct and destroy a load unit's items through them in ascending item type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

namespace database
{

// Fills the item-factory table and the creator map with the database's own types. Called once from the
// first database::DatabaseManager::GetInstance; calling it again changes nothing.
void RegisterRuntimeTypes();

// Puts the factory of class T (one object for the program) into the slot of an item type. With
// kUseDestroy the unload batch calls the item's virtual Destroy (pooled run-time twins).
template <class T, bool kUseDestroy = false>
void RegisterLipItemType(unsigned long type)
{
    static lip::LipItemFactory<T, kUseDestroy> sFactory;
    lip::LipObjectFactory::GetInstance().SetItemFactory(type, &sFactory);
}

// Registers the creator of a sub-object class under its run-time type id (one object for the program).
template <class T>
void RegisterLipRuntimeType(lip::RuntimeTypeId id)
{
    static lip::LipObjectRuntimeCreator<T> sCreator;
    lip::LipObjectFactory::GetInstance().RegisterLipObjectRuntimeType(id, sCreator);
}

// The registry has an item factory for the type (its items are constructed and destroyed).
bool HasItemFactory(unsigned long type);

// The last step of building the items of a type whose surfaces are made over several calls after
// construction (environments, dynamic geometry models): the streamer calls it for each item, with the
// context's base at the item, until it returns true. Registered by the subsystem that owns the class.
typedef bool (*ItemCreationStep)(void* item, const lip::RelocationContext& ctx);
void SetItemCreationStep(unsigned long type, ItemCreationStep step);
// Null when the type has none.
ItemCreationStep GetItemCreationStep(unsigned long type);

// Null when every item of a type with a factory, in an image of size bytes as read (CheckImage passed),
// lies wholly inside the image, over none of its tables and over no other such item (one item named by
// two entries included), and passes its class's own check (item classes write over their records when
// constructed). Otherwise the reason.
const char* CheckItemExtents(const lip::LoadUnit& lu, unsigned long size);

// LoadUnit::Check and then CheckItemExtents of one image, made while the image is still arriving: the
// items are taken in the order a whole check takes them, each once the bytes it needs are in, so that
// their heads are read while the read has just brought them into the cache. The answer is the one the
// two checks give. Items of a class with checks of its own wait for the whole image.
class ItemExtentCheck
{
public:
    ItemExtentCheck() = default;
    ItemExtentCheck(const ItemExtentCheck&) = delete;
    ItemExtentCheck& operator=(const ItemExtentCheck&) = delete;

    // Starts over for the image of size bytes at image (null: no image); with imageChecked,
    // LoadUnit::Check has passed on it already.
    void Begin(const uint8_t* image, unsigned long size, bool imageChecked = false);
    // Goes on with the image's first `ready` bytes in place; true once the answer is known (with ready
    // at the image's size it always is).
    bool Continue(unsigned long ready);
    // Null when sound, else the reason; meaningful once Continue returned true.
    const char* GetResult() const { return mpResult; }
    bool IsFor(const uint8_t* image, unsigned long size) const { return image == mpImage && size == muiSize; }

private:
    struct Range
    {
        uint32_t mStart;
        uint32_t mEnd;
    };
    // How the records came so far (see mOrder).
    struct RecordOrder
    {
        Range mLast = {0, 0};  // {0, 0}: none yet
        const char* mpOverlap = nullptr;
        bool mbRestart = false;
    };

    bool Finish(const char* result);
    void CollectTables();
    void KeepRecordsAndRestart();
    bool IsOverATable(uint32_t start, uint64_t end);
    void AddRecord(RecordOrder& order, uint32_t start, uint32_t end);
    void KeepWalk(uint32_t lastStart, uint32_t lastEnd, const char* overlap, const char* idFault);
    const char* FindOverlap();
    const char* CheckItemParts(const lip::LipItemFactory<>& factory, uint32_t word, uint64_t itemSize);

    const uint8_t* mpImage = nullptr;
    unsigned long muiSize = 0;
    bool mbImageChecked = false;
    bool mbFinished = true;
    const char* mpResult = nullptr;
    uint32_t muiType = 0;  // the cursor: item type and entry
    uint32_t muiEntry = 0;
    // The tables sorted by start, each end the furthest end of the tables up to it; muiTablesBelow of
    // them start below the end of the range looked at last.
    Range mTables[lip::kLoadUnitTableCount];
    uint32_t muiTableCount = 0;
    uint32_t muiTablesBelow = 0;
    // The records that constructors will write over. While they come in ascending order only the last
    // and the first overlap are kept; once one comes out of order, all of them, sorted at the end. The
    // walk of a table keeps this in a local copy (stores to members cost it reloads of the others).
    RecordOrder mOrder;
    // An item whose id is not its entry's: given when no overlap (the likelier damage) explains it.
    const char* mpIdFault = nullptr;
    bool mbKeepRecords = false;
    std::vector<Range> mRecords;
    // Parts an item uses beyond its record, as its class gives them.
    std::unique_ptr<uint32_t[][2]> mpParts;
    uint32_t muiPartRoom = 0;
};

// Constructs the entries [first, first + count) of the relocated table of `type` (count clipped to the
// table) through the type's factory. Returns the number of entries handed over; 0 when the table is
// empty or the type has no factory (its items stay raw bytes).
unsigned long CreateItemRun(const lip::LoadUnit& lu, unsigned long type, unsigned long first,
                            unsigned long count, lip::RelocationContext& ctx);

// Destroys the items of one type's whole table through its factory; false when nothing was handed over.
bool DestroyItemTable(const lip::LoadUnit& lu, unsigned long type);

// Synchronous forms over every type in ascending order (the streamer does the same in time slices).
void CreateAllItems(const lip::LoadUnit& lu, lip::RelocationContext& ctx);
void DestroyAllItems(const lip::LoadUnit& lu);

}  // namespace database
