// gApiDatabase and gApiLogicLib as logic uses them, over a game the load-unit builder writes: the client
// and its events, the slot tree, the queued commands and the item queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EmbeddedFile.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::DatabaseManager;
using database::GameObjectInstance;
using database::MemorySlot;

const uint16_t kBase = 10;
const uint16_t kTop = 11;
const uint32_t kRawType = 20;  // no engine class: its items stay raw

uint32_t Uid(uint32_t type, uint32_t lu, uint32_t item)
{
    return (type << 24) | (lu << 12) | item;
}

// The name hash from the hash function itself.
uint32_t Hash(uint32_t type, std::string name)
{
    for (char& c : name)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return (type << 24) | (HashServer::HashSz(name.c_str()) & 0xFFFFFFu);
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
    {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// Memory, disc and game for the whole run.
class DatabaseEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mpDisc = new platform::dvd::TestDisc();
        lub::GameBuilder game("API");
        lub::LoadUnitBuilder& base = game.AddLoadUnit("BASE", kBase);
        base.SetEmptyLogicCodeFile(true);
        base.AddItem(kRawType, "raw0", 64);
        base.AddEntry(kRawType, "gone", 0xFFFFFFFFu);
        base.AddItem(kRawType, "raw2", 64);
        base.AddItem(kRawType, "shared", 64);
        lub::AddLogicCodeResource(base, "Enemy");
        lub::AddLogicLibrary(base, "enemies", "Enemy");
        lub::AddSceneArray(base, UIDTYPE_SCENE_VECTOR_ARRAY, "points", 7, Bytes(36, 1));
        lub::AddSceneArray(base, UIDTYPE_SCENE_MATRIX_ARRAY, "frames", 9, Bytes(128, 2));
        lub::Item& blob = base.AddItem(UIDTYPE_EMBEDDED_FILE, "blob", 64 + 5);
        blob.SetU32(48, 5).SetBytes(64, "hello", 5);
        base.AddItem(UIDTYPE_EMBEDDED_FILE, "empty", 64).SetU32(48, 0);
        lub::LoadUnitBuilder& top = game.AddLoadUnit("TOP", kTop);
        top.SetEmptyLogicCodeFile(true);
        top.AddItem(kRawType, "shared", 64);
        std::string error;
        ASSERT_TRUE(game.WriteGame(mpDisc->Root(), &error)) << error;
        mLoad.assign(1u << 20, 0);
        mStatic.assign(64u << 10, 0);
        DatabaseManager::SetEngineController(&mController);
        DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(mLoad.data()), mLoad.size(),
                                           reinterpret_cast<signed char*>(mStatic.data()), mStatic.size());
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        DatabaseManager::GetInstance();
    }
    void TearDown() override
    {
        DatabaseManager::DestroyInstance();
        DatabaseManager::SetEngineController(nullptr);
        delete mpDisc;
    }

private:
    platform::dvd::TestDisc* mpDisc = nullptr;
    dbtest::EnglishController mController;
    std::vector<uint8_t> mLoad;
    std::vector<uint8_t> mStatic;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);

// The events the client hears, one letter a kind: P load progress, L loaded, S state, U unload progress,
// D unloaded.
std::string gEvents;
int32_t gLastResult = 1;
uint16_t gLastIndex = 0;
int32_t OnProgress(LogicInterface_t_*, MemorySlot*, uint16_t, float)
{
    gEvents += 'P';
    return 0;
}
int32_t OnLoaded(LogicInterface_t_*, int32_t result, MemorySlot*, uint16_t index, const LoadUnitParams_*)
{
    gEvents += 'L';
    gLastResult = result;
    gLastIndex = index;
    return 0;
}
int32_t OnState(LogicInterface_t_*, int32_t, DatabaseSchedulingStateId_e_, MemorySlot*, uint16_t,
                const LoadUnitParams_*)
{
    if (gEvents.empty() || gEvents.back() != 'S')
    {
        gEvents += 'S';  // a run of states counts once
    }
    return 0;
}
int32_t OnUnloadProgress(LogicInterface_t_*, MemorySlot*, float)
{
    gEvents += 'U';
    return 0;
}
int32_t OnUnloaded(LogicInterface_t_*, int32_t result, MemorySlot*)
{
    gEvents += 'D';
    gLastResult = result;
    return 0;
}

