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
    int Update() { return -1; }
    void CheckDisk() {}
    void ResumeEngineSoundAndVideo() {}
    void PauseEngineSoundAndVideo() {}

    uint32_t muiOptions;
    uint8_t mbMenuAllowed;
    uint8_t mbShowProhibitIcon;
    uint8_t mbRequestProhibitIcon;
};

extern HomeMenu goHomeMenu;
