#include "Engine/framework/Audio/AudioMgr.h"

namespace audio_
{
AudioMgr_BC::AudioMgr_BC() : muiUpdates(0) {}
AudioMgr_BC::~AudioMgr_BC() {}
void AudioMgr_BC::Update(float)
{
    ++muiUpdates;
}
}  // namespace audio_
