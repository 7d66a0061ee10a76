// The demo's video "MOVIES/PANE.OGV": 1 s of 64 x 64 frames at 30 a second with a sound track, which
// the director plays on the pane's texture, looping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demovideo
{
const uint32_t kSize = 64;
const uint32_t kFrames = 30;
const uint32_t kFps = 30;
// The sound track's tone: above the cut-scene whoosh's band (200-800 Hz), quiet.
const double kToneHz = 1500.0;
const double kToneAmplitude = 0.05;
// Frame f: magenta, with a yellow bar 16 pixels wide whose left edge is at 2 x f (it wraps).
std::vector<uint8_t> Frame(uint32_t f);
}  // namespace demovideo

// False with the reason when the file cannot be written.
bool WriteDemoVideoFiles(const std::string& disc, std::string* error);
