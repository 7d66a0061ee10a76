// Game objects' sound managers over a load unit the builder writes: a placed object's stored manager and
// a run-time object's manager from its definition, both with their tables sorted by id and the entries that
// name no sound left out; and the stored records refused when they lie outside their item or share bytes.
#include <gtest/gtest.h>

#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/SndMgrDefinition.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/SoundWriters.h"

namespace
{
using database::GameObjectInstance;

// Construction order: the sounds and the definition come before the placed object that refers to
// them. The first test creates the types in this order and destroys them in reverse, so what an
// object refers to outlives it.
const uint32_t kTypes[] = {UIDTYPE_SOUND_EVENT_DATA, UIDTYPE_INTERACTIVE_MUSIC_DATA,
                           UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, UIDTYPE_GAME_OBJECT_DEFINITION,
                           UIDTYPE_GAME_OBJECT_INSTANCE};

// Three sound events (ids in the order b, a, c), a music, a definition and a placed object that list them
// out of order, each with one entry that names nothing.
void AddObjectSounds(lub::LoadUnitBuilder& lu)
{
    // No list below names b, so a manager that took in each sound of the unit would hold three
    // events and fail the count of two.
    for (const char* name : {"b", "a", "c"})
    {
        lub::AddSoundEvent(lu, name, lub::SoundEventDesc());
    }
    lub::AddInteractiveMusic(lu, "m", 0, {});
    lub::ObjectSoundsDesc sounds;
    // Each entry gives a name, an instance count, a steal mode and a volume. The entry for a
    // becomes two slots with steal mode 1, and c's 0.5 tells a stored volume from the 1.0 a
    // run-time manager starts with.
    sounds.mSoundEvents = {{"c", 1, 0, 0.5f}, {"missing", 1, 0, 1.0f}, {"a", 2, 1, 1.0f}};
    sounds.mMusics = {"m"};
    lub::GameObjectDefinitionDesc def;
    def.mSounds = sounds;
    lub::AddGameObjectDefinition(lu, "def", def);
    lub::AddGameObjectDefinitionProxy(lu, "proxy", "def");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = "proxy";
    // Giving the definition and the placed object the same lists lets one helper check both
    // managers.
    placed.mSounds = sounds;
    lub::AddGameObjectInstance(lu, "obj", placed);
}

// What both kinds of manager hold: a and c in ascending id, the music, a's slots and steal rule.
void ExpectManager(const database::SndMgr* m, const GameObjectInstance* owner, uint32_t a, uint32_t c,
                   uint32_t music)
{
    // A failed ASSERT in this helper ends the helper only; the calling test runs on.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetOwner(), owner);
    ASSERT_EQ(m->GetSoundEventCount(), 2u) << "the entry that names nothing is left out";
    EXPECT_EQ(m->GetSndEventUidByIndex(0), a) << "sorted by id";
    EXPECT_EQ(m->GetSndEventUidByIndex(1), c);
    ASSERT_EQ(m->GetMusicCount(), 1u);
    EXPECT_EQ(m->GetIntMusicUidByIndex(0), music);
    const database::SndRes* r = m->Find(a);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->muiInstanceCount, 2u);
    EXPECT_EQ(r->muiStealMode, 1u);
    ASSERT_NE(r->mpSlots, nullptr);
    // Two instances were asked for, so indexes 0 and 1 are the valid slots, and both are empty
    // because nothing has played.
    EXPECT_EQ(r->mpSlots[0], nullptr);
    EXPECT_EQ(r->mpSlots[1], nullptr);
    // Find serves musics as well as sound events. The list gives a music only a name, and its
    // instance count comes out as 1.
    EXPECT_EQ(m->Find(music)->muiInstanceCount, 1u);
    // An id that differs from a's only in its low byte must find nothing, so a near match is not
    // taken for the sound.
    EXPECT_EQ(m->Find(a & 0xFFFFFF00u), nullptr);
}

