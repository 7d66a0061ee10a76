// Test helper, header only (the game-object tests of several folders use it): a world of game objects
// over a game the load-unit builder writes ("GOBJ"): the database, the logic API's tables, the logic
// stack, the world manager, the game-logic manager and the game-object pool, with the load unit BASE
// loaded. BASE holds the code resource "Thinker" (no logic module: tests put their own functions in its
// function table), the definitions and proxies "crate" (Thinker's logic), "plain" (no logic) and "ghost"
// (naming a code resource that is not there), and a number of placed crates. Further load units
// (EXTRA1, EXTRA2, ...) place crates through a proxy of their own and are loaded and unloaded on demand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace gotest
{
const char* const kGame = "GOBJ";
const uint16_t kBaseIndex = 1;

struct ExtraUnit
{
    std::string mName;  // EXTRA1 ...
    uint16_t mIndex;
    unsigned mPlaced;
    std::function<void(lub::LoadUnitBuilder&)> mAdd = {};  // further items of the unit (empty: none)
};

inline const ApiGameObj_& Api()
{
    return *reinterpret_cast<const ApiGameObj_*>(gApiGameObj);
}

inline unsigned long ItemUid(uint32_t type, const char* name)
{
    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    const lip::ItemHead* item =
        static_cast<const lip::ItemHead*>(db->QueryItemByHash(database::DatabaseManager::HashString(type, name)));
    return item != nullptr ? item->GetUid() : 0;
}

class TestWorld
{
public:
    // addToBase: further items of BASE (empty: none); baseSize: BASE's slot size (0: one for the placed
    // crates).
    explicit TestWorld(unsigned placed, const std::vector<ExtraUnit>& extras = {}, unsigned poolSize = 64,
                       const std::function<void(lub::LoadUnitBuilder&)>& addToBase = {},
                       unsigned long baseSize = 0)
        : mPool(poolSize, 0.0f), mExtras(extras)
    {
        if (platform::dvd::GetRootFolder() == nullptr || platform::dvd::GetRootFolder()[0] == '\0')
        {
            mOwnDisc.reset(new platform::dvd::TestDisc());
        }
        lub::GameBuilder game(kGame);
        lub::LoadUnitBuilder& base = game.AddLoadUnit("BASE", kBaseIndex);
        base.SetEmptyLogicCodeFile(true);
        base.AddSoundRefCounter("BASE");
        lub::AddLogicCodeResource(base, "Thinker", lub::kLogicEntryNone, lub::kLogicEntryNone, lub::kLogicEntryNone);
        lub::GameObjectDefinitionDesc crate;
        crate.mCodeResource = "Thinker";
        lub::AddGameObjectDefinition(base, "crate", crate);
        lub::AddGameObjectDefinitionProxy(base, "crate", "crate");
        lub::AddGameObjectDefinition(base, "plain", lub::GameObjectDefinitionDesc());
        lub::AddGameObjectDefinitionProxy(base, "plain", "plain");
        lub::GameObjectDefinitionDesc ghost;
        ghost.mCodeResource = "Missing";
        lub::AddGameObjectDefinition(base, "ghost", ghost);
        lub::AddGameObjectDefinitionProxy(base, "ghost", "ghost");
        AddPlaced(base, "crate", "p", placed);
        if (addToBase)
        {
            addToBase(base);
        }
        for (const ExtraUnit& extra : extras)
        {
            lub::LoadUnitBuilder& lu = game.AddLoadUnit(extra.mName, extra.mIndex);
            lu.SetEmptyLogicCodeFile(true);
            lu.AddSoundRefCounter(extra.mName);
            const std::string proxy = "x" + extra.mName;
            lub::AddGameObjectDefinitionProxy(lu, proxy, "crate");  // a definition of BASE
            AddPlaced(lu, proxy, extra.mName + "_", extra.mPlaced);
            if (extra.mAdd)
            {
                extra.mAdd(lu);
            }
        }
        std::string error;
        mRoot = platform::dvd::GetRootFolder();
        EXPECT_TRUE(game.WriteGame(mRoot, &error)) << error;
        if (database::DatabaseManager::GetExistingInstance() == nullptr)
        {
            static std::vector<uint8_t> sLoad(24u << 20);
            static std::vector<uint8_t> sStatic(64u << 10);
            static dbtest::EnglishController sController;
            // 32-byte aligned like the engine's load memory (display lists of models need it).
            uint8_t* load = memory::RoundUp32(sLoad.data());
            database::DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(load),
                                                         sLoad.size() - size_t(load - sLoad.data()),
                                                         reinterpret_cast<signed char*>(sStatic.data()), sStatic.size());
            database::DatabaseManager::SetEngineController(&sController);
            HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        }
        HKAssembly_BC::Terminate();
        Init_cons();
        EFLogicStack::Create();
        gpGameObjectInstancePool.Set(&mPool);
        mWorld.reset(new world::WorldManager());
        gpoWorldMgr.Set(mWorld.get());
        mLogic.reset(new EFGameLogicMgr());
        mLogic->Initialize();
        mBase = Load("BASE", baseSize != 0 ? baseSize : (64u << 10) + placed * 1024u);
        mCode = static_cast<database::LogicCodeResource*>(
            Db()->QueryItemByUid(lip::MakeUid(UIDTYPE_LOGIC_CODE_RESOURCE, kBaseIndex, 0)));
    }
    ~TestWorld()
    {
        while (UnloadTop())
        {
        }
        mWorld->Terminate();
        mLogic->Terminate();
        mLogic.reset();
        gpoWorldMgr.Set(nullptr);
        mWorld.reset();
        gpGameObjectInstancePool.Set(nullptr);
        EFLogicStack::Destroy();
        HKAssembly_BC::Terminate();
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    static database::DatabaseManager* Db() { return database::DatabaseManager::GetInstance(); }

    static const ApiDatabase_& DbApi() { return *reinterpret_cast<const ApiDatabase_*>(gApiDatabase); }
    static void RunQueue()
    {
        for (int i = 0; i < 1000 && !DbApi().IsCommandQueueEmpty(); ++i)
        {
            Db()->ProcessCommandQueue();
        }
    }
    // A load unit of the game into a new child of the root, to completion; null when it failed.
    database::MemorySlot* Load(const char* name, unsigned long mainSize)
    {
        const MemorySlotParams_ sizes = {mainSize, 0, 0};
        LoadUnitParams_ params = {};
        std::snprintf(params.mszGameName, sizeof(params.mszGameName), "%s", kGame);
        std::snprintf(params.mszLoadUnitName, sizeof(params.mszLoadUnitName), "%s", name);
        database::MemorySlot* root = DbApi().GetRootSlot();
        if (DbApi().PushChildSlotAndLoadFromDisc(root, &sizes, &params, &kSync) != EFR_OK)
        {
            return nullptr;
        }
        RunQueue();
        database::MemorySlot* top = DbApi().GetTopChildSlot(root);
        return top != nullptr && top->GetType() == database::MemorySlot::MEMSLOT_LOAD_UNIT ? top : nullptr;
    }
    // Unloads and pops the root's top child.
    bool UnloadTop()
    {
        database::MemorySlot* root = DbApi().GetRootSlot();
        if (DbApi().GetTopChildSlot(root) == nullptr)
        {
            return false;
        }
        DbApi().UnloadAndPopChildSlot(root, &kSync);
        RunQueue();
        return true;
    }

    // One frame: logic, the world's update (its kill point), then the database's commands.
    void Frame(float dt = 0.02f)
    {
        const EFDeltaTime times = {dt, dt * mSpeed, dt, mSpeed};
        mLogic->Update(times);
        mWorld->Update(times);
        Db()->ProcessCommandQueue();
    }

    unsigned long Proxy(const char* name) const { return ItemUid(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, name); }
    unsigned long Placed(uint16_t lu, uint32_t index) const
    {
        return lip::MakeUid(UIDTYPE_GAME_OBJECT_INSTANCE, lu, index);
    }
    database::GameObjectInstance* Get(unsigned long id) const { return mWorld->GetGameObject(id); }
    // A run-time crate (through the logic API); 0 when none could be made.
    unsigned long Create(const char* proxy = "crate") { return Api().CreateGameObject(Proxy(proxy), nullptr); }

    memory::ObjectPool<database::DynGameObjectInstance> mPool;
    std::vector<ExtraUnit> mExtras;
    std::unique_ptr<platform::dvd::TestDisc> mOwnDisc;
    std::string mRoot;
    std::unique_ptr<world::WorldManager> mWorld;
    std::unique_ptr<EFGameLogicMgr> mLogic;
    database::MemorySlot* mBase = nullptr;
    database::LogicCodeResource* mCode = nullptr;
    float mSpeed = 1.0f;

private:
    static void AddPlaced(lub::LoadUnitBuilder& lu, const std::string& proxy, const std::string& prefix, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            lub::GameObjectInstanceDesc desc;
            desc.mProxy = proxy;
            desc.mCodeResource = "Thinker";
            desc.mMatrix[12] = float(i);
            lub::AddGameObjectInstance(lu, prefix + std::to_string(i), desc);
        }
    }

    static constexpr DatabaseSchedulingParams_ kSync = {1000.0f, 1};

};
}  // namespace gotest
