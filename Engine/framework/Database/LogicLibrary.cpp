/*
 * Resolves a library's stored name hash to its code resource and manages the heap block that other
 * logic uses as its interface.
 */
#include "Engine/framework/Database/LogicLibrary.h"

#include "Engine/framework/Database/LogicCodeResource.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
LogicLibrary::LogicLibrary(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx), mpInterface(nullptr)
{
    // Until this assignment the pointer field holds the stored 32-bit name hash, so it is read as
    // a number and then overwritten with the address.
    mpCodeResource = LogicCodeResource::FromStoredHash(
        ctx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpCodeResource)));
}

LogicLibrary::~LogicLibrary()
{
    MMFree(mpInterface);
    mpInterface = nullptr;
}

void* LogicLibrary::RegisterLib(unsigned long size)
{
    // The old block is released after the new one is allocated; its contents are not carried over,
    // and pointers to it go stale.
    void* block = MMMalloc(size);
    MMFree(mpInterface);
    mpInterface = block;
    return block;
}
}  // namespace database
