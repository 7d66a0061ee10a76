// A camera animation: the scalar tracks of a camera animation resource (item type 73) move and turn the
// camera it is connected to and drive its lens (field of view, depth of field). Channels are the tracks'
// channel bytes: 3-5 position, 6-8 Euler angles, 20 focal length, 32 depth-of-field switch, 33-36 its four
// distances, 37 its type. The camera is not owned; the animation does nothing until it is connected.
// Main thread only.
#pragma once

#include "Engine/framework/Animation/EFAnim.h"

class EFCamera;
namespace database
{
class InstanceBase;
}

class EFCameraAnim : public EFAnim
{
public:
    // Track channels.
    static constexpr uint32_t kChannelPositionX = 3;
    static constexpr uint32_t kChannelEulerX = 6;
    static constexpr uint32_t kChannelEulerZ = 8;
    static constexpr uint32_t kChannelFocalLength = 20;
    static constexpr uint32_t kChannelDofOn = 32;
    static constexpr uint32_t kChannelDofFirst = 33;
    static constexpr uint32_t kChannelDofLast = 36;
    static constexpr uint32_t kChannelDofType = 37;
    // Half the film height over which the focal length gives the field of view.
    static constexpr float kFilmHalfHeight = 9.33452034f;

    EFCameraAnim();
    ~EFCameraAnim() override;

    // Duration and joint group from the resource; the model is not used. 1.
    uint32_t Initialize(EF3dObj* model) override;
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    // A camera (unique id of type byte 0x69) becomes the one driven; any other instance is ignored.
    virtual void Connect(database::InstanceBase* instance);

    EFCamera* GetCamera() const { return mpCamera; }

private:
    EFCamera* mpCamera;
};
