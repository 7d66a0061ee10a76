/*
 * Forwards the database's requests to engine singletons and registered interfaces, looking them up
 * afresh on each call. The one piece of shared state is the sound update callback, which decides
 * how the pump advances audio. A missing engine controller is fatal when paths are requested,
 * while size and run-flag queries answer false.
 */
#include "Engine/framework/Database/DatabaseServices.h"

#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Timing/EFTimer.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace database
{
namespace services
{
namespace
{
// Must stay callable until it is replaced or cleared with null, because the pump calls whatever is
// stored here.
SoundFrameworkUpdate gSoundUpdate = nullptr;
}

void SetSoundFrameworkUpdate(SoundFrameworkUpdate update)
{
    gSoundUpdate = update;
}

void PumpAudioAndFiles()
{
    // The sound framework's update steps the audio library first; without it the bank loads still advance.
    if (gSoundUpdate != nullptr)
    {
        // The step is fixed, not measured: ten pumps advance sound by 0.017 s however long they
        // really take.
        gSoundUpdate(0.0017f);
    }
    else if (HALibrary::HAMgr* audio = HALibrary::HAMgr::GetExistingInstance())
    {
        audio->Update(0.0017f);
    }
    goHKFileMgr.Update();
}

unsigned long GetListedSize(const char* path)
{
    return DTLUSizesFile::GetInstance().GetSize(path);
}

namespace
{
// Returns a reference because GetLoadUnitPaths has no result through which it could report a
// missing controller.
const EngineControllerInterface& Controller()
{
    const EngineControllerInterface* controller = DatabaseManager::GetEngineController();
    if (controller == nullptr)
    {
        DTFATAL("database: no engine controller was handed over to build load-unit paths");
    }
    return *controller;
}
}  // namespace

void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language, char* soundBank,
                      char* langSoundBank, char* logicCode, char* folder, bool relative)
{
    Controller().GetLoadUnitPaths(game, loadUnit, general, language, soundBank, langSoundBank, logicCode,
                                  folder, relative);
}

bool GetLoadUnitSizes(const char* game, const char* loadUnit, uint32_t sizes[5])
{
    const EngineControllerInterface* controller = DatabaseManager::GetEngineController();
    // The controller fills unsigned longs, whose width varies by platform, so they land here
    // first. The caller's array stays untouched when the result is false.
    unsigned long s[5] = {0, 0, 0, 0, 0};
    if (controller == nullptr ||
        !controller->GetLoadUnitSizes(game, loadUnit, &s[0], &s[1], &s[2], &s[3], &s[4]))
    {
        return false;
    }
    for (int i = 0; i < 5; ++i)
    {
        sizes[i] = static_cast<uint32_t>(s[i]);
    }
    return true;
}

bool IsEngineResettingOrQuitting()
{
    const EngineControllerInterface* controller = DatabaseManager::GetEngineController();
    return controller != nullptr && controller->IsResettingOrQuitting();
}

bool IsEngineQuitting()
{
    const EngineControllerInterface* controller = DatabaseManager::GetEngineController();
    return controller != nullptr && controller->IsQuitting();
}

bool IsAudioDisabled()
{
    return audio_::gbDisableAudio;
}

LogicInterface_t_* FindDatabaseClientInterface(unsigned long uid)
{
    // Either lookup may yield null, which is passed down the chain instead of being dereferenced.
    const GameObjectLookupInterface* world = DatabaseManager::GetGameObjectLookup();
    GameObjectInstance* client = world != nullptr ? world->GetGameObject(uid) : nullptr;
    return client != nullptr ? client->GetLogicInterface(kDatabaseEventsInterfaceId) : nullptr;
}

void ReleaseVideoHeap(memory::Heap* heap)
{
    if (heap != nullptr)
    {
        // This call takes no heap, so the setting is cleared whichever slot is released. The heap
        // object itself is reset, not deleted.
        memory::SetIncludedMemory(nullptr, 0);
        heap->Reset();
    }
}

void RegisterRuntimeTypes()
{
    // The qualifier is essential: unqualified, the name would find this function and recurse
    // endlessly.
    database::RegisterRuntimeTypes();
}

SliceTimer::SliceTimer() : mpImpl(new EFTimer()) {}

SliceTimer::~SliceTimer()
{
    // The cast back is required, since deleting through a void pointer is undefined and would not
    // run the timer's destructor.
    delete static_cast<EFTimer*>(mpImpl);
}

void SliceTimer::Reset()
{
    static_cast<EFTimer*>(mpImpl)->Reset();
}

float SliceTimer::GetElapsed()
{
    return static_cast<EFTimer*>(mpImpl)->GetElapsed();
}
}  // namespace services
}  // namespace database
