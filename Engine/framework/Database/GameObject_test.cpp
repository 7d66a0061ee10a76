// Game-object definitions, proxies and instances over a load unit the builder writes, in no world: the
// records as built in place, the objects a proxy makes, and their flags, clipping and associations.
#include <gtest/gtest.h>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Tools/LoadUnitBuilder/CollisionWriters.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace
{
using database::GameObjectDefinition;
using database::GameObjectDefinitionProxy;
using database::GameObjectInstance;

// The type is hashed together with the name, so a definition and a proxy can both be called
// "crate" in one unit and still be found apart.
uint32_t Hash(uint32_t type, const char* name)
{
    return lip::MakeNameHash(type, name);
}

// A model resource record with `lods` levels of detail, as far as a definition reads it.
void AddModel(lub::LoadUnitBuilder& lu, const char* name, uint8_t lods)
{
    // Only the level-of-detail byte of the 100-byte record is set. That is enough because the
    // fixture's Build constructs no model resources and the definitions read this byte from the
    // raw record. The emitter test constructs its model and therefore writes it with lub::AddModel
    // instead.
    lu.AddItem(UIDTYPE_MODEL_RESOURCE, name, 100).SetU8(GameObjectDefinition::kModelLodCountOffset, lods);
}

// A test fills mUnit first and calls Build once, since an item added later is not in the image.
// Build constructs proxies and definitions only. A test that needs placed objects, models or
// emitter definitions constructs them with CreateItemRun afterwards and destroys those tables
// itself, while the definitions they refer to still exist.
class GameObjectTest : public ::testing::Test
{
protected:
    // Builds the unit's image, constructs its definitions and proxies in place.
    void Build()
    {
        // The image and the items built in it lie in mMemory, so that vector must not be resized
        // or released while mImage or a pointer from Item is in use.
        mImage = dbtest::MapImage(mUnit.BuildImage(lub::kGeneralImage), mMemory);
        mCtx.reset(new dbtest::SingleUnitContext(mImage));
        // Comes before the first CreateItemRun, which is given nothing but a type number to tell
        // it what to construct.
        database::RegisterRuntimeTypes();
        // Proxies are constructed before the definitions they name. The run covers the type's full
        // item count, which is 0 for proxies in tests that add none.
        for (uint32_t type : {UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, UIDTYPE_GAME_OBJECT_DEFINITION})
        {
            database::CreateItemRun(*mImage, type, 0, mImage->GetItemCount(type), *mCtx);
        }
    }
    // Runs before the members are destroyed, so the item destructors still find their bytes in
    // mMemory. The null test covers a test that ended before Build had made an image.
    void TearDown() override
    {
        if (mImage != nullptr)
        {
            for (uint32_t type : {UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, UIDTYPE_GAME_OBJECT_DEFINITION})
            {
                database::DestroyItemTable(*mImage, type);
            }
        }
        // The global pointer outlives the test, but mPool and the pools local to a test do not.
        // Clearing it keeps the next test from creating objects in a pool that is gone.
        gpGameObjectInstancePool.Set(nullptr);
    }
    // The cast is unchecked, so T must be the class stored under type. The result is a constructed
    // object only if that type's items were built before, by Build or by the test.
    template <class T>
    T* Item(uint32_t type, const char* name)
    {
        return static_cast<T*>(mImage->InternalQueryByHash(Hash(type, name)));
    }
    GameObjectDefinition* Def(const char* name) { return Item<GameObjectDefinition>(UIDTYPE_GAME_OBJECT_DEFINITION, name); }
    GameObjectDefinitionProxy* Proxy(const char* name)
    {
        return Item<GameObjectDefinitionProxy>(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, name);
    }

    // 0xA3 is the load-unit number that turns up in run-time ids: 0xA3 << 12 is 0xA3000, which
    // lies inside kLoadUnitBits, so objects made by this unit's proxies have ids from 0x2A8A3000
    // to 0x2A8A3FFF.
    lub::LoadUnitBuilder mUnit{"objects", 0xA3};
    std::vector<uint8_t> mMemory;
    // Null until Build succeeds, which TearDown relies on.
    lip::LoadUnit* mImage = nullptr;
    std::unique_ptr<dbtest::SingleUnitContext> mCtx;
    // Creating the pool does not install it. A test that calls CreateInstance first hands it, or a
    // pool of its own, to gpGameObjectInstancePool.
    memory::ObjectPool<database::DynGameObjectInstance> mPool{8, 0.0f};
};

// A placed game object whose stored flags say it owns its transform is built over the load unit's
// transform all the same: its destruction leaves those bytes to the load unit (it once deleted them).
TEST_F(GameObjectTest, AStoredTransformIsNeverDeletedWhateverTheStoredFlags)
{
    lub::AddGameObjectDefinition(mUnit, "def", lub::GameObjectDefinitionDesc());
    lub::AddGameObjectDefinitionProxy(mUnit, "proxy", "def");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = "proxy";
    // Element 12 of the sixteen is row 3, column 0, the x translation. It is read back at the end
    // as GetLMatrix()[3][0].
    placed.mMatrix[12] = 7.0f;
    // Overwrites the stored word at byte 68, just behind the transform's offset at byte 64, so
    // that the record claims ownership of its transform whatever the writer put there.
    lub::AddGameObjectInstance(mUnit, "placed", placed).SetU32(68, 0x1);
    Build();
    // Build leaves placed objects out, so the one in this unit is constructed here, after its
    // proxy and definition. FinalConstruct is not called: construction and destruction in place
    // are all this test needs.
    ASSERT_EQ(database::CreateItemRun(*mImage, UIDTYPE_GAME_OBJECT_INSTANCE, 0, 1, *mCtx), 1u);
    GameObjectInstance* object = Item<GameObjectInstance>(UIDTYPE_GAME_OBJECT_INSTANCE, "placed");
    ASSERT_NE(object, nullptr);
    DTTransfo* transfo = object->GetTransfo();
    // The range check shows that the transform was built on the stored bytes and not allocated
    // elsewhere. Without it the read after the destruction below would have no valid memory to
    // rely on.
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(mImage);
    ASSERT_TRUE(reinterpret_cast<const uint8_t*>(transfo) > begin &&
                reinterpret_cast<const uint8_t*>(transfo) < begin + mMemory.size());
    // TearDown does not destroy this type's table, and the object has to go before its proxy and
    // definition do.
    EXPECT_TRUE(database::DestroyItemTable(*mImage, UIDTYPE_GAME_OBJECT_INSTANCE));
    // The pointer is used after its object was destroyed, which works only because the bytes
    // belong to mMemory. The 7 put in by the descriptor must still be there.
    EXPECT_EQ(transfo->GetLMatrix()[3][0], 7.0f) << "the stored transform's bytes stay";
}

// Only the first model counts: "lod" starts with a two-level model and gets 6 (bits 1 and 2),
// while "single" has the same two models in the other order and gets 0. Either of the object flags
// 0x1000 and 0x40000 turns the result to 0 even with two levels. An empty list and a first model
// that does not resolve also give 0.
TEST_F(GameObjectTest, ClippingEnableFlagsFollowTheFirstModelsLevelsOfDetail)
{
    AddModel(mUnit, "two", 2);
    AddModel(mUnit, "one", 1);
    const struct
    {
        const char* name;
        std::vector<std::string> models;
        uint32_t flags;
        uint32_t expected;
    } cases[] = {
        {"lod", {"two", "one"}, 0, 6},  {"noclip", {"two"}, 0x1000, 0}, {"noclip2", {"two"}, 0x40000, 0},
        {"single", {"one", "two"}, 0, 0}, {"none", {}, 0, 0},             {"missing", {"gone"}, 0, 0},
    };
    // The definitions go into the unit in one pass and are checked in a second, because a single
    // Build has to come between the two.
    for (const auto& c : cases)
    {
        lub::GameObjectDefinitionDesc desc;
        desc.mModels = c.models;
        desc.mGameObjFlags = c.flags;
        lub::AddGameObjectDefinition(mUnit, c.name, desc);
    }
    Build();
    for (const auto& c : cases)
    {
        ASSERT_NE(Def(c.name), nullptr) << c.name;
        EXPECT_EQ(Def(c.name)->muiClippingEnableFlags, c.expected) << c.name;
    }
    // No item called "gone" was added. The slot stays in the list as null instead of being left
    // out, so code that reads a definition's models has to test the entries.
    EXPECT_EQ(Def("missing")->mppModels[0], nullptr) << "an unresolved hash gives a null entry";
}

// The animation extensions' slot writers reach only the slots a list has; the words around it stay.
TEST_F(GameObjectTest, SlotWritersRefuseSlotsBeyondTheirList)
{
    // The definition has no animation lists of its own to write to; the loop lends it one from the
    // stack for each writer.
    lub::AddGameObjectDefinition(mUnit, "slots", lub::GameObjectDefinitionDesc());
    Build();
    GameObjectDefinition& def = *Def("slots");
    // The three writers share one signature, so pointers to members let the same checks run over
    // each writer with its own count and list.
    typedef bool (GameObjectDefinition::*Writer)(unsigned long, void*);
    const struct
    {
        const char* what;
        Writer write;
        uint32_t GameObjectDefinition::*count;
        void** GameObjectDefinition::*list;
    } writers[] = {
        {"joint", &GameObjectDefinition::SetJointAnim, &GameObjectDefinition::muiJointAnimCount,
         &GameObjectDefinition::mppJointAnims},
        {"uv matrix", &GameObjectDefinition::SetUVMatrixAnim, &GameObjectDefinition::muiUVMatrixAnimCount,
         &GameObjectDefinition::mppUVMatrixAnims},
        {"texture", &GameObjectDefinition::SetTextureAnim, &GameObjectDefinition::muiTextureAnimCount,
         &GameObjectDefinition::mppTextureAnims},
    };
    // Only the addresses of these two variables matter: one marks a written slot, the other an
    // untouched word.
    int resource = 0;
    int guard = 0;
    void* const marker = &guard;
    for (const auto& w : writers)
    {
        // With the list starting at words + 1 and a count of 3, slots 0 to 2 are words[1] to
        // words[3], and words[0] and words[4] are the guards. Slot 1 is never written, so words[2]
        // must keep the marker too.
        void* words[5] = {marker, marker, marker, marker, marker};  // a guard word on each side
        // The definition's own count and list are put back at the end of the round. TearDown
        // destroys the definition, which must not find a pointer to this stack array by then.
        const uint32_t storedCount = def.*w.count;
        void** const storedList = def.*w.list;
        def.*w.count = 3;
        def.*w.list = words + 1;
        for (unsigned long slot : {0ul, 2ul})
        {
            EXPECT_TRUE((def.*w.write)(slot, &resource)) << w.what << " " << slot;
            EXPECT_EQ(words[1 + slot], &resource) << w.what << " " << slot;
        }
        // Slot 3 is the first one past the list and would hit the guard in words[4]. Slot
        // 0xFFFFFFFF, scaled by four-byte pointers in 32-bit arithmetic, wraps to -4 and would hit
        // words[0]. Null differs from the marker, so such a write would show in the checks below.
        for (unsigned long slot : {3ul, 4ul, 0xFFFFFFFFul})
        {
            EXPECT_FALSE((def.*w.write)(slot, nullptr)) << w.what << " " << slot;
        }
        EXPECT_EQ(words[0], marker) << w.what;
        EXPECT_EQ(words[2], marker) << w.what;
        EXPECT_EQ(words[4], marker) << w.what;
        // With a count of 0 and a null list even slot 0 has to be refused before the list is
        // touched.
        def.*w.count = 0;
        def.*w.list = nullptr;
        EXPECT_FALSE((def.*w.write)(0, &resource)) << w.what << ": no list";
        def.*w.count = storedCount;
        def.*w.list = storedList;
    }
}

TEST_F(GameObjectTest, AttributeIndexesAreSearchedByHash)
{
    lub::GameObjectDefinitionDesc desc;
    // Three attributes: a 48-byte block, an index of three pairs (stored sorted by hash).
    desc.mDefaultAttributes = {{0x30000000u, {1}}, {0x10000000u, {2}}, {0x20000000u, {3}}};
    // Static attributes have an index separate from the default ones, so 0x55 starts at offset 0
    // of its own block.
    desc.mAttributes = {{0x55u, {9}}};
    lub::AddGameObjectDefinition(mUnit, "attrs", desc);
    Build();
    const GameObjectDefinition& def = *Def("attrs");
    void* data = nullptr;
    unsigned long size = 0;
    def.GetDefaultLogicAttributes(&data, &size);
    // Each one-byte value takes 16 bytes of the block, hence 3 * 16 = 48.
    EXPECT_EQ(size, 48u);
    const struct
    {
        uint32_t hash;
        // Offsets follow the order in which the attributes were given, not the sorted order of the
        // index: 0x30000000 came first and is at 0, 0x10000000 at 16, 0x20000000 at 32. The absent
        // 0x15000000 falls between two stored hashes, so the search has to fail inside the index
        // and not just at its ends. A miss is 0xFFFFFFFF because 0 is a valid offset.
        uint32_t offset;
    } lookups[] = {{0x10000000u, 16}, {0x30000000u, 0}, {0x20000000u, 32}, {0x15000000u, 0xFFFFFFFFu}};
    for (const auto& l : lookups)
    {
        EXPECT_EQ(def.GetDefaultLogicAttributeOffsetFromHash(l.hash), l.offset) << std::hex << l.hash;
    }
    EXPECT_EQ(def.GetStaticLogicAttributeOffsetFromHash(0x55u), 0u);
    EXPECT_EQ(def.GetStaticLogicAttributeOffsetFromHash(0x56u), 0xFFFFFFFFu);
    // The key is passed as the pointer's value, not as an address to read from. Entry 0 holds the
    // smallest hash, 0x10000000. Taken as signed numbers 0x80000000 would be negative and sort
    // before it; the expected 1 says that it sorts after.
    EXPECT_EQ(database::LogicAttributeHashCompareKeys(reinterpret_cast<void*>(0x80000000u), &def.mpDefaultAttributeIndex[0]), 1)
        << "hashes compare unsigned";
}

// Both lists take new entries at the front, so the head is the latest one added, and removing it
// brings the previous one back. A proxy joins its definition's list in FinalConstruct, not when it
// is built, and leaves it in FinalRelease.
TEST_F(GameObjectTest, ProxiesListTheirDefinitionAndTheirInstances)
{
    lub::AddGameObjectDefinition(mUnit, "crate", lub::GameObjectDefinitionDesc());
    lub::AddGameObjectDefinitionProxy(mUnit, "crate", "crate");
    lub::AddGameObjectDefinitionProxy(mUnit, "crate2", "crate");
    // Written by hand because the proxy writer takes a definition's name. With all ones in the
    // word at byte 48 the proxy resolves to no definition, and GetDefinition answers null.
    mUnit.AddItem(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "orphan", lub::kGameObjectDefinitionProxySize).SetU32(48, 0xFFFFFFFFu);
    Build();
    EXPECT_EQ(Proxy("orphan")->GetDefinition(), nullptr);
    Proxy("crate")->FinalConstruct();
    Proxy("crate2")->FinalConstruct();
    EXPECT_EQ(Def("crate")->ProxyListHead()->mpOwner, Proxy("crate2"));
    Proxy("crate2")->FinalRelease();
    EXPECT_EQ(Def("crate")->ProxyListHead()->mpOwner, Proxy("crate"));
    // Bare objects with ids chosen by the test are enough to exercise the list. They live on the
    // stack and are therefore taken out again before the proxy is released.
    GameObjectInstance a(0x2A800001u);
    GameObjectInstance b(0x2A800002u);
    Proxy("crate")->AddInstance(&a);
    Proxy("crate")->AddInstance(&b);
    EXPECT_EQ(Proxy("crate")->InstanceListHead()->mpOwner, &b);
    Proxy("crate")->RemoveInstance(&b);
    EXPECT_EQ(Proxy("crate")->InstanceListHead()->mpOwner, &a);
    Proxy("crate")->RemoveInstance(&a);
    Proxy("crate")->FinalRelease();
}

// What a proxy makes: the id, name, stamp, copied attributes and definition's flags; a full pool
// gives none.
TEST_F(GameObjectTest, ARunTimeObjectTakesItsProxysLoadUnitBitsAndItsDefinitionsValues)
{
    lub::GameObjectDefinitionDesc desc;
    // 0x400 is kStateEnabled. The flags, the render group and the attributes are set to
    // recognisable values so that the checks below can tell copied values from defaults.
    desc.mStateFlags = 0x400;
    desc.mGameObjFlags = 0x2;
    desc.mRenderGroup = 7;
    desc.mDefaultAttributes = {{0x10u, {0xAB, 0xCD}}};
    lub::AddGameObjectDefinition(mUnit, "crate", desc);
    lub::AddGameObjectDefinitionProxy(mUnit, "crate", "crate");
    Build();
    // CreateInstance takes its element from the installed pool, so this has to come first.
    gpGameObjectInstancePool.Set(&mPool);
    // The translation is the last row: (4, 5, 6). Element [3][1] of the world matrix is therefore
    // 5.
    const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1);
    GameObjectInstance* a = Proxy("crate")->CreateInstance(&at);
    GameObjectInstance* b = Proxy("crate")->CreateInstance(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The mask removes the 12-bit index, which depends on the ids already held, and leaves
    // 0x2A800000 + 0xA3000 = 0x2A8A3000.
    EXPECT_EQ(a->GetUid() & 0xFFFFF000u, 0x2A800000u + (0xA3u << 12)) << std::hex << a->GetUid();
    EXPECT_LE(a->GetUid() & 0xFFFu, 4095u);
    EXPECT_STREQ(a->GetName(), "dyngoi:crate");
    // The stamp comes from a counter shared by the objects, so only the difference between two
    // objects made in a row can be checked, not the value.
    EXPECT_EQ(b->muiUniqueStamp, a->muiUniqueStamp + 1);
    EXPECT_EQ(a->GetStateFlags(), 0x400u);
    EXPECT_EQ(a->GetGameObjFlags(), 0x2u);
    EXPECT_EQ(a->muiRenderGroup, 7u);
    EXPECT_EQ(a->GetDef(), Def("crate"));
    EXPECT_FLOAT_EQ(a->GetTransfo()->GetWMatrix()[3][1], 5.0f);
    void* attributes = nullptr;
    unsigned long size = 0;
    a->GetLogicAttributes(&attributes, &size);
    ASSERT_EQ(size, 16u);
    // Objects of one definition must not share the block: logic that wrote to its attributes would
    // otherwise change those of the other objects and of the definition.
    EXPECT_NE(attributes, Def("crate")->mpDefaultAttributes) << "a copy of its own";
    EXPECT_EQ(static_cast<uint8_t*>(attributes)[1], 0xCD);
    EXPECT_EQ(Proxy("crate")->InstanceListHead()->mpOwner, b);
    // The count is static and may include ids held elsewhere in the process, so the check compares
    // against this reading and not against 0.
    const uint32_t held = GameObjectInstance::GetRuntimeIdsHeld();
    // Destroy is called without a FinalRelease before it. It still has to give back the id and the
    // pool element and take the object off its proxy's list, as the three checks show.
    a->Destroy();
    b->Destroy();
    EXPECT_EQ(GameObjectInstance::GetRuntimeIdsHeld(), held - 2);
    EXPECT_EQ(mPool.GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(Proxy("crate")->InstanceListHead(), nullptr);

    // A pool that hands out no element gives no object.
    memory::ObjectPool<database::DynGameObjectInstance> one(1, 0.0f);
    // The pool is swapped only now that a and b are gone, so no live object has its element in the
    // old one.
    gpGameObjectInstancePool.Set(&one);
    GameObjectInstance* only = Proxy("crate")->CreateInstance(nullptr);
    ASSERT_NE(only, nullptr);
    // The single element is taken by the object above, so creation gives null although run-time
    // ids are still free.
    EXPECT_EQ(Proxy("crate")->CreateInstance(nullptr), nullptr);
    // Comes before the end of the scope, where the pool that holds the object is destroyed.
    only->Destroy();
}

// A game object makes one emitter per emitter record of its model, in a container of its own: pausing the
// object's particles, disabling it and destroying it reach the emitters.
TEST_F(GameObjectTest, ObjectsMakeTheirModelsEmittersAndTakeThemAlong)
{
    lub::ParticleEmitterDefinitionDesc sparks = lub::DefaultParticleEmitterDefinition();
    sparks.mFields.mfDuration = 100.0f;
    sparks.mFields.muiMaxParticles = 1000;
    lub::AddParticleEmitterDefinition(mUnit, "sparks", sparks);
    lub::ModelDesc model;
    model.mJoints = {lub::JointDesc()};
    lub::ModelEmitterDesc onObject;
    onObject.mDefinition = "sparks";
    // The id is the key by which the object's container finds the emitter again below.
    onObject.mEmitterId = 5;
    // Element 13 is row 3, column 1, an offset of 2 in y. With the object placed at (4, 0, 6) the
    // emitter ends up at (4, 2, 6) in the world.
    onObject.mMatrix[13] = 2.0f;
    lub::ModelEmitterDesc missing;
    missing.mDefinition = "nothing";  // names no definition: not made
    model.mEmitters = {onObject, missing};
    lub::AddModel(mUnit, "emitting", model);
    lub::GameObjectDefinitionDesc desc;
    desc.mModels = {"emitting"};
    lub::AddGameObjectDefinition(mUnit, "def", desc);
    lub::AddGameObjectDefinitionProxy(mUnit, "proxy", "def");
    Build();
    // The fixture builds neither type. Emitter definitions go first, then the model whose records
    // name them, and both have to exist before CreateInstance makes the emitters.
    for (uint32_t type : {UIDTYPE_PARTICLE_EMITTER_DEFINITION, UIDTYPE_MODEL_RESOURCE})
    {
        ASSERT_EQ(database::CreateItemRun(*mImage, type, 0, 1, *mCtx), 1u);
    }
    memory::ObjectPool<particle_engine::ParticleStd_LL> nodes(256, 0.0f);
    memory::ObjectPoolGeneric emitters(sizeof(particle_engine::ParticleEmitter), 8, 0.0f);
    particle_engine::ParticleEngine::SetPools(&nodes, &emitters);
    particle_engine::ParticleEngine& engine = *particle_engine::ParticleEngine::GetInstance();
    gpGameObjectInstancePool.Set(&mPool);
    const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 6, 1);
    GameObjectInstance* o = Proxy("proxy")->CreateInstance(&at);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->mpEmitterContainer, nullptr);
    // The container gives an emitter's id, and the engine turns that into the emitter. The same
    // lookup tells further down whether the emitter still exists.
    particle_engine::ParticleEmitter* e = engine.GetEmitter(o->mpEmitterContainer->FindEmitter(5));
    ASSERT_NE(e, nullptr);
    // The record that names no definition is skipped without taking a pool element and without
    // stopping the other one from being made.
    EXPECT_EQ(emitters.GetNbOfAllocatedElements(), 1u);
    // Hung on the object's transform, placed by the record.
    const DTVector3d& p = e->GetTransfo()->GetWMatrix().GetPos();
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 6.0f);
    // SetGameObjFlags takes the whole flag word, so one bit is changed by combining it with the
    // current flags. Passing the bit alone would clear the others.
    o->SetGameObjFlags(o->GetGameObjFlags() | GameObjectInstance::kFlagParticlesPaused);
    EXPECT_NE(e->muiControlFlags & particle_engine::ParticleEmitter::kPaused, 0u);
    o->SetGameObjFlags(o->GetGameObjFlags() & ~GameObjectInstance::kFlagParticlesPaused);
    EXPECT_EQ(e->muiControlFlags & particle_engine::ParticleEmitter::kPaused, 0u);
    // The descriptor sets no state flags, so the object is enabled first to make sure that Disable
    // has a change to carry out.
    o->Enable();
    o->Disable();
    EXPECT_NE(e->muiControlFlags & particle_engine::ParticleEmitter::kDisabled, 0u);
    o->Enable();
    EXPECT_EQ(e->muiControlFlags & particle_engine::ParticleEmitter::kDisabled, 0u);
    // Kept by value because e points to a destroyed emitter once the object is gone.
    const uint32_t uid = e->GetUid();
    o->Destroy();
    EXPECT_EQ(engine.GetEmitter(uid), nullptr);
    EXPECT_EQ(emitters.GetNbOfAllocatedElements(), 0u);
    // The engine is a singleton and outlives this test, while both pools are local. It has to let
    // go of them before they are destroyed.
    engine.Terminate();
    particle_engine::ParticleEngine::SetPools(nullptr, nullptr);
    // The reverse of the order of construction: the model goes before the emitter definition that
    // its records name.
    for (uint32_t type : {UIDTYPE_MODEL_RESOURCE, UIDTYPE_PARTICLE_EMITTER_DEFINITION})
    {
        database::DestroyItemTable(*mImage, type);
    }
}

