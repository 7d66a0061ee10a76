// The module check before the dynamic linker, on the build's own modules: each passes as built, and each
// damage of a table the linker walks (one word changed) is refused with its reason, before any linking.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Platform/OS/OSModule.h"

namespace
{
std::vector<uint8_t> ReadModule(const char* name)
{
    std::ifstream in(std::string(ENGINE_BUILD_DIR) + "/logic_modules/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A view of a module file's shared object, found with the same headers the check reads (an independent
// walk: the offsets of the words a damage changes).
struct Elf
{
    explicit Elf(const std::vector<uint8_t>& file) : mFile(file), mBase(sizeof(OSModuleHeader)) {}

    template <class T>
    T Get(size_t at) const
    {
        T v;
        std::memcpy(&v, &mFile[mBase + at], sizeof(T));
        return v;
    }
    Elf32_Ehdr Header() const { return Get<Elf32_Ehdr>(0); }
    Elf32_Phdr Phdr(unsigned i) const { return Get<Elf32_Phdr>(Header().e_phoff + i * sizeof(Elf32_Phdr)); }
    // File offset (in the shared object) of the program header of a type.
    size_t PhdrAt(uint32_t type) const
    {
        for (unsigned i = 0; i < Header().e_phnum; ++i)
        {
            if (Phdr(i).p_type == type)
            {
                return Header().e_phoff + i * sizeof(Elf32_Phdr);
            }
        }
        ADD_FAILURE() << "no program header of type " << type;
        return 0;
    }
    size_t FileOf(uint32_t address) const
    {
        for (unsigned i = 0; i < Header().e_phnum; ++i)
        {
            const Elf32_Phdr p = Phdr(i);
            if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz)
            {
                return p.p_offset + (address - p.p_vaddr);
            }
        }
        ADD_FAILURE() << "address " << address << " is in no segment";
        return 0;
    }
    // File offset of the dynamic entry of a tag, and of its value word.
    size_t DynAt(int32_t tag) const
    {
        const Elf32_Phdr d = Get<Elf32_Phdr>(PhdrAt(PT_DYNAMIC));
        for (size_t at = d.p_offset; at < d.p_offset + d.p_filesz; at += sizeof(Elf32_Dyn))
        {
            if (Get<Elf32_Dyn>(at).d_tag == tag)
            {
                return at;
            }
        }
        ADD_FAILURE() << "no dynamic entry " << tag;
        return 0;
    }
    uint32_t DynValue(int32_t tag) const { return Get<uint32_t>(DynAt(tag) + 4); }
    // File offset of the program header of the loadable segment that maps an address.
    size_t LoadOf(uint32_t address) const
    {
        for (unsigned i = 0; i < Header().e_phnum; ++i)
        {
            const Elf32_Phdr p = Phdr(i);
            if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_memsz)
            {
                return Header().e_phoff + i * sizeof(Elf32_Phdr);
            }
        }
        ADD_FAILURE() << "address " << address << " is in no loadable segment";
        return 0;
    }

    const std::vector<uint8_t>& mFile;
    size_t mBase;
};

struct Damage
{
    const char* what;
    size_t at;  // in the shared object
    uint32_t word;
    const char* refusal;
};

const char* Check(const std::vector<uint8_t>& file)
{
    return platform::os::CheckModule(file.data(), file.size());
}
}  // namespace

