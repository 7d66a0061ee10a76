/*
 * Refuses logic code that cannot be bound while a load unit's images are still raw, and forwards
 * the later steps to the assembly or to a library's code resource. The check treats item words as
 * offsets from the image start, so it has to run before relocation turns them into addresses.
 * Nothing is remembered between calls: the relocation cursor and the order of registration,
 * construction and destruction are the caller's business.
 */
#include "Engine/framework/Database/LogicCodeSteps.h"

#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
namespace logiccode
{
namespace
{
// The code resources an image holds itself (up to a copy word, from which on its partner holds them).
bool CheckImage(const uint8_t* image, lip::SymbolResolver resolver, char* why, size_t whySize)
{
    if (image == nullptr)
    {
        return true;
    }
    const lip::LoadUnitTableEntry& table =
        reinterpret_cast<const lip::LoadUnit*>(image)->GetTableEntry(UIDTYPE_LOGIC_CODE_RESOURCE);
    // An empty table's offset is 0xFFFFFFFF: no address to form from it.
    if (table.mCount == 0)
    {
        return true;
    }
    const lip::LoadUnitDataEntry* entries =
        reinterpret_cast<const lip::LoadUnitDataEntry*>(image + table.mTable);
    for (uint32_t i = 0; i < table.mCount; ++i)
    {
        // The item word is still an offset from the image start here. A copy word is a marker in
        // its place, so it must be sorted out before image + word is formed.
        const uint32_t word = entries[i].mItem;
        if (word == lip::kEntryCopyLanguage || word == lip::kEntryCopyLogicCode)
        {
            break;
        }
        // A null offset is an entry without an item and is skipped. The first resource that fails
        // ends the scan, so why keeps the reason for that one.
        if (!lip::IsNullOffset(word) && !LogicCodeResource::CheckBinding(image + word, resolver, why,
                                                                         static_cast<unsigned long>(whySize)))
        {
            return false;
        }
    }
    return true;
}
}  // namespace

bool CheckRunnableLogicCode(const uint8_t* general, const uint8_t* language, const uint8_t* logicCode,
                            lip::SymbolResolver resolver, char* why, size_t whySize)
{
    // The && stops at the first image that fails, so a later image cannot overwrite the reason.
    return CheckImage(general, resolver, why, whySize) && CheckImage(language, resolver, why, whySize) &&
           CheckImage(logicCode, resolver, why, whySize);
}

uint32_t RelocateAssemblySlice(LogicCodeAssembly& assembly, uint32_t first)
{
    return assembly.ApplyRelocationSlice(first);
}

void RegisterLibrary(LogicLibrary& library)
{
    if (LogicCodeResource* code = library.GetCodeResource())
    {
        code->CallLogicRegisterLibFunc();
    }
}

void ConstructLibrary(LogicLibrary& library)
{
    if (LogicCodeResource* code = library.GetCodeResource())
    {
        code->CallLogicConstructorFunc();
    }
}

void DestroyLibrary(LogicLibrary& library)
{
    if (LogicCodeResource* code = library.GetCodeResource())
    {
        code->CallLogicDestructorFunc();
    }
}
}  // namespace logiccode
}  // namespace database
