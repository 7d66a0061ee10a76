// Logic code for load units: the packed logic module (".REL"), logic code resources (type 39), logic
// libraries (type 43), logic-code assemblies (type 38, in the logic-code image ".WIL") and scene arrays
// (types 94 and 95), written as the engine's classes read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
// A host module file: the module header, then the shared object. version 3 or lower asks for the older
// linker; bssSize is the uninitialised data the module wants behind it.
std::vector<uint8_t> PackLogicModule(const std::vector<uint8_t>& sharedObject, uint32_t version = 4,
                                     uint32_t bssSize = 0);

// Stored entry-point words of a logic code resource.
const uint32_t kLogicEntryNone = 0xFFFFFFFFu;    // no such entry point
const uint32_t kLogicEntryByName = 0xFFFFFFFDu;  // bound by name in the logic module (null without one)
// A logic code resource whose constructor, destructor and registration words are given (an offset
// stands for the machine code of an assembly).
Item& AddLogicCodeResource(LoadUnitBuilder& lu, const std::string& name,
                           uint32_t constructor = kLogicEntryByName, uint32_t destructor = kLogicEntryByName,
                           uint32_t registration = kLogicEntryByName, ImageKind image = kGeneralImage);
// A logic library whose code is the code resource of that name.
Item& AddLogicLibrary(LoadUnitBuilder& lu, const std::string& name, const std::string& codeResource);
// A scene vector (type 94) or matrix (type 95) array: first field, then the elements' bytes.
Item& AddSceneArray(LoadUnitBuilder& lu, uint32_t type, const std::string& name, uint32_t firstField,
                    const std::vector<uint8_t>& elements);

// A logic-code assembly: its code (host byte order), the initial slot values, and its import and
// relocation records.
struct AssemblyImport
{
    std::string mName;
    uint16_t mSlot;
};
struct AssemblyRelocation
{
    uint16_t mType;
    uint16_t mSlot;
    uint32_t mOffset;  // of the patched place, from the code base
    uint32_t mAddend;
};
struct AssemblyDesc
{
    std::vector<uint8_t> mCode;
    std::vector<uint32_t> mSlots;
    std::vector<AssemblyImport> mImports;
    std::vector<AssemblyRelocation> mRelocations;
};
// Where BuildAssemblyRecord put each part, from the record's start.
struct AssemblyLayout
{
    uint32_t mCode;
    uint32_t mSlots;
    uint32_t mImports;
    uint32_t mRelocations;
    uint32_t mNames;
};
// The record bytes: the 40-byte record, then code, slots, imports, relocations and names, each 4-aligned.
std::vector<uint8_t> BuildAssemblyRecord(const AssemblyDesc& desc, AssemblyLayout* layout = nullptr);
// The assembly item (head and record) in the load unit's logic-code image.
Item& AddLogicCodeAssembly(LoadUnitBuilder& lu, const std::string& name, const AssemblyDesc& desc,
                           AssemblyLayout* layout = nullptr);
// Byte offset of an assembly item's record.
const uint32_t kAssemblyRecordOffset = 48;
}  // namespace lub
