/*
 * Writes logic code in the binary layout the engine reads in place. A host module is a header
 * followed by the shared object, while the other writers add items to a load unit and fill their
 * fields at offsets taken from the engine's own classes. Assemblies are made in two steps: a
 * self-contained record is built first, with offsets counted from its own start, and is then
 * copied behind the item's head. Libraries reach their code resource by type and name, not by
 * offset.
 */
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/SceneTransfoArray.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Platform/OS/OSModule.h"

// Offsets of the engine's in-place classes, so the records are written where the classes read them.
#define LUB_OFFSET_OF(type, member)                                                                 \
    []                                                                                              \
    {                                                                                               \
        _Pragma("GCC diagnostic push")                                                              \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return offsetof(type, member); \
        _Pragma("GCC diagnostic pop")                                                               \
    }()

namespace lub
{
namespace
{
// Pads the buffer with zeros to a multiple of 4, then adds the data and returns where it starts.
// With 50 bytes present, two zeros are added and the result is 52. Empty data still yields a valid
// aligned offset, which the next part may then share.
uint32_t Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    while (bytes.size() % 4 != 0)
    {
        bytes.push_back(0);
    }
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return at;
}
}  // namespace

std::vector<uint8_t> PackLogicModule(const std::vector<uint8_t>& sharedObject, uint32_t version,
                                     uint32_t bssSize)
{
    OSModuleHeader header;
    std::memset(&header, 0, sizeof(header));
    header.magic = kOSModuleMagic;
    // The object starts straight after the header, so the offset is also the header's size.
    header.objectOffset = sizeof(header);
    header.objectSize = static_cast<uint32_t>(sharedObject.size());
    header.version = version;
    header.bssSize = bssSize;
    std::vector<uint8_t> bytes(sizeof(header) + sharedObject.size());
    std::memcpy(bytes.data(), &header, sizeof(header));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!sharedObject.empty())
    {
        std::memcpy(bytes.data() + sizeof(header), sharedObject.data(), sharedObject.size());
    }
    return bytes;
}

Item& AddLogicCodeResource(LoadUnitBuilder& lu, const std::string& name, uint32_t constructor,
                           uint32_t destructor, uint32_t registration, ImageKind image)
{
    Item& item = lu.AddItem(UIDTYPE_LOGIC_CODE_RESOURCE, name, sizeof(database::LogicCodeResource), image);
    // The three words are stored as given, so kLogicEntryNone and kLogicEntryByName reach the item
    // unchanged.
    item.SetU32(LUB_OFFSET_OF(database::LogicCodeResource, mpfnConstructor), constructor);
    item.SetU32(LUB_OFFSET_OF(database::LogicCodeResource, mpfnDestructor), destructor);
    item.SetU32(LUB_OFFSET_OF(database::LogicCodeResource, mpfnRegister), registration);
    return item;
}

Item& AddLogicLibrary(LoadUnitBuilder& lu, const std::string& name, const std::string& codeResource)
{
    Item& item = lu.AddItem(UIDTYPE_LOGIC_LIBRARY, name, sizeof(database::LogicLibrary));
    item.SetHashRef(LUB_OFFSET_OF(database::LogicLibrary, mpCodeResource), UIDTYPE_LOGIC_CODE_RESOURCE,
                    codeResource);
    return item;
}

Item& AddSceneArray(LoadUnitBuilder& lu, uint32_t type, const std::string& name, uint32_t firstField,
                    const std::vector<uint8_t>& elements)
{
    // Checked before AddItem, so a refused type leaves no half-made item in the load unit.
    if (type != UIDTYPE_SCENE_VECTOR_ARRAY && type != UIDTYPE_SCENE_MATRIX_ARRAY)
    {
        throw std::logic_error("lub: a scene array is of type 94 or 95");
    }
    Item& item = lu.AddItem(type, name, sizeof(database::SceneTransfoArray));
    item.SetU32(LUB_OFFSET_OF(database::SceneTransfoArray, muiFirstField), firstField);
    item.SetU32(LUB_OFFSET_OF(database::SceneTransfoArray, muiByteSize),
                static_cast<uint32_t>(elements.size()));
    // The elements go behind the fixed fields, and mpArray gets the offset that Append returns.
    // The size above is in bytes, not in elements.
    item.SetOffset(LUB_OFFSET_OF(database::SceneTransfoArray, mpArray),
                   item.Append(elements.data(), elements.size(), 4));
    item.SetNull(LUB_OFFSET_OF(database::SceneTransfoArray, mpSecond));
    return item;
}

