/*
 * Starts a player with no video open, no texture, no tracks and zero volume; the sound flag starts
 * on, though nothing plays yet.
 */
#include "Engine/Libraries/H/Video/HVPlayer.h"

HVPlayer_BC::HVPlayer_BC(unsigned long flags)
    : mpBink(nullptr),
      mpCurrentTexture(nullptr),
      muiTextureUid(0),
      muiFlags(static_cast<uint32_t>(flags)),
      muiPaused(0),
      muiLastGotoFrame(0),
      muiTrackMask(0),
      mauiTracks{},
      muiTrackCount(0),
      mfVolume(0.0f),
      mbSoundOn(true)
{
}

HVPlayer_BC::~HVPlayer_BC() = default;

HVPlayer::~HVPlayer() = default;