// With a pool larger than the id range, the 4096 run-time ids run out first: the next creation gives
// null with a report that says so, and a released id is used again.
TEST_F(GameObjectTest, RunTimeIdsRunOutBeforeALargerPool)
{
    lub::AddGameObjectDefinition(mUnit, "crate", lub::GameObjectDefinitionDesc());
    lub::AddGameObjectDefinitionProxy(mUnit, "crate", "crate");
    Build();
    // 4104 elements against 4096 ids, so a null result below cannot come from the pool.
    memory::ObjectPool<database::DynGameObjectInstance> large(GameObjectInstance::kRuntimeIdCount + 8, 0.0f);
    gpGameObjectInstancePool.Set(&large);
    const uint32_t heldBefore = GameObjectInstance::GetRuntimeIdsHeld();
    std::vector<GameObjectInstance*> made;
    dbtest::CaptureReports(true);
    // The loop ends at the first null. The size check inside stops it should the id limit ever
    // fail to hold, since eight more elements would still be available.
    while (GameObjectInstance* o = Proxy("crate")->CreateInstance(nullptr))
    {
        made.push_back(o);
        ASSERT_LE(made.size(), GameObjectInstance::kRuntimeIdCount);
    }
    const std::string reports = dbtest::TakeReports();
    dbtest::CaptureReports(false);
    // Ids held before the test count against the same 4096, so fewer objects are made by exactly
    // that number.
    EXPECT_EQ(made.size() + heldBefore, GameObjectInstance::kRuntimeIdCount);
    EXPECT_FALSE(large.IsDepleted());
    EXPECT_NE(reports.find("run-time id range is exhausted"), std::string::npos) << reports;
    // An object from the middle is released while the other ids stay held. The allocator can then
    // succeed only by finding that one gap; counting on from the last id it gave would not be
    // enough.
    const unsigned long freed = made[100]->GetUid();
    made[100]->Destroy();
    made[100] = Proxy("crate")->CreateInstance(nullptr);
    ASSERT_NE(made[100], nullptr);
    EXPECT_EQ(made[100]->GetUid(), freed) << "the one free id";
    for (GameObjectInstance* o : made)
    {
        o->Destroy();
    }
    EXPECT_EQ(GameObjectInstance::GetRuntimeIdsHeld(), heldBefore);
    EXPECT_EQ(large.GetNbOfAllocatedElements(), 0u);
}

