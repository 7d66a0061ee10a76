// The sound library's reverb switched off: every word the effects do not set comes from here.
#pragma once

#include "Platform/FMOD/FMOD.h"

namespace HALibrary
{
inline const FMOD_REVERB_PROPERTIES& HWFMOD_OFF()
{
    static const FMOD_REVERB_PROPERTIES off = {
        0,      -1,   7.5f,  1.0f,  -10000, -10000, 0,       1.0f,   1.0f, 1.0f, -2602, 0.007f, {0.0f, 0.0f, 0.0f},
        200,    0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0.0f, 0.0f,
        0x33F};
    return off;
}
}  // namespace HALibrary
