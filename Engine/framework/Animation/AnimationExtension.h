// An animation extension (load-unit item type 80): a load unit's animation resources for game-object types
// that other load units define. Each record names an animation slot by name hash and a resource; every
// loaded definition with a slot of that name gets the resource in the slot, and every live game object of
// the definition a playable animation at that slot's place in its animation table. Unloading the
// extension's load unit clears the slots and removes those animations again. Constructed in place; the
// streamer calls FinalConstruct once its load unit is built and FinalRelease while it is unloaded.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class GameObjectDefinition;

class AnimationExtension : public LoadInPlaceBase
{
public:
    // One record: the slot's animation name hash and the resource (stored as its name hash; null when it
    // was 0xFFFFFFFF or no loaded load unit has it).
    struct Record
    {
        uint32_t muiAnimNameHash;
        void* mpResource;
        uint32_t mauiUnread[2];
    };
    // The four lists: joint, UV-matrix, texture, and a second joint list.
    enum List : uint32_t
    {
        kJoint = 0,
        kUVMatrix = 1,
        kTexture = 2,
        kSecondJoint = 3,
        kListCount = 4,
    };
    struct RecordList
    {
        uint32_t muiCount;
        Record* mpRecords;
    };

    explicit AnimationExtension(const lip::RelocationContext& ctx);
    // Before the load builds it: the four lists lie inside the image (their records are rewritten in place).
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // AttachGod for every definition of every loaded load unit (the slot tree, then the built-in unit).
    void FinalConstruct();
    // Detaches from the same definitions.
    void FinalRelease();
    // Fills the definition's slots that the records name and gives its live objects the animations.
    void AttachGod(GameObjectDefinition* definition);
    void DetachGod(GameObjectDefinition* definition);

    const RecordList& GetList(List l) const { return maLists[l]; }

    RecordList maLists[kListCount];  // stored: count and offset of each list

private:
    // fn(table, slot, place) for every slot record of the definition that a record of list l matches
    // (table 0 joint, 1 UV-matrix, 2 texture; place: the index in a live object's animation table).
    template <class Fn>
    void ForEachMatch(const GameObjectDefinition& definition, List l, const Record& record, Fn fn) const;
    // fn(resource, table, slot, place) for every match of every record, list by list.
    template <class Fn>
    void ForEachMatchingSlot(GameObjectDefinition& definition, Fn fn) const;
};
static_assert(sizeof(AnimationExtension::Record) == 16, "an extension record is 16 bytes");
static_assert(sizeof(AnimationExtension) == 80, "an animation extension is 80 bytes");
LIP_STATIC_ASSERT_OFFSET(AnimationExtension, maLists, 48)

}  // namespace database
