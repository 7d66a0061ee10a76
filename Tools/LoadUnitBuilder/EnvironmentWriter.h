// Environments for load units (item type 24): the octree the builder makes over the regions, the regions
// with their static surfaces (a static surface container) and their clones (a clone container whose
// models each own a dynamic surface), written as the engine's classes read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
struct EnvCloneModelDesc
{
    uint32_t mFlags = 0;  // 0x1 motion, 0x2 no distance culling, 0x4 render flag 4, 0x8 translucent
    DynamicSurfaceDesc mSurface;
    float mMotion[4] = {0, 0, 0, 0};
    float mFadeDistance = 50.0f;  // the cull distance is 10 more
};

struct EnvCloneDesc
{
    uint32_t mModel = 0;  // index among the environment's clone models
    float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // rows 0-2 the axes, row 3 the position
    float mRadius = 1.0f;     // of its bounding sphere, centred on the position
};

struct EnvRegionDesc
{
    float mSphere[4] = {0, 0, 0, 1};  // centre, radius
    float mBoxMin[3] = {-1, -1, -1};
    float mBoxMax[3] = {1, 1, 1};
    int mOpaque = -1;       // a surface of the environment's static surfaces; -1 none
    int mTransparent = -1;
    std::vector<EnvCloneDesc> mClones;  // grouped by model in order of first appearance
};

struct EnvironmentDesc
{
    StaticContainerDesc mSurfaces;
    std::vector<EnvCloneModelDesc> mCloneModels;
    std::vector<EnvRegionDesc> mRegions;
    uint16_t mRootFlags = 0;  // 0x8000: the environment is skipped
};

// The environment record's layout (offsets from the item's start).
const uint32_t kEnvironmentSize = 0x9C;
const uint32_t kEnvNodeSize = 48;
const uint32_t kEnvRegionSize = 80;
const uint32_t kEnvCloneSize = 96;

// Its octree: node 0 the root (always an inner node), the eight children of an inner node consecutive
// and after it, one region per leaf; each node's sphere holds its regions' spheres.
Item& AddEnvironment(LoadUnitBuilder& lu, const std::string& name, const EnvironmentDesc& desc);
// A region of a box from min to max, its sphere round the box.
EnvRegionDesc BoxRegion(const float min[3], const float max[3]);
// A vertex-coloured box with its face normals (six faces of one strip each) drawn with material
// `material`: the top in `colour` (RGBA8), the sides in 80 and 65 percent of it, the bottom in half of it.
MeshDesc ColouredBoxMesh(const float min[3], const float max[3], uint32_t colour, uint32_t material);
}  // namespace lub
