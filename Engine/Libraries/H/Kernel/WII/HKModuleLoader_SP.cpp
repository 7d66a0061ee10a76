/*
 * Implements module loading on the platform's relocatable module calls, and loads a string table
 * from disc for them. A module pointer is read as an OSModuleHeader without a check, so it must
 * point at a module image in memory. Linking does not run the prolog and unlinking does not run
 * the epilog; the caller asks for those steps separately.
 */
#include "Engine/Libraries/H/Kernel/WII/HKModuleLoader_SP.h"

#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OSModule.h"

namespace
{
OSModuleHeader* Header(void* module)
{
    return static_cast<OSModuleHeader*>(module);
}

const OSModuleHeader* Header(const void* module)
{
    return static_cast<const OSModuleHeader*>(module);
}
}  // namespace

const char* HKModuleLoader_SP::CheckModule(const void* module, unsigned long size) const
{
    return platform::os::CheckModule(module, size);
}

uint32_t HKModuleLoader_SP::GetVersion(const void* module) const
{
    return Header(module)->version;
}

uint32_t HKModuleLoader_SP::GetBssSize(const void* module) const
{
    return Header(module)->bssSize;
}

bool HKModuleLoader_SP::Link(void* module, void* bss)
{
    return (Header(module)->version <= 3 ? OSLinkFixed(Header(module), bss) : OSLink(Header(module), bss)) !=
           0;
}

HKModuleLoader_BC::SymbolResolver HKModuleLoader_SP::CallProlog(void* module)
{
    const uint32_t prolog = Header(module)->prolog;
    // A zero entry means the module has no prolog. The null result looks the same as a prolog that
    // returns null.
    if (prolog == 0)
    {
        return nullptr;
    }
    return reinterpret_cast<SymbolResolver>(
        reinterpret_cast<OSModuleProlog>(static_cast<uintptr_t>(prolog))(module));
}

void HKModuleLoader_SP::CallEpilog(void* module)
{
    const uint32_t epilog = Header(module)->epilog;
    if (epilog != 0)
    {
        reinterpret_cast<OSModuleEpilog>(static_cast<uintptr_t>(epilog))(module);
    }
}

bool HKModuleLoader_SP::Unlink(void* module)
{
    return OSUnlink(Header(module)) != 0;
}

void* HKModuleLoader_SP::LoadStringTable(const char* path)
{
    DVDFileInfo file;
    if (!DVDOpen(path, &file))
    {
        return nullptr;
    }
    // Disc reads work in blocks of 32 bytes, so a file of 100 bytes is read as 128. The extra byte
    // allocated below is for the terminator.
    const uint32_t rounded = memory::RoundUp32(static_cast<uint32_t>(DVDGetLength(&file)));
    uint8_t* buffer = static_cast<uint8_t*>(MMMalloc(rounded + 1));
    // An empty file skips the read and becomes a table of one zero byte.
    if (rounded != 0 && DVDReadPrio(&file, buffer, static_cast<int32_t>(rounded), 0, 2) < 0)
    {
        DVDClose(&file);
        MMFree(buffer);
        return nullptr;
    }
    DVDClose(&file);
    buffer[rounded] = 0;
    // The system keeps using this memory, so on success the buffer is not freed here but handed to
    // the caller.
    OSSetStringTable(buffer);
    return buffer;
}
