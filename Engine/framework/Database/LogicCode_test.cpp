// Logic code resources, libraries, assemblies and scene arrays, constructed in place over records the
// load-unit builder writes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicCodeSteps.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/SceneTransfoArray.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::LogicCodeResource;

// A load unit no test loads, so that destroying its items touches no loaded one.
const uint16_t kUnitIndex = 77;

// A context that resolves names through a map and hashes through another.
class TestContext : public lip::RelocationContext
{
public:
    // The hash arrives as unsigned long while the map keys have 32 bits, hence the cast. A hash
    // that no test entered gives null, which is how a reference to an absent item looks.
    void* InternalQueryByHash(unsigned long hash) const override
    {
        auto it = mHashes.find(static_cast<uint32_t>(hash));
        return it != mHashes.end() ? it->second : nullptr;
    }
    std::map<uint32_t, void*> mHashes;
};

// The table is reached through a function because Resolve is a plain function pointer and has no
// object to carry it. SetUp assigns the whole map anew, so a name that one test erases is back for
// the next.
std::map<std::string, void*>& Symbols()
{
    static std::map<std::string, void*> sSymbols;
    return sSymbols;
}

void* Resolve(const char* name)
{
    auto it = Symbols().find(name);
    return it != Symbols().end() ? it->second : nullptr;
}

// An item's bytes at a 32-byte boundary, constructed as T and destroyed with the holder.
template <class T>
class InPlace
{
public:
    // The 32 spare bytes leave room for the shift to the boundary, which is at most 31.
    InPlace(const lub::Item& item, lip::RelocationContext& ctx) : mStorage(item.GetSize() + 32)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mStorage.data());
        // Distance to the next multiple of 32. With the storage at an address ending in 0x08, at &
        // 31 is 8 and the shift 24; on a boundary 32 - 0 is masked back to 0, so nothing is
        // skipped.
        mpBytes = mStorage.data() + ((32 - (at & 31)) & 31);
        std::memcpy(mpBytes, item.Bytes().data(), item.GetSize());
        // The base address has to be known before the constructor runs, since the context is all
        // the constructor is given to relocate with.
        ctx.SetBaseAddress(mpBytes);
        // Placement new over the copied record: the constructor finds the stored words in the
        // object's own fields.
        mpItem = new (mpBytes) T(ctx);
    }
    // The item was made by placement new, so its destructor is called by hand and the bytes are
    // released afterwards by mStorage.
    ~InPlace() { mpItem->~T(); }
    T* operator->() { return mpItem; }
    T& operator*() { return *mpItem; }
    uint8_t* Bytes() { return mpBytes; }

private:
    // Keeps its size after construction: mpBytes and mpItem point into it, and a reallocation
    // would leave both dangling.
    std::vector<uint8_t> mStorage;
    uint8_t* mpBytes;
    T* mpItem;
};

// What the fake logic functions saw, as text in call order. They are plain functions without a
// context, hence the global; SetUp resets it for each test.
struct Calls
{
    std::vector<std::string> log;
    EFApiSlot* cons = nullptr;
} gCalls;

// Used for its address: the tests compare the pointer that logic receives with this one, and the
// fake functions call no entry.
EFApiSlot gFakeCons[4];

// Logs "ctor <count> <third argument>" and adds " list" when the last argument is the shared
// global-data list, so one string comparison checks the whole argument set.
void EnemyConstructor(EFApiSlot* cons, unsigned long count, unsigned long zero, void** globals)
{
    gCalls.cons = cons;
    gCalls.log.push_back(
        "ctor " + std::to_string(count) + " " + std::to_string(zero) +
        (globals == reinterpret_cast<void**>(LogicCodeResource::msppvGlobalData) ? " list" : ""));
}
void EnemyDestructor(unsigned long count)
{
    gCalls.log.push_back("dtor " + std::to_string(count));
}
void EnemyRegister(EFApiSlot* cons)
{
    gCalls.cons = cons;
    gCalls.log.push_back("register");
}
// The 7 for a null argument tells a state call that reached the function apart from the 0 that a
// missing function gives.
long Twice(void* data)
{
    return data != nullptr ? *static_cast<long*>(data) * 2 : 7;
}

class LogicCodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls = Calls();
        // "Half" has a constructor and no other entry, for the test of missing names. The map is
        // shared by all tests and is replaced here as a whole.
        Symbols() = {{"EnemyConstructor", reinterpret_cast<void*>(EnemyConstructor)},
                     {"EnemyDestructor", reinterpret_cast<void*>(EnemyDestructor)},
                     {"EnemyRegister", reinterpret_cast<void*>(EnemyRegister)},
                     {"HalfConstructor", reinterpret_cast<void*>(EnemyConstructor)}};
        LogicCodeResource::SetApiTable(gFakeCons);
    }
    void TearDown() override
    {
        // The API table is a static of the resource class and would otherwise stay set for
        // whatever test runs next.
        LogicCodeResource::SetApiTable(nullptr);
        // Variables registered outside a constructor here lie on this test's stack.
        std::memset(LogicCodeResource::msppvGlobalData, 0, sizeof(LogicCodeResource::msppvGlobalData));
    }

    lub::LoadUnitBuilder mUnit{"logic", kUnitIndex};
};
}  // namespace

// Two constructions and one destruction leave a count of 1. The log reads "dtor 2" because the
// destructor gets the count before it is lowered.
TEST_F(LogicCodeTest, AResourceBindsItsThreeEntryPointsByNameAndCountsItsInstances)
{
    TestContext ctx;
    ctx.SetSymbolResolver(Resolve);
    InPlace<LogicCodeResource> enemy(lub::AddLogicCodeResource(mUnit, "Enemy"), ctx);
    EXPECT_EQ(reinterpret_cast<void*>(enemy->mpfnConstructor), reinterpret_cast<void*>(EnemyConstructor));
    EXPECT_EQ(reinterpret_cast<void*>(enemy->mpfnDestructor), reinterpret_cast<void*>(EnemyDestructor));
    EXPECT_EQ(reinterpret_cast<void*>(enemy->mpfnRegister), reinterpret_cast<void*>(EnemyRegister));
    EXPECT_EQ(enemy->GetFunctionCount(), 0u) << "the function table starts empty";

    enemy->CallLogicRegisterLibFunc();
    enemy->CallLogicConstructorFunc();
    enemy->CallLogicConstructorFunc();
    enemy->CallLogicDestructorFunc();
    EXPECT_EQ(enemy->GetInstanceCount(), 1u);
    EXPECT_EQ(gCalls.log, (std::vector<std::string>{"register", "ctor 1 0 list", "ctor 2 0 list", "dtor 2"}));
    EXPECT_EQ(gCalls.cons, gFakeCons) << "the API table the logic API handed over";
}

// A name the module lacks leaves only that entry null (its call does nothing), and says which one.
TEST_F(LogicCodeTest, AMissingNameLeavesThatEntryNullAndTheOthersBound)
{
    logictest::ReportCapture reports;
    TestContext ctx;
    ctx.SetSymbolResolver(Resolve);
    // "HalfConstructor" exists, "HalfDestructor" and "HalfRegister" do not.
    lub::Item& stored = lub::AddLogicCodeResource(mUnit, "Half");
    char why[256] = "";
    // The check passes although two names are missing: with a resolver at hand, a missing name is
    // reported at construction and is no ground for refusal.
    EXPECT_TRUE(LogicCodeResource::CheckBinding(stored.Bytes().data(), ctx.GetSymbolResolver(), why, sizeof(why)));
    InPlace<LogicCodeResource> code(stored, ctx);
    EXPECT_NE(code->mpfnConstructor, nullptr);
    EXPECT_EQ(code->mpfnDestructor, nullptr);
    EXPECT_EQ(code->mpfnRegister, nullptr);
    EXPECT_TRUE(reports.Says("no \"HalfDestructor\" for logic code resource \"Half\"")) << logictest::ReportCapture::Text();
    EXPECT_TRUE(reports.Says("no \"HalfRegister\"")) << logictest::ReportCapture::Text();
    code->CallLogicRegisterLibFunc();  // null: nothing happens
    code->CallLogicConstructorFunc();
    code->CallLogicDestructorFunc();
    // The null destructor call still lowers the count from 1 to 0; otherwise the count would drift
    // for code without a destructor.
    EXPECT_EQ(code->GetInstanceCount(), 0u);
    ASSERT_EQ(gCalls.log.size(), 1u);
    // rfind with position 0 matches at the start of the string or not at all, so this is a prefix
    // test.
    EXPECT_EQ(gCalls.log[0].rfind("ctor 1", 0), 0u) << gCalls.log[0];
}

