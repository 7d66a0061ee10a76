// The structure of a module's shared object, checked before the dynamic linker sees it: the linker
// trusts every offset, count and index it reads (a damaged module once crashed it while relocating and
// looking symbols up), so each table it will walk must lie inside the bytes and agree with the others.
#include <elf.h>

#include <cstring>
#include <initializer_list>

#include "Platform/OS/OSModule.h"

namespace
{
// Mapped bytes beyond this are no logic module (and a huge span would make the linker reserve it).
const uint64_t kMaxSpan = 256u << 20;
const uint32_t kMaxProgramHeaders = 64;
const uint32_t kMaxVersionEntries = 256;
// The libraries a module may name: it is linked against the C library alone (in the sanitizer build,
// also the sanitizers' runtime, which its instrumented code calls).
const char* const kAllowedLibraries[] = {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "ld-linux.so.2",
#if defined(__SANITIZE_ADDRESS__)
                                         "libasan.so.8", "libubsan.so.1", "libstdc++.so.6",
#endif
};

struct Object
{
    const uint8_t* mBytes;
    uint64_t mSize;
    uint64_t mPhoff;
    uint32_t mPhnum;

    template <class T>
    T Read(uint64_t at) const
    {
        T value;
        std::memcpy(&value, mBytes + at, sizeof(T));
        return value;
    }
    bool InFile(uint64_t at, uint64_t bytes) const { return at <= mSize && bytes <= mSize - at; }
    Elf32_Phdr Phdr(uint32_t i) const { return Read<Elf32_Phdr>(mPhoff + uint64_t(i) * sizeof(Elf32_Phdr)); }

