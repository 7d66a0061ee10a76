// The animation resources of load units, constructed in place: joint animations (item type 79), shared
// joint animations (96), camera animations (73), UV-matrix animations (104) and texture-swap animations
// (44). Every stored pointer, also those inside the lists an item points to, is an offset from the item's
// first byte. Each class checks its stored records before the load builds it (CheckLipItem): lists inside
// the image, tracks of existing types with keys in time order, joint indexes inside the animation's joints.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/AnimTrack.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{

// Constant translation, Euler rotation or scale of one joint.
struct AnimConstantEntry
{
    CompressedFloat mValue[3];
    uint8_t mucJoint;
    uint8_t mucUnread;
};
static_assert(sizeof(AnimConstantEntry) == 8, "a constant entry is 8 bytes");

// The inverse scale of joint mucJoint compensates the scale of joint mucSource.
struct AnimScaleCompensation
{
    uint8_t mucJoint;
    uint8_t mucSource;
    uint16_t muiUnread;
};
static_assert(sizeof(AnimScaleCompensation) == 4, "a scale-compensation entry is 4 bytes");

// Event record (types: AnimCallBackType_e), sorted by time.
struct AnimEventRecord
{
    float mfTime;
    uint32_t muiType;
    uint32_t muiParameter;
    uint32_t muiFlags;
};
static_assert(sizeof(AnimEventRecord) == 16, "an event record is 16 bytes");

struct AnimTableARecord
{
    uint32_t mauiWords[3];
    uint32_t muiKey;
};
struct AnimTableBRecord
{
    uint32_t muiCustomType;
    uint32_t muiValue;
    uint32_t muiKey;
};
static_assert(sizeof(AnimTableARecord) == 16 && sizeof(AnimTableBRecord) == 12, "event table records");

// One collision-primitive command, sorted by start time; the data's words depend on the type.
struct AnimPrimCommand
{
    float mfStart;
    uint16_t muiPrimitive;
    uint16_t muiType;
    const float* mpData;
};
static_assert(sizeof(AnimPrimCommand) == 12, "a collision-primitive command is 12 bytes");

class CollisionPrimitiveAnimationResource
{
public:
    // Data words of each command type (0 to 9).
    static uint32_t GetDataWords(uint32_t type);
    explicit CollisionPrimitiveAnimationResource(const lip::RelocationContext& ctx);

    uint32_t muiCommandCount;
    AnimPrimCommand* mpCommands;
};
static_assert(sizeof(CollisionPrimitiveAnimationResource) == 8, "a collision-primitive animation is 8 bytes");

class AnimationResourceBase : public LoadInPlaceBase
{
public:
    explicit AnimationResourceBase(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx) {}
};

class TrackAnimationResourceBase : public AnimationResourceBase
{
public:
    explicit TrackAnimationResourceBase(const lip::RelocationContext& ctx);
    // The track pointer array, which construction relocates in place.
    static uint32_t TrackPartRanges(const uint8_t* item, uint32_t (*ranges)[2], uint32_t room);

    float mfDuration;
    uint32_t muiNoInterpolation;
    uint8_t mucJointGroup;
    uint8_t mucBlendKind;  // kBlendAdditive: added over the animation below it
    uint8_t mucRootFlag;
    uint8_t mucJointCount;
    uint16_t muiTrackCount;
    uint16_t muiConstTranslationCount;
    uint16_t muiConstEulerCount;
    uint16_t muiConstScaleCount;
    uint16_t muiScaleCompensationCount;
    uint16_t muiUnread70;
    const AnimTrackBase** mppTracks;
    const AnimConstantEntry* mpConstTranslations;
    const AnimConstantEntry* mpConstEulers;
    const AnimConstantEntry* mpConstScales;
    const AnimScaleCompensation* mpScaleCompensations;

    static constexpr uint8_t kBlendAdditive = 8;
};

