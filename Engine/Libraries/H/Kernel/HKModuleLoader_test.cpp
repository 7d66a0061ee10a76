/*
 * Exercises the global module loader on module files: checking, linking, name lookup, unlinking
 * and loading the symbol string table. Linked wraps the order of calls, from check through link
 * and prolog to epilog and unlink, so a test can open a scope and ask for names. The loader, the
 * count of linked modules and the registered string table are shared by the whole process, so a
 * test has to undo what it links or registers.
 */
#include "Engine/Libraries/H/Kernel/HKModuleLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OSModule.h"

namespace
{
using logictest::ModuleMemory;
using logictest::ReadModuleFile;
using Resolver = HKModuleLoader_BC::SymbolResolver;

// A module linked for the length of a test.
class Linked
{
public:
    Linked(const std::vector<uint8_t>& bytes, uint32_t bss) : mMemory(bytes, bss)
    {
        // The && stops at a failed check, so a refused module never reaches Link.
        mbLinked = goHKModuleLoader.CheckModule(mMemory.Get(), mMemory.GetSize()) == nullptr &&
                   goHKModuleLoader.Link(mMemory.Get(), mMemory.Bss());
        mResolver = mbLinked ? goHKModuleLoader.CallProlog(mMemory.Get()) : nullptr;
    }
    ~Linked()
    {
        // Only a module that linked may be unlinked. The epilog is the module's own code, so it
        // has to run while the module is still linked.
        if (mbLinked)
        {
            goHKModuleLoader.CallEpilog(mMemory.Get());
            goHKModuleLoader.Unlink(mMemory.Get());
        }
    }
    template <class F>
    F Get(const char* name)
    {
        // Null stands for both a module without a resolver and an unknown name, so test the result
        // before calling through it.
        return reinterpret_cast<F>(mResolver != nullptr ? mResolver(name) : nullptr);
    }
    // Destroyed after the destructor's body, so the module's bytes and data outlive the unlink.
    ModuleMemory mMemory;
    bool mbLinked = false;
    Resolver mResolver = nullptr;
};
}  // namespace

TEST(HKModuleLoader, RefusesBytesThatAreNotAWholeModule)
{
    const std::vector<uint8_t> module = ReadModuleFile("TestLogic.rel");
    ASSERT_GT(module.size(), 200u);
    EXPECT_EQ(goHKModuleLoader.CheckModule(module.data(), module.size()), nullptr);

    std::vector<uint8_t> foreign = module;
    // The literal is split because E is a hex digit: joined, the escape would read as \x7FE.
    std::memcpy(foreign.data(),
                "\x7F"
                "ELF",
                4);  // a shared object without its header
    // The sizes sit on the limits: 95 bytes cannot hold the header, 96 hold it with nothing
    // behind, and size - 1 loses just the last byte.
    struct Case
    {
        const char* what;
        const uint8_t* bytes;
        size_t size;
        const char* says;
    } cases[] = {
        {"header only", module.data(), 96, "truncated"},
        {"cut in its shared object", module.data(), module.size() - 1, "truncated"},
        {"shorter than a header", module.data(), 95, "shorter than its 96-byte header"},
        {"no module mark", foreign.data(), foreign.size(), "not a module"},
    };
    for (const Case& c : cases)
    {
        const char* why = goHKModuleLoader.CheckModule(c.bytes, c.size);
        ASSERT_NE(why, nullptr) << c.what;
        EXPECT_NE(std::string(why).find(c.says), std::string::npos) << c.what << ": " << why;
    }
}

TEST(HKModuleLoader, ALinkedModuleResolvesOnlyItsOwnExportsUntilItIsUnlinked)
{
    const std::vector<uint8_t> bytes = ReadModuleFile("TestLogic.rel");
    // Compared relative to this count, so modules linked elsewhere do not matter.
    const int before = platform::os::LinkedModuleCount();
    {
        // The inner scope makes the destructor unlink the module before the last count.
        Linked module(bytes, 64);
        ASSERT_TRUE(module.mbLinked);
        ASSERT_NE(module.mResolver, nullptr);
        EXPECT_EQ(platform::os::LinkedModuleCount(), before + 1);
        EXPECT_NE(module.Get<void*>("InitializeEngineData"), nullptr);
        EXPECT_NE(module.Get<void*>("EnemyConstructor"), nullptr);
        // Hidden names and the C library's names are not the module's.
        EXPECT_EQ(module.Get<void*>("State0"), nullptr);
        EXPECT_EQ(module.Get<void*>("malloc"), nullptr);
        EXPECT_EQ(module.Get<void*>("NoSuchName"), nullptr);
        const OSModuleHeader* header = reinterpret_cast<const OSModuleHeader*>(module.mMemory.Get());
        EXPECT_NE(header->prolog, 0u);
        EXPECT_NE(header->epilog, 0u);
    }
    EXPECT_EQ(platform::os::LinkedModuleCount(), before);
}