// No load unit or fixture is needed: the object is built from an id alone and has no definition,
// proxy or world.
TEST(GameObjectInstanceTest, FlagsFollowTheirOwnersAndPhysicsPauseNeedsAPhysicsObject)
{
    GameObjectInstance o(0x2A800020u);
    // The word passed is 0x8 | 0x10 = 0x18, and 0x10 is what remains. The physics bit is dropped
    // from the stored flags and not remembered for a physics object made later.
    o.SetGameObjFlags(GameObjectInstance::kFlagPhysicsPaused | GameObjectInstance::kFlagLogicPaused);
    EXPECT_EQ(o.GetGameObjFlags(), GameObjectInstance::kFlagLogicPaused) << "no physics object: 0x8 dropped";
    EXPECT_NE(o.GetLogicFlags() & database::GameLogicInstance::kLogicPaused, 0u);
    EFPhysic* physic = o.CreatePhysic(0);
    ASSERT_NE(physic, nullptr);
    // The new word replaces the old one. The physics bit now stays and reaches the physics object
    // as 0x100, and since 0x10 is missing the logic pause ends.
    o.SetGameObjFlags(GameObjectInstance::kFlagPhysicsPaused);
    EXPECT_EQ(o.GetGameObjFlags(), GameObjectInstance::kFlagPhysicsPaused);
    EXPECT_NE(physic->GetFlags() & 0x100u, 0u);
    EXPECT_EQ(o.GetLogicFlags() & database::GameLogicInstance::kLogicPaused, 0u);
    // Clipping uses bits of its own, kLogicClippedOut in the logic and 0x40 in the physics object,
    // apart from the pause bits checked above. One can therefore end without lifting the other.
    o.SetCurrentClipping(kClipLogic | kClipPhysics, false);
    EXPECT_NE(o.GetLogicFlags() & database::GameLogicInstance::kLogicClippedOut, 0u);
    EXPECT_NE(physic->GetFlags() & 0x40u, 0u);
}