// A client that unloads what it loaded as soon as it hears the completion.
int32_t OnLoadedUnload(LogicInterface_t_* client, int32_t result, MemorySlot* slot, uint16_t index,
                       const LoadUnitParams_* params)
{
    OnLoaded(client, result, slot, index, params);
    static const DatabaseSchedulingParams_ kSync = {1000.0f, 1};
    const ApiDatabase_& api = *reinterpret_cast<const ApiDatabase_*>(gApiDatabase);
    return static_cast<int32_t>(api.UnloadAndPopChildSlot(api.GetRootSlot(), &kSync));
}

class ApiDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKAssembly_BC::Terminate();
        Init_cons();
        EFLogicStack::Create();
        gpoWorldMgr.Set(&mWorld);
        gEvents.clear();
        mEvents = IDatabaseEvents_{OnProgress, OnLoaded, OnState, OnUnloadProgress, OnUnloaded, nullptr};
        mClient.AddLogicInterface(LogicInterface_t_{0, kDatabaseEventsInterfaceId, &mEvents, 0});
        mWorld.AddGameObject(&mClient);
    }
    void TearDown() override
    {
        database::DatabaseCommandBase::RegisterDatabaseClient(0);
        Db()->Reset();
        gpoWorldMgr.Set(nullptr);
        EFLogicStack::Destroy();
        HKAssembly_BC::Terminate();
    }
    static const ApiDatabase_& Api() { return *reinterpret_cast<const ApiDatabase_*>(gApiDatabase); }
    static const ApiLogicLib_& Lib() { return *reinterpret_cast<const ApiLogicLib_*>(gApiLogicLib); }
    static DatabaseManager* Db() { return DatabaseManager::GetInstance(); }

    // Logic of the client running: the self handle names it.
    template <class F>
    void AsClient(F f)
    {
        EFLogicStack* s = EFLogicStack::GetInstance();
        s->SetPreparedGameObject(&mClient);
        s->SetPreparedLogicInstance(&mClient);
        s->SetPreparedExecFlag(database::LOGIC_EXEC_STATE);
        s->Push();
        f();
        s->Pop();
    }
    // Queues the load of a load unit into a new child of the root and runs the queue as frames do.
    MemorySlot* Load(const char* name)
    {
        const MemorySlotParams_ sizes = {128u << 10, 0, 0};
        LoadUnitParams_ params = {};
        std::strcpy(params.mszGameName, "api");
        std::strcpy(params.mszLoadUnitName, name);
        EXPECT_EQ(Api().PushChildSlotAndLoadFromDisc(Api().GetRootSlot(), &sizes, &params, &mSync), 0);
        RunQueue();
        return Api().GetTopChildSlot(Api().GetRootSlot());
    }
    void RunQueue()
    {
        for (int frame = 0; frame < 100 && !Api().IsCommandQueueEmpty(); ++frame)
        {
            Db()->ProcessCommandQueue();
        }
        EXPECT_EQ(Api().IsCommandQueueEmpty(), 1);
    }

    world::WorldManager mWorld;
    GameObjectInstance mClient{0x2A800100};
    IDatabaseEvents_ mEvents;
    const DatabaseSchedulingParams_ mSync = {1000.0f, 1};
};
}  // namespace

TEST_F(ApiDatabaseTest, TheClientHearsItsCommandsUntilItIsGone)
{
    AsClient([] { EXPECT_EQ(Api().RegisterDatabaseClient(kHandleSelf), EFR_OK); });
    EXPECT_EQ(database::DatabaseCommandBase::msuiDbClientGameObjId, mClient.GetUid());
    Load("base");
    EXPECT_EQ(gEvents, "SPL") << "states, progress and the completion";
    EXPECT_EQ(gLastResult, 0);
    EXPECT_EQ(gLastIndex, kBase);

    // A table without entry 0 hears no load progress.
    mEvents.LoadProgress = nullptr;
    gEvents.clear();
    Load("top");
    EXPECT_EQ(gEvents, "SL");

    gEvents.clear();
    EXPECT_EQ(Api().UnloadAndPopChildSlot(Api().GetRootSlot(), &mSync), 0);
    EXPECT_EQ(gEvents, "") << "queued: nothing happens before the end of the frame";
    RunQueue();
    EXPECT_EQ(gEvents, "SU") << "an unload-and-pop reports no completion";

    // A client that is gone hears nothing; a missing object clears the client.
    mWorld.RequestKill(&mClient);
    mClient.mWorldLink.Unlink();  // the test destroys its own object, not the world's collection
    gEvents.clear();
    EXPECT_EQ(Api().UnloadAndPopChildSlot(Api().GetRootSlot(), &mSync), 0);
    RunQueue();
    EXPECT_EQ(gEvents, "");
    EXPECT_EQ(Api().RegisterDatabaseClient(mClient.GetUid()), EFR_NO_GAME_OBJECT);
    EXPECT_EQ(database::DatabaseCommandBase::msuiDbClientGameObjId, 0u);
}

