// The HOME-button menu (the global goHomeMenu).
#pragma once

#include <cstdint>

class HomeMenu
{
public:
    static const uint32_t kOptionHomeButton2 = 0x01;
    static const uint32_t kOptionHomeButton3 = 0x02;
    static const uint32_t kOptionClassicController = 0x04;

    HomeMenu();
    // Loads the menu's files.
    void Init() {}
    // -1 nothing pending, 0 resume the game, 1 return to the console menu, 2 restart.
    int Update();
    void CheckDisk() { ++muiDiskChecks; }
    void ResumeEngineSoundAndVideo() { ++muiResumes; }
    void PauseEngineSoundAndVideo() {}
    // Logic's choices: Classic Controller support (0x4) and the menu variant (0x1 or 0x2, one of them).
    void SetClassicControllerSupport(bool on)
    {
        muiOptions = on ? (muiOptions | kOptionClassicController) : (muiOptions & ~kOptionClassicController);
    }
    void UseHomeButton2() { muiOptions = (muiOptions | kOptionHomeButton2) & ~kOptionHomeButton3; }
    void UseHomeButton3() { muiOptions = (muiOptions | kOptionHomeButton3) & ~kOptionHomeButton2; }
    // Draws the icon that says the menu cannot open now, while it is asked for.
    void RenderProhibitIcon() {}

    // Tests: the next Update answers result once (the menu was closed that way).
    void ScriptUpdateResult(int result) { miScriptedResult = result; }
    uint32_t GetDiskCheckCount() const { return muiDiskChecks; }
    uint32_t GetResumeCount() const { return muiResumes; }

    uint32_t muiOptions;
    uint8_t mbMenuAllowed;
    uint8_t mbShowProhibitIcon;
    uint8_t mbRequestProhibitIcon;

private:
    int miScriptedResult;
    uint32_t muiDiskChecks;
    uint32_t muiResumes;
};

extern HomeMenu goHomeMenu;
