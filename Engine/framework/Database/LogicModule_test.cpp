// Logic modules of load units and engine-side code modules, loaded from memory as the build made them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EFDynamicLibrary.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OSModule.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::MemorySlot;
using logictest::ReadModuleFile;

EFApiSlot gFakeCons[2];

class LogicModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mbWasEnabled = MemorySlot::msbEnableLogicCodeDlls;
        MemorySlot::msbEnableLogicCodeDlls = true;
        database::LogicCodeResource::SetApiTable(gFakeCons);
        mLinked = platform::os::LinkedModuleCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << "every module was unlinked";
        MemorySlot::msbEnableLogicCodeDlls = mbWasEnabled;
        database::LogicCodeResource::SetApiTable(nullptr);
    }

    // A slot whose logic module holds these bytes, laid out as the streamer reads them.
    struct Slot
    {
        Slot(const std::vector<uint8_t>& bytes, uint32_t bss = 64)
            : mMain(4096, 0), mSlot(nullptr, mMain.data(), mMain.size(), 0, nullptr, 0)
        {
            std::memcpy(mMain.data() + 16, "LOGICUNIT", 9);
            mPadded = logictest::Padded(bytes.size());
            uint8_t* module = static_cast<uint8_t*>(MMMalloc(mPadded + bss + 32));
            std::memset(module, 0, mPadded + bss + 32);
            std::memcpy(module, bytes.data(), bytes.size());
            mSlot.SetLogicModule(module);
        }
        ~Slot() { mSlot.UnloadRelocatableModule(); }
        int32_t Link() { return mSlot.LoadRelocatableModule(nullptr, static_cast<int>(mPadded)); }
        template <class F>
        F Get(const char* name)
        {
            return mSlot.GetSymbolResolver() != nullptr ? reinterpret_cast<F>(mSlot.GetSymbolResolver()(name))
                                                        : nullptr;
        }
        std::vector<uint8_t> mMain;
        MemorySlot mSlot;
        uint32_t mPadded;
    };

    bool mbWasEnabled = false;
    int mLinked = 0;
};

using Query = long (*)(int);
using ConsOf = EFApiSlot* (*)();
}  // namespace

TEST_F(LogicModuleTest, ALinkedModuleGetsTheApiTableOnceAndItsSlotKeepsTheResolver)
{
    Slot slot(ReadModuleFile("TestLogic.rel"));
    ASSERT_EQ(slot.Link(), 0);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked + 1);
    ASSERT_NE(slot.Get<Query>("TestLogicQuery"), nullptr);
    EXPECT_EQ(slot.Get<Query>("TestLogicQuery")(0), 1) << "InitializeEngineData ran once";
    EXPECT_EQ(slot.Get<ConsOf>("TestLogicCons")(), gFakeCons);
    slot.mSlot.UnloadRelocatableModule();
    EXPECT_EQ(slot.mSlot.GetLogicModule(), nullptr);
    EXPECT_EQ(slot.mSlot.GetSymbolResolver(), nullptr);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
}

TEST_F(LogicModuleTest, TheSameModuleInTwoSlotsIsTwoInstances)
{
    const std::vector<uint8_t> bytes = ReadModuleFile("TestLogic.rel");
    Slot first(bytes);
    Slot second(bytes);
    ASSERT_EQ(first.Link(), 0);
    ASSERT_EQ(second.Link(), 0);
    first.Get<void (*)(int)>("TestLogicSetMark")(1);
    second.Get<void (*)(int)>("TestLogicSetMark")(2);
    EXPECT_EQ(first.Get<int (*)()>("TestLogicGetMark")(), 1);
    EXPECT_EQ(second.Get<int (*)()>("TestLogicGetMark")(), 2);
    EXPECT_EQ(first.Get<Query>("TestLogicQuery")(0), 1);
    EXPECT_EQ(second.Get<Query>("TestLogicQuery")(0), 1);
}

TEST_F(LogicModuleTest, AModuleThatCannotServeIsRefusedAndFreed)
{
    std::vector<uint8_t> notModule = ReadModuleFile("TestLogic.rel");
    notModule[0] ^= 0xFF;
    std::vector<uint8_t> truncated = ReadModuleFile("TestLogic.rel");
    truncated.resize(truncated.size() / 2);
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"not a module", notModule, "not a module"},
        {"truncated", truncated, "truncated"},
        {"no InitializeEngineData", ReadModuleFile("TestLogicNoInit.rel"), "no \"InitializeEngineData\""},
    };
    for (const auto& c : cases)
    {
        logictest::ReportCapture reports;
        Slot slot(c.bytes);
        EXPECT_EQ(slot.Link(), database::kResultFailure) << c.what;
        EXPECT_EQ(slot.mSlot.GetLogicModule(), nullptr) << c.what;
        EXPECT_EQ(slot.mSlot.GetSymbolResolver(), nullptr) << c.what;
        EXPECT_TRUE(reports.Says("\"LOGICUNIT\" is refused")) << logictest::ReportCapture::Text();
        EXPECT_TRUE(reports.Says(c.says)) << c.what << ": " << logictest::ReportCapture::Text();
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << c.what;
    }
}

