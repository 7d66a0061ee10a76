// Logic modules of load units and engine-side code modules, loaded from memory as the build made them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/EFDynamicLibrary.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OSModule.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::MemorySlot;
using logictest::ReadModuleFile;

// The constructor table the modules are given: every entry a stub (the API's own are tested with it).
EFApiSlot gFakeCons[kApiConsSlots];
// Fills the table so that no entry is null; its address serves as a value and it does nothing when
// called.
void FakeEntry() {}

// Shared set-up for tests that link real modules. The module count is compared with a baseline and
// not with 0, so a module linked before the test does no harm.
class LogicModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switch is a static of MemorySlot, so its old value is saved before it is turned on
        // and is put back in TearDown.
        mbWasEnabled = MemorySlot::msbEnableLogicCodeDlls;
        MemorySlot::msbEnableLogicCodeDlls = true;
        std::fill(std::begin(gFakeCons), std::end(gFakeCons), FakeEntry);
        database::LogicCodeResource::SetApiTable(gFakeCons);
        mLinked = platform::os::LinkedModuleCount();
    }
    void TearDown() override
    {
        // The locals of a test body are destroyed before TearDown runs, so every Slot has unlinked
        // its module by now and a difference means a leaked module.
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << "every module was unlinked";
        MemorySlot::msbEnableLogicCodeDlls = mbWasEnabled;
        database::LogicCodeResource::SetApiTable(nullptr);
    }

    // A slot whose logic module holds these bytes, laid out as the streamer reads them.
    struct Slot
    {
        // Lays the module out as file bytes, zero padding and zeroed space for its uninitialised
        // data, with 32 bytes to spare.
        Slot(const std::vector<uint8_t>& bytes, uint32_t bss = 64)
            : mMain(4096, 0), mSlot(nullptr, mMain.data(), mMain.size(), 0, nullptr, 0)
        {
            // Puts a unit name at offset 16 of the main block, where the slot finds the name that
            // its refusal message quotes. The block starts zeroed, so the nine letters are
            // terminated.
            std::memcpy(mMain.data() + 16, "LOGICUNIT", 9);
            mPadded = logictest::Padded(bytes.size());
            uint8_t* module = static_cast<uint8_t*>(MMMalloc(mPadded + bss + 32));
            std::memset(module, 0, mPadded + bss + 32);
            std::memcpy(module, bytes.data(), bytes.size());
            // The slot takes the block over: it is not freed here, and the slot's module pointer
            // is null again after an unload or a refused link.
            mSlot.SetLogicModule(module);
        }
        // Also runs after a refused link and after a test that unloaded by hand, so unloading has
        // to tolerate a slot with no module left.
        ~Slot() { mSlot.UnloadRelocatableModule(); }
        // Passes the padded file size, without the space for uninitialised data that lies behind
        // it.
        int32_t Link() { return mSlot.LoadRelocatableModule(nullptr, static_cast<int>(mPadded)); }
        template <class F>
        F Get(const char* name)
        {
            // Null while nothing is linked. F must match the module's function, since the cast
            // checks nothing.
            return mSlot.GetSymbolResolver() != nullptr ? reinterpret_cast<F>(mSlot.GetSymbolResolver()(name))
                                                        : nullptr;
        }
        // Declared before mSlot because the slot is constructed with a pointer into it: members
        // are built in this order and destroyed in reverse, so the memory outlives the slot.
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

// TestLogicQuery(0) tells how often the module's InitializeEngineData ran: 1 shows that linking
// called it exactly once.
TEST_F(LogicModuleTest, ALinkedModuleGetsTheApiTableOnceAndItsSlotKeepsTheResolver)
{
    Slot slot(ReadModuleFile("TestLogic.rel"));
    ASSERT_EQ(slot.Link(), 0);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked + 1);
    ASSERT_NE(slot.Get<Query>("TestLogicQuery"), nullptr);
    EXPECT_EQ(slot.Get<Query>("TestLogicQuery")(0), 1) << "InitializeEngineData ran once";
    EXPECT_EQ(slot.Get<ConsOf>("TestLogicCons")(), gFakeCons);
    // Unloads by hand so that the cleared state can be inspected; the destructor then meets a slot
    // that is already empty.
    slot.mSlot.UnloadRelocatableModule();
    EXPECT_EQ(slot.mSlot.GetLogicModule(), nullptr);
    EXPECT_EQ(slot.mSlot.GetSymbolResolver(), nullptr);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
}

