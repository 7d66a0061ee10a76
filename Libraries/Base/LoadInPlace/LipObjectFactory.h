// The single registry from load-unit item type to item factory and from run-time type id to the creator
// of a polymorphic sub-object inside an item.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace lip
{

// Stored in the first word of a polymorphic sub-object until its constructor overwrites it.
typedef uint32_t RuntimeTypeId;

namespace lipObjectFactoryPrivate
{
class LipObjectRuntimeCreatorBase
{
public:
    virtual ~LipObjectRuntimeCreatorBase() = default;
    // Constructs the sub-object at place (nothing for null) with ctx, whose base is the enclosing item.
    virtual void Create(void* place, const RelocationContext& ctx) const = 0;
};
}  // namespace lipObjectFactoryPrivate

// Default creator: T's in-place constructor T(const lip::RelocationContext&).
template <class T>
class LipObjectRuntimeCreator : public lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase
{
public:
    void Create(void* place, const RelocationContext& ctx) const override
    {
        if (place != nullptr)
        {
            new (place) T(ctx);
        }
    }
};

// True when a relocated data entry holds an item to construct or destroy: not null and not one of the
// two words that relocation keeps in the tables of types 34 and 79 (they are not addresses).
inline bool IsConstructibleEntry(const LoadUnitDataEntry& entry)
{
    return entry.mItem != 0 && entry.mItem != kEntryKeepA && entry.mItem != kEntryKeepB;
}

// Item factories. LipItemFactory<> is the interface held by the factory table; LipItemFactory<T>
// constructs items of class T in place with T(const lip::RelocationContext&). With kUseDestroy the batch
// destroys through the item's virtual Destroy (pooled classes) instead of its destructor.
template <class T = void, bool kUseDestroy = false>
class LipItemFactory;

template <>
class LipItemFactory<void, false>
{
public:
    virtual ~LipItemFactory() = default;
    // [first, end) is a run of one relocated table. For each constructible entry the context's base
    // becomes the item, then the item is constructed in place with the context.
    virtual void CreateLipItemBatch(const LoadUnitDataEntry* first, const LoadUnitDataEntry* end,
                                    RelocationContext& ctx) const = 0;
    // Destroys each constructible entry's item. Its bytes belong to the load unit: nothing is freed.
    virtual void DestroyLipItemBatch(const LoadUnitDataEntry* first, const LoadUnitDataEntry* end) const = 0;
    // Bytes an item of this type takes at least (its class is constructed over them); 0 when unknown. An
    // image whose item of this type would reach past the image's end is refused before construction.
    virtual unsigned long GetItemSize() const { return 0; }
    // Null when the item's own records (offsets, counts, names) stay inside the `available` bytes from the
    // item to its image's end; else the reason, and the image is refused before construction. Classes
    // opt in with a static CheckLipItem(const uint8_t*, unsigned long) of the same meaning.
    virtual const char* CheckItem(const uint8_t* item, unsigned long available) const
    {
        (void)item;
        (void)available;
        return nullptr;
    }
    // The bytes beyond its record that the item uses (a table of offsets it relocates in place, entries
    // it updates later, parts it reads once other items are built), as {begin, end} offsets from the
    // item; writes at most `room` of them and returns how many there are (the caller asks again with
    // more room when that is more). The image is refused when one leaves it, or lies
    // over a table or over another item's bytes (two items relocating one table would relocate it twice;
    // what a constructor writes could change what another item reads). Classes opt in with a static
    // LipItemOwnedRanges(const uint8_t*, unsigned long, uint32_t (*)[2], uint32_t) of the same meaning.
    virtual uint32_t GetOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                    uint32_t room) const
    {
        (void)item;
        (void)available;
        (void)ranges;
        (void)room;
        return 0;
    }
    // False when CheckItem and GetOwnedRanges do nothing for every item, so a check of many items can ask
    // once per type instead of twice per item. A factory that does not say is asked per item.
    virtual bool HasItemChecks() const { return true; }
};

