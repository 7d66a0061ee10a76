/*
 * Queues the remote-memory actions. A record is taken as an array of words and copied behind an
 * action word, so the caller's record may go once the call returns, but whatever its pointers name
 * must last until the action has run.
 */
#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"

#include <cstring>

EFLoadSaveMgr goLoadSaveMgr;

uint32_t EFLoadSaveMgr::Queue(uint32_t code, const uint32_t* args, uint32_t count)
{
    // The action word has four bits for the count, so 16 would read back as 0.
    if (count > 15)
    {
        return 0;
    }
    uint32_t words[16] = {LSMActionWord(code, count)};
    if (count != 0)
    {
        std::memcpy(words + 1, args, count * 4);
    }
    return RegisterAction(words, 1);
}

uint32_t EFLoadSaveMgr::LoadWiiRemoteData(LSM_WII_REMOTE_LOAD* record)
{
    return Queue(kLSMLoadRemote, reinterpret_cast<const uint32_t*>(record), sizeof(*record) / 4);
}

uint32_t EFLoadSaveMgr::SaveWiiRemoteData(LSM_WII_REMOTE_SAVE* record)
{
    return Queue(kLSMSaveRemote, reinterpret_cast<const uint32_t*>(record), sizeof(*record) / 4);
}

uint32_t EFLoadSaveMgr::GetWiiRemoteDataTimeStamp(LSM_WII_REMOTE_GET_TIMESTAMP* record)
{
    return Queue(kLSMRemoteTimeStamp, reinterpret_cast<const uint32_t*>(record), sizeof(*record) / 4);
}

uint32_t EFLoadSaveMgr::GetWiiRemoteDataTitle(LSM_WII_REMOTE_GET_TITLE* record)
{
    return Queue(kLSMRemoteTitle, reinterpret_cast<const uint32_t*>(record), sizeof(*record) / 4);
}
