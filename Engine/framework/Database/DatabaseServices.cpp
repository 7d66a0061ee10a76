#include "Engine/framework/Database/DatabaseServices.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/Controller/EFTimer.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Collections/HashServer.h"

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
    goHKFileMgr.Update();
}

namespace
{
// "lusizes.tbl" as the database reads it, until the engine's sizes table is there: quoted path, '=', size.
struct SizesTable
{
    bool mbLoaded = false;
    bool mbPresent = false;
    std::map<std::string, unsigned long> mSizes;
};

std::string UpperPath(const char* path)
{
    std::string p(path);
    for (char& c : p)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return p;
}

void ParseSizes(const std::string& text, SizesTable& table)
{
    size_t pos = 0;
    while (true)
    {
        const size_t q1 = text.find('"', pos);
        const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
        const size_t eq = q2 == std::string::npos ? q2 : text.find('=', q2);
        if (eq == std::string::npos)
        {
            return;
        }
        size_t d = eq;
        while (d < text.size() && !std::isdigit(static_cast<unsigned char>(text[d])))
        {
            ++d;
        }
        if (d >= text.size())
        {
            return;
        }
        unsigned long v = 0;
        while (d < text.size() && std::isdigit(static_cast<unsigned char>(text[d])))
        {
            v = v * 10 + static_cast<unsigned long>(text[d] - '0');
            ++d;
        }
        table.mSizes.emplace(UpperPath(text.substr(q1 + 1, q2 - q1 - 1).c_str()), v);
        pos = d;
    }
}

SizesTable& Sizes()
{
    static SizesTable table;
    if (!table.mbLoaded)
    {
        table.mbLoaded = true;
        char path[300];
        std::snprintf(path, sizeof(path), "%slusizes.tbl", HKGetWorkingFolder());
        const unsigned long handle = HKFopen(path, "r");
        if (handle != 0xFFFFFFFFu)
        {
            const unsigned long size = HKFsize(handle);
            if (size != 0)
            {
                std::vector<char> text(size);
                const long got = HKFread(text.data(), 1, size, handle);
                if (got > 0)
                {
                    ParseSizes(std::string(text.data(), static_cast<size_t>(got)), table);
                    table.mbPresent = true;
                }
            }
            HKFclose(handle);
        }
    }
    return table;
}
}  // namespace

unsigned long GetListedSize(const char* path)
{
    SizesTable& t = Sizes();
    auto it = t.mSizes.find(UpperPath(path));
    return it != t.mSizes.end() ? it->second : 0;
}

void ResetListedSizes()
{
    Sizes() = SizesTable();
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
    if (!Sizes().mbPresent)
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
    (void)heap;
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
