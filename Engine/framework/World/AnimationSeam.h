// What the world's frame asks of animation: a game object's animation manager (EFAnimationMgr) and the
// global animation manager. Animation installs the one implementation; without one no object animates.
#pragma once

#include <cstdint>

class EF3dObj;
class EFAnimationMgr;

namespace world
{
class AnimationSeam
{
public:
    // Status word bit: the manager needs updating.
    static constexpr uint32_t kStatusNeedsUpdate = 0x4;
    // Clip word bits that hold the joint-hierarchy update back.
    static constexpr uint32_t kClipNoHierarchy = 0x1000 | 0x2000;
    // Animation root node flag handed to the hierarchy update.
    static constexpr uint32_t kRootNodeHierarchyFlag = 0x20;

    // Advances the object's animations by dt seconds.
    virtual void Update(EFAnimationMgr& manager, float dt) const = 0;
    virtual uint32_t GetStatus(const EFAnimationMgr& manager) const = 0;
    // The object's current clip flags & 0x3F000, as the manager keeps them.
    virtual uint32_t GetClipWord(const EFAnimationMgr& manager) const = 0;
    // The flags of the root-level node bound to the model instance; false when there is none.
    virtual bool FindModelRootNodeFlags(const EFAnimationMgr& manager, const EF3dObj& model,
                                        uint32_t* flags) const = 0;
    // The global animation manager's frame; pauseFlags are the world's global pause flags (it skips
    // itself while bit 0x2 is set).
    virtual void UpdateGlobal(float dt, uint32_t pauseFlags) const = 0;

    static void Install(const AnimationSeam* seam) { mspSeam = seam; }
    static const AnimationSeam* Get() { return mspSeam; }

protected:
    ~AnimationSeam() = default;

private:
    static const AnimationSeam* mspSeam;
};
}  // namespace world