// Different marks are set in the two instances and read back only after both writes. If the
// instances shared their data, the first would read 2 instead of 1.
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
    // Flipping the bits of the first byte spoils the module header while the size stays right, so
    // this case is separate from the truncated one.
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
        // A fresh capture and a fresh slot for each case, so a message or a module left by an
        // earlier case cannot satisfy the checks of a later one.
        logictest::ReportCapture reports;
        Slot slot(c.bytes);
        // EXPECT and not ASSERT: a case that fails still lets the others run, and the case name in
        // the message says which one it was.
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
    // SetUp turned the switch on, so it is turned off again for this test. Link then returns 0,
    // because a switched-off module counts as success and not as a refusal.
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
    // The table is read as a C string, so the comparison also needs a terminator after the file's
    // text, which has none of its own.
    EXPECT_EQ(std::string(static_cast<const char*>(table)), text);
    // Taken after the first read, so that an unchanged count proves that the second call did not
    // go to the disc.
    const uint32_t transfers = platform::dvd::TransferCount();
    MemorySlot::LoadRelocatableStringTable("stringTable.str");
    EXPECT_EQ(platform::dvd::TransferCount(), transfers) << "a second call reads nothing";
    EXPECT_EQ(platform::os::GetModuleStringTable(), table);
}

// --- a load unit with logic code, through the streamer ---

namespace
{
using Trace = const char* (*)();

// One load unit of the game "LOGI" in a child of the root slot, streamed from the disc the test writes.
class StreamedLogicTest : public LogicModuleTest
{
protected:
    // The unit's index in its game. FindItem builds its ids from it, so both must use the same
    // number.
    static constexpr uint16_t kIndex = 60;

    // The base set-up comes first because it switches modules on and takes the module count before
    // anything is loaded.
    void SetUp() override
    {
        LogicModuleTest::SetUp();
        dbtest::UseSteppingClock(0.0001);
        mDb = database::DatabaseManager::GetInstance();
        // 256u << 10 is 262144 bytes and 32u << 10 is 32768; the middle size stays 0.
        const MemorySlotParams_ sizes = {256u << 10, 0, 32u << 10};
        ASSERT_EQ(mDb->GetRootSlot()->PushChildSlot(&sizes, &mSlot), 0);
        NewUnit();
    }
    // The child slot is cleared before it is popped, and the base class comes last because it
    // checks that no module is still linked.
    void TearDown() override
    {
        mSlot->Clear();
        EXPECT_EQ(mDb->GetRootSlot()->PopChildSlot(), 0);
        dbtest::UseHostClock();
        LogicModuleTest::TearDown();
    }

