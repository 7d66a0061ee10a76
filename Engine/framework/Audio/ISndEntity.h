// A playable run-time sound entity (a sound-event instance, an interactive music): the playback interface
// of the audio library plus the operations the audio manager and the sound managers use. Calls made on an
// entity itself take a null handle.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/ISamplePlayback.h"

namespace database
{
class GameObjectInstance;
class SndRes;
}  // namespace database

namespace audio_
{
enum UidDataTypeId_e_ : uint32_t
{
    UIDDATA_SOUND_EVENT = 23,
    UIDDATA_INTERACTIVE_MUSIC = 88,
};

class ISndEntity : public HALibrary::ISamplePlayback
{
public:
    explicit ISndEntity(UidDataTypeId_e_ type)
        : meType(type), mpOwner(nullptr), mfMasterVolume(1.0f), mbFollowsOwner(true), mpResource(nullptr),
          muiStartFrame(0)
    {
    }

    virtual bool Initialize(database::GameObjectInstance* owner, void* data) = 0;
    virtual void SetBlendFactor(float factor) = 0;
    virtual uint32_t GetAssociatedGroup() = 0;
    virtual uint32_t GetCheckGroupMaxInstance() = 0;
    virtual float GetComputedDistanceAttenuation() = 0;
    virtual bool IsPaused() = 0;
    virtual bool PushPause() = 0;
    virtual bool PopPause() = 0;
    virtual bool CanBeKilled() = 0;
    virtual void ParentToJoint(unsigned long jointHash, unsigned long flags) = 0;
    virtual void SetToOrphanState() = 0;

    UidDataTypeId_e_ meType;
    database::GameObjectInstance* mpOwner;
    float mfMasterVolume;
    bool mbFollowsOwner;
    database::SndRes* mpResource;  // non-null: a managed entity (its sound manager's record)
    uint32_t muiStartFrame;

protected:
    ~ISndEntity() = default;
};
}  // namespace audio_