TEST_F(ApiDatabaseTest, ACommandQueuedFromAnEventRunsInTheSameQueue)
{
    mEvents.LoadCompleted = OnLoadedUnload;
    AsClient([] { Api().RegisterDatabaseClient(kHandleSelf); });
    const MemorySlotParams_ sizes = {128u << 10, 0, 0};
    LoadUnitParams_ params = {"API", "BASE"};
    ASSERT_EQ(Api().PushChildSlotAndLoadFromDisc(Api().GetRootSlot(), &sizes, &params, &mSync), 0);
    Db()->ProcessCommandQueue();
    EXPECT_EQ(gEvents, "SPLSU") << "the unload queued by the completion ran behind it";
    EXPECT_EQ(Api().IsEmpty(Api().GetRootSlot()), 1);
    EXPECT_EQ(Api().IsCommandQueueEmpty(), 1);
    EXPECT_EQ(database::DatabaseCommandBase::msuiDbClientGameObjId, 0u) << "the root is empty: no client";
}

TEST_F(ApiDatabaseTest, TheSlotTreeAnswersFromTheRoot)
{
    MemorySlot* root = Api().GetRootSlot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Api().IsEmpty(root), 1);
    EXPECT_EQ(Api().GetParentSlot(root), nullptr);
    MemorySlot* base = Load("base");
    MemorySlot* top = Load("top");
    EXPECT_EQ(Api().IsNode(root), 1);
    EXPECT_EQ(Api().GetLoadUnitId(root), 0xFFFFu) << "a node holds no load unit";
    EXPECT_EQ(Api().GetTopChildSlot(root), top);
    EXPECT_EQ(Api().GetPrevSlot(top), base);
    EXPECT_EQ(Api().GetPrevSlot(base), nullptr);
    EXPECT_EQ(Api().GetParentSlot(top), root);
    EXPECT_EQ(Api().IsLoadUnit(top), 1);
    EXPECT_EQ(Api().IsLoadingLU(top) + Api().IsUnloadingLU(top) + Api().IsVideo(top) + Api().IsCutscene(top),
              0);
    EXPECT_EQ(Api().GetLoadUnitId(top), kTop);
    EXPECT_EQ(Api().GetSlotSize(top), 128u << 10);
    EXPECT_EQ(Api().GetFreeSize(root), (1u << 20) - (256u << 10));
    // Pushing and popping act at once.
    MemorySlot* child = nullptr;
    const MemorySlotParams_ small = {4096, 0, 0};
    EXPECT_EQ(Api().PushChildSlot(root, &small, &child), 0);
    EXPECT_EQ(Api().GetTopChildSlot(root), child);
    EXPECT_EQ(Api().PopChildSlot(root), 0);
    EXPECT_EQ(Api().GetTopChildSlot(root), top);
    // A null slot or record is refused and queues nothing.
    EXPECT_EQ(Api().Unload(nullptr, &mSync), EFR_NULL_POINTER);
    EXPECT_EQ(Api().LoadFromDisc(root, nullptr, &mSync), EFR_NULL_POINTER);
    EXPECT_EQ(Api().PushChildSlot(nullptr, &small, &child), EFR_NULL_POINTER);
    EXPECT_EQ(Api().GetLoadUnitSizes(nullptr, nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Api().IsNode(nullptr), 0);
    EXPECT_EQ(Api().IsCommandQueueEmpty(), 1);
}

