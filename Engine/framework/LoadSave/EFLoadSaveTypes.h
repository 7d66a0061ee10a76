// The save-data records that logic code also sees (through the logic API's header).
#pragma once

#include <cstdint>

// Callbacks of logic: long (*)(void*). The save callbacks get an EFLoadSaveCallbackData, the remote
// callbacks the address of their action's result word.
typedef long (*EFLoadSaveCallback)(void*);

struct EFLoadSaveCallbackData
{
    uint32_t muiLastCommand;
    int32_t miErrorCode;
};
static_assert(sizeof(EFLoadSaveCallbackData) == 8, "callback record: last command, error code");

enum _EFWiiIconAnimationSpeed_e
{
    kEFWiiIconSpeedNone = 0,
    kEFWiiIconSpeedFast = 1,
    kEFWiiIconSpeedMedium = 2,
    kEFWiiIconSpeedSlow = 3,
};

// The banner description logic hands to InitBanner.
struct sWiiBannerInfo
{
    const char* mpszTitle;
    const char* mpszSubtitle;
    uint32_t muiFlags;           // bit 0: no copy, bit 1: bouncing icon animation
    const char* mpszBannerFile;  // null: the setting "WIIBannerName"
    struct Icon
    {
        const char* mpszFile;  // null: the setting "WIIIconName"
        uint32_t muiSpeed;     // _EFWiiIconAnimationSpeed_e
    } maIcons[8];
    uint32_t muiIconCount;  // at most 8
};
static_assert(sizeof(sWiiBannerInfo) == 84, "banner description: 84 bytes");

// Results of a remote action (its result word).
enum EFWiiRemoteResult
{
    kWRSLSuccess = 0,
    kWRSLFailure = 1,
    kWRSLNoRemote = 2,
    kWRSLBusy = 3,
    kWRSLTooLarge = 4,
    kWRSLCorrupt = 5,
    kWRSLNoData = 6,
    kWRSLNoPermission = 7,
};

// A forced internal-memory result (a test aid): 1 none, any other value replaces every result.
enum _WiiNandResultCode
{
    kWiiNandResultNone = 1
};
// Not used on this console.
struct _sSaveContent;
