// Stand-in for the console's settings library: the system settings the engine reads at start-up.
// Values are fixed per run. The first query reads them from the environment (a bad value stops the program
// with a message): PLATFORM_SC_ASPECT 4:3 (default) or 16:9, PLATFORM_SC_PROGRESSIVE 0 (default) or 1,
// PLATFORM_SC_EURGB60 0 (default) or 1. Tests set them through platform::sc.
#pragma once

#include <cstdint>

#define SC_LANG_JAPANESE 0u
#define SC_LANG_ENGLISH 1u
#define SC_LANG_GERMAN 2u
#define SC_LANG_FRENCH 3u
#define SC_LANG_SPANISH 4u
#define SC_LANG_ITALIAN 5u
#define SC_LANG_DUTCH 6u
#define SC_LANG_SIMP_CHINESE 7u
#define SC_LANG_TRAD_CHINESE 8u
#define SC_LANG_KOREAN 9u

#define SC_ASPECT_RATIO_4x3 0u
#define SC_ASPECT_RATIO_16x9 1u

#define SC_SOUND_MODE_MONO 0u
#define SC_SOUND_MODE_STEREO 1u
#define SC_SOUND_MODE_SURROUND 2u

extern "C"
{
    uint8_t SCGetLanguage(void);
    uint8_t SCGetAspectRatio(void);
    uint8_t SCGetProgressiveMode(void);  // 1: the player allowed progressive scan
    uint8_t SCGetEuRgb60Mode(void);      // 1: the player allowed 60 Hz on a European set
    uint8_t SCGetSoundMode(void);
}

namespace platform
{
namespace sc
{
// Defaults: English, 4:3, interlaced, EuRGB60 off, stereo; the environment is not read again.
void ResetSettings();
void SetLanguage(uint8_t language);
void SetAspectRatio(uint8_t aspect);
void SetProgressiveMode(uint8_t on);
void SetEuRgb60Mode(uint8_t on);
void SetSoundMode(uint8_t mode);
}  // namespace sc
}  // namespace platform