// Without a module a stored offset is the machine code of an assembly: nothing of it is bound.
TEST_F(LogicCodeTest, MachineCodeWithoutAModuleLeavesNoEntryPointBehind)
{
    logictest::ReportCapture reports;
    TestContext ctx;
    // 0x40 is stored as an offset for the constructor, and the context has no resolver, so there
    // is no name lookup to fall back on.
    lub::Item& stored = lub::AddLogicCodeResource(mUnit, "Enemy", 0x40);
    char why[256] = "";
    EXPECT_FALSE(LogicCodeResource::CheckBinding(stored.Bytes().data(), nullptr, why, sizeof(why)));
    EXPECT_NE(std::string(why).find("machine code of a logic-code assembly"), std::string::npos) << why;
    InPlace<LogicCodeResource> code(stored, ctx);
    EXPECT_FALSE(code->IsBound());
    // Both calls go through null entries, so the log stays empty even though the instance count
    // moves.
    code->CallLogicConstructorFunc();
    code->CallLogicDestructorFunc();
    EXPECT_TRUE(gCalls.log.empty());
}

TEST_F(LogicCodeTest, NoneStoredBindsNothingAndSaysNothing)
{
    logictest::ReportCapture reports;
    // Runs without and with a resolver: an entry stored as none must neither be looked up nor
    // reported, whichever way the others would be bound.
    for (bool withModule : {false, true})
    {
        TestContext ctx;
        ctx.SetSymbolResolver(withModule ? Resolve : nullptr);
        InPlace<LogicCodeResource> code(lub::AddLogicCodeResource(mUnit, "Enemy", lub::kLogicEntryNone,
                                                                  lub::kLogicEntryNone, lub::kLogicEntryNone),
                                        ctx);
        EXPECT_FALSE(code->IsBound());
    }
    EXPECT_EQ(logictest::ReportCapture::Text(), "");
}

TEST_F(LogicCodeTest, TheFunctionTableGrowsInBlocksOfSixteen)
{
    TestContext ctx;
    InPlace<LogicCodeResource> code(lub::AddLogicCodeResource(mUnit, "Enemy", lub::kLogicEntryNone), ctx);
    // The table is empty, so index 5 is past its size and the size becomes 16, the next multiple
    // of 16 above 5.
    code->SetFunction(5, Twice);
    EXPECT_EQ(code->GetFunctionCount(), 16u);
    EXPECT_EQ(code->GetFunction(5), Twice);
    EXPECT_EQ(code->GetFunction(6), nullptr);
    EXPECT_EQ(code->GetFunction(16), nullptr);
    // Index 16 lies just past a table of 16. The next multiple above it is 32, not 16, so that the
    // index itself fits.
    code->SetFunction(16, Twice);
    EXPECT_EQ(code->GetFunctionCount(), 32u);
    EXPECT_EQ(code->GetFunction(5), Twice) << "kept across the growth";
    EXPECT_EQ(code->GetFunction(31), nullptr);
    EXPECT_EQ(code->GetFunction(32), nullptr);
    long seven = 7;
    // The data pointer reaches the function: 7 doubled is 14. The state call below passes null and
    // gets the function's 7 for that case, while indices without a function give 0.
    EXPECT_EQ(code->CallLogicCallbackFunc(16, &seven, false), 14);
    EXPECT_EQ(code->CallLogicStateFunc(5), 7) << "a state function gets a null argument";
    EXPECT_EQ(code->CallLogicStateFunc(6), 0);
    EXPECT_EQ(code->CallLogicStateFunc(1000), 0);
}

