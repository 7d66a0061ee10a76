// A game-object definition (load-unit item type 41): the type of a game object: its model resources,
// animation slots, logic code, sound-manager definition, logic attributes and the initial flags of its
// instances. Game objects reach it through definition proxies, which it lists. Constructed in place; it
// lives as long as its load unit.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Libraries/Base/Collections/DTIntrusiveLink.h"

namespace database
{
class GameObjectDefinitionProxy;
class LogicCodeResource;
struct SndMgrDefinition;

// {hash, offset} pairs of an attribute index, sorted by hash.
struct LogicAttributeIndexEntry
{
    uint32_t muiHash;
    uint32_t muiOffset;
};
// The comparison of the attribute indexes: key is the hash itself (as a pointer-sized value), entry a
// pair; 1 when the hash is greater, -1 smaller, 0 equal, unsigned.
int LogicAttributeHashCompareKeys(const void* key, const void* entry);

class GameObjectDefinition : public LoadInPlaceBase
{
public:
    static constexpr uint32_t kNoAttribute = 0xFFFFFFFFu;
    // Clipping enable flags of instances with a model of several levels of detail.
    static constexpr uint32_t kLodClipping = 0x6;
    // Level-of-detail count of a model resource record, at this byte of the record.
    static constexpr unsigned kModelLodCountOffset = 54;

    // Resolves the four slot lists (0xFFFFFFFF: null entry), relocates the extension tables, the
    // animation-manager resource, the sound-manager definition and the attribute blocks, resolves the
    // code resource and the three further references, and computes the clipping enable flags. A list or
    // block that reaches outside the load unit's data is dropped (count 0, with a message).
    explicit GameObjectDefinition(const lip::RelocationContext& ctx);
    // Before the load builds it: its four slot lists, which construction resolves in place, lie inside
    // the image on their words; the lists are its parts.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    void GetLogicAttributes(void** data, unsigned long* size) const override;
    void GetDefaultLogicAttributes(void** data, unsigned long* size) const;
    // Offsets by hash in the two attribute indexes (binary search); kNoAttribute when absent.
    uint32_t GetDefaultLogicAttributeOffsetFromHash(unsigned long hash) const;
    uint32_t GetStaticLogicAttributeOffsetFromHash(unsigned long hash) const;

    // Slot writers of the animation extensions; a slot beyond the list's count is refused (false) and
    // nothing is written.
    bool SetJointAnim(unsigned long slot, void* resource)
    {
        return SetSlot(muiJointAnimCount, mppJointAnims, slot, resource);
    }
    bool SetUVMatrixAnim(unsigned long slot, void* resource)
    {
        return SetSlot(muiUVMatrixAnimCount, mppUVMatrixAnims, slot, resource);
    }
    bool SetTextureAnim(unsigned long slot, void* resource)
    {
        return SetSlot(muiTextureAnimCount, mppTextureAnims, slot, resource);
    }
    // The slot records of animation extensions: which slot of a table an animation name fills.
    struct ExtSlotRecord
    {
        uint32_t muiSlot;
        uint32_t muiNameHash;
        uint32_t mauiUnread[2];
    };
    static constexpr uint32_t kExtSlotRecordSize = 16;
    const ExtSlotRecord* GetExtJointSlots() const { return static_cast<const ExtSlotRecord*>(mpExtJointAnims); }
    const ExtSlotRecord* GetExtUVMatrixSlots() const { return static_cast<const ExtSlotRecord*>(mpExtUVMatrixAnims); }
    const ExtSlotRecord* GetExtTextureSlots() const { return static_cast<const ExtSlotRecord*>(mpExtTextureAnims); }

    // Counts of the animation-manager resource's state machines, sequences and trees: 0 without one.
    uint32_t GetAnimStateMachineResCount() const
    {
        return mpAnimationMgrResource != nullptr ? mpAnimationMgrResource->GetNbAnimStateMachine() : 0;
    }
    uint32_t GetAnimSequenceResCount() const
    {
        return mpAnimationMgrResource != nullptr ? mpAnimationMgrResource->GetNbAnimSequence() : 0;
    }
    uint32_t GetAnimTreeResCount() const
    {
        return mpAnimationMgrResource != nullptr ? mpAnimationMgrResource->GetNbAnimTree() : 0;
    }
    const AnimationManagerResource* GetAnimationMgrResource() const { return mpAnimationMgrResource; }

    // The proxies of this definition (newest first).
    DTIntrusiveLink<GameObjectDefinitionProxy>*& ProxyListHead() { return mpProxies; }
    LogicCodeResource* GetCodeResource() const { return mpCodeResource; }

    // Stored fields (public so the layout can be pinned below).
    uint32_t muiInitialStateFlags;
    uint32_t muiGameObjFlags;
    uint32_t muiClippingEnableFlags;
    uint32_t muiShadowMode;
    uint32_t muiRenderGroup;
    uint32_t muiModelCount;
    void** mppModels;
    uint32_t muiJointAnimCount;
    void** mppJointAnims;
    uint32_t muiUVMatrixAnimCount;
    void** mppUVMatrixAnims;
    uint32_t muiTextureAnimCount;
    void** mppTextureAnims;
    uint32_t muiExtJointAnimCount;
    void* mpExtJointAnims;
    uint32_t muiExtUVMatrixAnimCount;
    void* mpExtUVMatrixAnims;
    uint32_t muiExtTextureAnimCount;
    void* mpExtTextureAnims;
    AnimationManagerResource* mpAnimationMgrResource;
    LogicCodeResource* mpCodeResource;
    DTIntrusiveLink<GameObjectDefinitionProxy>* mpProxies;
    uint32_t maUnread136[2];
    void* mapFurtherRefs[3];
    SndMgrDefinition* mpSndMgrDefinition;  // built in place; null when the objects make no sound
    uint32_t muiLogicAttributeSize;
    void* mpLogicAttributes;
    uint32_t muiDefaultAttributeSize;
    void* mpDefaultAttributes;
    LogicAttributeIndexEntry* mpDefaultAttributeIndex;
    LogicAttributeIndexEntry* mpAttributeIndex;

private:
    static bool SetSlot(uint32_t count, void** list, unsigned long slot, void* resource)
    {
        if (list == nullptr || slot >= count)
        {
            return false;
        }
        list[slot] = resource;
        return true;
    }
    void ResolveSlotList(const lip::RelocationContext& ctx, uint32_t& count, void**& list);
    static uint32_t FindOffset(const LogicAttributeIndexEntry* index, uint32_t blockSize, unsigned long hash);
};
static_assert(sizeof(GameObjectDefinition) == 184, "a game-object definition is 184 bytes");
static_assert(sizeof(GameObjectDefinition::ExtSlotRecord) == GameObjectDefinition::kExtSlotRecordSize, "");
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiInitialStateFlags, 48)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiClippingEnableFlags, 56)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiRenderGroup, 64)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mppModels, 72)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mppTextureAnims, 96)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpExtTextureAnims, 120)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpAnimationMgrResource, 124)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpCodeResource, 128)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpProxies, 132)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mapFurtherRefs, 144)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpSndMgrDefinition, 156)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiLogicAttributeSize, 160)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiDefaultAttributeSize, 168)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpDefaultAttributeIndex, 176)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpAttributeIndex, 180)
}  // namespace database
