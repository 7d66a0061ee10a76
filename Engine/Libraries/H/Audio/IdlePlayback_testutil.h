// For the sound tests (header only): a playback of the audio library's interface that does nothing and
// answers "valid, ready, not playing, done, may be released", over the interface itself or any class
// derived from it (a sound entity passes its constructor's arguments on). A test overrides what it watches.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/ISamplePlayback.h"

namespace audiotest
{
template <class Base = HALibrary::ISamplePlayback>
struct IdlePlayback : Base
{
    using Base::Base;
    void* PreparePlay(HALibrary::ISamplePlayback*, unsigned long, HALibrary::DSPFX_BC*, HALibrary::HAMemorySlot*,
                      bool) override
    {
        return this;
    }
    void SetVolumeModulation(float, void*) override {}
    void SetPan(unsigned long, void*) override {}
    void Set3DSndConeSettings(const DTVector3d*, float, float, float, void*) override {}
    bool IsValid() override { return true; }
    void SetSndPosition(const DTVector3d*, void*) override {}
    bool Play(unsigned long, void*) override { return true; }
    void Pause(void*) override {}
    void Resume(void*) override {}
    void SetPitchModulation(float, void*) override {}
    void Stop(void*) override {}
    bool IsReadyToPlay(void*) override { return true; }
    bool IsPlaying(void*) override { return false; }
    bool IsPlayCompleted(void*) override { return true; }
    void Reset(void*) override {}
    void Update(float, void*) override {}
    void RemoveDeadOwner(database::GameObjectInstance*, void*) override {}
    bool IsReleaseAllowed(void*) override { return true; }
    void Release(void*) override {}
    float GetCurrentPlayTime(unsigned long, void*) override { return 0.0f; }
    float GetTotalPlayTime(unsigned long, void*) override { return 0.0f; }
    uint32_t GetSoundHashedName() const override { return 0; }
    uint32_t GetSoundUID() const override { return 0; }
};
}  // namespace audiotest
