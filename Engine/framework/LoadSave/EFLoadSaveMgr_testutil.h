// Shared by the save-data tests: a manager over a NAND stand-in rooted in a temporary folder, and a
// record of the callbacks it made.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"
#include "Platform/NAND/NAND.h"
#include "Platform/WPADMEM/WPADMEM.h"
#include "Testing/TempFolder.h"

namespace lsmtest
{
struct Call
{
    char kind;  // 'c' completion, 'e' error
    uint32_t command;
    int32_t error;
    std::vector<uint8_t> readBuffer;  // what GetReadBuffer held during the callback
};

struct Recorder
{
    std::vector<Call> calls;
    EFLoadSaveMgr* manager = nullptr;
};

inline Recorder& Record()
{
    static Recorder sRecorder;
    return sRecorder;
}

inline long OnComplete(void* data)
{
    const EFLoadSaveCallbackData* d = static_cast<const EFLoadSaveCallbackData*>(data);
    Call c{'c', d->muiLastCommand, d->miErrorCode, {}};
    EFLoadSaveMgr* m = Record().manager;
    if (m != nullptr && m->GetReadBuffer() != nullptr)
    {
        const uint8_t* p = static_cast<const uint8_t*>(m->GetReadBuffer());
        c.readBuffer.assign(p, p + m->GetReadBufferSize());
    }
    Record().calls.push_back(c);
    return 0;
}

inline long OnError(void* data)
{
    const EFLoadSaveCallbackData* d = static_cast<const EFLoadSaveCallbackData*>(data);
    Record().calls.push_back({'e', d->muiLastCommand, d->miErrorCode, {}});
    return 0;
}

// A NAND save folder of its own and a manager with both callbacks set.
class SaveFixture
{
public:
    SaveFixture() : mFolder("nand")
    {
        platform::nand::Reset();
        platform::wpadmem::Reset();
        platform::nand::SetRootFolder(mFolder.Path());
        mManager.ResetPlatformState();
        mManager.SetCompleteCallBack(OnComplete);
        mManager.SetErrorCallBack(OnError);
        Record() = Recorder();
        Record().manager = &mManager;
    }
    ~SaveFixture()
    {
        mManager.ResetPlatformState();
        platform::nand::Reset();
        platform::wpadmem::Reset();
        Record() = Recorder();
    }

    // Updates until the queue is empty; the number of updates it took (0 when it never emptied).
    int RunQueue(int limit = 200)
    {
        for (int i = 1; i <= limit; ++i)
        {
            mManager.Update();
            if (!mManager.IsAction())
            {
                return i;
            }
        }
        return 0;
    }
    uint32_t Queue(uint32_t code, std::initializer_list<uint32_t> args)
    {
        return mManager.Queue(code, args.begin(), static_cast<uint32_t>(args.size()));
    }
    static uint32_t W(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    std::string HostFile(const char* name) const { return mFolder.Path() + "/title/data/" + name; }

    testutil::TempFolder mFolder;
    EFLoadSaveMgr mManager;
};
}  // namespace lsmtest
