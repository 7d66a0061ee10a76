/*
 * Builds three kinds of load-unit item: game-object definitions, proxies that name a definition,
 * and placed instances. The Add functions create an item of fixed record size and fill it at
 * literal byte offsets, while the helpers append variable-length data behind the record and store
 * its offset back in a field. Other resources are referenced by type and name through SetHashRef.
 * Empty slot lists become a zero count and a null offset, and optional names left empty become
 * 0xFFFFFFFF. Sounds take two forms: a compact table in a definition, and a manager with instance
 * slots in a placed object.
 */
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

#include <algorithm>
#include <stdexcept>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lub
{
namespace
{
const uint32_t kNone = 0xFFFFFFFFu;

// An attribute block (16 bytes an attribute) and its index of {hash, offset} pairs sorted by hash.
void WriteAttributes(Item& item, const std::vector<LogicAttribute>& attributes, size_t sizeAt, size_t blockAt,
                     size_t indexAt)
{
    if (attributes.empty())
    {
        item.SetU32(sizeAt, 0).SetNull(blockAt).SetNull(indexAt);
        return;
    }
    // Zero-filled, so a value shorter than 16 bytes is padded with zeros up to the next attribute.
    std::vector<uint8_t> block(attributes.size() * 16, 0);
    std::vector<std::pair<uint32_t, uint32_t>> index;
    for (size_t i = 0; i < attributes.size(); ++i)
    {
        // A longer value would run into the next attribute's 16 bytes, or past the block's end for
        // the last one.
        if (attributes[i].mBytes.size() > 16)
        {
            throw std::logic_error("a logic attribute holds at most 16 bytes");
        }
        std::copy(attributes[i].mBytes.begin(), attributes[i].mBytes.end(), block.begin() + i * 16);
        index.emplace_back(attributes[i].mHash, static_cast<uint32_t>(i * 16));
    }
    // Pairs compare by hash first and then by offset, so two attributes with the same hash both
    // stay, in description order.
    std::sort(index.begin(), index.end());
    std::vector<uint32_t> words;
    for (const auto& pair : index)
    {
        words.push_back(pair.first);
        words.push_back(pair.second);
    }
    // The size is in bytes and not a count of attributes: three attributes give 48, with index
    // offsets 0, 16 and 32.
    item.SetU32(sizeAt, static_cast<uint32_t>(block.size()));
    item.SetOffset(blockAt, item.Append(block.data(), block.size(), 16));
    item.SetOffset(indexAt, item.Append(words.data(), words.size() * 4));
}

void SetHashOrNone(Item& item, size_t at, uint32_t type, const std::string& name)
{
    if (name.empty())
    {
        item.SetU32(at, kNone);
    }
    else
    {
        item.SetHashRef(at, type, name);
    }
}
}  // namespace

namespace
{
// A slot list of a definition: the count at `at`, the list of name hashes of items of `type` at at + 4
// (types[i] instead for the slots it lists).
void WriteSlotList(Item& item, size_t at, uint32_t type, const std::vector<std::string>& names,
                   const std::vector<uint32_t>& types = {})
{
    item.SetU32(at, static_cast<uint32_t>(names.size()));
    if (names.empty())
    {
        item.SetNull(at + 4);
        return;
    }
    // The zero words only reserve the list. A hash reference is set at a place in the item, so the
    // list must be appended before its entries can be written.
    std::vector<uint32_t> hashes(names.size(), 0);
    const uint32_t list = item.Append(hashes.data(), hashes.size() * 4);
    for (size_t i = 0; i < names.size(); ++i)
    {
        // A types list shorter than names is allowed: with three names and types {73}, slot 0 uses
        // 73 and slots 1 and 2 fall back to the default type.
        item.SetHashRef(list + i * 4, i < types.size() ? types[i] : type, names[i]);
    }
    item.SetOffset(at + 4, list);
}
}  // namespace

uint32_t AnimationSlotHash(const std::string& name)
{
    // The first argument is fixed at 0, so the hash depends on the name alone and not on which
    // slot list it is used in.
    return lip::MakeNameHash(0, name.c_str());
}

namespace
{
// A definition's sound-manager definition: counts, then the offsets of its 12-byte event entries and
// 8-byte music entries.
void WriteSndMgrDefinition(Item& item, size_t at, const ObjectSoundsDesc& sounds)
{
    if (sounds.Empty())
    {
        item.SetNull(at);
        return;
    }
    // Sixteen bytes: the two counts at 0 and 4, the two table offsets at 8 and 12.
    const uint8_t head[16] = {};
    const uint32_t definition = item.Append(head, sizeof(head));
    item.SetU32(definition, static_cast<uint32_t>(sounds.mSoundEvents.size()));
    item.SetU32(definition + 4, static_cast<uint32_t>(sounds.mMusics.size()));
    // Both tables start as null, so an object with sounds but no musics, or the reverse, keeps a
    // null for the kind it lacks.
    item.SetNull(definition + 8).SetNull(definition + 12);
    if (!sounds.mSoundEvents.empty())
    {
        const std::vector<uint8_t> entries(sounds.mSoundEvents.size() * 12, 0);
        const uint32_t table = item.Append(entries.data(), entries.size());
        for (size_t i = 0; i < sounds.mSoundEvents.size(); ++i)
        {
            const ObjectSoundDesc& e = sounds.mSoundEvents[i];
            // An entry is the instance count, the steal mode and the event's hash. The volume is
            // not stored here; it goes into a placed object's record.
            item.SetU32(table + i * 12, e.mInstances).SetU32(table + i * 12 + 4, e.mStealMode);
            item.SetHashRef(table + i * 12 + 8, UIDTYPE_SOUND_EVENT_DATA, e.mSoundEvent);
        }
        item.SetOffset(definition + 8, table);
    }
    if (!sounds.mMusics.empty())
    {
        const std::vector<uint8_t> entries(sounds.mMusics.size() * 8, 0);
        const uint32_t table = item.Append(entries.data(), entries.size());
        for (size_t i = 0; i < sounds.mMusics.size(); ++i)
        {
            // Only the second word of a music entry is set; the first stays zero.
            item.SetHashRef(table + i * 8 + 4, UIDTYPE_INTERACTIVE_MUSIC_DATA, sounds.mMusics[i]);
        }
        item.SetOffset(definition + 12, table);
    }
    item.SetOffset(at, definition);
}

// A placed object's stored sound manager: the manager, its two tables of record offsets, the 28-byte
// records and their empty instance slots.
void WriteStoredSndMgr(Item& item, size_t at, const std::string& owner, const ObjectSoundsDesc& sounds)
{
    if (sounds.Empty())
    {
        item.SetNull(at);
        return;
    }
    // One zero block serves both the manager and its records, since both are 28 bytes long.
    const uint8_t zeros[28] = {};
    const uint32_t manager = item.Append(zeros, sizeof(zeros));
    item.SetHashRef(manager, UIDTYPE_GAME_OBJECT_INSTANCE, owner);
    item.SetU32(manager + 4, static_cast<uint32_t>(sounds.mSoundEvents.size()));
    item.SetU32(manager + 8, static_cast<uint32_t>(sounds.mMusics.size()));
    item.SetU32(manager + 12, 0).SetU32(manager + 16, 0).SetNull(manager + 20).SetNull(manager + 24);
    // Appends one record followed by its instance slots, four zero bytes a slot, and returns the
    // record's offset for the table. Zero instances append no slots and leave the slot offset
    // null.
    auto record = [&](uint32_t type, const std::string& name, uint32_t instances, uint32_t steal, float volume) {
        const uint32_t r = item.Append(zeros, sizeof(zeros));
        const std::vector<uint8_t> slots(instances * 4, 0);
        const uint32_t s = instances != 0 ? item.Append(slots.data(), slots.size()) : kNone;
        item.SetU32(r, 0).SetF32(r + 4, volume).SetU32(r + 8, instances).SetU32(r + 12, steal);
        item.SetU32(r + 16, kNone);
        s == kNone ? item.SetNull(r + 20) : item.SetOffset(r + 20, s);
        item.SetHashRef(r + 24, type, name);
        return r;
    };
    // Pass 0 handles sound events and pass 1 musics; 20 + table * 4 then selects the manager's
    // offset field, 20 or 24. A kind with no entries keeps the null set above.
    for (uint32_t table = 0; table < 2; ++table)
    {
        const size_t count = table == 0 ? sounds.mSoundEvents.size() : sounds.mMusics.size();
        if (count == 0)
        {
            continue;
        }
        std::vector<uint32_t> records;
        for (size_t i = 0; i < count; ++i)
        {
            // Musics carry no settings of their own in the description, so they get one instance,
            // steal mode 0 and full volume.
            records.push_back(table == 0 ? record(UIDTYPE_SOUND_EVENT_DATA, sounds.mSoundEvents[i].mSoundEvent,
                                                  sounds.mSoundEvents[i].mInstances, sounds.mSoundEvents[i].mStealMode,
                                                  sounds.mSoundEvents[i].mVolume)
                                         : record(UIDTYPE_INTERACTIVE_MUSIC_DATA, sounds.mMusics[i], 1, 0, 1.0f));
        }
        const std::vector<uint8_t> words(count * 4, 0);
        const uint32_t offsets = item.Append(words.data(), words.size());
        for (size_t i = 0; i < count; ++i)
        {
            // The table is appended after its records, whose slots lie between them, so a record
            // is reached through its offset and not by a fixed stride.
            item.SetOffset(offsets + i * 4, records[i]);
        }
        item.SetOffset(manager + 20 + table * 4, offsets);
    }
    item.SetOffset(at, manager);
}
}  // namespace

Item& AddGameObjectDefinition(LoadUnitBuilder& lu, const std::string& name, const GameObjectDefinitionDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_GAME_OBJECT_DEFINITION, name, kGameObjectDefinitionSize);
    item.SetU32(48, desc.mStateFlags).SetU32(52, desc.mGameObjFlags).SetU32(60, desc.mShadowMode);
    item.SetU32(64, desc.mRenderGroup);
    WriteSlotList(item, 68, UIDTYPE_MODEL_RESOURCE, desc.mModels);
    WriteSlotList(item, 76, UIDTYPE_JOINT_ANIMATION_RESOURCE, desc.mJointAnims, desc.mJointAnimTypes);
    WriteSlotList(item, 84, UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE, desc.mUVMatrixAnims);
    WriteSlotList(item, 92, UIDTYPE_TEXTURE_ANIMATION_RESOURCE, desc.mTextureAnims);
    // The field offset of each extension slot list: its count is there and its table offset four
    // bytes later.
    const std::pair<size_t, const std::vector<std::pair<uint32_t, std::string>>*> slots[] = {
        {100, &desc.mExtJointSlots}, {108, &desc.mExtUVMatrixSlots}, {116, &desc.mExtTextureSlots}};
    for (const auto& list : slots)
    {
        item.SetU32(list.first, static_cast<uint32_t>(list.second->size()));
        if (list.second->empty())
        {
            item.SetNull(list.first + 4);
            continue;
        }
        std::vector<uint32_t> words;
        for (const auto& slot : *list.second)
        {
            // Entries are 16 bytes: the slot index, the hash of the animation name and two zero
            // words.
            words.insert(words.end(), {slot.first, AnimationSlotHash(slot.second), 0u, 0u});
        }
        item.SetOffset(list.first + 4, item.Append(words.data(), words.size() * 4));
    }
    // The animation-manager resource, when there is one, is written last.
    item.SetNull(124);
    WriteSndMgrDefinition(item, 156, desc.mSounds);
    SetHashOrNone(item, 128, UIDTYPE_LOGIC_CODE_RESOURCE, desc.mCodeResource);
    item.SetU32(144, kNone).SetU32(148, kNone).SetU32(152, kNone);
    // The two index fields are in the opposite order to the blocks: static attributes use 160, 164
    // and 180, default ones 168, 172 and 176.
    WriteAttributes(item, desc.mAttributes, 160, 164, 180);
    WriteAttributes(item, desc.mDefaultAttributes, 168, 172, 176);
    if (!desc.mAnimationManager.IsEmpty())
        WriteAnimationManager(item, desc.mAnimationManager);
    return item;
}