    // The load unit, made afresh by NewUnit.
    lub::LoadUnitBuilder& Unit() { return *mGame->FindLoadUnit("UNIT"); }
    // Replaces the whole game builder, so references obtained from Unit() before this call are
    // dangling afterwards.
    void NewUnit()
    {
        mGame = std::make_unique<lub::GameBuilder>("LOGI");
        mGame->AddLoadUnit("UNIT", kIndex);
        // A unit without a module must not find an earlier unit's module on the disc.
        std::error_code ec;
        // The error code overload is used because the file is usually absent, which is no failure
        // here.
        std::filesystem::remove(dbtest::DiscPath("LOGI/UNIT/UNIT.REL"), ec);
    }
    // Writes the game and loads the unit with that budget; a budget of 0 runs one unit of work a slice,
    // and each slice is recorded: the state it ran and the module's trace after it.
    int32_t Load(float budget)
    {
        std::string error;
        // The files are written at every load, so what the test added to the unit since the last
        // one is on the disc before the streamer starts.
        EXPECT_TRUE(mGame->WriteGame(dbtest::DiscPath(""), &error)) << error;
        LoadUnitParams_ params;
        // Zeroes the whole structure first, so that the fields not set below have a defined value.
        std::memset(&params, 0, sizeof(params));
        std::strcpy(params.mszGameName, "LOGI");
        std::strcpy(params.mszLoadUnitName, "UNIT");
        // The streamer may live on the stack because Run drives it to its end, or to a failure,
        // before this function returns.
        database::LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*mSlot, params, DatabaseSchedulingParams_{budget, 0});
        return Run(streamer);
    }
    // Uses a streamer of its own: what an unload needs is in the slot, not in the streamer that
    // did the loading.
    int32_t Unload(float budget)
    {
        database::LoadUnitStreamer streamer;
        streamer.StartUnloading(*mSlot, DatabaseSchedulingParams_{budget, 0});
        return Run(streamer);
    }
    // The trace of the linked module ("" when none is linked).
    std::string ModuleTrace() const
    {
        // The resolver is asked for anew each time because it goes away with the module, in the
        // middle of an unload.
        const MemorySlot::SymbolResolver resolve = mSlot->GetSymbolResolver();
        return resolve != nullptr ? reinterpret_cast<Trace>(resolve("TestLogicTrace"))() : "";
    }
    // Finds item 0 of the type, the first one added. The type number and Item have to belong
    // together, since the cast is unchecked, and the slot must hold a load unit.
    template <class Item>
    Item* FindItem(uint32_t type)
    {
        return static_cast<Item*>(mSlot->GetLoadUnit()->InternalQueryByUid(lip::MakeUid(type, kIndex, 0)));
    }

    struct Slice
    {
        int mState;  // the state the slice started in
        std::string mTrace;
        uint32_t mRelocated;  // assembly words patched so far, counted in the relocation state
    };
    // What the slices recorded: each distinct value in order, once.
    template <class T, class Of>
    std::vector<T> Steps(Of of) const
    {
        std::vector<T> steps;
        for (const Slice& s : mSlices)
        {
            // Only neighbours are compared, so a value that comes back later is listed again: 0,
            // 0, 500, 1000, 1200, 0, 0 becomes 0, 500, 1000, 1200, 0.
            if (steps.empty() || steps.back() != of(s))
            {
                steps.push_back(of(s));
            }
        }
        return steps;
    }

    // Filled by Run and emptied at its start, so it describes the last load or unload alone.
    std::vector<Slice> mSlices;
    uint32_t mAssemblyWords =
        0;  // words of an assembly whose relocation i writes code base + i + 1 at word i
    MemorySlot* mSlot = nullptr;

private:
    // Drives the streamer to its end and records each slice. A negative result is returned at
    // once, and the slice that failed is not recorded.
    int32_t Run(database::LoadUnitStreamer& streamer)
    {
        mSlices.clear();
        bool done = false;
        // The limit turns a streamer that never finishes into a failed EXPECT_TRUE(done) instead
        // of a hanging test.
        for (int i = 0; i < 100000 && !done; ++i)
        {
            // Read before Update, which may move on to the next state; otherwise the work of a
            // slice would be booked under the state that follows it. No current state counts as 0.
            const int state = streamer.GetCurrentState() != nullptr
                                  ? static_cast<int>(streamer.GetCurrentState()->GetStateId())
                                  : 0;
            const int32_t result = streamer.Update(&done, nullptr, nullptr);
            if (result < 0)
            {
                return result;
            }
            database::services::PumpAudioAndFiles();  // as the frame loop does between slices
            // The trace and the patched words are read after Update, so each entry shows what its
            // slice achieved. Words are counted only in the relocation state, when the assembly
            // item is sure to be in place.
            mSlices.push_back(
                Slice{state, ModuleTrace(),
                      state == DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM ? CountRelocated() : 0});
        }
        EXPECT_TRUE(done);
        return 0;
    }
    // Counts by content: word i is patched when it holds code base + i + 1. With the base at
    // 0x1000, word 0 must be 0x1001 and word 499 must be 0x11F4. The value differs per word, so
    // one written to the wrong place is not counted.
    uint32_t CountRelocated()
    {
        const auto* item = FindItem<database::LogicCodeAssembly>(UIDTYPE_LOGIC_CODE_ASSEMBLY);
        const uint8_t* code = item->moAssembly.GetCode();
        uint32_t patched = 0;
        for (uint32_t i = 0; i < mAssemblyWords; ++i)
        {
            uint32_t word;
            std::memcpy(&word, code + i * 4, 4);
            patched += word == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)) + i + 1;
        }
        return patched;
    }

    database::DatabaseManager* mDb = nullptr;
    std::unique_ptr<lub::GameBuilder> mGame;
};

}  // namespace