TEST_F(LogicModuleTest, WithLogicModulesSwitchedOffNothingIsLinked)
{
    MemorySlot::msbEnableLogicCodeDlls = false;
    Slot slot(ReadModuleFile("TestLogic.rel"));
    EXPECT_EQ(slot.Link(), 0);
    EXPECT_EQ(slot.mSlot.GetSymbolResolver(), nullptr);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
}

TEST_F(LogicModuleTest, TheStringTableIsReadOnce)
{
    const std::string text = "InitializeEngineData\nEnemyConstructor\n";
    std::string error;
    ASSERT_TRUE(lub::WriteFileBytes(dbtest::DiscPath("stringTable.str"),
                                    std::vector<uint8_t>(text.begin(), text.end()), &error))
        << error;
    MemorySlot::LoadRelocatableStringTable("stringTable.str");
    const void* table = platform::os::GetModuleStringTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(table)), text);
    const uint32_t transfers = platform::dvd::TransferCount();
    MemorySlot::LoadRelocatableStringTable("stringTable.str");
    EXPECT_EQ(platform::dvd::TransferCount(), transfers) << "a second call reads nothing";
    EXPECT_EQ(platform::os::GetModuleStringTable(), table);
}

// --- a load unit with logic code, through the streamer ---

TEST_F(LogicModuleTest, AStreamedLoadUnitLinksItsModuleBindsItsLogicCodeAndUnlinksAtUnload)
{
    const uint16_t kIndex = 60;
    lub::GameBuilder game("LOGI");
    lub::LoadUnitBuilder& unit = game.AddLoadUnit("UNIT", kIndex);
    unit.SetLogicModule(ReadModuleFile("TestLogic.rel"));
    lub::AddLogicCodeResource(unit, "Enemy");
    lub::AddLogicLibrary(unit, "enemies", "Enemy");
    lub::AssemblyDesc desc;
    desc.mCode.assign(8, 0);
    desc.mSlots = {0};
    desc.mImports = {{"memset", 0}};
    desc.mRelocations = {{1, 0, 0, 0}};
    lub::AddLogicCodeAssembly(unit, "code", desc);
    std::string error;
    ASSERT_TRUE(game.WriteGame(dbtest::DiscPath(""), &error)) << error;

    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    MemorySlot* slot = nullptr;
    const MemorySlotParams_ sizes = {256u << 10, 0, 16u << 10};
    ASSERT_EQ(db->GetRootSlot()->PushChildSlot(&sizes, &slot), 0);
    LoadUnitParams_ params;
    std::memset(&params, 0, sizeof(params));
    std::strcpy(params.mszGameName, "LOGI");
    std::strcpy(params.mszLoadUnitName, "UNIT");
    {
        database::LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*slot, params, DatabaseSchedulingParams_{1000.0f, 1});
        ASSERT_EQ(streamer.Flush(), 0);
    }
    ASSERT_EQ(slot->GetType(), MemorySlot::MEMSLOT_LOAD_UNIT);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked + 1);
    database::MemorySlot::SymbolResolver resolve = slot->GetSymbolResolver();
    ASSERT_NE(resolve, nullptr);
    EXPECT_EQ(reinterpret_cast<Query>(resolve("TestLogicQuery"))(0), 1);

    const uint32_t codeUid = lip::MakeUid(UIDTYPE_LOGIC_CODE_RESOURCE, kIndex, 0);
    auto* code = static_cast<database::LogicCodeResource*>(db->QueryItemByUid(codeUid));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(code->mpfnConstructor), resolve("EnemyConstructor"));
    EXPECT_EQ(reinterpret_cast<void*>(code->mpfnRegister), resolve("EnemyRegister"));
    auto* lib = static_cast<database::LogicLibrary*>(
        db->QueryItemByUid(lip::MakeUid(UIDTYPE_LOGIC_LIBRARY, kIndex, 0)));
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetCodeResource(), code);
    auto* assembly = static_cast<database::LogicCodeAssembly*>(
        db->QueryItemByUid(lip::MakeUid(UIDTYPE_LOGIC_CODE_ASSEMBLY, kIndex, 0)));
    ASSERT_NE(assembly, nullptr);
    const HKAssembly& linked = assembly->GetAssembly();
    EXPECT_EQ(linked.GetSlots()[0] + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(linked.GetCode())),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&std::memset)));

    {
        database::LoadUnitStreamer streamer;
        streamer.StartUnloading(*slot, DatabaseSchedulingParams_{1000.0f, 1});
        ASSERT_EQ(streamer.Flush(), 0);
    }
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
    EXPECT_EQ(slot->GetLogicModule(), nullptr);
    EXPECT_EQ(db->GetRootSlot()->PopChildSlot(), 0);
}

// --- engine-side code modules ---