    // The file offset of [address, address + bytes) when a loadable segment holds all of it in the file's
    // part; false otherwise.
    bool Map(uint64_t address, uint64_t bytes, uint64_t* offset) const
    {
        for (uint32_t i = 0; i < mPhnum; ++i)
        {
            const Elf32_Phdr p = Phdr(i);
            if (p.p_type == PT_LOAD && address >= p.p_vaddr && address - p.p_vaddr <= p.p_filesz &&
                bytes <= p.p_filesz - (address - p.p_vaddr))
            {
                *offset = p.p_offset + (address - p.p_vaddr);
                return true;
            }
        }
        return false;
    }
    // True when [address, address + bytes) lies in the memory of one loadable segment with all `flags`.
    bool InMemory(uint64_t address, uint64_t bytes, uint32_t flags) const
    {
        for (uint32_t i = 0; i < mPhnum; ++i)
        {
            const Elf32_Phdr p = Phdr(i);
            if (p.p_type == PT_LOAD && (p.p_flags & flags) == flags && address >= p.p_vaddr &&
                address - p.p_vaddr <= p.p_memsz && bytes <= p.p_memsz - (address - p.p_vaddr))
            {
                return true;
            }
        }
        return false;
    }
};

struct Dynamic
{
    uint64_t mValue[DT_NUM] = {};
    bool mHas[DT_NUM] = {};
    uint64_t mGnuHash = 0, mVersym = 0, mVerneed = 0, mVerdef = 0;
    bool mHasGnuHash = false, mHasVersym = false, mHasVerneed = false, mHasVerdef = false;
};

// Notes the linker parses in the mapped module (the GNU property note): each inside its segment.
bool NotesInside(const Object& o, const Elf32_Phdr& p)
{
    uint64_t at = 0;
    if (p.p_filesz == 0)
    {
        return true;
    }
    if (p.p_filesz != p.p_memsz || !o.Map(p.p_vaddr, p.p_filesz, &at))
    {
        return false;
    }
    const uint64_t end = at + p.p_filesz;
    while (at < end)
    {
        if (end - at < 12)
        {
            return false;
        }
        const uint64_t name = (uint64_t(o.Read<uint32_t>(at)) + 3) & ~uint64_t(3);
        const uint64_t desc = (uint64_t(o.Read<uint32_t>(at + 4)) + 3) & ~uint64_t(3);
        if (name + desc > end - at - 12)
        {
            return false;
        }
        at += 12 + name + desc;
    }
    return true;
}

const char* CheckProgramHeaders(const Object& o, uint32_t* dynamic)
{
    uint64_t lastEnd = 0;
    uint32_t loads = 0;
    bool haveDynamic = false;
    for (uint32_t i = 0; i < o.mPhnum; ++i)
    {
        const Elf32_Phdr p = o.Phdr(i);
        switch (p.p_type)
        {
            case PT_LOAD:
                if (!o.InFile(p.p_offset, p.p_filesz) || p.p_filesz > p.p_memsz)
                {
                    return "a loadable segment lies outside the file or holds more bytes than it maps";
                }
                if ((p.p_align & (p.p_align - 1)) != 0 ||
                    (p.p_align > 1 && p.p_vaddr % p.p_align != p.p_offset % p.p_align))
                {
                    return "a loadable segment is not aligned as its file offset";
                }
                if ((loads != 0 && p.p_vaddr < lastEnd) || uint64_t(p.p_vaddr) + p.p_memsz > kMaxSpan)
                {
                    return "loadable segments overlap, are out of order or span too much memory";
                }
                lastEnd = uint64_t(p.p_vaddr) + p.p_memsz;
                ++loads;
                break;
            case PT_DYNAMIC:
                if (haveDynamic || !o.InFile(p.p_offset, p.p_filesz) || p.p_filesz % sizeof(Elf32_Dyn) != 0 ||
                    p.p_filesz == 0)
                {
                    return "the dynamic section is missing its bounds or given twice";
                }
                *dynamic = i;
                haveDynamic = true;
                break;
            case PT_NOTE:
            case PT_GNU_PROPERTY:
                if (!o.InFile(p.p_offset, p.p_filesz))
                {
                    return "a segment lies outside the file";
                }
                break;
            case PT_TLS:
            case PT_INTERP:
                return "the module has thread-local storage or an interpreter";
            case PT_NULL:
            case PT_PHDR:
            case PT_GNU_EH_FRAME:
            case PT_GNU_STACK:
            case PT_GNU_RELRO:
                if (p.p_filesz != 0 && !o.InFile(p.p_offset, p.p_filesz))
                {
                    return "a segment lies outside the file";
                }
                break;
            default:
                // The loader skips a type it does not know: a loadable segment whose type was damaged
                // would leave its bytes unmapped under code that reads them.
                return "a segment has a type the loader does not know";
        }
    }
    if (loads == 0 || !haveDynamic)
    {
        return "the module has no loadable segment or no dynamic section";
    }
    for (uint32_t i = 0; i < o.mPhnum; ++i)
    {
        const Elf32_Phdr p = o.Phdr(i);
        // What the loader and the unwinder read in memory must be mapped: a loadable segment turned into
        // a null one leaves these pointing at nothing.
        if ((p.p_type == PT_DYNAMIC || p.p_type == PT_GNU_EH_FRAME || p.p_type == PT_GNU_RELRO) &&
            !o.InMemory(p.p_vaddr, p.p_memsz, 0))
        {
            return "a segment the loader reads lies outside the module's loadable segments";
        }
        if ((p.p_type == PT_NOTE || p.p_type == PT_GNU_PROPERTY) && !NotesInside(o, p))
        {
            return "a note segment is damaged or lies outside the module's segments";
        }
    }
    return nullptr;
}

const char* ReadDynamic(const Object& o, uint32_t segment, Dynamic* d)
{
    const Elf32_Phdr p = o.Phdr(segment);
    uint64_t mapped = 0;
    if (!o.Map(p.p_vaddr, p.p_filesz, &mapped) || mapped != p.p_offset)
    {
        return "the dynamic section is not where its segment maps it";
    }
    const uint32_t count = p.p_filesz / sizeof(Elf32_Dyn);
    bool ended = false;
    for (uint32_t i = 0; i < count && !ended; ++i)
    {
        const Elf32_Dyn e = o.Read<Elf32_Dyn>(p.p_offset + uint64_t(i) * sizeof(Elf32_Dyn));
        const uint64_t v = e.d_un.d_val;
        switch (e.d_tag)
        {
            case DT_NULL:
                ended = true;
                break;
            case DT_RPATH:
            case DT_RUNPATH:
            case DT_TEXTREL:
            case DT_RELA:
            case DT_RELASZ:
            case DT_AUXILIARY:
            case DT_FILTER:
#ifdef DT_RELR
            case DT_RELR:
            case DT_RELRSZ:
#endif
                return "the dynamic section asks for a search path, text relocations, RELA relocations or "
                       "another object";
            case DT_FLAGS:
                if ((v & DF_TEXTREL) != 0)
                {
                    return "the dynamic section asks for text relocations";
                }
                break;
            case DT_GNU_HASH:
                d->mGnuHash = v;
                d->mHasGnuHash = true;
                break;
            case DT_VERSYM:
                d->mVersym = v;
                d->mHasVersym = true;
                break;
            case DT_VERNEED:
                d->mVerneed = v;
                d->mHasVerneed = true;
                break;
            case DT_VERDEF:
                d->mVerdef = v;
                d->mHasVerdef = true;
                break;
            default:
                if (e.d_tag >= 0 && e.d_tag < DT_NUM && e.d_tag != DT_NEEDED)
                {
                    d->mValue[e.d_tag] = v;
                    d->mHas[e.d_tag] = true;
                }
                break;
        }
    }
    if (!ended)
    {
        return "the dynamic section has no end";
    }
    return nullptr;
}

// The section headers, which the loader never reads, record where the linker placed each part of the
// module; a loadable segment or a dynamic entry that disagrees with them was damaged:
// - a segment's file part holds every section with bytes in the file and none of the zero-filled ones (a
//   file part grown over the zero-filled data hands the module's variables other bytes of the file as
//   their first values), its memory every section that starts in it, and its access what they need;
// - the relocation tables of the dynamic section hold every relocation section (a table cut short leaves
//   pointers unrelocated).
const char* CheckSections(const Object& o, const Elf32_Ehdr& h, const Dynamic& d)
{
    if (h.e_shentsize != sizeof(Elf32_Shdr) || h.e_shnum == 0 || h.e_shoff % 4 != 0 ||
        !o.InFile(h.e_shoff, uint64_t(h.e_shnum) * sizeof(Elf32_Shdr)))
    {
        return "its section headers are missing or lie outside the file";
    }
    for (uint32_t i = 0; i < h.e_shnum; ++i)
    {
        const Elf32_Shdr s = o.Read<Elf32_Shdr>(h.e_shoff + uint64_t(i) * sizeof(Elf32_Shdr));
        if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_size == 0)
        {
            continue;
        }
        bool placed = false;
        for (uint32_t k = 0; k < o.mPhnum && !placed; ++k)
        {
            const Elf32_Phdr p = o.Phdr(k);
            if (p.p_type != PT_LOAD || s.sh_addr < p.p_vaddr || s.sh_addr - p.p_vaddr >= p.p_memsz)
            {
                continue;
            }
            const uint64_t from = s.sh_addr - p.p_vaddr;
            if (from + s.sh_size > p.p_memsz)
            {
                return "a loadable segment's memory ends inside one of its sections";
            }
            const bool inFile = s.sh_type != SHT_NOBITS;
            if (inFile ? from + s.sh_size > p.p_filesz || s.sh_offset != uint64_t(p.p_offset) + from
                       : from < p.p_filesz)
            {
                return "a loadable segment's file part disagrees with its sections";
            }
            if ((p.p_flags & PF_R) == 0 || ((s.sh_flags & SHF_WRITE) != 0 && (p.p_flags & PF_W) == 0) ||
                ((s.sh_flags & SHF_EXECINSTR) != 0 && (p.p_flags & PF_X) == 0))
            {
                return "a loadable segment's access denies what its sections need";
            }
            placed = true;
        }
        if (!placed)
        {
            return "a section lies outside the module's loadable segments";
        }
        const auto holds = [&s](bool has, uint64_t at, uint64_t bytes) {
            return has && s.sh_addr >= at && s.sh_addr - at <= bytes && s.sh_size <= bytes - (s.sh_addr - at);
        };
        if (s.sh_type == SHT_REL &&
            !holds(d.mHas[DT_REL] && d.mHas[DT_RELSZ], d.mValue[DT_REL], d.mValue[DT_RELSZ]) &&
            !holds(d.mHas[DT_JMPREL] && d.mHas[DT_PLTRELSZ], d.mValue[DT_JMPREL], d.mValue[DT_PLTRELSZ]))
        {
            return "a relocation section lies outside the dynamic section's relocation tables";
        }
    }
    return nullptr;
}

