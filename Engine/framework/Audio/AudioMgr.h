// The sound framework: a singleton created on first use, stepped once per running frame.
#pragma once

#include <cstdint>

namespace audio_
{
// True switches the whole audio system off. Set at start-up from "DisableSoundEngine".
extern bool gbDisableAudio;

class AudioMgr_BC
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
    static AudioMgr* GetInstance();
    static bool Exists() { return ms_pInstance != nullptr; }
    static void DestroyInstance();

    static AudioMgr* ms_pInstance;
};
}  // namespace audio_