TEST(OSModuleImageTest, TheBuildsModulesPassAndEachDamagedTableIsRefused)
{
    for (const char* name :
         {"DemoLogic.rel", "TestLogic.rel", "TestLogicV3.rel", "TestLogicNoInit.rel", "TestDll.rel"})
    {
        const std::vector<uint8_t> built = ReadModule(name);
        ASSERT_GT(built.size(), sizeof(OSModuleHeader) + sizeof(Elf32_Ehdr)) << name;
        ASSERT_EQ(Check(built), nullptr) << name << ": " << Check(built);
        const Elf elf(built);
        const size_t load = elf.PhdrAt(PT_LOAD);
        const size_t dynamic = elf.PhdrAt(PT_DYNAMIC);
        const size_t rel = elf.FileOf(elf.DynValue(DT_REL));
        const size_t versym = elf.FileOf(elf.DynValue(DT_VERSYM));
        const size_t gnuHash = elf.FileOf(elf.DynValue(DT_GNU_HASH));
        const uint32_t objectSize = static_cast<uint32_t>(built.size() - sizeof(OSModuleHeader));
        const uint32_t libc = elf.Get<uint32_t>(elf.DynAt(DT_NEEDED) + 4);
        const size_t unwindLoad = elf.LoadOf(elf.Get<Elf32_Phdr>(elf.PhdrAt(PT_GNU_EH_FRAME)).p_vaddr);
        // The writable segment: initialised data in the file, then zero-filled data behind it.
        const size_t dataLoad = elf.LoadOf(elf.Get<Elf32_Phdr>(dynamic).p_vaddr);
        const Elf32_Phdr data = elf.Get<Elf32_Phdr>(dataLoad);
        ASSERT_LT(data.p_filesz + 8, data.p_memsz) << name << ": no zero-filled data";
        const size_t codeLoad = elf.LoadOf(elf.DynValue(DT_INIT));
        const std::vector<Damage> damages = {
            {"the class byte", 4, 0x464C4502u, "not an i386 ELF shared object"},
            {"program headers beyond the end", offsetof(Elf32_Ehdr, e_phoff), objectSize, "program headers"},
            {"a segment longer than the file", load + offsetof(Elf32_Phdr, p_filesz), 0x7FFFFFF0u,
             "loadable segment lies outside"},
            {"the dynamic section beyond the end", dynamic + offsetof(Elf32_Phdr, p_offset), objectSize,
             "dynamic section"},
            {"a string table longer than the file", elf.DynAt(DT_STRSZ) + 4, objectSize, "string table"},
            {"a symbol table beyond the segments", elf.DynAt(DT_SYMTAB) + 4, 0x7FFFFF00u, "symbol table"},
            {"a hash table of no buckets", gnuHash, 0, "symbol table"},
            {"a relocation writing beyond the segments", rel, 0x7FFFFF00u, "writes outside"},
            {"a relocation writing into the code", rel, elf.DynValue(DT_INIT), "writes outside"},
            {"a relocation naming no symbol", rel + 4, (0xFFFFu << 8) | R_386_GLOB_DAT, "names a symbol outside"},
            {"a relocation of an unused type", rel + 4, R_386_COPY, "type a module does not use"},
            {"a relative pointer outside the module", elf.FileOf(elf.Get<uint32_t>(rel)), 0x7FFFFF00u,
             "pointer outside the module"},
            {"a version index no table defines", versym, 0x7FF0u, "version"},
            {"a library other than the C library", elf.DynAt(DT_NEEDED) + 4, libc + 3, "other than the C library"},
            {"an initialiser outside the code", elf.DynAt(DT_INIT) + 4, 0x7FFFFF00u, "initialiser"},
            {"a search path", elf.DynAt(DT_NEEDED), DT_RUNPATH, "search path"},
            {"a loadable segment's type damaged", unwindLoad + offsetof(Elf32_Phdr, p_type), 0x08000001u,
             "type the loader does not know"},
            {"a loadable segment made null", unwindLoad + offsetof(Elf32_Phdr, p_type), PT_NULL,
             "outside the module's loadable segments"},
            {"the file part grown over the zero-filled data", dataLoad + offsetof(Elf32_Phdr, p_filesz),
             data.p_memsz, "file part disagrees"},
            {"the file part cut short of the initialised data", dataLoad + offsetof(Elf32_Phdr, p_filesz),
             data.p_filesz - 4, "file part disagrees"},
            {"the memory cut short of the zero-filled data", dataLoad + offsetof(Elf32_Phdr, p_memsz),
             data.p_filesz + 8, "memory ends inside"},
            {"the code segment made not executable", codeLoad + offsetof(Elf32_Phdr, p_flags), PF_R, "access denies"},
            {"the data segment made unreadable", dataLoad + offsetof(Elf32_Phdr, p_flags), PF_W, "access denies"},
            {"a relocation table cut short", elf.DynAt(DT_RELSZ) + 4, 0, "relocation section"},
            {"section headers beyond the end", offsetof(Elf32_Ehdr, e_shoff), objectSize, "section headers"},
            {"no end of the dynamic section", dynamic + offsetof(Elf32_Phdr, p_filesz),
             static_cast<uint32_t>(elf.DynAt(DT_NULL) - elf.Get<Elf32_Phdr>(dynamic).p_offset), "no end"},
        };
        for (const Damage& d : damages)
        {
            std::vector<uint8_t> file = built;
            std::memcpy(&file[sizeof(OSModuleHeader) + d.at], &d.word, 4);
            const char* why = Check(file);
            ASSERT_NE(why, nullptr) << name << ": " << d.what;
            EXPECT_NE(std::string(why).find(d.refusal), std::string::npos) << name << ": " << d.what << ": " << why;
        }
    }
}