// The names of the dynamic section (needed libraries, the object's own name): inside the string table,
// and only the libraries a module may use.
const char* CheckNeeded(const Object& o, uint32_t segment, uint64_t strtab, uint64_t strsz)
{
    const Elf32_Phdr p = o.Phdr(segment);
    for (uint32_t i = 0; i < p.p_filesz / sizeof(Elf32_Dyn); ++i)
    {
        const Elf32_Dyn e = o.Read<Elf32_Dyn>(p.p_offset + uint64_t(i) * sizeof(Elf32_Dyn));
        if (e.d_tag == DT_NULL)
        {
            break;
        }
        if (e.d_tag != DT_NEEDED && e.d_tag != DT_SONAME)
        {
            continue;
        }
        if (e.d_un.d_val >= strsz)
        {
            return "a library name lies outside the string table";
        }
        if (e.d_tag == DT_NEEDED)
        {
            const char* name = reinterpret_cast<const char*>(o.mBytes + strtab + e.d_un.d_val);
            bool allowed = false;
            for (const char* library : kAllowedLibraries)
            {
                allowed = allowed || std::strcmp(name, library) == 0;
            }
            if (!allowed)
            {
                return "the module needs a library other than the C library";
            }
        }
    }
    return nullptr;
}

// The number of symbols, from the hash table the linker searches (GNU or classic); 0 when damaged.
uint64_t SymbolCount(const Object& o, const Dynamic& d)
{
    uint64_t at = 0;
    if (d.mHasGnuHash)
    {
        if (!o.Map(d.mGnuHash, 16, &at))
        {
            return 0;
        }
        const uint32_t buckets = o.Read<uint32_t>(at);
        const uint32_t symoffset = o.Read<uint32_t>(at + 4);
        const uint32_t bloomWords = o.Read<uint32_t>(at + 8);
        const uint32_t shift = o.Read<uint32_t>(at + 12);
        const uint64_t bucketsAt = 16 + uint64_t(bloomWords) * 4;
        uint64_t table = 0;
        if (buckets == 0 || bloomWords == 0 || shift >= 32 || (bloomWords & (bloomWords - 1)) != 0 ||
            !o.Map(d.mGnuHash, bucketsAt + uint64_t(buckets) * 4, &table))
        {
            return 0;
        }
        // Every chain ends with a value whose low bit is set; the chain of the highest bucket ends last,
        // so the walks of all the others end inside what it covers.
        uint32_t highest = 0;
        for (uint32_t b = 0; b < buckets; ++b)
        {
            const uint32_t first = o.Read<uint32_t>(table + bucketsAt + uint64_t(b) * 4);
            if (first != 0 && first < symoffset)
            {
                return 0;
            }
            highest = first > highest ? first : highest;
        }
        if (highest == 0)
        {
            return symoffset;
        }
        const uint64_t chains = d.mGnuHash + bucketsAt + uint64_t(buckets) * 4;
        for (uint64_t i = highest;; ++i)
        {
            uint64_t chain = 0;
            if (!o.Map(chains + (i - symoffset) * 4, 4, &chain))
            {
                return 0;
            }
            if ((o.Read<uint32_t>(chain) & 1u) != 0)
            {
                return i + 1;
            }
        }
    }
    if (d.mHas[DT_HASH] && o.Map(d.mValue[DT_HASH], 8, &at))
    {
        const uint32_t buckets = o.Read<uint32_t>(at);
        const uint32_t chains = o.Read<uint32_t>(at + 4);
        uint64_t table = 0;
        if (buckets == 0 || !o.Map(d.mValue[DT_HASH], 8 + (uint64_t(buckets) + chains) * 4, &table))
        {
            return 0;
        }
        for (uint64_t i = 0; i < uint64_t(buckets) + chains; ++i)
        {
            if (o.Read<uint32_t>(table + 8 + i * 4) >= chains)
            {
                return 0;
            }
        }
        return chains;
    }
    return 0;
}

