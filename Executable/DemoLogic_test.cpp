// The demo's logic module, built by the build, on the demo game: linked with its starting load unit,
// registered and constructed as its library by the streamer, then, as the logic of a director object, the
// database client that loads LEVEL, finds its waypoints and unloads it.
#include <gtest/gtest.h>

#include <cstdio>

#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Database/LogicCodeSteps.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/World/WorldManager.h"
#include "Executable/DemoDisc/DemoGame.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OSModule.h"

namespace
{
using database::DatabaseManager;
using database::GameObjectInstance;

// The engine as far as the demo needs it: the database over memory of its own, the logic API's tables,
// the logic stack and the world, with logic modules switched on.
class DemoLogicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lub::GameBuilder game("DEMO");
        AddDemoLoadUnits(game, logictest::ReadModuleFile("DemoLogic.rel"));
        std::string error;
        ASSERT_TRUE(game.WriteGame(mDisc.Root(), &error)) << error;
        DTLUSizesFile& sizes = DTLUSizesFile::GetInstance();
        if (sizes.GetSize("DEMO\\LEVEL\\LEVEL.WII") == 0)
        {
            std::vector<uint8_t> table;
            ASSERT_TRUE(lub::ReadFileBytes(mDisc.Root() + "/lusizes.tbl", &table));
            ASSERT_TRUE(sizes.Load(reinterpret_cast<const char*>(table.data()), table.size()));
        }
        // 32-byte aligned like the engine's load memory, as the models' display lists need.
        uint8_t* load = memory::RoundUp32(mLoad.data());
        DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(load), mLoad.size() - (load - mLoad.data()),
                                           reinterpret_cast<signed char*>(mStatics.data()), mStatics.size());
        DatabaseManager::SetLogicMemoryInfo(mLogic.data(), mLogic.size());
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        DatabaseManager::SetEngineController(&mController);
        HKAssembly_BC::Terminate();
        Init_cons();
        EFLogicStack::Create();
        gpoWorldMgr.Set(&mWorld);
        database::MemorySlot::msbEnableLogicCodeDlls = true;
        mLinked = platform::os::LinkedModuleCount();
        // The demo's constructor makes a free emitter; one left by an earlier test would name a definition
        // in load memory that test freed.
        ASSERT_EQ(particle_engine::ParticleEngine::GetInstance()->GetFirstEmitter(), nullptr)
            << "an earlier test left its emitters";
        particle_engine::ParticleEngine::GetInstance()->Initialize();
    }
    void TearDown() override
    {
        // What the director made lives on in the engine's managers, as in a run until the engine stops.
        particle_engine::ParticleEngine::GetInstance()->Terminate();
        goProjectorMgr.Terminate();
        if (DatabaseManager* db = DatabaseManager::GetExistingInstance())
        {
            db->Reset();
        }
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << "unlinked with its load unit";
        database::DatabaseCommandBase::RegisterDatabaseClient(0);
        database::MemorySlot::msbEnableLogicCodeDlls = false;
        gpoWorldMgr.Set(nullptr);
        EFLogicStack::Destroy();
        HKAssembly_BC::Terminate();
        DatabaseManager::DestroyInstance();
        DatabaseManager::SetEngineController(nullptr);
    }

    platform::dvd::TestDisc mDisc;
    std::vector<uint8_t> mLoad = std::vector<uint8_t>(2u << 20);
    std::vector<uint8_t> mStatics = std::vector<uint8_t>(64u << 10);
    std::vector<uint8_t> mLogic = std::vector<uint8_t>(64u << 10);
    dbtest::EnglishController mController;
    world::WorldManager mWorld;
    int mLinked = 0;
};

// What the output holds: every line, or the output itself for the failure message.
void ExpectLines(const std::string& out, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
    {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output ---\n" << out;
    }
}
}  // namespace

TEST_F(DemoLogicTest, TheStartingLoadUnitLinksTheModuleAndRegistersAndConstructsItsLibrary)
{
    testing::internal::CaptureStdout();
    const bool started = DatabaseManager::GetInstance()->Startup("DEMO", "START", {});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked + 1);
    // In this order, before any game object: the module, the library's registration, its constructor.
    const size_t linked = out.find("demo: logic module linked\n");
    const size_t registered = out.find("demo: library 0x2B001000 registered its interface\n");
    const size_t constructed = out.find("demo: library constructed\n");
    ASSERT_NE(constructed, std::string::npos) << out;
    EXPECT_LT(linked, registered) << out;
    EXPECT_LT(registered, constructed) << out;
    const auto* library = static_cast<database::LogicLibrary*>(
        DatabaseManager::GetInstance()->QueryItemByUid(lip::MakeUid(UIDTYPE_LOGIC_LIBRARY, 1, 0)));
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->GetInterface(), nullptr) << "the block its registration asked for";

    testing::internal::CaptureStdout();
    DatabaseManager::GetInstance()->Reset();
    ExpectLines(testing::internal::GetCapturedStdout(), {"demo: logic destroyed\n"});
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
}

