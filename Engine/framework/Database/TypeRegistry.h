// Run-time type registry: the item factories and sub-object creators held by lip::LipObjectFactory, and
// the walks that construct and destroy a load unit's items through them in ascending item type.
#pragma once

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

// Null when every item of a type with a factory, in an image of size bytes as read (CheckImage passed),
// lies wholly inside the image, over none of its tables and over no other such item (one item named by
// two entries included), and passes its class's own check (item classes write over their records when
// constructed). Otherwise the reason.
const char* CheckItemExtents(const lip::LoadUnit& lu, unsigned long size);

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