const char* CheckSymbols(const Object& o, uint64_t symtab, uint64_t count, uint64_t strsz)
{
    for (uint64_t i = 1; i < count; ++i)
    {
        const Elf32_Sym s = o.Read<Elf32_Sym>(symtab + i * sizeof(Elf32_Sym));
        if (s.st_name >= strsz)
        {
            return "a symbol's name lies outside the string table";
        }
        if (ELF32_ST_TYPE(s.st_info) == STT_TLS || ELF32_ST_TYPE(s.st_info) == STT_GNU_IFUNC)
        {
            return "a symbol is thread-local or chooses its own address";
        }
        if (s.st_shndx != SHN_UNDEF && s.st_shndx < SHN_LORESERVE && !o.InMemory(s.st_value, s.st_size, 0))
        {
            return "a symbol lies outside the module's segments";
        }
    }
    return nullptr;
}

// The end of the module's memory, behind its last loadable segment.
uint64_t MemoryEnd(const Object& o)
{
    uint64_t end = 0;
    for (uint32_t i = 0; i < o.mPhnum; ++i)
    {
        const Elf32_Phdr p = o.Phdr(i);
        end = p.p_type == PT_LOAD && uint64_t(p.p_vaddr) + p.p_memsz > end ? uint64_t(p.p_vaddr) + p.p_memsz : end;
    }
    return end;
}