// Every prefix of a module and seeded damage of its bytes: the check answers without reading outside
// them (the sanitizer build watches), and a refusal always says why.
TEST(OSModuleImageTest, CutAndDamagedModulesAreAnsweredInsideTheirBytes)
{
    const std::vector<uint8_t> built = ReadModule("TestLogic.rel");
    ASSERT_FALSE(built.empty());
    for (size_t size = 0; size < built.size(); size += 97)
    {
        std::vector<uint8_t> cut(built.begin(), built.begin() + size);
        const char* why = platform::os::CheckModule(cut.data(), cut.size());
        EXPECT_NE(why, nullptr) << size;
    }
    std::mt19937 random(20261219u);
    const size_t elfEnd = sizeof(OSModuleHeader) + 0x600;  // headers and the dynamic tables' segment
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> file = built;
        for (int k = 0; k < 4; ++k)
        {
            const size_t at = sizeof(OSModuleHeader) + random() % (elfEnd - sizeof(OSModuleHeader));
            file[at] = static_cast<uint8_t>(random());
        }
        const char* why = Check(file);
        EXPECT_TRUE(why == nullptr || why[0] != '\0');
    }
}

// Damage that the check lets through can still be fatal to the dynamic linker (a table entry it asserts
// on, an initialiser it calls): the link tries the module in a child process first, so every damaged
// module either links (and unlinks) or is refused, and this process lives on through all of them.
TEST(OSModuleLinkTest, EveryDamagedModuleLinksOrIsRefusedAndTheProcessLivesOn)
{
    const std::vector<uint8_t> built = ReadModule("TestLogic.rel");
    ASSERT_FALSE(built.empty());
    const Elf elf(built);
    const Elf32_Phdr dynamic = elf.Get<Elf32_Phdr>(elf.PhdrAt(PT_DYNAMIC));
    std::mt19937 random(20261220u);
    int checked = 0, linked = 0;
    for (int i = 0; i < 300; ++i)
    {
        std::vector<uint8_t> file = built;
        // A word of the dynamic section set to a small value, a large one or a neighbour's.
        const size_t at = sizeof(OSModuleHeader) + dynamic.p_offset + (random() % (dynamic.p_filesz / 4)) * 4;
        const uint32_t values[] = {0u, 1u, 7u, 0xFFFFFFFFu, static_cast<uint32_t>(random() % 0x40000u)};
        const uint32_t value = values[random() % 5];
        std::memcpy(&file[at], &value, 4);
        if (Check(file) != nullptr)
        {
            continue;
        }
        ++checked;
        std::vector<uint8_t> bss(reinterpret_cast<const OSModuleHeader*>(file.data())->bssSize + 1);
        OSModuleHeader* module = reinterpret_cast<OSModuleHeader*>(file.data());
        if (OSLink(module, bss.data()))
        {
            ++linked;
            EXPECT_TRUE(OSUnlink(module));
        }
    }
    std::printf("%d damaged modules passed the check, %d of them linked\n", checked, linked);
    EXPECT_GT(checked, 0);
    std::vector<uint8_t> file = built;
    std::vector<uint8_t> bss(reinterpret_cast<const OSModuleHeader*>(file.data())->bssSize + 1);
    OSModuleHeader* module = reinterpret_cast<OSModuleHeader*>(file.data());
    ASSERT_TRUE(OSLink(module, bss.data()));
    EXPECT_TRUE(OSUnlink(module));
}
