// The demo's logic module, built by the build, on the demo game: linked with its starting load unit,
// registered and constructed as its library, then, as the logic of a director object, the database client
// that loads LEVEL, finds its waypoints and unloads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeSteps.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/GameLogic/EFLogicStack.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Executable/DemoDisc/DemoGame.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OSModule.h"

namespace
{
using database::DatabaseManager;
using database::GameObjectInstance;

database::GameLogicInstance* gInterfaceTarget = nullptr;

// The game-object table's RegisterInterface, as that group will give it: the self handle's object gets
// the record.
long RegisterInterface(unsigned long object, LogicInterface_t_ record)
{
    if (object != kHandleSelf || gInterfaceTarget == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    gInterfaceTarget->AddLogicInterface(record);
    return EFR_OK;
}
}  // namespace

TEST(DemoLogic, TheDemosLogicLoadsFindsAndUnloadsTheLevel)
{
    platform::dvd::TestDisc disc;
    lub::GameBuilder game("DEMO");
    AddDemoLoadUnits(game, logictest::ReadModuleFile("DemoLogic.rel"));
    std::string error;
    ASSERT_TRUE(game.WriteGame(disc.Root(), &error)) << error;
    DTLUSizesFile& sizes = DTLUSizesFile::GetInstance();
    if (sizes.GetSize("DEMO\\LEVEL\\LEVEL.WII") == 0)
    {
        std::vector<uint8_t> table;
        ASSERT_TRUE(lub::ReadFileBytes(std::string(disc.Root()) + "/lusizes.tbl", &table));
        ASSERT_TRUE(sizes.Load(reinterpret_cast<const char*>(table.data()), table.size()));
    }
    std::vector<uint8_t> load(2u << 20), statics(64u << 10), logic(64u << 10);
    DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(load.data()), load.size(),
                                       reinterpret_cast<signed char*>(statics.data()), statics.size());
    DatabaseManager::SetLogicMemoryInfo(logic.data(), logic.size());
    HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
    dbtest::EnglishController controller;
    DatabaseManager::SetEngineController(&controller);
    DatabaseManager* db = DatabaseManager::GetInstance();
    HKAssembly_BC::Terminate();
    Init_cons();
    gApiGameObj[91] = reinterpret_cast<EFApiSlot>(RegisterInterface);
    EFLogicStack::Create();
    world::WorldManager world;
    gpoWorldMgr.Set(&world);
    database::MemorySlot::msbEnableLogicCodeDlls = true;
    const int linked = platform::os::LinkedModuleCount();

    testing::internal::CaptureStdout();
    ASSERT_TRUE(db->Startup("DEMO", "START", {}));
    EXPECT_EQ(platform::os::LinkedModuleCount(), linked + 1);
    auto* library =
        static_cast<database::LogicLibrary*>(db->QueryItemByUid(lip::MakeUid(UIDTYPE_LOGIC_LIBRARY, 1, 0)));
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->GetCodeResource(), nullptr);
    database::logiccode::RegisterLibrary(*library);
    database::logiccode::ConstructLibrary(*library);
    EXPECT_NE(library->GetInterface(), nullptr);

    // The director, as the game objects will make it from the demo's definition.
    GameObjectInstance director(0x2A801000);
    director.SetCodeResource(library->GetCodeResource());
    world.AddGameObject(&director);
    gInterfaceTarget = &director;
    EFLogicStack::GetInstance()->SetPreparedGameObject(&director);
    director.CallLogicConstructorFunc();
    EXPECT_EQ(database::DatabaseCommandBase::msuiDbClientGameObjId, director.GetUid());
    auto phase = reinterpret_cast<long (*)()>(
        db->GetRootSlot()->GetFirstChild()->GetSymbolResolver()("DemoLogicPhase"));
    ASSERT_NE(phase, nullptr);
    for (int frame = 0; frame < 2000 && phase() != 3; ++frame)
    {
        EFLogicStack::GetInstance()->SetPreparedGameObject(&director);
        director.CallLogicStateFunc(0.02f);
        db->ProcessCommandQueue();
    }
    EXPECT_EQ(phase(), 3);
    database::logiccode::DestroyLibrary(*library);
    EFLogicStack::GetInstance()->SetPreparedGameObject(&director);
    director.CallLogicDestructorFunc();
    world.RequestKill(&director);
    db->Reset();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(platform::os::LinkedModuleCount(), linked) << "unlinked with its load unit";
    for (const char* line :
         {"demo: logic module linked", "demo: library 0x2B001000 registered its interface",
          "demo: library constructed", "demo: director 2 is the database client", "demo: loading LEVEL, ",
          "demo: LEVEL loaded as load unit 2 (result 0x00000000)", "(valid); by id: 4 vectors",
          "demo: unloading LEVEL, ", "demo: LEVEL unloaded", "demo: logic destroyed"})
    {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- output ---\n" << out;
    }
    database::DatabaseCommandBase::RegisterDatabaseClient(0);
    database::MemorySlot::msbEnableLogicCodeDlls = false;
    gpoWorldMgr.Set(nullptr);
    EFLogicStack::Destroy();
    HKAssembly_BC::Terminate();
    DatabaseManager::DestroyInstance();
    DatabaseManager::SetEngineController(nullptr);
}
