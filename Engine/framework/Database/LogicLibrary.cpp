#include "Engine/framework/Database/LogicLibrary.h"

#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicItemTypes.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
LogicLibrary::LogicLibrary(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx), mpInterface(nullptr)
{
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpCodeResource));
    // Only a code resource's hash may name the library's code: any other item would be called as one.
    mpCodeResource = (hash >> 24) == kItemTypeLogicCodeResource
                         ? static_cast<LogicCodeResource*>(ctx.InternalQueryByHash(hash))
                         : nullptr;
}

LogicLibrary::~LogicLibrary()
{
    MMFree(mpInterface);
    mpInterface = nullptr;
}

void* LogicLibrary::RegisterLib(unsigned long size)
{
    void* block = MMMalloc(size);
    MMFree(mpInterface);
    mpInterface = block;
    return block;
}
}  // namespace database