TEST_F(StreamedLogicTest, ASynchronousLoadLinksBindsAndRunsItsLogicAndItsUnloadUnlinks)
{
    Unit().SetLogicModule(ReadModuleFile("TestLogic.rel"));
    lub::AddLogicCodeResource(Unit(), "Enemy");
    lub::AddLogicLibrary(Unit(), "enemies", "Enemy");
    lub::AssemblyDesc desc;
    desc.mCode.assign(8, 0);
    desc.mSlots = {0};
    // Slot 0 is to receive the address of memset, a function whose address the test can take
    // itself; the single relocation then writes that address into the first code word.
    desc.mImports = {{"memset", 0}};
    desc.mRelocations = {{1, 0, 0, 0}};
    lub::AddLogicCodeAssembly(Unit(), "code", desc);
    ASSERT_EQ(Load(1000.0f), 0);
    ASSERT_EQ(mSlot->GetType(), MemorySlot::MEMSLOT_LOAD_UNIT);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked + 1);
    MemorySlot::SymbolResolver resolve = mSlot->GetSymbolResolver();
    ASSERT_NE(resolve, nullptr);
    // Points into the linked module, so it must not be called after the unload below.
    const Query query = reinterpret_cast<Query>(resolve("TestLogicQuery"));
    EXPECT_EQ(query(0), 1) << "InitializeEngineData";
    EXPECT_EQ(query(3), 1) << "registered";
    EXPECT_EQ(query(1), 1) << "constructed";
    EXPECT_EQ(query(4), 1) << "its instance count";

    auto* code = FindItem<database::LogicCodeResource>(UIDTYPE_LOGIC_CODE_RESOURCE);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(code->mpfnConstructor), resolve("EnemyConstructor"));
    EXPECT_EQ(reinterpret_cast<void*>(code->mpfnRegister), resolve("EnemyRegister"));
    EXPECT_EQ(code->GetInstanceCount(), 1u);
    auto* lib = FindItem<database::LogicLibrary>(UIDTYPE_LOGIC_LIBRARY);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetCodeResource(), code);
    const HKAssembly& linked =
        FindItem<database::LogicCodeAssembly>(UIDTYPE_LOGIC_CODE_ASSEMBLY)->GetAssembly();
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(linked.GetCode()));
    // A slot holds its target relative to the code base. With the code at 0x1000 and memset at
    // 0x5000 the slot is 0x4000, and the relocated word is 0x1000 + 0x4000 + 0, the full address
    // again.
    EXPECT_EQ(linked.GetSlots()[0] + base, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&std::memset)));
    uint32_t word;
    std::memcpy(&word, linked.GetCode(), 4);
    EXPECT_EQ(word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&std::memset))) << "relocated";

    // From here on code, lib and linked point at destroyed items; only the slot and the module
    // count are looked at.
    ASSERT_EQ(Unload(1000.0f), 0);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
    EXPECT_EQ(mSlot->GetLogicModule(), nullptr);
    EXPECT_EQ(mSlot->GetType(), MemorySlot::MEMSLOT_EMPTY);
}