TEST(ObjectSounds, PlacedAndRunTimeObjectsGetTheirSoundManagers)
{
    audio_::AudioMgr::GetInstance();  // the sound items' factories and the objects' sound managers
    database::RegisterRuntimeTypes();
    lub::LoadUnitBuilder lu("sounds", 0xA4);
    AddObjectSounds(lu);
    std::vector<uint8_t> memory;
    lip::LoadUnit* image = dbtest::MapImage(lu.BuildImage(lub::kGeneralImage), memory);
    ASSERT_NE(image, nullptr);
    dbtest::SingleUnitContext ctx(image);
    dbtest::CaptureReports(true);
    // The types are created one at a time, each over its full range of items, while reports are
    // being captured.
    for (uint32_t type : kTypes)
    {
        database::CreateItemRun(*image, type, 0, image->GetItemCount(type), ctx);
    }
    // The entry called "missing" must be reported as well as dropped. The text has to be taken
    // after the creation loop, which is what produces it.
    EXPECT_NE(dbtest::TakeReports().find("names no item"), std::string::npos);
    dbtest::CaptureReports(false);
    // Looks an item up by type and name and reads its id. The result is dereferenced unchecked, so
    // the name must exist in the unit.
    auto uid = [&](uint32_t type, const char* name) {
        return static_cast<lip::ItemHead*>(image->InternalQueryByHash(lip::MakeNameHash(type, name)))->muiUid;
    };
    const uint32_t a = uid(UIDTYPE_SOUND_EVENT_DATA, "a"), c = uid(UIDTYPE_SOUND_EVENT_DATA, "c");
    const uint32_t music = uid(UIDTYPE_INTERACTIVE_MUSIC_DATA, "m");
    // The sorting checks rest on this: the lists name c before a, so finding a at index 0 proves
    // the table was reordered.
    ASSERT_LT(a, c);

    auto* placed = static_cast<GameObjectInstance*>(
        image->InternalQueryByHash(lip::MakeNameHash(UIDTYPE_GAME_OBJECT_INSTANCE, "obj")));
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(placed->mpSndMgr, nullptr);
    EXPECT_TRUE(placed->mpSndMgr->IsStored());
    ExpectManager(placed->mpSndMgr, placed, a, c, music);
    EXPECT_FLOAT_EQ(placed->mpSndMgr->GetSoundMasterVolume(c), 0.5f) << "a stored record keeps its volume";

    memory::ObjectPool<database::DynGameObjectInstance> pool(2, 0.0f);
    // The global points at a pool local to this test, so it is set back to null below, after the
    // made object is destroyed and before the pool goes out of scope.
    gpGameObjectInstancePool.Set(&pool);
    auto* proxy = static_cast<database::GameObjectDefinitionProxy*>(
        image->InternalQueryByHash(lip::MakeNameHash(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "proxy")));
    GameObjectInstance* made = proxy->CreateInstance(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->mpSndMgr->IsStored());
    ExpectManager(made->mpSndMgr, made, a, c, music);
    // The definition lists c at 0.5 too, yet the run-time manager reports 1.0: the listed volume
    // shows only in the stored manager.
    EXPECT_FLOAT_EQ(made->mpSndMgr->GetSoundMasterVolume(c), 1.0f);
    made->Destroy();
    gpGameObjectInstancePool.Set(nullptr);

    for (auto t = std::rbegin(kTypes); t != std::rend(kTypes); ++t)
    {
        database::DestroyItemTable(*image, *t);
    }
    audio_::AudioMgr::DestroyInstance();
}

TEST(ObjectSounds, StoredManagersAndDefinitionsOutsideTheirItemOrSharingBytesAreRefused)
{
    database::RegisterRuntimeTypes();
    lub::LoadUnitBuilder lu("sounds", 0xA5);
    AddObjectSounds(lu);
    const std::vector<uint8_t> built = lu.BuildImage(lub::kGeneralImage);
    // The untouched image must pass first, so that each refusal below can be put down to its one
    // changed word.
    ASSERT_EQ(dbtest::ExtentsRefusal(built), nullptr);
    const uint32_t size = static_cast<uint32_t>(built.size());
    // Offsets inside an item count from the item's start, so go is added at each step. If the word
    // at go + 356 holds 400, the manager starts at go + 400 and the word for its table is at go +
    // 420.
    const uint32_t go = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_INSTANCE, 0);
    const uint32_t manager = dbtest::ImageWord(built, go + 356);
    const uint32_t table = dbtest::ImageWord(built, go + manager + 20);
    const uint32_t record = dbtest::ImageWord(built, go + table);
    const uint32_t def = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_DEFINITION, 0);
    const uint32_t definition = dbtest::ImageWord(built, def + 156);
    // Each row gives a label, the word to change, its new value and part of the expected refusal.
    // An offset of size - go - 8 leaves 8 bytes before the image ends, too few for a manager whose
    // table word alone sits at 20. The count 0x40000001 times 4-byte table entries is 0x100000004,
    // which cut to 32 bits is 4 and would look like a tiny table. The sharing rows use offsets
    // that are valid by themselves but point at bytes another part already occupies.
    dbtest::ExpectEachRefused(built, {
        {"a stored manager beyond the image", go + 356, size - go - 8, "stored sound manager lies outside"},
        {"a stored manager off its word", go + 356, manager + 2, "stored sound manager lies outside"},
        {"a count of records that wraps", go + manager + 4, 0x40000001u, "table lies outside"},
        {"a record beyond the image", go + table, size - go - 4, "record lies outside"},
        {"slots beyond the image", go + record + 20, size - go, "instance slots lie outside"},
        {"more slots than the image holds", go + record + 8, 0x40000000u, "instance slots lie outside"},
        {"two entries of one record", go + table + 4, record, "share one part"},
        {"slots over the manager", go + record + 20, manager, "share one part"},
        {"a definition beyond the image", def + 156, size - def - 8, "sound-manager definition lies outside"},
        {"a count of entries that wraps", def + definition, 0x40000001u, "sound-event entries lie outside"},
        {"music entries beyond the image", def + definition + 12, size - def - 4, "music entries lie outside"},
        {"entries over the definition's record", def + definition + 8, 48, "over its own record"},
    });
}
}  // namespace
