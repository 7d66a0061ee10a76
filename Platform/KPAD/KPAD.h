// Stand-in for the console's remote-controller processing library: samples of a remote (buttons,
// acceleration, pointer, extension) built from the controller script's state (Platform/WPAD/WPADScript.h).
#pragma once

#include <cstdint>

#define KPAD_BUTTON_LEFT 0x0001
#define KPAD_BUTTON_RIGHT 0x0002
#define KPAD_BUTTON_DOWN 0x0004
#define KPAD_BUTTON_UP 0x0008
#define KPAD_BUTTON_PLUS 0x0010
#define KPAD_BUTTON_2 0x0100
#define KPAD_BUTTON_1 0x0200
#define KPAD_BUTTON_B 0x0400
#define KPAD_BUTTON_A 0x0800
#define KPAD_BUTTON_MINUS 0x1000
#define KPAD_BUTTON_Z 0x2000
#define KPAD_BUTTON_C 0x4000
#define KPAD_BUTTON_HOME 0x8000

struct Vec2
{
    float x, y;
};
struct Vec
{
    float x, y, z;
};

struct KPADStatus
{
    uint32_t hold;
    Vec acc;
    Vec2 pos;
    float dist;
    int8_t dpd_valid_fg;  // pointer validity: above 0 while the pointer sees the sensor bar
    uint8_t dev_type;     // 0 remote, 1 nunchuk, 2 classic, 3 board, 253 none, 255 not yet known
    int8_t wpad_err;
    union
    {
        struct
        {
            Vec2 stick;
            Vec acc;
        } fs;  // the nunchuk
        struct
        {
            uint32_t hold;
            Vec2 lstick, rstick;
            float ltrigger, rtrigger;
        } cl;  // the classic controller
    } ex_status;
};

extern "C"
{
    void KPADInit(void);
    void KPADReset(void);
    // Samples newest first into buffer, at most length; 0 when the channel has none.
    int32_t KPADRead(int32_t channel, KPADStatus* buffer, uint32_t length);
    void KPADEnableDPD(int32_t channel);
    void KPADDisableDPD(int32_t channel);
    void KPADSetPosParam(int32_t channel, float playRadius, float sensitivity);
}
