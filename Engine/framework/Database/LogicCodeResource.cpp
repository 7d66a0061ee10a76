#include "Engine/framework/Database/LogicCodeResource.h"

#include <cstdio>
#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
void** LogicCodeResource::msppvGlobalData[kGlobalDataSlots] = {};
EFApiSlot* LogicCodeResource::mspApiTable = nullptr;

namespace
{
const uint32_t kStoredNone = 0xFFFFFFFFu;
const uint32_t kStoredNoneOffset = 0xFFFFFFFDu;
const char* const kSuffixes[3] = {kLogicConstructorSuffix, kLogicDestructorSuffix, kLogicRegisterSuffix};
const unsigned kEntryOffsets[3] = {52, 56, 60};

// The item head's name: 32 characters, terminated here even when all 32 are used.
void ItemName(const uint8_t* item, char (&name)[LoadInPlaceBase::kNameSize + 1])
{
    std::memcpy(name, item + 16, LoadInPlaceBase::kNameSize);
    name[LoadInPlaceBase::kNameSize] = '\0';
}

uint32_t StoredWord(const uint8_t* item, unsigned offset)
{
    uint32_t word;
    std::memcpy(&word, item + offset, sizeof(word));
    return word;
}

// Adds variable to a list of pointer variables: nothing when present, else the first free entry.
void RegisterVariable(void** (&list)[10], void** variable)
{
    for (void**& entry : list)
    {
        if (entry == variable)
        {
            return;
        }
        if (entry == nullptr)
        {
            entry = variable;
            return;
        }
    }
}
}  // namespace

bool LogicCodeResource::CheckBinding(const uint8_t* item, lip::SymbolResolver resolver, char* why,
                                     unsigned long whySize)
{
    if (resolver != nullptr)
    {
        return true;  // entry points are bound by name; a missing one is null (reported at construction)
    }
    char name[kNameSize + 1];
    ItemName(item, name);
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t stored = StoredWord(item, kEntryOffsets[i]);
        if (stored != kStoredNone && stored != kStoredNoneOffset)
        {
            std::snprintf(why, whySize,
                          "logic code resource \"%s\" would run the machine code of a logic-code assembly "
                          "(its %s), which this build does not run; it needs a logic module",
                          DTPrintable(name).c_str(), kSuffixes[i]);
            return false;
        }
    }
    return true;
}

// Fields left out of the initialiser list keep the image's values.
LogicCodeResource::LogicCodeResource(const lip::RelocationContext& ctx)
    : LoadInPlaceBase(ctx), moFunctions(kFunctionBlock, kFunctionBlock)
{
    // The global block is the engine heap's, made at run time: a word the file stored there is no block,
    // and freeing it at unload would hand the heap a wild address.
    mpGlobalData = nullptr;
    muiGlobalDataSize = 0;
    char why[256];
    const uint8_t* item = reinterpret_cast<const uint8_t*>(this);
    const bool bindable = CheckBinding(item, ctx.GetSymbolResolver(), why, sizeof(why));
    unsigned long words[3] = {StoredWord(item, 52), StoredWord(item, 56), StoredWord(item, 60)};
    char name[kNameSize + 1];
    ItemName(item, name);
    if (!bindable)
    {
        DTPrintf("LogicCodeResource: %s; it stays unbound\n", why);
        words[0] = words[1] = words[2] = 0;
    }
    // Each entry point on its own: a name the module lacks leaves that entry null, and its call does
    // nothing.
    for (int i = 0; i < 3 && bindable; ++i)
    {
        const bool named = words[i] != kStoredNone;
        ctx.RelocateAssembly(&words[i], name, kSuffixes[i]);
        if (named && words[i] == 0 && ctx.GetSymbolResolver() != nullptr)
        {
            DTPrintf("LogicCodeResource: the logic module has no \"%s%s\" for logic code resource \"%s\"; "
                     "that entry stays null\n",
                     DTPrintable(name).c_str(), kSuffixes[i], DTPrintable(name).c_str());
        }
    }
    mpfnConstructor = reinterpret_cast<LogicConstructorFunc_>(static_cast<uintptr_t>(words[0]));
    mpfnDestructor = reinterpret_cast<LogicDestructorFunc_>(static_cast<uintptr_t>(words[1]));
    mpfnRegister = reinterpret_cast<LogicRegisterFunc_>(static_cast<uintptr_t>(words[2]));
}

