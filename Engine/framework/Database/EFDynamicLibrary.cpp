/*
 * Loads, binds and unloads code modules read from disk, one SDllImportInfo record per module. A
 * load runs in a fixed order: read the file, check and link it, call its prolog for a name
 * resolver, call its init function, then fill the imports. Unload runs the epilog before the
 * unlink. Bound records sit in one shared list, newest first, which EFDynamicLibraryUnloadAll
 * empties, so a record must stay alive while its module is loaded.
 */
#include "Engine/framework/Database/EFDynamicLibrary.h"

#include <cstdio>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/Libraries/H/Kernel/HKModuleLoader.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Libraries/Base/Collections/DTSimpleLinkList.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
DTSimpleLinkList<SDllImportInfo> soEFDynamicLibraryList;

// Opens the module file; 0 when it cannot be opened.
unsigned long OpenModule(const SDllImportInfo* info, char (&path)[128])
{
    std::snprintf(path, sizeof(path), "/Dll/%s_%s%s.rel", info->mszName, "Tesm", "Ret");
    const unsigned long file = HKFopen(path, "r");
    return file != 0 && file < 4 ? file : 0;
}

// Padded size plus uninitialised data, from the file's size and header; 0 when the header is not there.
uint32_t NeededSize(unsigned long file)
{
    alignas(32) uint8_t header[HKModuleLoader_BC::kHeaderSize];
    // Reading the header moves the file position, so ReadAndLink seeks back to 0 before it reads
    // the module.
    if (HKFread(header, HKModuleLoader_BC::kHeaderSize, 1, file) !=
        static_cast<long>(HKModuleLoader_BC::kHeaderSize))
    {
        return 0;
    }
    // A 100-byte file with 40 bytes of uninitialised data needs 128 + 40 = 168 bytes.
    return memory::RoundUp32(static_cast<uint32_t>(HKFsize(file))) + goHKModuleLoader.GetBssSize(header);
}

// Frees a buffer the loader took itself; one given by the user stays in the record, so a failed
// read or link leaves it for another try.
void ForgetOwnBuffer(SDllImportInfo* info)
{
    if (info->mbOwnsBuffer)
    {
        MMFree(info->mpBuffer);
        info->mpBuffer = nullptr;
        info->muiBufferSize = 0;
        info->mbOwnsBuffer = false;
    }
}

void* ReadAndLink(SDllImportInfo* info, unsigned long file, const char* path)
{
    const uint32_t size = static_cast<uint32_t>(HKFsize(file));
    const uint32_t padded = memory::RoundUp32(size);
    const uint32_t needed = NeededSize(file);
    if (needed == 0)
    {
        return nullptr;
    }
    info->muiNeededSize = needed;
    uint8_t* module;
    if (info->mpBuffer == nullptr)
    {
        info->mpBuffer = MMBackMalloc(needed + 32);
        info->muiBufferSize = needed + 32;
        info->mbOwnsBuffer = true;
        DTPrintf("Allocating %d bytes for: %s\n", int(needed + 32), path);
        module = static_cast<uint8_t*>(info->mpBuffer);
    }
    else
    {
        // Moves to the next 32-byte boundary, even from an aligned address: 0x1000 and 0x1004 both
        // give 0x1020. This uses up to 32 bytes, which is why EFDynamicLibrarySize adds 32.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(info->mpBuffer) & ~uintptr_t(31)) + 32;
        const uintptr_t end = reinterpret_cast<uintptr_t>(info->mpBuffer) + info->muiBufferSize;
        // start can pass end in a tiny buffer, and the unsigned difference would then wrap to a
        // huge size.
        if (start > end || end - start < needed)
        {
            DTPrintf("EFDynamicLibrary: %s needs %u bytes; the given buffer is too small\n", path, needed);
            return nullptr;
        }
        module = reinterpret_cast<uint8_t*>(start);
    }
    HKFseek(file, 0, 0);
    // Asks for the padded length, but the file itself ends at size, so a count from size up is a
    // full read.
    if (HKFread(module, padded, 1, file) < static_cast<long>(size))
    {
        ForgetOwnBuffer(info);
        return nullptr;
    }
    const char* why = goHKModuleLoader.CheckModule(module, size);
    // The uninitialised data starts right after the padded file, the layout NeededSize counted.
    if (why != nullptr || !goHKModuleLoader.Link(module, module + padded))
    {
        DTPrintf("EFDynamicLibrary: %s is refused: %s\n", path, why != nullptr ? why : "it does not link");
        ForgetOwnBuffer(info);
        return nullptr;
    }
    return module;
}
}  // namespace