// With no budget each slice does one unit of work: 500 relocations, one library's registration or
// constructor, one library's destructor.
TEST_F(StreamedLogicTest, LogicIsRelocatedRegisteredConstructedAndDestroyedOneUnitASlice)
{
    Unit().SetLogicModule(ReadModuleFile("TestLogic.rel"));
    // Three different initials, so the module's trace shows which library a call belonged to: r, c
    // or d for register, construct or destroy, followed by E, A or B.
    for (const char* resource : {"Enemy", "Ally", "Boss"})
    {
        lub::AddLogicCodeResource(Unit(), resource);
        lub::AddLogicLibrary(Unit(), std::string("lib") + resource, resource);
    }
    // Tells CountRelocated how many words to inspect; it stays 0 in tests that do not count.
    mAssemblyWords = 1200;
    lub::AssemblyDesc desc;
    desc.mCode.assign(mAssemblyWords * 4, 0);
    desc.mSlots = {0};
    for (uint32_t i = 0; i < mAssemblyWords; ++i)
    {
        // Adds i + 1 at byte i * 4, the pattern that CountRelocated looks for.
        desc.mRelocations.push_back({1, 0, i * 4, i + 1});
    }
    lub::AddLogicCodeAssembly(Unit(), "code", desc);

    ASSERT_EQ(Load(0.0f), 0);
    ASSERT_EQ(mSlot->GetType(), MemorySlot::MEMSLOT_LOAD_UNIT);
    // Slices of other states count 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 500, 1000, 1200, 0}),
              Steps<uint32_t>([](const Slice& s) { return s.mRelocated; }));
    // Every library registered before any is constructed, one call a slice.
    EXPECT_EQ(
        (std::vector<std::string>{"", "rE", "rErA", "rErArB", "rErArBcE", "rErArBcEcA", "rErArBcEcAcB"}),
        Steps<std::string>([](const Slice& s) { return s.mTrace; }));
    EXPECT_NE(mSlot->GetLoadUnit()->GetFlags() & lip::kLoadUnitFlagRelocated, 0u);

    ASSERT_EQ(Unload(0.0f), 0);
    // The last library first; the module is unlinked once every item is gone.
    EXPECT_EQ((std::vector<std::string>{"rErArBcEcAcB", "rErArBcEcAcBdB", "rErArBcEcAcBdBdA",
                                        "rErArBcEcAcBdBdAdE", ""}),
              Steps<std::string>([](const Slice& s) { return s.mTrace; }));
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
    EXPECT_EQ(mSlot->GetType(), MemorySlot::MEMSLOT_EMPTY);
}

// Logic that this build cannot bind fails the load with a message that says why, before any of it is
// constructed; the slot is given back empty and no module stays linked.
TEST_F(StreamedLogicTest, LogicThatCannotBeBoundFailsTheLoadBeforeItRuns)
{
    std::vector<uint8_t> notModule = ReadModuleFile("TestLogic.rel");
    notModule[0] ^= 0xFF;
    lub::AssemblyDesc outside;
    outside.mCode.assign(8, 0);
    outside.mSlots = {0};
    // Byte offset 8 in a code block of 8 bytes is the first position past its end, so this is the
    // smallest offset that must be refused.
    outside.mRelocations = {{1, 0, 8, 0}};
    const struct
    {
        const char* what;
        std::vector<uint8_t> module;
        const char* resource;
        uint32_t constructor;  // stored word
        const lub::AssemblyDesc* assembly;
        const char* says;
    } cases[] = {
        {"a .REL that is not a module", notModule, "Enemy", lub::kLogicEntryByName, nullptr, "not a module"},
        {"machine code without a module", {}, "Enemy", 0x100, nullptr, "would run the machine code"},
        {"an assembly that patches outside its code", ReadModuleFile("TestLogic.rel"), "Enemy",
         lub::kLogicEntryByName, &outside, "patches outside its code"},
    };
    for (const auto& c : cases)
    {
        // Each case needs a unit of its own: items would pile up in the old builder, and the case
        // without a module would find the previous case's file.
        NewUnit();
        Unit().SetLogicModule(c.module);
        lub::AddLogicCodeResource(Unit(), c.resource, c.constructor, lub::kLogicEntryNone,
                                  lub::kLogicEntryNone);
        lub::AddLogicLibrary(Unit(), "lib", c.resource);
        // Only the last case brings an assembly; for the others nothing is added, so the refusal
        // must come from the module or the resource.
        if (c.assembly != nullptr)
        {
            lub::AddLogicCodeAssembly(Unit(), "code", *c.assembly);
        }
        logictest::ReportCapture reports;
        EXPECT_EQ(Load(1000.0f), database::kResultFailure) << c.what;
        EXPECT_TRUE(reports.Says(c.says)) << c.what << ": " << logictest::ReportCapture::Text();
        // The slot has to come back empty for the next case as well, which loads into the same
        // slot.
        EXPECT_EQ(mSlot->GetType(), MemorySlot::MEMSLOT_EMPTY) << c.what;
        EXPECT_EQ(mSlot->GetLogicModule(), nullptr) << c.what;
        EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked) << c.what;
    }
}