namespace lipObjectFactoryPrivate
{
template <class T, class = void>
struct HasCheckLipItem : std::false_type
{
};
template <class T>
struct HasCheckLipItem<T, std::void_t<decltype(T::CheckLipItem(static_cast<const uint8_t*>(nullptr), 0ul))>>
    : std::true_type
{
};
template <class T, class = void>
struct HasLipItemOwnedRanges : std::false_type
{
};
template <class T>
struct HasLipItemOwnedRanges<
    T, std::void_t<decltype(T::LipItemOwnedRanges(static_cast<const uint8_t*>(nullptr), 0ul,
                                                  static_cast<uint32_t (*)[2]>(nullptr), 0u))>>
    : std::true_type
{
};
}  // namespace lipObjectFactoryPrivate

template <class T, bool kUseDestroy>
class LipItemFactory : public LipItemFactory<>
{
public:
    void CreateLipItemBatch(const LoadUnitDataEntry* first, const LoadUnitDataEntry* end,
                            RelocationContext& ctx) const override
    {
        for (const LoadUnitDataEntry* e = first; e != end; ++e)
        {
            if (IsConstructibleEntry(*e))
            {
                ctx.SetBaseAddress(e->GetItem());
                new (e->GetItem()) T(ctx);
            }
        }
    }
    void DestroyLipItemBatch(const LoadUnitDataEntry* first, const LoadUnitDataEntry* end) const override
    {
        for (const LoadUnitDataEntry* e = first; e != end; ++e)
        {
            if (IsConstructibleEntry(*e))
            {
                T* item = static_cast<T*>(e->GetItem());
                if constexpr (kUseDestroy)
                {
                    item->Destroy();
                }
                else
                {
                    // The deleting form would hand load-unit memory to the allocator, which ignores it;
                    // only the destructor's own work runs.
                    item->~T();
                }
            }
        }
    }
    unsigned long GetItemSize() const override { return sizeof(T); }
    const char* CheckItem(const uint8_t* item, unsigned long available) const override
    {
        if constexpr (lipObjectFactoryPrivate::HasCheckLipItem<T>::value)
        {
            return T::CheckLipItem(item, available);
        }
        else
        {
            return LipItemFactory<>::CheckItem(item, available);
        }
    }
    uint32_t GetOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                            uint32_t room) const override
    {
        if constexpr (lipObjectFactoryPrivate::HasLipItemOwnedRanges<T>::value)
        {
            return T::LipItemOwnedRanges(item, available, ranges, room);
        }
        else
        {
            return LipItemFactory<>::GetOwnedRanges(item, available, ranges, room);
        }
    }
    bool HasItemChecks() const override
    {
        return lipObjectFactoryPrivate::HasCheckLipItem<T>::value ||
               lipObjectFactoryPrivate::HasLipItemOwnedRanges<T>::value;
    }
};

class LipObjectFactory
{
public:
    static constexpr unsigned kItemFactoryCount = 256;
    static constexpr unsigned kCreatorBuckets = 37;

    // The program's factory, created empty on first use and destroyed at exit.
    static LipObjectFactory& GetInstance();

    // Registers (or replaces) the creator of a run-time type id. The creator must outlive the factory.
    void RegisterLipObjectRuntimeType(RuntimeTypeId id,
                                      const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase& creator);
    // Reads the id in the object's first word and constructs it through its creator; false (object left
    // as it is) when no creator is registered for the id.
    bool CreateAbstractLipObject(void* object, const RelocationContext& ctx) const;
    const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase* FindCreator(RuntimeTypeId id) const;
    unsigned long GetCreatorCount() const { return mCreators.GetCount(); }

    // The factory of item type 0-255, null when none (items of that type stay raw bytes).
    LipItemFactory<>* GetItemFactory(unsigned long type) const
    {
        return type < kItemFactoryCount ? mItemFactories[type] : nullptr;
    }
    void SetItemFactory(unsigned long type, LipItemFactory<>* factory);

    LipObjectFactory(const LipObjectFactory&) = delete;
    LipObjectFactory& operator=(const LipObjectFactory&) = delete;

private:
    LipObjectFactory();
    ~LipObjectFactory();

    // Bucket of an id: id modulo 37; each bucket a chain of nodes {id, creator, next}.
    DTMap<RuntimeTypeId, const lipObjectFactoryPrivate::LipObjectRuntimeCreatorBase*> mCreators;
    LipItemFactory<>* mItemFactories[kItemFactoryCount];
};

}  // namespace lip