Item& AddGameObjectDefinitionProxy(LoadUnitBuilder& lu, const std::string& name, const std::string& definition)
{
    Item& item = lu.AddItem(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, name, kGameObjectDefinitionProxySize);
    // The proxy holds just the definition's name hash, so the definition need not have been added
    // to this builder first.
    item.SetHashRef(48, UIDTYPE_GAME_OBJECT_DEFINITION, definition);
    return item;
}

uint32_t AppendSpatialTransfo(Item& item, const float matrix[16])
{
    // Local and world matrices, three null links, flags "no parent, dirty".
    std::vector<uint8_t> transfo(144, 0);
    const uint32_t at = item.Append(transfo.data(), transfo.size(), 16);
    // With no parent the local and world matrices are equal, so the same 64 bytes fill both.
    item.SetBytes(at, matrix, 64).SetBytes(at + 64, matrix, 64);
    item.SetU32(at + 128, kNone).SetU32(at + 132, kNone).SetU32(at + 136, kNone).SetU32(at + 140, 0x3);
    // These offsets belong to the instance record and not to the transform, so the item must have
    // its transform field at 64.
    item.SetOffset(64, at).SetNull(72).SetNull(76).SetNull(80);
    return at;
}

Item& AddGameObjectInstance(LoadUnitBuilder& lu, const std::string& name, const GameObjectInstanceDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_GAME_OBJECT_INSTANCE, name, kGameObjectInstanceSize);
    item.SetHashRef(48, UIDTYPE_GAME_OBJECT_INSTANCE, name);  // its own owner
    item.SetU32(52, desc.mStateFlags);
    AppendSpatialTransfo(item, desc.mMatrix);
    SetHashOrNone(item, 116, UIDTYPE_LOGIC_CODE_RESOURCE, desc.mCodeResource);
    item.SetF32(132, desc.mWaitTimer).SetU32(136, desc.mStateIndex);
    item.SetU32(160, desc.mGameObjFlags);
    SetHashOrNone(item, 164, UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, desc.mProxy);
    // Default clipping: hysteresis 0.1, five unused bands.
    item.SetF32(204, 0.1f);
    // A band takes 12 bytes, so the five fill 208 to 267.
    for (uint32_t band = 0; band < 5; ++band)
    {
        item.SetF32(208 + band * 12, -1.0f).SetU32(212 + band * 12, 0x1569F).SetU32(216 + band * 12, 0);
    }
    item.SetU32(276, kNone);
    const float shadow[13] = {0, 0.2f, 2.0f, 1.0f, 0, 0, 0.0f, -1.0f, 0.0f, 0.2f, 4.0f, 0, 1.0f};
    // The 13 floats cover 280 to 331 and must go in first: the integer fields at 280, 296, 300 and
    // 324 then overwrite the zeros at array positions 0, 4, 5 and 11.
    item.SetBytes(280, shadow, sizeof(shadow)).SetU32(280, 0x80000000u).SetU32(296, 128).SetU32(300, 0x7FFFFFFF);
    item.SetU32(324, 128);
    item.SetU32(360, 0).SetNull(364).SetU32(412, 0x7FFFFFFF).SetNull(416);
    WriteStoredSndMgr(item, 356, name, desc.mSounds);
    return item;
}
}  // namespace lub