const char* CheckRelocations(const Object& o, uint64_t address, uint64_t bytes, uint64_t symbols)
{
    if (bytes == 0)
    {
        return nullptr;
    }
    uint64_t at = 0;
    if (bytes % sizeof(Elf32_Rel) != 0 || !o.Map(address, bytes, &at))
    {
        return "a relocation table lies outside the file";
    }
    for (uint64_t i = 0; i < bytes / sizeof(Elf32_Rel); ++i)
    {
        const Elf32_Rel r = o.Read<Elf32_Rel>(at + i * sizeof(Elf32_Rel));
        const uint32_t type = ELF32_R_TYPE(r.r_info);
        if (type != R_386_NONE && type != R_386_32 && type != R_386_PC32 && type != R_386_GLOB_DAT &&
            type != R_386_JMP_SLOT && type != R_386_RELATIVE)
        {
            return "a relocation is of a type a module does not use";
        }
        if (ELF32_R_SYM(r.r_info) >= symbols)
        {
            return "a relocation names a symbol outside the symbol table";
        }
        // The first DT_RELCOUNT entries are applied as relative ones whatever their type says.
        if (!o.InMemory(r.r_offset, 4, PF_W))
        {
            return "a relocation writes outside the module's writable segments";
        }
        // A relative relocation makes a pointer of the module's base and the word in place: into the module.
        uint64_t place = 0;
        if (type == R_386_RELATIVE && o.Map(r.r_offset, 4, &place) && o.Read<uint32_t>(place) >= MemoryEnd(o))
        {
            return "a relocation makes a pointer outside the module";
        }
    }
    return nullptr;
}