TEST(GameObjectInstanceTest, NewClippingParametersMoveTheBandDownToOneInUse)
{
    GameObjectInstance o(0x2A800021u);
    // Starting from the object's own parameters leaves bands 3 and 4 as a bare object has them.
    // Only bands 0 to 2 get distances: 10, 20 and 30.
    EFClippingParams params = o.GetClippingParams();
    for (int b = 0; b < 3; ++b)
    {
        params.maBands[b].mfDistance = 10.0f * float(b + 1);
    }
    // Band 4 is set by hand as if culling had chosen it. It is not in use under the new
    // parameters, so the band steps down past 3 to 2, the highest one with a distance.
    o.miBand = 4;
    o.SetClippingParams(&params, false);
    EXPECT_EQ(o.miBand, 2);
    EXPECT_EQ(o.muiClippingEnableFlags & 0x3u, 0x3u);
    // Recursive: the children and later siblings that are game objects.
    GameObjectInstance child(0x2A800022u);
    GameObjectInstance sibling(0x2A800023u);
    // The three objects get transforms before they are linked. Both others become children of o,
    // which makes them siblings of each other, so the recursive call has to go down one level and
    // then sideways.
    o.CreateTransfo(nullptr);
    child.CreateTransfo(nullptr);
    sibling.CreateTransfo(nullptr);
    ASSERT_TRUE(o.AddChild(&child, 0, nullptr));
    ASSERT_TRUE(o.AddChild(&sibling, 0, nullptr));
    // The changed hysteresis tells the recursive call from the earlier one, which was made for o
    // alone.
    params.mfHysteresis = 0.5f;
    o.SetClippingParams(&params, true);
    EXPECT_EQ(child.GetClippingParams().mfHysteresis, 0.5f);
    EXPECT_EQ(sibling.GetClippingParams().mfHysteresis, 0.5f);
}

