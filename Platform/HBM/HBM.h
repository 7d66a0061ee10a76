// Stand-in of the console's HOME-button menu library: a menu of three choices drawn over the frame with
// GX. With the window open (PLATFORM_VI_WINDOW=1) the keyboard answers: Up and Down (or W and S) light a
// choice, Return or Space takes it, Escape goes back to the game. Headless, a script answers (tests,
// PLATFORM_HBM_ANSWER) after a number of menu frames; a script given for the next opening wins over the
// keyboard.
//   HBMCalc: negative while the menu is open; then 0 back to the game, 1 the console's menu, 2 restart.
#pragma once

#include <cstdint>

extern "C" {
// The library's data record (64 bytes): archives, work memory, sizes, language and screen factors.
typedef struct HBMDataInfo
{
    void* layoutBuf;
    void* spkSeBuf;
    void* msgBuf;
    void* configBuf;
    void* mem;
    void* pad5;
    void* pad6;
    int32_t region;
    int32_t pad8;
    int32_t cursor;
    uint32_t configBufSize;
    uint32_t memSize;
    float frameDelta;
    float adjustX;
    float adjustY;
    uint32_t pad15;
} HBMDataInfo;

// One controller channel as the menu reads it.
typedef struct HBMKPadData
{
    const void* kpad;  // the channel's newest sample, or null
    float posX;
    float posY;
    uint32_t useDevice;
} HBMKPadData;
typedef struct HBMControllerData
{
    HBMKPadData wiiCon[4];
} HBMControllerData;

void HBMCreate(const HBMDataInfo* info);
void HBMDelete(void);
void HBMInit(void);
int32_t HBMCalc(const HBMControllerData* controllers);
void HBMDraw(void);
void HBMSetAdjustFlag(int32_t on);
void HBMCreateSound(void* soundData, void* memory, uint32_t size);
void HBMUpdateSound(void);
}

namespace platform
{
namespace hbm
{
// The next time the menu opens it answers `answer` (0-2) after `frames` menu frames. Without a script
// the setting PLATFORM_HBM_ANSWER ("resume", "menu" or "reset") answers after 30 frames; unset: resume.
void ScriptAnswer(int32_t answer, uint32_t frames);
// The menu's keys, as the keyboard gives them in the window.
enum Key
{
    kKeyUp,
    kKeyDown,
    kKeyChoose,
    kKeyBack,
    kKeyCount
};
// Whether a key is held now.
typedef bool (*KeyReader)(Key key);
// Tests: the menu reads its keys from `reader` as it would from the window's keyboard; null: the window's
// keyboard while the window is open.
void UseKeys(KeyReader reader);
// The choice lit now (0-2).
int32_t GetLitChoice();
// Test hooks: menu frames drawn, menus opened, whether the library was created, its record.
uint32_t GetDrawCount();
uint32_t GetOpenCount();
bool IsCreated();
const HBMDataInfo& GetCreatedInfo();
void Reset();
}  // namespace hbm
}  // namespace platform