TEST_F(ApiDatabaseTest, HashesAndIdsNameTheItemsOfLoadedLoadUnits)
{
    Load("base");
    EXPECT_EQ(Api().GenerateHash(kRawType, "Shared"), Hash(kRawType, "shared"));
    EXPECT_EQ(Api().GetUIDFromHash(Hash(kRawType, "shared")), Uid(kRawType, kBase, 3));
    Load("top");
    EXPECT_EQ(Api().GetUIDFromHash(Hash(kRawType, "shared")), Uid(kRawType, kTop, 0))
        << "the last pushed wins";
    EXPECT_EQ(Api().GetUIDFromHashInLU(kBase, Hash(kRawType, "shared")), Uid(kRawType, kBase, 3));
    EXPECT_EQ(Api().GetUIDFromHashInLU(kTop, Hash(kRawType, "raw0")), 0u);
    EXPECT_EQ(Api().GetUIDFromHash(Hash(kRawType, "nothing")), 0u);

    EXPECT_EQ(Api().ValidateUid(Uid(kRawType, kBase, 0)), 1);
    EXPECT_EQ(Api().ValidateUid(Uid(kRawType, kBase, 4)), 0) << "past the table";
    EXPECT_EQ(Api().ValidateUid(Uid(kRawType, 12, 0)), 0) << "a load unit that is not loaded";
    EXPECT_EQ(Api().ValidateUid(kHandleSelf), 0) << "no logic call in progress";
    AsClient([] { EXPECT_EQ(Api().ValidateUid(kHandleSelf), 1); });
    EXPECT_EQ(Api().ValidateUid(mClient.GetUid()), 1);
    EXPECT_EQ(Api().ValidateUid(0x12FFF001u), 0) << "no run-time light";
}

TEST_F(ApiDatabaseTest, ItemTablesAreWalkedInPagesWithACursor)
{
    Load("base");
    EXPECT_EQ(Api().GetLoadUnitItems(nullptr), EFR_NULL_POINTER);
    LoadUnitItemListQueryContext_t_ query = {};
    query.muiLoadUnitIndex = kBase;
    query.muiItemType = kRawType;
    EXPECT_EQ(Api().GetLoadUnitItems(&query), EFR_OK);
    EXPECT_EQ(query.muiCount, 4u) << "without a buffer: every entry, the one without item too";
    uint32_t ids[2] = {0, 0};
    query.mpBuffer = ids;
    EXPECT_EQ(Api().GetLoadUnitItems(&query), EFR_OUT_OF_RANGE) << "capacity 0";
    query.muiCapacity = 2;
    EXPECT_EQ(Api().GetLoadUnitItems(&query), 0);
    EXPECT_EQ(query.muiCount, 2u);
    EXPECT_EQ(ids[0], Uid(kRawType, kBase, 0));
    EXPECT_EQ(ids[1], Uid(kRawType, kBase, 2)) << "the entry without item is passed over";
    EXPECT_EQ(Api().GetLoadUnitItems(&query), 1) << "the end of the table";
    EXPECT_EQ(query.muiCount, 1u);
    EXPECT_EQ(ids[0], Uid(kRawType, kBase, 3));
    query.mpCursor = &ids;  // not a cursor of this table
    EXPECT_EQ(Api().GetLoadUnitItems(&query), EFR_OUT_OF_RANGE);
    LoadUnitItemListQueryContext_t_ none = {};
    none.muiLoadUnitIndex = kBase;
    none.muiItemType = 21;
    none.muiCount = 99;
    EXPECT_EQ(Api().GetLoadUnitItems(&none), EFR_OK);
    EXPECT_EQ(none.muiCount, 99u) << "no such table: nothing written";
}