TEST(HKModuleLoader, TwoLinksOfOneModuleAreTwoInstances)
{
    const std::vector<uint8_t> bytes = ReadModuleFile("TestLogic.rel");
    Linked first(bytes, 64);
    Linked second(bytes, 64);
    ASSERT_TRUE(first.mbLinked && second.mbLinked);
    auto setFirst = first.Get<void (*)(int)>("TestLogicSetMark");
    auto setSecond = second.Get<void (*)(int)>("TestLogicSetMark");
    ASSERT_NE(setFirst, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(setFirst), reinterpret_cast<void*>(setSecond));
    // If both links shared their data, the second call would overwrite the first and both would
    // read 22.
    setFirst(11);
    setSecond(22);
    EXPECT_EQ(first.Get<int (*)()>("TestLogicGetMark")(), 11);
    EXPECT_EQ(second.Get<int (*)()>("TestLogicGetMark")(), 22);
}

TEST(HKModuleLoader, OlderModulesLinkAndTheirUninitialisedDataIsCleared)
{
    const std::vector<uint8_t> bytes = ReadModuleFile("TestLogicV3.rel");
    ASSERT_LE(goHKModuleLoader.GetVersion(bytes.data()), 3u);
    ModuleMemory memory(ReadModuleFile("TestLogic.rel"), 64);
    EXPECT_EQ(goHKModuleLoader.GetBssSize(memory.Get()), 64u);
    // Filled with a non-zero pattern so that the zeros found afterwards must come from Link.
    std::memset(memory.Bss(), 0xAB, 64);
    ASSERT_TRUE(goHKModuleLoader.Link(memory.Get(), memory.Bss()));
    EXPECT_EQ(std::vector<uint8_t>(memory.Bss(), memory.Bss() + 64), std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(goHKModuleLoader.Unlink(memory.Get()));
    EXPECT_FALSE(goHKModuleLoader.Unlink(memory.Get())) << "a module is unlinked once";
    Linked old(bytes, 0);
    EXPECT_TRUE(old.mbLinked);
}

TEST(HKModuleLoader, AModuleThatDoesNotLoadIsReported)
{
    std::vector<uint8_t> bytes = ReadModuleFile("TestLogic.rel");
    // The shared object starts behind the 96-byte header, so this is byte 100 of the file. The XOR
    // flips every bit, which changes the byte whatever it held.
    bytes[96 + 4] ^= 0xFF;  // the shared object's class byte
    logictest::ReportCapture reports;
    ModuleMemory memory(bytes, 0);
    // Link is called without CheckModule first, which shows that it refuses bad bytes by itself.
    EXPECT_FALSE(goHKModuleLoader.Link(memory.Get(), memory.Bss()));
    // Refused by the check before the dynamic linker sees it.
    EXPECT_TRUE(reports.Says("not an i386 ELF shared object")) << logictest::ReportCapture::Text();
    EXPECT_NE(goHKModuleLoader.CheckModule(memory.Get(), bytes.size()), nullptr);
}

TEST(HKModuleLoader, TheStringTableIsReadWholeAndTerminated)
{
    platform::dvd::TestDisc disc;
    disc.Write("stringTable.str", std::string(40, 'x'));
    void* table = goHKModuleLoader.LoadStringTable("stringTable.str");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(platform::os::GetModuleStringTable(), table);
    const char* text = static_cast<const char*>(table);
    EXPECT_EQ(std::string(text, 40), std::string(40, 'x'));
    // 40 bytes round up to 64, the next multiple of 32, so the terminator is at index 64.
    EXPECT_EQ(text[64], '\0') << "terminated behind the rounded size";
    EXPECT_EQ(goHKModuleLoader.LoadStringTable("missing.str"), nullptr);
    // The caller owns the table and frees it; the registered pointer is then cleared so that
    // nothing later reads freed memory.
    MMFree(table);
    OSSetStringTable(nullptr);
}