// Variables are registered outside a constructor here, so the shared list is not emptied between
// calls and &a and &b stay in its first two slots for the rest of the test.
TEST_F(LogicCodeTest, GlobalDataGrowsZeroFilledAndReachesEveryVariable)
{
    TestContext ctx;
    InPlace<LogicCodeResource> code(lub::AddLogicCodeResource(mUnit, "Enemy", lub::kLogicEntryNone), ctx);
    void* a = nullptr;
    void* b = nullptr;
    code->InitGlobalData(&a, 0);
    EXPECT_EQ(a, nullptr) << "size 0 does nothing";
    // Size 0 has to return before the registration too, or the list would hold a variable that no
    // block stands behind.
    EXPECT_EQ(LogicCodeResource::msppvGlobalData[0], nullptr);
    code->InitGlobalData(&a, 64);
    // The pattern marks the first 64 bytes, so the growth to 128 can be checked in two halves: the
    // old bytes kept and the added ones zero.
    std::memset(a, 0x5A, 64);
    code->InitGlobalData(&b, 128);
    ASSERT_NE(b, nullptr);
    // a was not passed to this call. It equals b because the block is written into each listed
    // variable, which matters when growth moves the block.
    EXPECT_EQ(a, b);
    const uint8_t* bytes = static_cast<const uint8_t*>(b);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 64, bytes + 128), std::vector<uint8_t>(64, 0));
    // A smaller request keeps the block and its size: the next larger one must not shrink it.
    a = b = nullptr;
    code->InitGlobalData(&a, 32);
    EXPECT_EQ(code->GetGlobalDataSize(), 128u);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "every listed variable receives the block";
    // 96 lies between the small request and the real size. Had the request for 32 lowered the
    // recorded size from 128 to 32, this call would count as growth and zero bytes 32 to 95, and
    // the pattern check would fail.
    code->InitGlobalData(&a, 96);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + 64),
              std::vector<uint8_t>(64, 0x5A));
    // Ten variables at most: an eleventh is neither listed nor written.
    void* more[11] = {};
    for (void*& v : more)
    {
        code->InitGlobalData(&v, 16);
    }
    // a and b hold two of the ten slots, so eight more variables fit: more[0] to more[7] get the
    // block, and more[8] to more[10] stay null.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(more[i], a) << i;
    }
    EXPECT_EQ(more[8], nullptr);
    EXPECT_EQ(more[10], nullptr);
}

// A load unit's record cannot hold a heap block: whatever it stores for the global data, the resource
// starts without one (the stored word was once freed at unload, a wild address handed to the heap).
TEST_F(LogicCodeTest, AStoredGlobalDataWordIsNoBlock)
{
    TestContext ctx;
    lub::Item& item = lub::AddLogicCodeResource(mUnit, "Enemy", lub::kLogicEntryNone);
    // 104 and 108 are the offsets of the block pointer and its recorded size, as pinned in the
    // header. Had 4096 been kept, the request for 16 below would not count as growth, and the
    // stored word would be handed out as a block.
    item.SetU32(104, 0x0000FFDFu).SetU32(108, 4096);
    InPlace<LogicCodeResource> code(item, ctx);
    EXPECT_EQ(code->GetGlobalData(), nullptr);
    EXPECT_EQ(code->GetGlobalDataSize(), 0u);
    void* a = nullptr;
    code->InitGlobalData(&a, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + 16),
              std::vector<uint8_t>(16, 0));
}

TEST_F(LogicCodeTest, ALibraryKeepsOneInterfaceBlockAndNamesOnlyACodeResource)
{
    TestContext ctx;
    InPlace<LogicCodeResource> code(lub::AddLogicCodeResource(mUnit, "Lib"), ctx);
    // The key is made from "lib" while the library names "Lib", so the lookup succeeds only when
    // both spellings come to the same hash.
    ctx.mHashes[lip::MakeNameHash(UIDTYPE_LOGIC_CODE_RESOURCE, "lib")] = &*code;
    // The same object is also entered under another type's hash. A null for the foreign library
    // below therefore comes from the type check and not from a failed lookup.
    ctx.mHashes[lip::MakeNameHash(UIDTYPE_GAME_OBJECT_DEFINITION, "lib")] = &*code;
    InPlace<database::LogicLibrary> lib(lub::AddLogicLibrary(mUnit, "library", "Lib"), ctx);
    EXPECT_EQ(lib->GetCodeResource(), &*code);
    EXPECT_EQ(lib->GetInterface(), nullptr);
    void* first = lib->RegisterLib(32);
    void* second = lib->RegisterLib(64);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    // The second registration frees the first block, so a pointer from an earlier RegisterLib must
    // not be used after it.
    EXPECT_EQ(lib->GetInterface(), second);

    lub::Item& foreign = lub::AddLogicLibrary(mUnit, "foreign", "x");
    // Offset 48 is the library's code-resource field, which holds a name hash until the
    // constructor resolves it.
    foreign.SetHashRef(48, 41, "lib");  // a definition's hash: not code
    InPlace<database::LogicLibrary> wrong(foreign, ctx);
    EXPECT_EQ(wrong->GetCodeResource(), nullptr);
    database::logiccode::RegisterLibrary(*wrong);  // nothing to call
    database::logiccode::ConstructLibrary(*wrong);
    database::logiccode::DestroyLibrary(*wrong);
}

