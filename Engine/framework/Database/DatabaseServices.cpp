#include "Engine/framework/Database/DatabaseServices.h"

#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Timing/EFTimer.h"
#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace database
{
namespace services
{
StreamFile::StreamFile() : mpImpl(new HKFile_BC()) {}

StreamFile::~StreamFile()
{
    delete static_cast<HKFile_BC*>(mpImpl);
}

int StreamFile::OpenAsync(const char* path)
{
    return static_cast<int>(static_cast<HKFile_BC*>(mpImpl)->OpenAsync(path, HKFileOpenMode_Read));
}

FileState StreamFile::GetProgress(unsigned long* bytes)
{
    return static_cast<FileState>(static_cast<HKFile_BC*>(mpImpl)->GetProgress(bytes));
}

int StreamFile::ReadAsync(void* destination, unsigned long size)
{
    return static_cast<int>(static_cast<HKFile_BC*>(mpImpl)->ReadAsync(destination, size, nullptr));
}

unsigned long StreamFile::GetSize()
{
    return static_cast<HKFile_BC*>(mpImpl)->GetSize();
}

void StreamFile::Seek(unsigned long offset)
{
    static_cast<HKFile_BC*>(mpImpl)->Seek(offset, 0);
}

void StreamFile::Close()
{
    static_cast<HKFile_BC*>(mpImpl)->Close();
}

bool StreamFile::IsOpen() const
{
    return static_cast<HKFile_BC*>(mpImpl)->GetHandle() >= 0;
}

void PumpAudioAndFiles()
{
    audio_::AudioMgr::GetInstance()->Update(0.0017f);
    // The sound framework's update does not step the audio library yet: its bank loads advance here.
    if (HALibrary::HAMgr::ms_pInstance != nullptr)
    {
        HALibrary::HAMgr::ms_pInstance->Update(0.0017f);
    }
    goHKFileMgr.Update();
}

unsigned long GetListedSize(const char* path)
{
    return DTLUSizesFile::GetInstance().GetSize(path);
}

namespace
{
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

uint32_t HashName(const char* text)
{
    return HashServer::HashSz(text);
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