void* LoadDllFile(SDllImportInfo* info)
{
    char path[128];
    const unsigned long file = OpenModule(info, path);
    if (file == 0)
    {
        return nullptr;
    }
    void* module = ReadAndLink(info, file, path);
    HKFclose(file);
    return module;
}

bool EFDynamicLibraryLoad(SDllImportInfo* info)
{
    if (info->mpModule != nullptr)
    {
        EFDynamicLibraryUnload(info);
        return false;
    }
    void* module = LoadDllFile(info);
    if (module == nullptr)
    {
        return false;
    }
    // Set before binding, because EFDynamicLibraryUnload skips the epilog and unlink when mpModule
    // is null.
    info->mpModule = module;
    if (!EFDynamicLibraryImport(info, goHKModuleLoader.CallProlog(module)))
    {
        // Not in the loaded list, so no unload would reach it: it goes now, with its buffer.
        EFDynamicLibraryUnload(info);
        return false;
    }
    return true;
}

bool EFDynamicLibraryImport(SDllImportInfo* info, void* (*resolver)(const char* name))
{
    if (resolver == nullptr)
    {
        return false;
    }
    void* init = resolver(kLogicDllInitName);
    if (init == nullptr)
    {
        DTPrintf("EFDynamicLibrary: module \"%s\" has no \"DllInit\"\n", info->mszName);
        EFDynamicLibraryResetImport(info);
        return false;
    }
    reinterpret_cast<LogicDllInitFunc_>(init)(database::LogicCodeResource::GetApiTable());
    bool bound = true;
    // Goes on after a missing name so that the log lists every one.
    for (uint32_t i = 0; i < info->muiImportCount; ++i)
    {
        const SDllImportInfo::Import& import = info->mpImports[i];
        *import.mpVariable = reinterpret_cast<EFApiSlot>(resolver(import.mszName));
        // A resolver that hands back the stub counts as a missing name too.
        if (*import.mpVariable == nullptr || *import.mpVariable == info->mpfnStub)
        {
            DTPrintf("EFDynamicLibrary: module \"%s\" has no \"%s\"\n", info->mszName, import.mszName);
            bound = false;
        }
    }
    if (!bound)
    {
        EFDynamicLibraryResetImport(info);
        return false;
    }
    soEFDynamicLibraryList.PushFront(info);
    return true;
}

bool EFDynamicLibraryUnload(SDllImportInfo* info)
{
    if (info->mpModule == nullptr)
    {
        EFDynamicLibraryResetImport(info);
        return false;
    }
    goHKModuleLoader.CallEpilog(info->mpModule);
    goHKModuleLoader.Unlink(info->mpModule);
    // Frees only a loader-owned buffer. The lines below also drop a user's buffer from the record
    // without freeing it, so it must be given again before the next load, or the loader allocates
    // one.
    ForgetOwnBuffer(info);
    info->mpModule = nullptr;
    info->mpBuffer = nullptr;
    info->muiBufferSize = 0;
    EFDynamicLibraryResetImport(info);
    soEFDynamicLibraryList.Remove(info);
    return true;
}

uint32_t EFDynamicLibrarySize(SDllImportInfo* info)
{
    if (info->muiNeededSize == 0)
    {
        char path[128];
        const unsigned long file = OpenModule(info, path);
        if (file == 0)
        {
            return 0;
        }
        info->muiNeededSize = NeededSize(file);
        HKFclose(file);
        if (info->muiNeededSize == 0)
        {
            return 0;
        }
    }
    return info->muiNeededSize + 32;
}

void EFDynamicLibraryResetImport(SDllImportInfo* info)
{
    for (uint32_t i = 0; i < info->muiImportCount; ++i)
    {
        *info->mpImports[i].mpVariable = info->mpfnStub;
    }
}

void EFDynamicLibraryUnloadAll()
{
    // Ends because each unload takes the head off the list, which EFDynamicLibraryUnload does only
    // while mpModule is set; a caller binding through EFDynamicLibraryImport directly must set it
    // first.
    while (SDllImportInfo* info = soEFDynamicLibraryList.GetHead())
    {
        EFDynamicLibraryUnload(info);
    }
}

SDllImportInfo* EFDynamicLibraryFirstLoaded()
{
    return soEFDynamicLibraryList.GetHead();
}