// An assembly's code, slots, tables and names are its own: another item's over them is refused before
// anything is built (a name table that relocation or another constructor rewrote was once read without
// its terminator).
TEST_F(LogicCodeTest, AnAssemblyWhosePartsLieUnderAnotherItemIsRefused)
{
    lub::AssemblyDesc desc;
    desc.mCode.assign(64, 0);
    desc.mSlots = {0, 0};
    desc.mImports = {{"gApiTest", 1}};
    desc.mRelocations = {{1, 1, 4, 0}};
    lub::AddLogicCodeAssembly(mUnit, "first", desc);
    lub::AddLogicCodeAssembly(mUnit, "second", desc);
    const std::vector<uint8_t> sound = mUnit.BuildImage(lub::kLogicCodeImage);
    auto word = [](const std::vector<uint8_t>& image, size_t at)
    {
        uint32_t v;
        std::memcpy(&v, &image[at], 4);
        return v;
    };
    // The word read here is the table offset of the assembly type: the type entries start at byte
    // 64, take 8 bytes each and keep the offset in their second word.
    const uint32_t table = word(sound, 64 + UIDTYPE_LOGIC_CODE_ASSEMBLY * 8 + 4);
    // Data entries also take 8 bytes with the item offset in the second word, so the first item is
    // read at table + 4 and the second at table + 12.
    const uint32_t first = word(sound, table + 4);
    const uint32_t second = word(sound, table + 8 + 4);
    // Offsets inside an assembly record count from the record and not from the image, so the
    // record's own position is added to get an image offset.
    const uint32_t secondCode =
        second + lub::kAssemblyRecordOffset + word(sound, second + lub::kAssemblyRecordOffset + 8);
    const auto* lu = reinterpret_cast<const lip::LoadUnit*>(sound.data());
    // The untouched image has to pass first; only then does the failure below show that the moved
    // name table is the cause.
    ASSERT_EQ(database::CheckItemExtents(*lu, sound.size()), nullptr);
    // The first one's names moved into the second one's code (which relocation patches).
    std::vector<uint8_t> image = sound;
    // The reverse conversion: the target's image offset less the first record's position gives the
    // value to store in that record.
    const uint32_t names = secondCode - (first + lub::kAssemblyRecordOffset);
    std::memcpy(&image[first + lub::kAssemblyRecordOffset + 36], &names, 4);
    // The eight letters are followed by code bytes that are still zero, so a terminated string is
    // found there. The refusal must then come from the overlap and not from a bad name.
    std::memset(&image[secondCode], 'x', 8);  // so that a name is found there
    const char* why =
        database::CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(image.data()), image.size());
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("records or parts overlap"), std::string::npos) << why;
}

TEST_F(LogicCodeTest, AnAssemblyItemRelocatesInSlicesOfFiveHundred)
{
    lub::AssemblyDesc desc;
    desc.mCode.assign(1200 * 4, 0);
    desc.mSlots = {0};
    // Relocation i patches word i with code base + 1: the third value is the byte offset i * 4,
    // and the fourth is what gets added.
    for (uint32_t i = 0; i < 1200; ++i)
    {
        desc.mRelocations.push_back({1, 0, i * 4, 1});
    }
    lub::Item& item = lub::AddLogicCodeAssembly(mUnit, "code", desc);
    ASSERT_EQ(database::LogicCodeAssembly::CheckLipItem(item.Bytes().data(), item.GetSize()), nullptr);
    TestContext ctx;
    InPlace<database::LogicCodeAssembly> assembly(item, ctx);
    std::vector<uint32_t> cursors;
    // Each call returns where the next one starts. The loop ends when the cursor equals the
    // relocation count: 500, 1000, then 1200 after a last slice of 200.
    for (uint32_t cursor = 0; cursor != 1200;)
    {
        cursor = database::logiccode::RelocateAssemblySlice(*assembly, cursor);
        cursors.push_back(cursor);
    }
    EXPECT_EQ(cursors, (std::vector<uint32_t>{500, 1000, 1200}));
    uint32_t last;
    // The last word, at byte 4796, shows that the short final slice was applied in full.
    std::memcpy(&last, assembly->GetAssembly().GetCode() + 1199 * 4, 4);
    EXPECT_EQ(last,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(assembly->GetAssembly().GetCode())) + 1);
    // The same item with a size of only 60 bytes must be refused, whatever its record says about
    // itself.
    EXPECT_NE(database::LogicCodeAssembly::CheckLipItem(item.Bytes().data(), 60), nullptr);
}