LogicCodeResource::~LogicCodeResource()
{
    moFunctions.Free();
    MMFree(mpGlobalData);
    mpGlobalData = nullptr;
    muiGlobalDataSize = 0;
    mpfnConstructor = nullptr;
    mpfnDestructor = nullptr;
    mpfnRegister = nullptr;
    muiInstanceCount = 0;
    std::memset(mappvLocalData, 0, sizeof(mappvLocalData));
}

void LogicCodeResource::CallLogicConstructorFunc()
{
    ++muiInstanceCount;
    std::memset(mappvLocalData, 0, sizeof(mappvLocalData));
    std::memset(msppvGlobalData, 0, sizeof(msppvGlobalData));
    if (mpfnConstructor != nullptr)
    {
        const memory::BlockOwnerScope logicsOwn(0);  // what logic makes is its own to keep or give back
        mpfnConstructor(mspApiTable, muiInstanceCount, 0, reinterpret_cast<void**>(msppvGlobalData));
    }
    // The list is the constructor's alone: no address of a module's variable outlives the call.
    std::memset(msppvGlobalData, 0, sizeof(msppvGlobalData));
}

void LogicCodeResource::CallLogicDestructorFunc()
{
    if (mpfnDestructor != nullptr)
    {
        mpfnDestructor(muiInstanceCount);
    }
    --muiInstanceCount;
}

void LogicCodeResource::CallLogicRegisterLibFunc()
{
    if (mpfnRegister != nullptr)
    {
        mpfnRegister(mspApiTable);
    }
}

long LogicCodeResource::CallLogicStateFunc(unsigned long index) const
{
    return CallLogicFunc(GetFunction(index), nullptr);
}

long LogicCodeResource::CallLogicCallbackFunc(unsigned long index, void* data, bool) const
{
    return CallLogicFunc(GetFunction(index), data);
}

long LogicCodeResource::CallLogicMessageFunc(LogicMessageFunc_ fn, unsigned long message,
                                             unsigned long argument, void* data)
{
    return fn != nullptr ? fn(message, argument, data) : 0;
}

long LogicCodeResource::CallLogicFunc(LogicFunc_ fn, void* data)
{
    return fn != nullptr ? fn(data) : 0;
}

void LogicCodeResource::SetFunction(unsigned long index, LogicFunc_ fn)
{
    if (index >= moFunctions.GetSize())
    {
        const uint32_t size = static_cast<uint32_t>((index / kFunctionBlock + 1) * kFunctionBlock);
        moFunctions.Reserve(size);
        moFunctions.Resize(size);
    }
    moFunctions[static_cast<uint32_t>(index)] = fn;
}

LogicFunc_ LogicCodeResource::GetFunction(unsigned long index) const
{
    return index < moFunctions.GetSize() ? moFunctions[static_cast<uint32_t>(index)] : nullptr;
}

void LogicCodeResource::SetLocalDataPos(void** variable)
{
    RegisterVariable(mappvLocalData, variable);
}

LogicCodeResource* LogicCodeResource::FromStoredHash(const lip::RelocationContext& ctx, uint32_t hash)
{
    // Only a code resource's hash may name code: any other item would be called as one.
    return (hash >> 24) == UIDTYPE_LOGIC_CODE_RESOURCE
               ? static_cast<LogicCodeResource*>(ctx.InternalQueryByHash(hash))
               : nullptr;
}

void* LogicCodeResource::SizeDataBlock(void* block, uint32_t& recorded, unsigned long size)
{
    if (block == nullptr)
    {
        block = MMMalloc(size);
        std::memset(block, 0, size);
    }
    else if (size > recorded)
    {
        block = MMRealloc(block, size);
        std::memset(static_cast<uint8_t*>(block) + recorded, 0, size - recorded);
    }
    if (size > recorded)
    {
        recorded = static_cast<uint32_t>(size);
    }
    return block;
}

void LogicCodeResource::InitGlobalData(void** variable, unsigned long size)
{
    if (size == 0)
    {
        return;
    }
    mpGlobalData = SizeDataBlock(mpGlobalData, muiGlobalDataSize, size);
    RegisterVariable(msppvGlobalData, variable);
    for (void** listed : msppvGlobalData)
    {
        if (listed == nullptr)
        {
            break;
        }
        *listed = mpGlobalData;
    }
}
}  // namespace database
