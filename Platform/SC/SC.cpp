/*
 * Holds one set of system settings for the getters and for the setters used by tests. Each access
 * goes through Current, which takes three of the settings from the environment the first time;
 * language and sound mode come only from their defaults or setters. A reset also counts as having
 * read the environment.
 */
#include "Platform/SC/SC.h"

#include <cstdlib>
#include <cstring>

#include "Platform/OS/OS.h"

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
bool gEnvironmentRead = false;

// One of two words; anything else stops the program with a message.
uint8_t ReadSwitch(const char* name, const char* off, const char* on, uint8_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
    {
        return fallback;
    }
    if (std::strcmp(text, off) == 0 || std::strcmp(text, on) == 0)
    {
        // The result is the index of the word, which matches the SC constants: "4:3" gives 0 and
        // "16:9" gives 1.
        return std::strcmp(text, on) == 0 ? 1 : 0;
    }
    OSReport("%s=\"%s\" is refused: give %s or %s\n", name, text, off, on);
    std::exit(1);
}

// The stand-in's settings file is the environment, read at the first query.
Settings& Current()
{
    if (!gEnvironmentRead)
    {
        gEnvironmentRead = true;
        // The value held so far is the fallback, so an unset variable keeps the default.
        gSettings.aspect = ReadSwitch("PLATFORM_SC_ASPECT", "4:3", "16:9", gSettings.aspect);
        gSettings.progressive = ReadSwitch("PLATFORM_SC_PROGRESSIVE", "0", "1", gSettings.progressive);
        gSettings.euRgb60 = ReadSwitch("PLATFORM_SC_EURGB60", "0", "1", gSettings.euRgb60);
    }
    return gSettings;
}
}  // namespace

extern "C"
{
    uint8_t SCGetLanguage(void)
    {
        return Current().language;
    }
    uint8_t SCGetAspectRatio(void)
    {
        return Current().aspect;
    }
    uint8_t SCGetProgressiveMode(void)
    {
        return Current().progressive;
    }
    uint8_t SCGetEuRgb60Mode(void)
    {
        return Current().euRgb60;
    }
    uint8_t SCGetSoundMode(void)
    {
        return Current().soundMode;
    }
}

namespace platform
{
namespace sc
{
void ResetSettings()
{
    gSettings = Settings();
    // Without this the next query would read the environment over the restored defaults.
    gEnvironmentRead = true;
}
void SetLanguage(uint8_t language)
{
    // The environment has to be read before the value is stored; otherwise the first query
    // afterwards could overwrite what a setter wrote. The other setters follow the same order.
    Current();
    gSettings.language = language;
}
void SetAspectRatio(uint8_t aspect)
{
    Current();
    gSettings.aspect = aspect;
}
void SetProgressiveMode(uint8_t on)
{
    Current();
    gSettings.progressive = on;
}
void SetEuRgb60Mode(uint8_t on)
{
    Current();
    gSettings.euRgb60 = on;
}
void SetSoundMode(uint8_t mode)
{
    Current();
    gSettings.soundMode = mode;
}
}  // namespace sc
}  // namespace platform