TEST_F(LogicCodeTest, LogicThatCannotRunHereIsRefusedBeforeConstruction)
{
    lub::AddLogicCodeResource(mUnit, "Enemy");
    lub::AddLogicCodeResource(mUnit, "Nothing", lub::kLogicEntryNone, lub::kLogicEntryNone,
                              lub::kLogicEntryNone);
    // Built before "Machine" is added. The builder goes on collecting items, so each image holds
    // what was added up to its build.
    const std::vector<uint8_t> good = mUnit.BuildImage(lub::kGeneralImage);
    lub::AddLogicCodeResource(mUnit, "Machine", 0x100, lub::kLogicEntryNone, lub::kLogicEntryNone,
                              lub::kLogicCodeImage);
    const std::vector<uint8_t> general = mUnit.BuildImage(lub::kGeneralImage);
    const std::vector<uint8_t> logic = mUnit.BuildImage(lub::kLogicCodeImage);
    char why[256] = "";
    EXPECT_TRUE(database::logiccode::CheckRunnableLogicCode(good.data(), nullptr, nullptr, Resolve, why,
                                                            sizeof(why)));
    // Entries stored by name hold no offset, so without a resolver they stay unbound and the check
    // lets them pass.
    EXPECT_TRUE(
        database::logiccode::CheckRunnableLogicCode(good.data(), nullptr, nullptr, nullptr, why, sizeof(why)))
        << "bound by name, without a module: nothing to run";
    // Changes the shared symbol table; the next SetUp puts the name back.
    Symbols().erase("EnemyRegister");
    EXPECT_TRUE(database::logiccode::CheckRunnableLogicCode(good.data(), nullptr, nullptr, Resolve, why,
                                                            sizeof(why)))
        << "a name the module lacks is a null entry, not a refusal";
    // "Machine" lies in the logic-code image, so the scan has to get past the general image to
    // find it.
    EXPECT_FALSE(database::logiccode::CheckRunnableLogicCode(general.data(), nullptr, logic.data(), nullptr,
                                                             why, sizeof(why)));
    EXPECT_NE(std::string(why).find("\"Machine\" would run the machine code"), std::string::npos) << why;
    // The language image is checked too.
    lub::LoadUnitBuilder spoken("spoken", 2);
    lub::AddLogicCodeResource(spoken, "Spoken", 0x200, lub::kLogicEntryNone, lub::kLogicEntryNone,
                              lub::kLanguageImage);
    const std::vector<uint8_t> language = spoken.BuildImage(lub::kLanguageImage);
    // The general image used here passed above, so this refusal can come only from the language
    // image.
    EXPECT_FALSE(database::logiccode::CheckRunnableLogicCode(good.data(), language.data(), nullptr, nullptr,
                                                             why, sizeof(why)));
    EXPECT_NE(std::string(why).find("\"Spoken\" would run the machine code"), std::string::npos) << why;
}

TEST_F(LogicCodeTest, SceneArraysGiveTheirElementsAsLogicAttributes)
{
    std::vector<uint8_t> elements(36);
    // Values 0 to 35, all different, so an array that starts at the wrong byte or is cut short
    // does not compare equal.
    for (size_t i = 0; i < elements.size(); ++i)
    {
        elements[i] = static_cast<uint8_t>(i);
    }
    lub::Item& item = lub::AddSceneArray(mUnit, UIDTYPE_SCENE_VECTOR_ARRAY, "points", 0xABCD, elements);
    ASSERT_EQ(database::SceneTransfoArray::CheckLipItem(item.Bytes().data(), item.GetSize()), nullptr);
    // One byte less than the item needs is already too little, which pins the exact end of the
    // elements.
    EXPECT_NE(database::SceneTransfoArray::CheckLipItem(item.Bytes().data(), item.GetSize() - 1), nullptr)
        << "elements past the image";
    TestContext ctx;
    InPlace<database::SceneVectorArray> array(item, ctx);
    void* data = nullptr;
    unsigned long size = 0;
    // The attributes are the elements alone: the size is 36, without the record in front of them.
    array->GetLogicAttributes(&data, &size);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 36), elements);
    EXPECT_EQ(array->GetFirstField(), 0xABCDu);
    EXPECT_EQ(array->mpSecond, nullptr);
}