// The director is a game object the library makes from the demo's definition; as the database client it
// loads LEVEL, finds its waypoints and unloads it, while drones (placed and made) come and go.
TEST_F(DemoLogicTest, TheDirectorLoadsFindsAndUnloadsTheLevelAsTheDatabaseClient)
{
    memory::ObjectPool<database::DynGameObjectInstance> pool(64, 0.0f);
    gpGameObjectInstancePool.Set(&pool);
    EFGameLogicMgr logic;
    logic.Initialize();
    EFBillboardMgr markers;
    gpoBillboardMgr = &markers;
    DatabaseManager* db = DatabaseManager::GetInstance();
    testing::internal::CaptureStdout();
    const bool started = db->Startup("DEMO", "START", {});
    // The two beacons are emitters placed in the load unit: known by their items' ids (no run-time bit).
    uint32_t beacons = 0;
    for (particle_engine::ParticleEmitter* e = particle_engine::ParticleEngine::GetInstance()->GetFirstEmitter();
         e != nullptr; e = e->mpNext)
    {
        beacons += lip::UidType(e->GetUid()) == UIDTYPE_PARTICLE_EMITTER && (e->GetUid() & 0x00800000u) == 0;
    }
    auto phase = reinterpret_cast<long (*)()>(db->GetRootSlot()->GetFirstChild()->GetSymbolResolver()("DemoLogicPhase"));
    const bool isClient = database::DatabaseCommandBase::msuiDbClientGameObjId != 0;
    const uint32_t placed = mWorld.GetObjectCount();
    EFDeltaTime times = {0.05f, 0.05f, 0.05f, 1.0f};
    for (int frame = 0; phase != nullptr && frame < 2000 && (phase() != 3 || frame < 400); ++frame)
    {
        logic.Update(times);
        mWorld.Update(times);
        db->ProcessCommandQueue();
    }
    const long finished = phase != nullptr ? phase() : -1;
    // The director's markers: one billboard group of five, made through gApiParticle by the logic module.
    const uint32_t markersInUse = markers.moList.muiInUse;
    db->Reset();
    gpoBillboardMgr = nullptr;
    const std::string out = testing::internal::GetCapturedStdout();
    logic.Terminate();
    gpGameObjectInstancePool.Set(nullptr);

    ASSERT_TRUE(started) << out;
    EXPECT_TRUE(isClient);
    EXPECT_EQ(beacons, 2u);
    EXPECT_EQ(markersInUse, 5u);
    ExpectLines(out, {"markers shown"});
    EXPECT_EQ(placed, 13u) << "the director, four placed drones, four pieces of scenery, three crates, the walker";
    EXPECT_EQ(finished, 3) << out;
    ExpectLines(out, {"demo: director 2 is the database client", "demo: loading LEVEL, ",
                      "demo: LEVEL loaded as load unit 2 (result 0x00000000)", "(valid); by id: 4 vectors",
                      "demo: unloading LEVEL, ", "demo: LEVEL unloaded", "demo: t=1s live ", "demo: t=20s live ",
                      "demo: logic destroyed"});
    const size_t destroyed = out.find("demo: logic destroyed");
    EXPECT_EQ(out.find("demo: logic destroyed", destroyed + 1), std::string::npos) << "said twice\n" << out;
    // Each second's line reads as a whole: the count follows from the one before and what was made and
    // killed (once the world seemed to empty and refill by itself); and the world never empties.
    unsigned lines = 0;
    for (size_t at = out.find("demo: t="); at != std::string::npos; at = out.find("demo: t=", at + 1))
    {
        unsigned t = 0, live = 0, was = 0, made = 0, killed = 0;
        if (std::sscanf(out.c_str() + at, "demo: t=%us live %u (was %u, +%u made, -%u killed", &t, &live, &was,
                        &made, &killed) != 5)
        {
            continue;  // the in-view line of the same second
        }
        ++lines;
        EXPECT_EQ(live, was + made - killed) << "t=" << t;
        EXPECT_GE(live, 4u) << "t=" << t;
    }
    EXPECT_GE(lines, 19u) << out;  // two up and down phases
    EXPECT_EQ(mWorld.GetObjectCount(), 0u) << "every object went with its load unit";
    EXPECT_EQ(pool.GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(database::GameObjectInstance::GetRuntimeIdsHeld(), 0u);
}
