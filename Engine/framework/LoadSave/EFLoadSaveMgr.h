// The save-data manager, the global goLoadSaveMgr: the queue (EFLoadSaveMgr_BC.h), its platform layer
// (EFLoadSaveMgr_SP.h) and the queue entries for a remote's memory.
#pragma once

#include "Engine/framework/LoadSave/EFLoadSaveMgr_SP.h"

class EFLoadSaveMgr final : public EFLoadSaveMgr_SP
{
public:
    // Each appends its action with the record's words; 1 appended, 0 no room.
    virtual uint32_t LoadWiiRemoteData(LSM_WII_REMOTE_LOAD* record);
    virtual uint32_t SaveWiiRemoteData(LSM_WII_REMOTE_SAVE* record);
    virtual uint32_t GetWiiRemoteDataTimeStamp(LSM_WII_REMOTE_GET_TIMESTAMP* record);
    virtual uint32_t GetWiiRemoteDataTitle(LSM_WII_REMOTE_GET_TITLE* record);

    // Appends an action of that code with count argument words (at most 15).
    uint32_t Queue(uint32_t code, const uint32_t* args, uint32_t count);
};

extern EFLoadSaveMgr goLoadSaveMgr;