// An entry point the module lacks is null: the load goes on, and the library's calls of it do nothing.
TEST_F(StreamedLogicTest, ANameTheModuleLacksLeavesItsEntryNullAndTheLoadGoesOn)
{
    NewUnit();
    Unit().SetLogicModule(ReadModuleFile("TestLogic.rel"));
    // Only the constructor is looked up by name. The other two are stored as none, so the report
    // can be about the constructor alone.
    lub::AddLogicCodeResource(Unit(), "Ghost", lub::kLogicEntryByName, lub::kLogicEntryNone, lub::kLogicEntryNone);
    lub::AddLogicLibrary(Unit(), "lib", "Ghost");
    logictest::ReportCapture reports;
    ASSERT_EQ(Load(1000.0f), 0);
    EXPECT_TRUE(reports.Says("no \"GhostConstructor\" for logic code resource \"Ghost\"")) << logictest::ReportCapture::Text();
    auto* code = FindItem<database::LogicCodeResource>(UIDTYPE_LOGIC_CODE_RESOURCE);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->mpfnConstructor, nullptr);
    // The count is raised before the constructor is called and whether or not there is one, which
    // keeps it balanced with the decrement at unload.
    EXPECT_EQ(code->GetInstanceCount(), 1u) << "constructed as the library, with nothing to call";
    ASSERT_EQ(Unload(1000.0f), 0);
    EXPECT_EQ(platform::os::LinkedModuleCount(), mLinked);
}

// --- engine-side code modules ---

namespace
{
// The pointers that callers of the code module go through. A load writes the module's functions
// into them, and an unload puts the stub back.
EFApiSlot gPi = nullptr;
EFApiSlot gMultAB = nullptr;
EFApiSlot gMult2 = nullptr;
EFApiSlot gMult3 = nullptr;
EFApiSlot gMissing = nullptr;

// Its address marks an import as unbound, and a call through such an import does nothing.
void Stub() {}

// Works on one import record, mInfo, whose state the loader keeps between calls: the module, its
// buffer and who owns that buffer.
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
        // Four of the five imports: the fifth names a function the module lacks and is brought in
        // only by the test that raises this count.
        mInfo.muiImportCount = 4;
        mInfo.mszName = "Test";
        mInfo.mpfnStub = Stub;
        // Needs the import list, its count and the stub, so it comes after them. The import
        // pointers are globals that an earlier test may have changed.
        EFDynamicLibraryResetImport(&mInfo);
    }
    void TearDown() override
    {
        // Unloads whatever a test left loaded before the base class compares the module count.
        EFDynamicLibraryUnloadAll();
        LogicModuleTest::TearDown();
    }
    // gMissing is left out because it is not among the four imports that the record normally
    // counts.
    bool AllOnStub() const { return gPi == Stub && gMultAB == Stub && gMult2 == Stub && gMult3 == Stub; }

    SDllImportInfo::Import mImports[5] = {{&gPi, "DllExemple_GetPi"},
                                          {&gMult2, "DllExemple_MultBy2"},
                                          {&gMult3, "DllExemple_MultBy3"},
                                          {&gMultAB, "DllExemple_MultAByB"},
                                          {&gMissing, "DllExemple_NoSuchFunction"}};
    SDllImportInfo mInfo;
};
}  // namespace

