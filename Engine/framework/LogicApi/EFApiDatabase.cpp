// gApiDatabase and gApiLogicLib: thin adaptors over the database. Commands are queued for the end of the
// frame; the slot calls and queries act at once. A null slot or record where one is required gives
// EFR_NULL_POINTER and changes nothing.
#include <cstring>

#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/SceneTransfoArray.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

using database::DatabaseManager;
using database::MemorySlot;

namespace
{
DatabaseManager* Db()
{
    return DatabaseManager::GetInstance();
}

database::GameObjectInstance* FindGameObject(unsigned long id)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(id) : nullptr;
}

// The constructed item with that id in its loaded load unit when it has the given type; items whose type
// has no factory are raw bytes and never answer.
void* FindItem(unsigned long id, uint32_t type)
{
    if (HandleKind(id) != type || (id & kHandleRuntimeFlag) != 0 ||
        lip::LipObjectFactory::GetInstance().GetItemFactory(type) == nullptr)
    {
        return nullptr;
    }
    return Db()->QueryItemByUid(id);
}

// --- the client ---

long RegisterDatabaseClient(unsigned long object)
{
    database::GameObjectInstance* client = FindGameObject(object);
    database::DatabaseCommandBase::RegisterDatabaseClient(client != nullptr ? client->GetUid() : 0);
    return client != nullptr ? EFR_OK : EFR_NO_GAME_OBJECT;
}

// --- the slot tree ---

MemorySlot* GetRootSlot()
{
    return Db()->GetRootSlot();
}
MemorySlot* GetParentSlot(MemorySlot* slot)
{
    return slot != nullptr ? slot->GetParent() : nullptr;
}
MemorySlot* GetTopChildSlot(MemorySlot* slot)
{
    return slot != nullptr ? slot->GetFirstChild() : nullptr;
}
MemorySlot* GetPrevSlot(MemorySlot* slot)
{
    return slot != nullptr ? slot->GetNextSibling() : nullptr;
}

template <MemorySlot::MemorySlotTypeEnum kType>
int IsOfType(MemorySlot* slot)
{
    return slot != nullptr && slot->GetType() == kType ? 1 : 0;
}

unsigned long GetLoadUnitId(MemorySlot* slot)
{
    return IsOfType<MemorySlot::MEMSLOT_LOAD_UNIT>(slot) ? slot->GetLoadUnitIndex() : 0xFFFFul;
}
unsigned long GetFreeSize(MemorySlot* slot)
{
    return slot != nullptr ? slot->GetSize() - slot->GetUsed() : 0;
}
unsigned long GetSlotSize(MemorySlot* slot)
{
    return slot != nullptr ? slot->GetSize() : 0;
}

// A name of the record, terminated (a field of 9 characters may use all of them).
void NameOf(const char (&field)[9], char (&name)[10])
{
    std::memcpy(name, field, sizeof(field));
    name[9] = '\0';
}

