#include "Executable/DemoDisc/DemoMaterialAnimations.h"

#include <cmath>

#include "Executable/DemoDisc/DemoModels.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

const char* const kDemoDirectorZoom = "directorzoom";
const char* const kDemoWalkerSwap = "walkerswap";
const char* const kDemoPaneScroll = "panescroll";

namespace
{
// The focal length that gives a vertical field of view (radians) over the camera's film.
float FocalFor(float fov)
{
    return 9.33452034f / std::tan(fov / 2);
}
}  // namespace

void AddDemoMaterialAnimations(lub::LoadUnitBuilder& lu)
{
    // The director's camera zooms in from its 0.9 rad field of view to 0.7 rad and back out, 8 s a cycle;
    // its position and turn stay the director's.
    lub::JointAnimationDesc zoom;
    zoom.mDuration = 8.0f;
    zoom.mLoop = 1;
    zoom.mJointCount = 1;
    zoom.mTracks = {lub::ScalarTrack(0, 20, {0.0f, 4.0f, 8.0f}, {FocalFor(0.9f), FocalFor(0.7f), FocalFor(0.9f)}, 8.0f)};
    lub::AddJointAnimation(lu, kDemoDirectorZoom, zoom, UIDTYPE_CAMERA_ANIMATION_RESOURCE);

    // The walker crate shows its own texture for a second, then a blue one for a second.
    AddDemoCheckerTexture(lu, "crateblue", 0x4060C0FFu, 0x203060FFu);
    lub::TextureAnimationDesc swap;
    swap.mDuration = 2.0f;
    swap.mAutoPlay = 1;
    swap.mFrames = {{"crate", 1.0f}, {"crateblue", 2.0f}};
    swap.mReplacedTexture = "crate";
    lub::AddTextureAnimation(lu, kDemoWalkerSwap, swap);

    // The pane's texture scrolls along u, once across in 4 s.
    lub::UVMatrixAnimationDesc scroll;
    scroll.mDuration = 4.0f;
    scroll.mAutoPlay = 1;
    scroll.mLevel = 1;
    scroll.mEntries = {{"glass", 0}};
    scroll.mTracks = {lub::ScalarTrack(0, 3, {0.0f, 4.0f}, {0.0f, 1.0f}, 4.0f)};
    lub::AddUVMatrixAnimation(lu, kDemoPaneScroll, scroll);
}