TEST_F(ApiDatabaseTest, ItemsAnswerWithTheirLogicAttributesArraysAndFiles)
{
    Load("base");
    void* data = nullptr;
    unsigned long count = 0;
    unsigned long header = 0;
    ASSERT_EQ(Api().GetSceneVectors(Uid(UIDTYPE_SCENE_VECTOR_ARRAY, kBase, 0), &data, &count, &header), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(header, 7u);
    EXPECT_EQ(static_cast<uint8_t*>(data)[35], 36);
    ASSERT_EQ(Api().GetSceneMatrices(Uid(UIDTYPE_SCENE_MATRIX_ARRAY, kBase, 0), &data, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 2);
    EXPECT_EQ(Api().GetSceneVectors(Uid(UIDTYPE_SCENE_MATRIX_ARRAY, kBase, 0), &data, &count, nullptr),
              EFR_WRONG_OBJECT);
    EXPECT_EQ(Api().GetSceneVectors(Uid(UIDTYPE_SCENE_VECTOR_ARRAY, kBase, 0), nullptr, &count, nullptr),
              EFR_NULL_POINTER);
    unsigned long size = 0;
    EXPECT_EQ(Api().GetLogicAttributes(Uid(UIDTYPE_SCENE_VECTOR_ARRAY, kBase, 0), &data, &size), 0);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(Api().GetLogicAttributes(Uid(kRawType, kBase, 0), &data, &size), EFR_WRONG_OBJECT)
        << "a raw item has no logic attributes to give";
    EXPECT_EQ(Api().GetLogicAttributes(mClient.GetUid(), nullptr, &size), EFR_NULL_POINTER);
    EXPECT_EQ(Api().GetLogicAttributes(mClient.GetUid(), &data, &size), 0);
    EXPECT_EQ(data, nullptr) << "a game object without attributes";
    ASSERT_EQ(Api().GetEmbeddedFileData(Uid(UIDTYPE_EMBEDDED_FILE, kBase, 0), &size, &data), 0);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "hello");
    EXPECT_EQ(Api().GetEmbeddedFileData(Uid(UIDTYPE_EMBEDDED_FILE, kBase, 2), &size, &data),
              EFR_NULL_POINTER);
}

// The two tables' embedded-file entries read an embedded file by its id: its size and the address of
// its bytes (even for none); an id of another type's item, or of no item, is refused.
TEST_F(ApiDatabaseTest, EmbeddedFilesAreReadByTheirIdsOnly)
{
    Load("base");
    Init_extra();
    const ApiExtra_& extra = *reinterpret_cast<const ApiExtra_*>(gApiExtra);
    const uint32_t blob = Uid(UIDTYPE_EMBEDDED_FILE, kBase, 0), empty = Uid(UIDTYPE_EMBEDDED_FILE, kBase, 1);
    const char* item = static_cast<const char*>(Db()->QueryItemByUid(empty));
    ASSERT_NE(item, nullptr);
    for (auto read : {Api().GetEmbeddedFileData, extra.GetEmbeddedFileData_Deprecated})
    {
        unsigned long size = 9;
        void* data = nullptr;
        ASSERT_EQ(read(blob, &size, &data), EFR_OK);
        EXPECT_EQ(std::string(static_cast<char*>(data), size), "hello");
        ASSERT_EQ(read(empty, &size, &data), EFR_OK);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(data, item + 64) << "a file of no bytes still gives where they would be";
        for (uint32_t other : {Uid(UIDTYPE_SCENE_VECTOR_ARRAY, kBase, 0), Uid(kRawType, kBase, 0),
                               Uid(UIDTYPE_EMBEDDED_FILE, kBase, 2), 0u})
        {
            size = 9;
            data = nullptr;
            EXPECT_EQ(read(other, &size, &data), EFR_NULL_POINTER) << std::hex << other;
            EXPECT_EQ(size, 9u) << "nothing written";
            EXPECT_EQ(data, nullptr);
        }
    }
    // A file whose bytes reach past its image is refused before the load builds it.
    std::vector<uint8_t> record(64 + 5, 0);
    const uint32_t size = 6;
    std::memcpy(record.data() + 48, &size, 4);
    EXPECT_NE(database::EmbeddedFile::CheckLipItem(record.data(), record.size()), nullptr);
    EXPECT_EQ(database::EmbeddedFile::CheckLipItem(record.data(), record.size() + 1), nullptr);
}

TEST_F(ApiDatabaseTest, ALogicLibraryKeepsTheInterfaceBlockItRegisteredLast)
{
    Load("base");
    const uint32_t lib = Uid(UIDTYPE_LOGIC_LIBRARY, kBase, 0);
    EXPECT_EQ(Lib().GetInterface(lib), nullptr);
    void* first = Lib().RegisterInterface(lib, 16);
    void* second = Lib().RegisterInterface(lib, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Lib().GetInterface(lib), second);
    EXPECT_EQ(Lib().RegisterInterface(Uid(UIDTYPE_LOGIC_LIBRARY, kBase, 1), 16), nullptr);
    EXPECT_EQ(Lib().GetInterface(Uid(kRawType, kBase, 0)), nullptr) << "not a library";
}

TEST_F(ApiDatabaseTest, FindAndCreateCallbacksAreInstalledForTheDatabase)
{
    Api().SetFindHashGOIUIdCB([](long hash) -> unsigned long
                              { return static_cast<unsigned long>(hash) + 1; });
    Api().SetCreateGameObjectFromLogicCB([](long hash, long value) -> unsigned long { return hash * value; });
    EXPECT_EQ(Db()->QueryGOIUidByHash(41), 42u);
    EXPECT_EQ(Db()->CreateGameObjectFromLogic(6, 7), 42u);
    Api().SetFindHashGOIUIdCB(nullptr);
    Api().SetCreateGameObjectFromLogicCB(nullptr);
    EXPECT_EQ(Db()->QueryGOIUidByHash(41), 0u);
    EXPECT_EQ(Api().GetJointIndexFromHash(Uid(kRawType, kBase, 0), 1), -1);
}
