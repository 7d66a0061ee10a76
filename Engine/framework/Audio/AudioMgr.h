// The sound framework: a singleton created on first use, stepped once per running frame.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Libraries/Base/Collections/Singleton.h"

namespace audio_
{
class AudioMgr;

// The constructor publishes the instance (DPStaticSingleton<AudioMgr>::ms_pInstance).
class AudioMgr_BC : public DPStaticSingleton<AudioMgr>
{
public:
    AudioMgr_BC();
    virtual ~AudioMgr_BC();
    // 1: success.
    virtual uint32_t Initialize() { return 1; }
    // Advances the sound framework by seconds (real time).
    virtual void Update(float seconds);
    virtual void Terminate() {}

    uint32_t GetUpdateCount() const { return muiUpdates; }

private:
    uint32_t muiUpdates;
};

class AudioMgr : public AudioMgr_BC
{
public:
    static bool Exists() { return HasInstance(); }
};
}  // namespace audio_