class JointAnimationResource : public TrackAnimationResourceBase
{
public:
    explicit JointAnimationResource(const lip::RelocationContext& ctx);
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    float mfSpeed;
    uint16_t muiLoop;
    uint16_t muiUnread98;
    uint16_t muiEventCount;
    uint16_t muiUnread102;
    uint16_t muiTableACount;
    uint16_t muiTableBCount;
    uint16_t muiCustomFileCount;
    uint16_t muiCharAnimFrames;
    uint32_t muiUnread112;
    CollisionPrimitiveAnimationResource* mpPrimAnimation;
    AnimEventRecord* mpEvents;  // type-11 events are rewritten in place once their sound resolves
    const AnimTableARecord* mpTableA;
    const AnimTableBRecord* mpTableB;
    void* mpUnread132;
    const uint32_t* mpCustomFiles;
    void* mpCharAnimStream;
};

// Shared between every object that plays it; registers with the shared-animation store through the hooks
// that store installs (none: nothing happens).
class GlobalJointAnimationResource : public JointAnimationResource
{
public:
    typedef void (*RegistryHook)(GlobalJointAnimationResource* resource);
    static void SetRegistryHooks(RegistryHook onRegister, RegistryHook onUnregister);

    explicit GlobalJointAnimationResource(const lip::RelocationContext& ctx);
    ~GlobalJointAnimationResource() override;

private:
    static RegistryHook mspfnRegister;
    static RegistryHook mspfnUnregister;
};

// Its tracks drive a camera.
class CameraAnimationResource : public JointAnimationResource
{
public:
    explicit CameraAnimationResource(const lip::RelocationContext& ctx) : JointAnimationResource(ctx) {}
};

class UVMatrixAnimationResource : public TrackAnimationResourceBase
{
public:
    struct MaterialEntry
    {
        void* mpMaterial;  // stored as a name hash
        uint32_t muiValue;
    };
    explicit UVMatrixAnimationResource(const lip::RelocationContext& ctx);
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    uint32_t muiAutoPlay;
    uint32_t muiLevel;
    uint32_t muiEntryCount;
    MaterialEntry* mpEntries;
    uint32_t muiRandomStart;
};

class TextureAnimationResource : public AnimationResourceBase
{
public:
    struct Frame
    {
        void* mpTexture;  // stored as a name hash
        float mfEndTime;
    };
    explicit TextureAnimationResource(const lip::RelocationContext& ctx);
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    float mfDuration;
    uint32_t mauiUnread52[2];
    uint32_t muiAutoPlay;
    uint32_t muiFrameCount;
    Frame* mpFrames;
    void* mpReplacedTexture;  // stored as a name hash
};

LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, mfDuration, 48)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, mucJointGroup, 56)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, mucJointCount, 59)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, muiTrackCount, 60)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, muiScaleCompensationCount, 68)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, mppTracks, 72)
LIP_STATIC_ASSERT_OFFSET(TrackAnimationResourceBase, mpScaleCompensations, 88)
static_assert(sizeof(TrackAnimationResourceBase) == 92, "the track part ends at 92");
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, mfSpeed, 92)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, muiLoop, 96)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, muiEventCount, 100)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, muiTableACount, 104)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, muiCharAnimFrames, 110)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, mpPrimAnimation, 116)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, mpEvents, 120)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, mpCustomFiles, 136)
LIP_STATIC_ASSERT_OFFSET(JointAnimationResource, mpCharAnimStream, 140)
static_assert(sizeof(JointAnimationResource) == 144, "a joint animation is 144 bytes");
static_assert(sizeof(GlobalJointAnimationResource) == 144 && sizeof(CameraAnimationResource) == 144, "");
LIP_STATIC_ASSERT_OFFSET(UVMatrixAnimationResource, muiAutoPlay, 92)
LIP_STATIC_ASSERT_OFFSET(UVMatrixAnimationResource, mpEntries, 104)
LIP_STATIC_ASSERT_OFFSET(UVMatrixAnimationResource, muiRandomStart, 108)
LIP_STATIC_ASSERT_OFFSET(TextureAnimationResource, mfDuration, 48)
LIP_STATIC_ASSERT_OFFSET(TextureAnimationResource, muiAutoPlay, 60)
LIP_STATIC_ASSERT_OFFSET(TextureAnimationResource, mpFrames, 68)
LIP_STATIC_ASSERT_OFFSET(TextureAnimationResource, mpReplacedTexture, 72)

// Puts the item factories of the five resource types and of animation extensions (item type 80) into the
// type registry; calling it again changes nothing.
void RegisterAnimationTypes();

}  // namespace database
