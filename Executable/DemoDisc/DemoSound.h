// The demo's sounds: a hum that every drone plays as a 3D sound, a chime the director plays every second,
// and interactive music of one theme with two states. The sample images lie in START's sound bank; the
// theme's stream is a file in the disc's root.
#pragma once

#include <string>

#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

// What the demo's sounds are made of, for the tests that listen to them: pure tones whose periods fit the
// 32 kHz mix in whole samples.
namespace demosound
{
const double kChimeHz = 1000.0, kChimeAmplitude = 6000.0, kChimeSeconds = 0.6;
const double kHumHz = 125.0, kHumAmplitude = 600.0;
const double kThemeHz[2] = {250.0, 500.0}, kThemeAmplitude[2] = {3000.0, 2000.0};
const char kThemeFile[] = "DEMOMUSIC";  // DEMOMUSIC.THE
}  // namespace demosound

// Adds the sound bank, the sound items and the music to the load unit; the sounds the drones and the
// director may play.
void AddDemoSounds(lub::LoadUnitBuilder& lu, lub::ObjectSoundsDesc* drone, lub::ObjectSoundsDesc* director);
// Writes the theme's stream file into the disc folder.
bool WriteDemoSoundFiles(const std::string& disc, std::string* error);