// Loading works as a toggle: a second load of a loaded record unloads it and returns false, so a
// false result alone does not mean failure.
TEST_F(CodeModuleTest, LoadingTwiceUnloadsAndAThirdLoadBindsAgain)
{
    const uint32_t size = EFDynamicLibrarySize(&mInfo);
    // More than 32, because the size must cover the step to the next 32-byte boundary as well as
    // the module itself.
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
    // The loader allocated this buffer itself, so the unload frees it and clears the pointer; the
    // next load can then start from a clean record.
    EXPECT_EQ(mInfo.mpBuffer, nullptr);
    EXPECT_TRUE(AllOnStub()) << "every import back on the stub";
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), nullptr);
    EXPECT_TRUE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_FALSE(AllOnStub());
    EXPECT_TRUE(EFDynamicLibraryUnload(&mInfo));
    EXPECT_TRUE(AllOnStub());
    // Nothing is loaded any more, so a further unload reports false and changes nothing.
    EXPECT_FALSE(EFDynamicLibraryUnload(&mInfo));
}

TEST_F(CodeModuleTest, AGivenBufferHoldsTheModuleAtItsNextBoundaryOrTheLoadFails)
{
    const uint32_t size = EFDynamicLibrarySize(&mInfo);
    // 64 bytes short is more than the 32 the alignment may use up, so the module cannot fit
    // wherever the vector happens to lie.
    std::vector<uint8_t> small(size - 64);
    mInfo.mpBuffer = small.data();
    mInfo.muiBufferSize = static_cast<uint32_t>(small.size());
    logictest::ReportCapture reports;
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(reports.Says("too small")) << logictest::ReportCapture::Text();
    std::vector<uint8_t> enough(size);
    // The failed load leaves the record usable: giving it a larger buffer is enough, without
    // another reset.
    mInfo.mpBuffer = enough.data();
    mInfo.muiBufferSize = static_cast<uint32_t>(enough.size());
    ASSERT_TRUE(EFDynamicLibraryLoad(&mInfo));
    // Steps to the boundary strictly above the address, even from an aligned one: 0x1008 gives
    // 0x1020, and so does 0x1000. The reported size therefore has to include a full 32 bytes for
    // it.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(enough.data()) & ~uintptr_t(31)) + 32;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mInfo.mpModule), start);
    // The buffer belongs to the test, so the loader must not free it. The unload below has to come
    // before the vector goes out of scope.
    EXPECT_FALSE(mInfo.mbOwnsBuffer);
    EXPECT_TRUE(EFDynamicLibraryUnload(&mInfo));
}

// A module that does not bind leaves no half-bound table and is unlinked at once: out of the loaded
// list, no unload would ever reach it (it once stayed linked, its buffer held, until the process ended).
TEST_F(CodeModuleTest, AnUnknownImportLeavesNoHalfBoundTableAndNothingLinked)
{
    // Brings in the fifth import, which the module does not have, after four that it does.
    mInfo.muiImportCount = 5;
    const uint32_t linked = platform::os::LinkedModuleCount();
    logictest::ReportCapture reports;
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(reports.Says("no \"DllExemple_NoSuchFunction\"")) << logictest::ReportCapture::Text();
    // The four known imports must be back on the stub too; left bound, they would point into a
    // module that is no longer linked.
    EXPECT_TRUE(AllOnStub());
    EXPECT_EQ(gMissing, Stub);
    EXPECT_EQ(EFDynamicLibraryFirstLoaded(), nullptr) << "not in the loaded list";
    EXPECT_EQ(mInfo.mpModule, nullptr);
    EXPECT_EQ(mInfo.mpBuffer, nullptr) << "the loader's buffer is freed";
    EXPECT_EQ(platform::os::LinkedModuleCount(), linked) << "nothing stays linked";
    // With every import known the same record loads and binds.
    mInfo.muiImportCount = 4;
    EXPECT_TRUE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(EFDynamicLibraryUnload(&mInfo));
}

TEST_F(CodeModuleTest, AMissingFileLoadsNothing)
{
    mInfo.mszName = "Absent";
    // A size of 0 says that there is no such file, so a caller that sizes its own buffer can
    // notice it before trying to load.
    EXPECT_EQ(EFDynamicLibrarySize(&mInfo), 0u);
    EXPECT_FALSE(EFDynamicLibraryLoad(&mInfo));
    EXPECT_TRUE(AllOnStub());
}