namespace
{
EFApiSlot gPi = nullptr;
EFApiSlot gMultAB = nullptr;
EFApiSlot gMult2 = nullptr;
EFApiSlot gMult3 = nullptr;
EFApiSlot gMissing = nullptr;

void Stub() {}

class CodeModuleTest : public LogicModuleTest
{
protected:
    void SetUp() override
    {
        LogicModuleTest::SetUp();
        std::error_code ec;
        std::filesystem::create_directories(dbtest::DiscPath("Dll"), ec);
        std::string error;
        ASSERT_TRUE(lub::WriteFileBytes(dbtest::DiscPath("Dll/Test_TesmRet.rel"),
                                        ReadModuleFile("TestDll.rel"), &error))
            << error;
        mInfo.mpImports = mImports;
        mInfo.muiImportCount = 4;
        mInfo.mszName = "Test";
        mInfo.mpfnStub = Stub;
        EFDynamicLibraryResetImport(&mInfo);
    }
    void TearDown() override
    {
        EFDynamicLibraryUnloadAll();
        EFDynamicLibraryUnload(&mInfo);  // a module left linked by a failed bind
        LogicModuleTest::TearDown();
    }
    bool AllOnStub() const { return gPi == Stub && gMultAB == Stub && gMult2 == Stub && gMult3 == Stub; }

    SDllImportInfo::Import mImports[5] = {{&gPi, "DllExemple_GetPi"},
                                          {&gMult2, "DllExemple_MultBy2"},
                                          {&gMult3, "DllExemple_MultBy3"},
                                          {&gMultAB, "DllExemple_MultAByB"},
                                          {&gMissing, "DllExemple_NoSuchFunction"}};
    SDllImportInfo mInfo;
};
}  // namespace

TEST_F(CodeModuleTest, LoadingTwiceUnloadsAndAThirdLoadBindsAgain)
{
    const uint32_t size = EFDynamicLibrarySize(&mInfo);
    ASSERT_GT(size, 32u);
    ASSERT_TRUE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), &mInfo);
    EXPECT_EQ(EFDynamicLibrarySize(&mInfo), size) << "the same before and after a load";
    EXPECT_FLOAT_EQ(reinterpret_cast<float (*)()>(gPi)(), 3.14159265f);
    EXPECT_FLOAT_EQ(reinterpret_cast<float (*)(float, float)>(gMultAB)(3.0f, 4.0f), 12.0f);
    EXPECT_FLOAT_EQ(reinterpret_cast<float (*)(float)>(gMult3)(2.0f), 6.0f);
    EXPECT_TRUE(mInfo.mbOwnsBuffer);

    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo)) << "the second load unloads";
    EXPECT_EQ(mInfo.mpModule, nullptr);
    EXPECT_EQ(mInfo.mpBuffer, nullptr);
    EXPECT_TRUE(AllOnStub()) << "every import back on the stub";
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), nullptr);
    EXPECT_TRUE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_FALSE(AllOnStub());
    EXPECT_TRUE(EFDynamicLibraryUnload(&mInfo));
    EXPECT_TRUE(AllOnStub());
    EXPECT_FALSE(EFDynamicLibraryUnload(&mInfo));
}

TEST_F(CodeModuleTest, AGivenBufferHoldsTheModuleAtItsNextBoundaryOrTheLoadFails)
{
    const uint32_t size = EFDynamicLibrarySize(&mInfo);
    std::vector<uint8_t> small(size - 64);
    mInfo.mpBuffer = small.data();
    mInfo.muiBufferSize = static_cast<uint32_t>(small.size());
    logictest::ReportCapture reports;
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(reports.Says("too small")) << logictest::ReportCapture::Text();
    std::vector<uint8_t> enough(size);
    mInfo.mpBuffer = enough.data();
    mInfo.muiBufferSize = static_cast<uint32_t>(enough.size());
    ASSERT_TRUE(EFDynamicLibraryLoad(&mInfo));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(enough.data()) & ~uintptr_t(31)) + 32;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mInfo.mpModule), start);
    EXPECT_FALSE(mInfo.mbOwnsBuffer);
    EXPECT_TRUE(EFDynamicLibraryUnload(&mInfo));
}

TEST_F(CodeModuleTest, AnUnknownImportLeavesNoHalfBoundTable)
{
    mInfo.muiImportCount = 5;
    logictest::ReportCapture reports;
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(reports.Says("no \"DllExemple_NoSuchFunction\"")) << logictest::ReportCapture::Text();
    EXPECT_TRUE(AllOnStub());
    EXPECT_EQ(gMissing, Stub);
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), nullptr) << "not in the loaded list";
    EXPECT_NE(mInfo.mpModule, nullptr) << "the module stays linked until it is unloaded";
}

TEST_F(CodeModuleTest, AMissingFileLoadsNothing)
{
    mInfo.mszName = "Absent";
    EXPECT_EQ(EFDynamicLibrarySize(&mInfo), 0u);
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(AllOnStub());
}