long GetLoadUnitSizes(const LoadUnitParams_* params, MemorySlotParams_* sizes)
{
    if (params == nullptr || sizes == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    char game[10];
    char loadUnit[10];
    NameOf(params->mszGameName, game);
    NameOf(params->mszLoadUnitName, loadUnit);
    uint32_t files[5] = {0, 0, 0, 0, 0};
    database::services::GetLoadUnitSizes(game, loadUnit, files);
    sizes->muiMainSize = files[0] + files[1];
    sizes->muiAudioSize = files[2] + files[3];
    sizes->muiLogicSize = files[4];
    return EFR_OK;
}

long PushChildSlot(MemorySlot* slot, const MemorySlotParams_* params, MemorySlot** child)
{
    return slot != nullptr ? slot->PushChildSlot(params, child) : EFR_NULL_POINTER;
}
long PopChildSlot(MemorySlot* slot)
{
    return slot != nullptr ? slot->PopChildSlot() : EFR_NULL_POINTER;
}

// --- commands: queued, reported to the client ---

long Queue(database::DatabaseCommandBase* command)
{
    Db()->AddCommandToQueue(command);
    return EFR_OK;
}

long LoadFromDisc(MemorySlot* slot, const LoadUnitParams_* params, const DatabaseSchedulingParams_* sched)
{
    if (slot == nullptr || params == nullptr || sched == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    database::LoadFromDiscDbCmd* command = new database::LoadFromDiscDbCmd(*params, *sched);
    command->FinalConstruct(slot);
    return Queue(command);
}

long CancelLoad(MemorySlot* slot)
{
    if (slot == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    Db()->CancelLoadFromDiscCommand(slot);
    return EFR_OK;
}

long Unload(MemorySlot* slot, const DatabaseSchedulingParams_* sched)
{
    if (slot == nullptr || sched == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    return Queue(new database::UnloadDbCmd(slot, *sched));
}

long PushChildSlotAndLoadFromDisc(MemorySlot* slot, const MemorySlotParams_* slotParams,
                                  const LoadUnitParams_* params, const DatabaseSchedulingParams_* sched)
{
    if (slot == nullptr || slotParams == nullptr || (params != nullptr && sched == nullptr))
    {
        return EFR_NULL_POINTER;
    }
    if (params == nullptr)
    {
        return Queue(new database::PushChildSlotDbCmd(slot, *slotParams, true));
    }
    return Queue(new database::PushChildSlotAndLoadFromDiscDbCmd(slot, *slotParams, *params, *sched));
}

long UnloadAndPopChildSlot(MemorySlot* slot, const DatabaseSchedulingParams_* sched)
{
    if (slot == nullptr || sched == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    return Queue(new database::UnloadAndPopChildSlotDbCmd(slot, *sched));
}

long UnloadAndPopSlot(MemorySlot* slot, const DatabaseSchedulingParams_* sched)
{
    if (slot == nullptr || sched == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    return Queue(new database::UnloadAndPopSlotDbCmd(slot, *sched));
}

// --- items ---

long GetLogicAttributes(unsigned long id, void** attributes, unsigned long* size)
{
    if (attributes == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    const lip::LoadInPlaceBase* object = nullptr;
    if (HandleKind(id) == UIDTYPE_GAME_OBJECT_INSTANCE && (id & kHandleRuntimeFlag) != 0)
    {
        object = FindGameObject(id);
    }
    else
    {
        object =
            static_cast<const lip::LoadInPlaceBase*>(FindItem(id, static_cast<uint32_t>(HandleKind(id))));
    }
    if (object == nullptr)
    {
        return EFR_WRONG_OBJECT;
    }
    object->GetLogicAttributes(attributes, size);
    return EFR_OK;
}

template <uint32_t kType, uint32_t kElementSize>
long GetSceneArray(unsigned long id, void** data, unsigned long* count, unsigned long* header)
{
    if (data == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    const database::SceneTransfoArray* array =
        static_cast<const database::SceneTransfoArray*>(FindItem(id, kType));
    if (array == nullptr)
    {
        return EFR_WRONG_OBJECT;
    }
    *data = array->GetArray();
    if (count != nullptr)
    {
        *count = array->GetByteSize() / kElementSize;
    }
    if (header != nullptr)
    {
        *header = array->GetFirstField();
    }
    return EFR_OK;
}

long GetEmbeddedFileData(unsigned long id, unsigned long* size, void** data)
{
    // Read as stored: the length at 48, the bytes from 64.
    const uint8_t* item = size != nullptr && data != nullptr && HandleKind(id) == UIDTYPE_EMBEDDED_FILE &&
                                  (id & kHandleRuntimeFlag) == 0
                              ? static_cast<const uint8_t*>(Db()->QueryItemByUid(id))
                              : nullptr;
    if (item == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    uint32_t length;
    std::memcpy(&length, item + 48, sizeof(length));
    *size = length;
    *data = const_cast<uint8_t*>(item + 64);
    return EFR_OK;
}

long GetLoadUnitItems(LoadUnitItemListQueryContext_t_* context)
{
    if (context == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    const lip::LoadUnit* lu = Db()->FindLoadedLoadUnit(context->muiLoadUnitIndex);
    const unsigned long total =
        lu != nullptr && lip::IsItemType(context->muiItemType) ? lu->GetItemCount(context->muiItemType) : 0;
    if (total == 0)
    {
        return EFR_OK;
    }
    if (context->mpBuffer == nullptr)
    {
        context->muiCount = static_cast<uint32_t>(total);
        return EFR_OK;
    }
    if (context->muiCapacity == 0)
    {
        return EFR_OUT_OF_RANGE;
    }
    const lip::LoadUnitDataEntry* first = lu->GetDataEntries(context->muiItemType);
    const lip::LoadUnitDataEntry* end = first + total;
    const lip::LoadUnitDataEntry* entry =
        context->mpCursor != nullptr ? static_cast<const lip::LoadUnitDataEntry*>(context->mpCursor) : first;
    // A cursor is one this walk handed out: an entry of the table or its end.
    const uintptr_t at = reinterpret_cast<uintptr_t>(entry);
    if (entry < first || entry > end || (at - reinterpret_cast<uintptr_t>(first)) % sizeof(*entry) != 0)
    {
        return EFR_OUT_OF_RANGE;
    }
    uint32_t written = 0;
    for (; entry != end && written < context->muiCapacity; ++entry)
    {
        if (lip::IsConstructibleEntry(*entry))
        {
            context->mpBuffer[written++] = entry->mUid;
        }
    }
    context->muiCount = written;
    context->mpCursor = const_cast<lip::LoadUnitDataEntry*>(entry);
    return entry == end ? 1 : 0;
}

int ValidateUid(unsigned long id)
{
    if (HandleKind(id) == UIDTYPE_GAME_OBJECT_INSTANCE)
    {
        world::WorldManager* world = gpoWorldMgr.Get();
        return world != nullptr && world->IsValidGameObject(id) ? 1 : 0;
    }
    if ((id & kHandleRuntimeFlag) == 0)
    {
        return Db()->ValidateUid(id) ? 1 : 0;
    }
    // Run-time lights and emitters are not kept by their managers in this build yet.
    return 0;
}

int IsCommandQueueEmpty()
{
    return Db()->IsCommandQueueEmpty() ? 1 : 0;
}

// Depth first from the root, the top child of a node first, then the siblings pushed before it.
unsigned long FindUidFromHash(const MemorySlot* slot, unsigned long hash)
{
    for (; slot != nullptr; slot = slot->GetNextSibling())
    {
        unsigned long uid = 0;
        if (slot->GetType() == MemorySlot::MEMSLOT_NODE)
        {
            uid = FindUidFromHash(slot->GetFirstChild(), hash);
        }
        else if (slot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT)
        {
            uid = slot->GetLoadUnit()->GetUidFromHash(hash);
        }
        if (uid != 0)
        {
            return uid;
        }
    }
    return 0;
}

unsigned long GetUIDFromHash(unsigned long hash)
{
    return FindUidFromHash(Db()->GetRootSlot(), hash);
}

unsigned long GetUIDFromHashInLU(unsigned short loadUnitIndex, unsigned long hash)
{
    return Db()->GetUIDFromHashInLU(loadUnitIndex, hash, false);
}

unsigned long GenerateHash(unsigned long type, const char* name)
{
    return name != nullptr ? DatabaseManager::HashString(type, name) : 0;
}

long GetJointIndexFromHash(unsigned long definition, unsigned long jointHash)
{
    return static_cast<long>(Db()->GetJointIndexFromHash(definition, jointHash));
}
long GetDefaultLogicAttributeOffsetFromHash(unsigned long definition, unsigned long hash)
{
    return static_cast<long>(Db()->GetDefaultLogicAttributeOffsetFromHash(definition, hash));
}
long GetStaticLogicAttributeOffsetFromHash(unsigned long definition, unsigned long hash)
{
    return static_cast<long>(Db()->GetStaticLogicAttributeOffsetFromHash(definition, hash));
}

void SetFindHashGOIUIdCB(unsigned long (*find)(long hash))
{
    DatabaseManager::mpfnFindHashGOIUID = find;
}
void SetCreateGameObjectFromLogicCB(unsigned long (*create)(long hash, long value))
{
    DatabaseManager::mpfnCreateGameObjectFromLogic = create;
}

// --- logic libraries ---

database::LogicLibrary* FindLibrary(unsigned long id)
{
    return static_cast<database::LogicLibrary*>(FindItem(id, UIDTYPE_LOGIC_LIBRARY));
}

void* GetInterface(unsigned long library)
{
    const database::LogicLibrary* lib = FindLibrary(library);
    return lib != nullptr ? lib->GetInterface() : nullptr;
}

void* RegisterInterface(unsigned long library, unsigned long size)
{
    database::LogicLibrary* lib = FindLibrary(library);
    return lib != nullptr ? lib->RegisterLib(size) : nullptr;
}
}  // namespace

void InitDatabaseEntries()
{
    ApiDatabase_& t = ApiTable<ApiDatabase_>(gApiDatabase);
    t.RegisterDatabaseClient = RegisterDatabaseClient;
    t.GetRootSlot = GetRootSlot;
    t.GetParentSlot = GetParentSlot;
    t.GetTopChildSlot = GetTopChildSlot;
    t.GetPrevSlot = GetPrevSlot;
    t.IsNode = IsOfType<MemorySlot::MEMSLOT_NODE>;
    t.IsEmpty = IsOfType<MemorySlot::MEMSLOT_EMPTY>;
    t.IsLoadUnit = IsOfType<MemorySlot::MEMSLOT_LOAD_UNIT>;
    t.IsVideo = IsOfType<MemorySlot::MEMSLOT_VIDEO>;
    t.IsLoadingLU = IsOfType<MemorySlot::MEMSLOT_LOADING>;
    t.IsUnloadingLU = IsOfType<MemorySlot::MEMSLOT_UNLOADING>;
    t.IsCutscene = IsOfType<MemorySlot::MEMSLOT_CUT_SCENE>;
    t.GetLoadUnitId = GetLoadUnitId;
    t.GetFreeSize = GetFreeSize;
    t.GetSlotSize = GetSlotSize;
    t.GetLoadUnitSizes = GetLoadUnitSizes;
    t.PushChildSlot = PushChildSlot;
    t.PopChildSlot = PopChildSlot;
    t.LoadFromDisc = LoadFromDisc;
    t.CancelLoad = CancelLoad;
    t.Unload = Unload;
    t.PushChildSlotAndLoadFromDisc = PushChildSlotAndLoadFromDisc;
    t.UnloadAndPopChildSlot = UnloadAndPopChildSlot;
    t.UnloadAndPopSlot = UnloadAndPopSlot;
    t.GetLogicAttributes = GetLogicAttributes;
    t.GetSceneVectors = GetSceneArray<UIDTYPE_SCENE_VECTOR_ARRAY, database::SceneVectorArray::kElementSize>;
    t.GetSceneMatrices = GetSceneArray<UIDTYPE_SCENE_MATRIX_ARRAY, database::SceneMatrixArray::kElementSize>;
    t.GetEmbeddedFileData = GetEmbeddedFileData;
    t.GetLoadUnitItems = GetLoadUnitItems;
    t.ValidateUid = ValidateUid;
    t.IsCommandQueueEmpty = IsCommandQueueEmpty;
    t.GetUIDFromHash = GetUIDFromHash;
    t.GetUIDFromHashInLU = GetUIDFromHashInLU;
    t.GenerateHash = GenerateHash;
    t.GetJointIndexFromHash = GetJointIndexFromHash;
    t.GetDefaultLogicAttributeOffsetFromHash = GetDefaultLogicAttributeOffsetFromHash;
    t.GetStaticLogicAttributeOffsetFromHash = GetStaticLogicAttributeOffsetFromHash;
    t.SetFindHashGOIUIdCB = SetFindHashGOIUIdCB;
    t.SetCreateGameObjectFromLogicCB = SetCreateGameObjectFromLogicCB;
}

void InitLogicLibEntries()
{
    ApiLogicLib_& t = ApiTable<ApiLogicLib_>(gApiLogicLib);
    t.GetInterface = GetInterface;
    t.RegisterInterface = RegisterInterface;
}