std::vector<uint8_t> BuildAssemblyRecord(const AssemblyDesc& desc, AssemblyLayout* layout)
{
    // Space for the record is reserved as zeros, because its offsets are known only once every
    // part has been appended. With a 40-byte record and 10 bytes of code, the code is at 40 and
    // the slots at 52.
    std::vector<uint8_t> bytes(sizeof(HKAssemblyRecord_), 0);
    AssemblyLayout at;
    at.mCode = Append(bytes, desc.mCode.data(), desc.mCode.size());
    at.mSlots = Append(bytes, desc.mSlots.data(), desc.mSlots.size() * sizeof(uint32_t));
    std::string names;
    std::vector<HKAssemblyImport_> imports;
    for (const AssemblyImport& imp : desc.mImports)
    {
        // The name's offset is taken before the name is added, so it points at its first
        // character. Imports "foo" and "ab" get offsets 0 and 4, counting the terminating zero.
        // The offset is relative to the names block and has 16 bits, so each name must start below
        // 65536.
        imports.push_back(HKAssemblyImport_{static_cast<uint16_t>(names.size()), imp.mSlot});
        names += imp.mName;
        names.push_back('\0');
    }
    at.mImports = Append(bytes, imports.data(), imports.size() * sizeof(HKAssemblyImport_));
    std::vector<HKAssemblyRelocation_> relocations;
    for (const AssemblyRelocation& r : desc.mRelocations)
    {
        relocations.push_back(HKAssemblyRelocation_{r.mType, r.mSlot, r.mOffset, r.mAddend});
    }
    at.mRelocations = Append(bytes, relocations.data(), relocations.size() * sizeof(HKAssemblyRelocation_));
    at.mNames = Append(bytes, names.data(), names.size());
    // Pads the tail as well, so the whole record is a multiple of 4 bytes long. The offsets
    // already taken do not move.
    while (bytes.size() % 4 != 0)
    {
        bytes.push_back(0);
    }
    HKAssemblyRecord_ record;
    std::memset(&record, 0, sizeof(record));
    record.muiCodeSize = static_cast<uint32_t>(desc.mCode.size());
    record.muiCode = at.mCode;
    record.muiSlots = at.mSlots;
    record.muiImportCount = static_cast<uint32_t>(imports.size());
    record.muiImports = at.mImports;
    record.muiRelocationCount = static_cast<uint32_t>(relocations.size());
    record.muiRelocations = at.mRelocations;
    record.muiNames = at.mNames;
    // Overwrites the zeros reserved at the front, now that all counts and offsets are final.
    std::memcpy(bytes.data(), &record, sizeof(record));
    if (layout != nullptr)
    {
        *layout = at;
    }
    return bytes;
}

Item& AddLogicCodeAssembly(LoadUnitBuilder& lu, const std::string& name, const AssemblyDesc& desc,
                           AssemblyLayout* layout)
{
    // Compilation stops if the head's size and the constant used by callers ever differ.
    static_assert(kAssemblyRecordOffset == sizeof(database::LoadInPlaceBase), "the record follows the head");
    // Built before the item, whose size depends on it. Offsets inside the record count from the
    // record's start, so they stay unchanged in the item: code at 40 in the record is at 48 + 40 =
    // 88 in the item.
    const std::vector<uint8_t> record = BuildAssemblyRecord(desc, layout);
    Item& item =
        lu.AddItem(UIDTYPE_LOGIC_CODE_ASSEMBLY, name, kAssemblyRecordOffset + record.size(), kLogicCodeImage);
    item.SetBytes(kAssemblyRecordOffset, record.data(), record.size());
    return item;
}
}  // namespace lub
