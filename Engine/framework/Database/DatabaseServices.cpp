#include "Engine/framework/Database/DatabaseServices.h"

#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/Controller/EFTimer.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace database
{
namespace services
{
void PumpAudioAndFiles()
{
    audio_::AudioMgr::GetInstance()->Update(0.0017f);
    // The sound framework's update does not step the audio library yet: its bank loads advance here.
    if (HALibrary::HAMgr* audio = HALibrary::HAMgr::GetExistingInstance())
    {
        audio->Update(0.0017f);
    }
    goHKFileMgr.Update();
}

unsigned long GetListedSize(const char* path)
{
    return DTLUSizesFile::GetInstance().GetSize(path);
}

void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language, char* soundBank,
                      char* langSoundBank, char* logicCode, char* folderOut, bool relative)
{
    if (gpoEngineController != nullptr)
    {
        gpoEngineController->GetLoadUnitPaths(game, loadUnit, general, language, soundBank, langSoundBank,
                                              logicCode, folderOut, relative);
        return;
    }
    // Without a running engine (tools, tests) the paths follow the same pattern in English.
    char folder[64];
    if (relative)
    {
        std::snprintf(folder, sizeof(folder), "%.8s\\%.8s\\", game, loadUnit);
    }
    else
    {
        std::snprintf(folder, sizeof(folder), "%.16s%.8s\\%.8s\\", HKGetWorkingFolder(), game, loadUnit);
    }
    if (general != nullptr)
    {
        std::snprintf(general, 256, "%s%.8s.WII", folder, loadUnit);
    }
    if (language != nullptr)
    {
        std::snprintf(language, 256, "%s%.8s_%s.WII", folder, loadUnit, "EN");
    }
    if (soundBank != nullptr)
    {
        std::snprintf(soundBank, 256, "%s%.8s.SBK", folder, loadUnit);
    }
    if (langSoundBank != nullptr)
    {
        std::snprintf(langSoundBank, 256, "%s%.8s_%s.SBK", folder, loadUnit, "EN");
    }
    if (logicCode != nullptr)
    {
        std::snprintf(logicCode, 256, "%s%.8s.WIL", folder, loadUnit);
    }
    if (folderOut != nullptr)
    {
        std::snprintf(folderOut, 256, "%s", folder);
    }
}

bool GetLoadUnitSizes(const char* game, const char* loadUnit, uint32_t sizes[5])
{
    if (gpoEngineController != nullptr)
    {
        unsigned long s[5] = {0, 0, 0, 0, 0};
        const bool ok =
            gpoEngineController->GetLoadUnitSizes(game, loadUnit, &s[0], &s[1], &s[2], &s[3], &s[4]);
        for (int i = 0; i < 5; ++i)
        {
            sizes[i] = static_cast<uint32_t>(s[i]);
        }
        return ok;
    }
    if (!DTLUSizesFile::GetInstance().IsLoaded())
    {
        return false;
    }
    char paths[5][256];
    GetLoadUnitPaths(game, loadUnit, paths[0], paths[1], paths[2], paths[3], paths[4], nullptr, true);
    for (int i = 0; i < 5; ++i)
    {
        sizes[i] = (static_cast<uint32_t>(GetListedSize(paths[i])) + 31u) & ~31u;
    }
    return true;
}

bool IsEngineResettingOrQuitting()
{
    return gpoEngineController != nullptr &&
           (gpoEngineController->GetRunFlags() &
            (EFEngineController::RUN_RESET | EFEngineController::RUN_QUIT)) != 0;
}

bool IsAudioDisabled()
{
    return audio_::gbDisableAudio;
}

LogicInterface_t_* FindDatabaseClientInterface(unsigned long uid)
{
    DatabaseCommandBase::ClientInterfaceLookup lookup = DatabaseCommandBase::mspfnFindClientInterface;
    return lookup != nullptr ? lookup(uid) : nullptr;
}

void ReleaseVideoHeap(memory::Heap* heap)
{
    if (heap != nullptr)
    {
        memory::SetIncludedMemory(nullptr, 0);
        heap->Reset();
    }
}

void RegisterRuntimeTypes()
{
    database::RegisterRuntimeTypes();
}

SliceTimer::SliceTimer() : mpImpl(new EFTimer()) {}

SliceTimer::~SliceTimer()
{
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
