#include "Engine/framework/Database/DatabaseServices.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Platform/OS/OS.h"

namespace database
{
namespace services
{
namespace
{
// Until the file manager lands, files are read through the host's C library; completions are reported at
// the next poll, as the file manager does.
struct HostFile
{
    std::FILE* mpFile = nullptr;
    FileState mState = FILE_FREE;
    unsigned long muiSize = 0;
    unsigned long muiBytes = 0;
    bool mbPending = false;
};

std::set<HostFile*>& OpenHostFiles()
{
    static std::set<HostFile*> files;
    return files;
}

void AdvanceHostFile(HostFile* f)
{
    if (!f->mbPending)
    {
        return;
    }
    f->mbPending = false;
    if (f->mState == FILE_OPENING)
    {
        f->mState = FILE_OPEN;
    }
    else if (f->mState == FILE_READING)
    {
        f->mState = FILE_READ_COMPLETE;
    }
}

std::string HostPath(const char* path)
{
    std::string p(path);
    for (char& c : p)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    return p;
}
}  // namespace

StreamFile::StreamFile() : mpImpl(new HostFile())
{
    OpenHostFiles().insert(static_cast<HostFile*>(mpImpl));
}

StreamFile::~StreamFile()
{
    Close();
    OpenHostFiles().erase(static_cast<HostFile*>(mpImpl));
    delete static_cast<HostFile*>(mpImpl);
}

int StreamFile::OpenAsync(const char* path)
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    if (f->mState != FILE_FREE)
    {
        return 1;
    }
    f->mpFile = std::fopen(HostPath(path).c_str(), "rb");
    if (f->mpFile == nullptr)
    {
        return 3;
    }
    std::fseek(f->mpFile, 0, SEEK_END);
    f->muiSize = static_cast<unsigned long>(std::ftell(f->mpFile));
    std::fseek(f->mpFile, 0, SEEK_SET);
    f->mState = FILE_OPENING;
    f->mbPending = true;
    f->muiBytes = 0;
    return 0;
}

FileState StreamFile::GetProgress(unsigned long* bytes)
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    if (bytes != nullptr)
    {
        *bytes = f->muiBytes;
    }
    return f->mState;
}

int StreamFile::ReadAsync(void* destination, unsigned long size)
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    if (f->mpFile == nullptr || (f->mState != FILE_OPEN && f->mState != FILE_READ_COMPLETE))
    {
        return 3;
    }
    f->muiBytes = static_cast<unsigned long>(std::fread(destination, 1, size, f->mpFile));
    f->mState = FILE_READING;
    f->mbPending = true;
    return 0;
}

unsigned long StreamFile::GetSize()
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    return (f->mState == FILE_OPEN || f->mState == FILE_READING) ? f->muiSize : 0;
}

void StreamFile::Seek(unsigned long offset)
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    if (f->mpFile != nullptr)
    {
        std::fseek(f->mpFile, static_cast<long>(offset), SEEK_SET);
    }
}

void StreamFile::Close()
{
    HostFile* f = static_cast<HostFile*>(mpImpl);
    if (f->mpFile != nullptr)
    {
        std::fclose(f->mpFile);
    }
    *f = HostFile();
}

bool StreamFile::IsOpen() const
{
    return static_cast<HostFile*>(mpImpl)->mState != FILE_FREE;
}

void PumpAudioAndFiles()
{
    HALibrary::HAMgr::GetInstance()->Update(0.0017f);
    for (HostFile* f : OpenHostFiles())
    {
        AdvanceHostFile(f);
    }
}

namespace
{
struct SizesTable
{
    bool mbLoaded = false;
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

SizesTable& Sizes()
{
    static SizesTable table;
    if (!table.mbLoaded)
    {
        table.mbLoaded = true;
        std::FILE* f = std::fopen("lusizes.tbl", "rb");
        if (f != nullptr)
        {
            std::string text;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            {
                text.append(buf, n);
            }
            std::fclose(f);
            size_t pos = 0;
            while (true)
            {
                size_t q1 = text.find('"', pos);
                if (q1 == std::string::npos) break;
                size_t q2 = text.find('"', q1 + 1);
                if (q2 == std::string::npos) break;
                size_t eq = text.find('=', q2);
                if (eq == std::string::npos) break;
                size_t d = eq;
                while (d < text.size() && !std::isdigit(static_cast<unsigned char>(text[d]))) ++d;
                if (d >= text.size()) break;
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
    const char* textLanguage = "EN";
    const char* audioLanguage = "EN";
    // Names are at most 8 characters.
    char folder[32];
    if (relative)
    {
        std::snprintf(folder, sizeof(folder), "%.8s\\%.8s\\", game, loadUnit);
    }
    else
    {
        std::snprintf(folder, sizeof(folder), "%s%.8s\\%.8s\\", "", game, loadUnit);
    }
    if (general != nullptr) std::snprintf(general, 260, "%s%.8s.WII", folder, loadUnit);
    if (language != nullptr) std::snprintf(language, 260, "%s%.8s_%.2s.WII", folder, loadUnit, textLanguage);
    if (soundBank != nullptr) std::snprintf(soundBank, 260, "%s%.8s.SBK", folder, loadUnit);
    if (langSoundBank != nullptr)
        std::snprintf(langSoundBank, 260, "%s%.8s_%.2s.SBK", folder, loadUnit, audioLanguage);
    if (logicCode != nullptr) std::snprintf(logicCode, 260, "%s%.8s.WIL", folder, loadUnit);
    if (folderOut != nullptr) std::snprintf(folderOut, 260, "%s", folder);
}

bool GetLoadUnitSizes(const char* game, const char* loadUnit, uint32_t sizes[5])
{
    char paths[5][260];
    GetLoadUnitPaths(game, loadUnit, paths[0], paths[1], paths[2], paths[3], paths[4], nullptr, true);
    for (int i = 0; i < 5; ++i)
    {
        sizes[i] = (static_cast<uint32_t>(GetListedSize(paths[i])) + 31u) & ~31u;
    }
    return true;
}

bool IsEngineResettingOrQuitting()
{
    return false;
}

bool IsAudioDisabled()
{
    return HALibrary::HAMgr_BC::msbAudioDisabled;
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
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    {
        h += *p;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

void RegisterRuntimeTypes() {}

SliceTimer::SliceTimer() : mStart(OSGetTime()) {}

void SliceTimer::Reset()
{
    mStart = OSGetTime();
}

float SliceTimer::GetElapsed()
{
    return static_cast<float>(static_cast<double>(OSGetTime() - mStart) / static_cast<double>(OS_TIMER_CLOCK));
}
}  // namespace services
}  // namespace database