// The version tables the linker reads beside the symbols: each inside the file, names in the string
// table, every symbol's version index one that the tables define.
const char* CheckVersions(const Object& o, const Dynamic& d, uint64_t symbols, uint64_t strsz)
{
    uint32_t highest = 1;
    uint64_t at = 0;
    if (d.mHasVerneed)
    {
        // The linker follows the next offsets until one is 0, whatever the count says.
        uint64_t entry = d.mVerneed;
        for (uint32_t n = 0;; ++n)
        {
            if (n == kMaxVersionEntries)
            {
                return "the version requirements do not end";
            }
            if (!o.Map(entry, sizeof(Elf32_Verneed), &at))
            {
                return "a version requirement lies outside the file";
            }
            const Elf32_Verneed v = o.Read<Elf32_Verneed>(at);
            if (v.vn_version != 1 || v.vn_file >= strsz)
            {
                return "a version requirement is damaged";
            }
            uint64_t aux = entry + v.vn_aux;
            for (uint32_t k = 0; v.vn_cnt != 0; ++k)
            {
                if (k == kMaxVersionEntries)
                {
                    return "the version requirements do not end";
                }
                uint64_t auxAt = 0;
                if (!o.Map(aux, sizeof(Elf32_Vernaux), &auxAt))
                {
                    return "a version requirement lies outside the file";
                }
                const Elf32_Vernaux a = o.Read<Elf32_Vernaux>(auxAt);
                if (a.vna_name >= strsz || (a.vna_other & 0x7FFF) == 0)
                {
                    return "a version requirement is damaged";
                }
                highest = (a.vna_other & 0x7FFFu) > highest ? (a.vna_other & 0x7FFFu) : highest;
                if (a.vna_next == 0)
                {
                    break;
                }
                aux += a.vna_next;
            }
            if (v.vn_next == 0)
            {
                break;
            }
            entry += v.vn_next;
        }
    }
    if (d.mHasVerdef)
    {
        uint64_t entry = d.mVerdef;
        for (uint32_t n = 0;; ++n)
        {
            if (n == kMaxVersionEntries)
            {
                return "the version definitions do not end";
            }
            if (!o.Map(entry, sizeof(Elf32_Verdef), &at))
            {
                return "a version definition lies outside the file";
            }
            const Elf32_Verdef v = o.Read<Elf32_Verdef>(at);
            uint64_t auxAt = 0;
            if (v.vd_version != 1 || (v.vd_cnt != 0 && !o.Map(entry + v.vd_aux, sizeof(Elf32_Verdaux), &auxAt)) ||
                (v.vd_cnt != 0 && o.Read<Elf32_Verdaux>(auxAt).vda_name >= strsz))
            {
                return "a version definition is damaged";
            }
            highest = (v.vd_ndx & 0x7FFFu) > highest ? (v.vd_ndx & 0x7FFFu) : highest;
            if (v.vd_next == 0)
            {
                break;
            }
            entry += v.vd_next;
        }
    }
    if (d.mHasVersym)
    {
        if (!o.Map(d.mVersym, symbols * 2, &at))
        {
            return "the symbol versions lie outside the file";
        }
        for (uint64_t i = 0; i < symbols; ++i)
        {
            if ((o.Read<uint16_t>(at + i * 2) & 0x7FFFu) > highest)
            {
                return "a symbol names a version the module does not define or need";
            }
        }
    }
    return nullptr;
}

// Functions the linker calls while linking and unlinking: inside an executable segment.
const char* CheckInitialisers(const Object& o, const Dynamic& d)
{
    for (int tag : {DT_INIT, DT_FINI})
    {
        if (d.mHas[tag] && !o.InMemory(d.mValue[tag], 1, PF_X))
        {
            return "an initialiser or finaliser lies outside the module's code";
        }
    }
    const int arrays[][2] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                             {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
    for (const auto& a : arrays)
    {
        if (!d.mHas[a[0]] && !d.mHas[a[1]])
        {
            continue;
        }
        const uint64_t bytes = d.mValue[a[1]];
        uint64_t at = 0;
        if (bytes % 4 != 0 || !o.Map(d.mValue[a[0]], bytes, &at) || !o.InMemory(d.mValue[a[0]], bytes, PF_W))
        {
            return "an initialiser table lies outside the file";
        }
        // Relocated by the module's base: the stored words are the functions' addresses in the module.
        for (uint64_t i = 0; i < bytes / 4; ++i)
        {
            const uint32_t f = o.Read<uint32_t>(at + i * 4);
            if (f != 0 && f != 0xFFFFFFFFu && !o.InMemory(f, 1, PF_X))
            {
                return "an initialiser lies outside the module's code";
            }
        }
    }
    return nullptr;
}
}  // namespace