TEST(GameObjectInstanceTest, WiimotesAndJointsWithoutAModel)
{
    GameObjectInstance o(0x2A800024u);
    // Remote 2 is recorded as 0x40. Remote 4 is not accepted and leaves the word as it is. The
    // second argument true takes the association away again.
    o.AssociateWiimote(2, false);
    EXPECT_EQ(o.GetWiimoteSoundFlags(), 0x40u);
    o.AssociateWiimote(4, false);
    EXPECT_EQ(o.GetWiimoteSoundFlags(), 0x40u);
    o.AssociateWiimote(2, true);
    EXPECT_EQ(o.GetWiimoteSoundFlags(), 0u);
    unsigned long parent = 1234;
    // True means failure here. The 1234 is a marker which shows that a failed call does not write
    // its output, so a caller must not read it without checking the result.
    EXPECT_TRUE(o.GetParentJointIndex(3, &parent));
    EXPECT_EQ(parent, 1234u) << "output untouched";
    EXPECT_EQ(o.InternalGetObjectTransfo(3), nullptr);
}

// What a definition resolves and a placed object builds in place beyond their records must lie in the
// image, on its word, over no table and over nothing another item writes; stored attachment links must
// be null. The image is refused before anything is constructed. A slot count whose four-byte entries
// wrap 32 bits once passed the constructor's own bound and resolved past the image.
TEST(GameObjectExtentsTest, PartsOutsideTheImageSharedOrLinkedAreRefused)
{
    // The images in this test are checked as raw bytes and never built, so the fixture is not
    // used.
    database::RegisterRuntimeTypes();
    lub::LoadUnitBuilder lu("unit", 9);
    lub::GameObjectDefinitionDesc desc;
    // Neither model exists in the unit. The two entries serve to give both definitions a slot list
    // of their own, which one of the cases below makes them share.
    desc.mModels = {"m0", "m1"};
    lub::AddGameObjectDefinition(lu, "first", desc);
    lub::AddGameObjectDefinition(lu, "second", desc);
    lub::AddGameObjectDefinitionProxy(lu, "proxy", "first");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = "proxy";
    lub::Item& object = lub::AddGameObjectInstance(lu, "placed", placed);
    const lub::PrimitiveDesc sphere = lub::SpherePrimitive(EFRTT_PRIMITIVE_SPHERE, 0, 1.0f);
    lub::PrimitiveDesc shape;
    shape.mRuntimeType = EFRTT_PRIMITIVE_POLYGON;
    shape.mShape = EFPRIM_POLYGON;
    // The polygon is appended first because the shape stores its offset. The same order holds
    // below: primitives, then the containers that name them, then the model that names the
    // containers.
    shape.mPolygons = {lub::AppendCollisionPolygon(object, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}, 0)};
    const uint32_t primitives[3] = {lub::AppendPrimitive(object, sphere), lub::AppendPrimitive(object, sphere),
                                    lub::AppendPrimitive(object, shape)};
    const std::vector<uint32_t> containers = {lub::AppendStaticContainer(object, primitives[0]),
                                              lub::AppendStaticContainer(object, primitives[1]),
                                              lub::AppendStaticContainer(object, primitives[2])};
    // Reserves 16 zero bytes on a four-byte boundary for the model's head, which
    // WritePrimitiveModel fills in. Byte 416 of the object is mpPrimitiveModel.
    const uint8_t record[16] = {};
    const uint32_t model = object.Append(record, sizeof(record), 4);
    lub::WritePrimitiveModel(object, model, containers, {});
    object.SetOffset(416, model);
    const std::vector<uint8_t> built = lu.BuildImage(lub::kGeneralImage);
    // The unchanged image has to pass. Otherwise the refusals below could come from something
    // other than the word each case changes.
    ASSERT_EQ(dbtest::ExtentsRefusal(built), nullptr);

    const uint32_t size = static_cast<uint32_t>(built.size());
    const uint32_t first = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_DEFINITION, 0);
    const uint32_t second = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_DEFINITION, 1);
    const uint32_t go = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_INSTANCE, 0);
    // Stored offsets count from the start of the item that holds them. The transform, table and
    // container offsets are therefore added to go below, while secondList and polygonTable are
    // already positions in the image.
    const uint32_t transfo = dbtest::ImageWord(built, go + 64);
    const uint32_t table = dbtest::ImageWord(built, go + model + 4);
    const uint32_t container = dbtest::ImageWord(built, go + table);
    const uint32_t secondList = second + dbtest::ImageWord(built, second + 72);
    const uint32_t polygonTable = go + dbtest::ImageWord(built, go + primitives[2] + kEFPrimitiveHeadSize + 68);
    // A case gives a position in the image, the word to put there and a part of the expected
    // message. The values sit close to the limits: a count of 0x40000001 times four wraps to 4 in
    // 32 bits; size - first - 4 leaves four bytes for a list of two entries, which needs eight;
    // size - go - 8 leaves eight for the 16-byte model head. An attachment link of 0 counts as a
    // link, so null is not stored as zero. 0x7FC00000 is a NaN and 0xFF800000 is minus infinity.
    dbtest::ExpectEachRefused(built, {
        {"an id marked as made at run time", go + 12, dbtest::ImageWord(built, go + 12) | 0x00800000u,
         "made at run time"},
        // Its destruction would clear the entry its id names and leave its own (destroyed twice at unload).
        {"another item's id", go + 12, dbtest::ImageWord(built, first + 12), "not the one its table gives"},
        {"an id word of 0x80000000", go + 12, 0x80000000u, "not the one its table gives"},
        {"slot count that wraps", first + 68, 0x40000001u, "slot list lies outside its image"},
        {"slot list beyond the image", first + 72, size - first - 4, "slot list lies outside its image"},
        {"slot list off its word", first + 72, dbtest::ImageWord(built, first + 72) + 2, "lies outside"},
        {"one slot list for two definitions", first + 72, secondList - first, "share one part"},
        {"transform beyond the image", go + 64, size - go - 64, "transform lies outside its image"},
        {"a slot list over its own record", first + 72, 48, "parts lie over its own record"},
        {"a stored attachment link", go + 80, 0, "stored attachment links"},
        {"a stored transform link", go + transfo + 128, 0, "transform has stored links"},
        {"a NaN in the transform's place", go + transfo + 48, 0x7FC00000u, "not finite"},
        {"an infinity in the transform's world matrix", go + transfo + 84, 0xFF800000u, "not finite"},
        {"primitive model beyond the image", go + 416, size - go - 8, "primitive model lies outside"},
        {"container count that wraps", go + model, 0x40000001u, "container table lies outside"},
        {"a container beyond the image", go + table, size - go - 4, "container lies outside"},
        {"a primitive beyond the image", go + container + 4, size - go, "primitive lies outside"},
        {"two containers of one primitive", go + container + 4, primitives[1], "share one part"},
        {"a primitive over the transform", go + container + 4, transfo, "share one part"},
        // The polygon shape's table and polygons, which it relocates in place (the fuzz target's finding: a
        // table over another record, the shape's own, rewrote its class word; here its words name no polygon).
        {"a polygon table beyond the image", go + primitives[2] + kEFPrimitiveHeadSize + 68, size - go, "polygon table lies outside"},
        {"a polygon table over the containers", go + primitives[2] + kEFPrimitiveHeadSize + 68, containers[0],
         "collision shape's polygon"},
        {"a polygon off its word", polygonTable, shape.mPolygons[0] + 2, "polygon lies outside"},
    });
}
}  // namespace
