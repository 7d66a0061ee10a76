// Game objects for load units: definitions (type 41), definition proxies (type 40) and placed game
// objects (type 42), written as the engine's classes read them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tools/LoadUnitBuilder/AnimationManagerWriter.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
// Byte sizes of the three records.
const uint32_t kGameObjectDefinitionSize = 184;
const uint32_t kGameObjectDefinitionProxySize = 68;
const uint32_t kGameObjectInstanceSize = 448;

// One logic attribute: its name hash and its bytes (the block gives 16 bytes to each).
struct LogicAttribute
{
    uint32_t mHash;
    std::vector<uint8_t> mBytes;  // at most 16
};

// A sound event (type 23) an object may play by its id: its instance slots and the rule for taking one
// when all are busy (0 never, 1 the oldest, 2 the quietest), and its volume (a placed object's only).
struct ObjectSoundDesc
{
    std::string mSoundEvent;
    uint32_t mInstances = 1;
    uint32_t mStealMode = 0;
    float mVolume = 1.0f;
};
// What a game object may play: sound events and interactive musics (type 88) by name. Written as a
// definition's sound-manager definition, or as a placed object's stored sound manager; nothing when empty.
struct ObjectSoundsDesc
{
    std::vector<ObjectSoundDesc> mSoundEvents;
    std::vector<std::string> mMusics;
    bool Empty() const { return mSoundEvents.empty() && mMusics.empty(); }
};

struct GameObjectDefinitionDesc
{
    uint32_t mStateFlags = 0x400;  // enabled
    uint32_t mGameObjFlags = 0;
    uint32_t mShadowMode = 0x80000000u;  // no shadow
    uint32_t mRenderGroup = 0;
    std::string mCodeResource;  // empty: no logic
    std::vector<std::string> mModels;  // model resources by name
    std::vector<std::string> mJointAnims;  // joint animation resources (type 79) by name: the local animations
    std::vector<uint32_t> mJointAnimTypes;  // item type of each joint slot (79 where missing; 73 a camera animation)
    std::vector<std::string> mUVMatrixAnims;  // UV-matrix animation resources (type 104), after the joint slots
    std::vector<std::string> mTextureAnims;   // texture-swap animation resources (type 44), after those
    // Slots that animation extensions fill, by animation name (AnimationSlotHash): {slot index, name}.
    std::vector<std::pair<uint32_t, std::string>> mExtJointSlots, mExtUVMatrixSlots, mExtTextureSlots;
    // The default attributes copied into every run-time instance, and the static ones.
    std::vector<LogicAttribute> mDefaultAttributes;
    std::vector<LogicAttribute> mAttributes;
    // State machines, sequences and blend trees (none: no animation-manager resource).
    AnimationManagerDesc mAnimationManager;
    ObjectSoundsDesc mSounds;  // of every object made from the definition
};
Item& AddGameObjectDefinition(LoadUnitBuilder& lu, const std::string& name, const GameObjectDefinitionDesc& desc);
// The hash that names an animation slot in definitions and animation extensions.
uint32_t AnimationSlotHash(const std::string& name);
// A proxy of the definition of that name (in this or any loaded load unit).
Item& AddGameObjectDefinitionProxy(LoadUnitBuilder& lu, const std::string& name, const std::string& definition);

struct GameObjectInstanceDesc
{
    std::string mProxy;         // the proxy it is made through
    std::string mCodeResource;  // empty: no logic
    float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t mStateFlags = 0x400;
    uint32_t mGameObjFlags = 0;
    float mWaitTimer = 0.0f;
    uint32_t mStateIndex = 0xFFFFFFFFu;
    ObjectSoundsDesc mSounds;  // its stored sound manager
};
// The transform of a placed spatial instance: appended to the item (16-aligned) at the matrix, with no
// parent and dirty; the instance's transform offset (64) points at it and its tree links (72, 76, 80) are
// null. Returns the transform's offset in the item.
uint32_t AppendSpatialTransfo(Item& item, const float matrix[16]);

// A placed game object with a transform of its own at the matrix, its own owner.
Item& AddGameObjectInstance(LoadUnitBuilder& lu, const std::string& name, const GameObjectInstanceDesc& desc);
}  // namespace lub
