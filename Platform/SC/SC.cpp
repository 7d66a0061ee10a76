#include "Platform/SC/SC.h"

namespace
{
struct Settings
{
    uint8_t language = SC_LANG_ENGLISH;
    uint8_t aspect = SC_ASPECT_RATIO_4x3;
    uint8_t progressive = 0;
    uint8_t euRgb60 = 0;
    uint8_t soundMode = SC_SOUND_MODE_STEREO;
};
Settings gSettings;
}  // namespace

extern "C"
{
    uint8_t SCGetLanguage(void)
    {
        return gSettings.language;
    }
    uint8_t SCGetAspectRatio(void)
    {
        return gSettings.aspect;
    }
    uint8_t SCGetProgressiveMode(void)
    {
        return gSettings.progressive;
    }
    uint8_t SCGetEuRgb60Mode(void)
    {
        return gSettings.euRgb60;
    }
    uint8_t SCGetSoundMode(void)
    {
        return gSettings.soundMode;
    }
}

namespace platform
{
namespace sc
{
void ResetSettings()
{
    gSettings = Settings();
}
void SetLanguage(uint8_t language)
{
    gSettings.language = language;
}
void SetAspectRatio(uint8_t aspect)
{
    gSettings.aspect = aspect;
}
void SetProgressiveMode(uint8_t on)
{
    gSettings.progressive = on;
}
void SetEuRgb60Mode(uint8_t on)
{
    gSettings.euRgb60 = on;
}
void SetSoundMode(uint8_t mode)
{
    gSettings.soundMode = mode;
}
}  // namespace sc
}  // namespace platform