namespace platform
{
namespace os
{
const char* CheckModuleObject(const void* bytes, size_t size)
{
    Object o = {static_cast<const uint8_t*>(bytes), size, 0, 0};
    if (bytes == nullptr || size < sizeof(Elf32_Ehdr))
    {
        return "its shared object is shorter than an ELF header";
    }
    const Elf32_Ehdr h = o.Read<Elf32_Ehdr>(0);
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS32 ||
        h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_ident[EI_VERSION] != EV_CURRENT || h.e_type != ET_DYN ||
        h.e_machine != EM_386 || h.e_version != EV_CURRENT || h.e_ehsize != sizeof(Elf32_Ehdr))
    {
        return "its shared object is not an i386 ELF shared object";
    }
    if (h.e_phentsize != sizeof(Elf32_Phdr) || h.e_phnum == 0 || h.e_phnum > kMaxProgramHeaders ||
        h.e_phoff % 4 != 0 || !o.InFile(h.e_phoff, uint64_t(h.e_phnum) * sizeof(Elf32_Phdr)))
    {
        return "its program headers lie outside the file";
    }
    o.mPhoff = h.e_phoff;
    o.mPhnum = h.e_phnum;
    uint32_t dynamicSegment = 0;
    if (const char* why = CheckProgramHeaders(o, &dynamicSegment))
    {
        return why;
    }
    Dynamic d;
    if (const char* why = ReadDynamic(o, dynamicSegment, &d))
    {
        return why;
    }
    if (const char* why = CheckSections(o, h, d))
    {
        return why;
    }
    uint64_t strtab = 0;
    uint64_t symtab = 0;
    const uint64_t strsz = d.mValue[DT_STRSZ];
    if (!d.mHas[DT_STRTAB] || strsz == 0 || !o.Map(d.mValue[DT_STRTAB], strsz, &strtab) ||
        o.mBytes[strtab + strsz - 1] != 0)
    {
        return "its string table lies outside the file or has no end";
    }
    if (const char* why = CheckNeeded(o, dynamicSegment, strtab, strsz))
    {
        return why;
    }
    const uint64_t symbols = SymbolCount(o, d);
    if (!d.mHas[DT_SYMTAB] || (d.mHas[DT_SYMENT] && d.mValue[DT_SYMENT] != sizeof(Elf32_Sym)) || symbols == 0 ||
        !o.Map(d.mValue[DT_SYMTAB], symbols * sizeof(Elf32_Sym), &symtab))
    {
        return "its symbol table or the hash table that counts it lies outside the file";
    }
    if (const char* why = CheckSymbols(o, symtab, symbols, strsz))
    {
        return why;
    }
    if ((d.mHas[DT_RELENT] && d.mValue[DT_RELENT] != sizeof(Elf32_Rel)) ||
        (d.mHas[DT_PLTREL] && d.mValue[DT_PLTREL] != DT_REL) || d.mHas[DT_REL] != d.mHas[DT_RELSZ] ||
        d.mHas[DT_JMPREL] != d.mHas[DT_PLTRELSZ])
    {
        return "its relocation tables are not the REL tables of i386";
    }
    if (const char* why = CheckRelocations(o, d.mValue[DT_REL], d.mHas[DT_REL] ? d.mValue[DT_RELSZ] : 0, symbols))
    {
        return why;
    }
    if (const char* why =
            CheckRelocations(o, d.mValue[DT_JMPREL], d.mHas[DT_JMPREL] ? d.mValue[DT_PLTRELSZ] : 0, symbols))
    {
        return why;
    }
    if (const char* why = CheckVersions(o, d, symbols, strsz))
    {
        return why;
    }
    if (d.mHas[DT_PLTGOT] && !o.InMemory(d.mValue[DT_PLTGOT], 12, PF_W))
    {
        return "its global offset table lies outside the module's writable segments";
    }
    return CheckInitialisers(o, d);
}
}  // namespace os
}  // namespace platform
