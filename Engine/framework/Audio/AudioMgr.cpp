#include "Engine/framework/Audio/AudioMgr.h"

namespace audio_
{
bool gbDisableAudio = false;

AudioMgr_BC::AudioMgr_BC() : muiUpdates(0) {}
AudioMgr_BC::~AudioMgr_BC() {}
void AudioMgr_BC::Update(float)
{
    ++muiUpdates;
}

AudioMgr* AudioMgr::ms_pInstance = nullptr;

AudioMgr* AudioMgr::GetInstance()
{
    if (!ms_pInstance)
    {
        ms_pInstance = new AudioMgr();
    }
    return ms_pInstance;
}

void AudioMgr::DestroyInstance()
{
    delete ms_pInstance;
    ms_pInstance = nullptr;
}
}  // namespace audio_
