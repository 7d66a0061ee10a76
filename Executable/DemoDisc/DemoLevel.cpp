#include "Executable/DemoDisc/DemoLevel.h"

#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"

namespace
{
const uint32_t kTileA = 0x4E6E4EFFu, kTileB = 0x5E805EFFu;
const uint32_t kWall = 0x8090B0FFu;
const uint32_t kPost = 0xC8B890FFu, kBush = 0x70B040FFu;

// One region of a box with a surface of its own. Faces nobody sees are left out: the rasterizer would
// fill them only for the depth test to throw them away (a floor tile keeps its top alone).
void AddBox(lub::EnvironmentDesc& level, const float lo[3], const float hi[3], uint32_t colour, bool topOnly)
{
    lub::MeshDesc mesh = lub::ColouredBoxMesh(lo, hi, colour, 0);
    const std::vector<uint16_t> top = mesh.mStrips[3];
    mesh.mStrips.erase(mesh.mStrips.begin() + 2);  // the bottom
    if (topOnly)
    {
        mesh.mStrips = {top};
    }
    level.mSurfaces.mSurfaces.push_back({mesh});
    lub::EnvRegionDesc region = lub::BoxRegion(lo, hi);
    region.mOpaque = int(level.mSurfaces.mSurfaces.size()) - 1;
    level.mRegions.push_back(region);
}

lub::EnvCloneModelDesc CloneModel(const float lo[3], const float hi[3], uint32_t colour, float fade, uint32_t flags)
{
    lub::EnvCloneModelDesc model;
    model.mFlags = flags;
    model.mFadeDistance = fade;
    model.mSurface.mMaterials.resize(1);
    model.mSurface.mMaterials[0].mCulling = 2;
    model.mSurface.mMeshes = {lub::ColouredBoxMesh(lo, hi, colour, 0)};
    return model;
}

lub::EnvCloneDesc Clone(uint32_t model, float x, float y, float z, float radius)
{
    lub::EnvCloneDesc c;
    c.mModel = model;
    c.mMatrix[12] = x, c.mMatrix[13] = y, c.mMatrix[14] = z;
    c.mRadius = radius;
    return c;
}
}  // namespace

void AddDemoLevel(lub::LoadUnitBuilder& lu)
{
    lub::EnvironmentDesc level;
    level.mSurfaces.mMaterials.resize(1);
    level.mSurfaces.mMaterials[0].mCulling = 2;
    // The floor: 8 x 8 tiles of 5 m over x -20 to 20, z -10 to 30, its top at the ground's height 0.
    for (int j = 0; j < 8; ++j)
    {
        for (int i = 0; i < 8; ++i)
        {
            const float lo[3] = {-20.0f + 5.0f * float(i), -0.5f, -10.0f + 5.0f * float(j)};
            const float hi[3] = {lo[0] + 5.0f, 0.0f, lo[2] + 5.0f};
            AddBox(level, lo, hi, (i + j) % 2 == 0 ? kTileA : kTileB, true);
        }
    }
    // Walls 2 m high on three sides, in segments of 10 m, with a post every 5 m and a bush between posts.
    const float postLo[3] = {-0.15f, 0.0f, -0.15f}, postHi[3] = {0.15f, 2.6f, 0.15f};
    const float bushLo[3] = {-0.5f, 0.0f, -0.5f}, bushHi[3] = {0.5f, 0.8f, 0.5f};
    level.mCloneModels = {CloneModel(postLo, postHi, kPost, 60.0f, 0), CloneModel(bushLo, bushHi, kBush, 25.0f, 0x1)};
    level.mCloneModels[1].mMotion[0] = 0.2f;
    level.mCloneModels[1].mMotion[1] = 0.1f;
    level.mCloneModels[1].mMotion[2] = 0.5f;
    level.mCloneModels[1].mMotion[3] = 1.0f;
    for (int s = 0; s < 4; ++s)
    {
        const float x0 = -20.0f + 10.0f * float(s);
        const float lo[3] = {x0, 0.0f, 30.0f}, hi[3] = {x0 + 10.0f, 2.0f, 30.5f};
        AddBox(level, lo, hi, kWall, false);
        level.mRegions.back().mClones = {Clone(0, x0, 0, 29.8f, 1.4f), Clone(0, x0 + 5, 0, 29.8f, 1.4f),
                                         Clone(1, x0 + 2.5f, 0, 29.3f, 0.8f), Clone(1, x0 + 7.5f, 0, 29.3f, 0.8f)};
    }
    for (int side = 0; side < 2; ++side)
    {
        const float x = side == 0 ? -20.5f : 20.0f, inner = side == 0 ? -19.8f : 19.8f,
                    bush = side == 0 ? -19.3f : 19.3f;
        for (int s = 0; s < 4; ++s)
        {
            const float z0 = -10.0f + 10.0f * float(s);
            const float lo[3] = {x, 0.0f, z0}, hi[3] = {x + 0.5f, 2.0f, z0 + 10.0f};
            AddBox(level, lo, hi, kWall, false);
            level.mRegions.back().mClones = {Clone(0, inner, 0, z0, 1.4f), Clone(0, inner, 0, z0 + 5, 1.4f),
                                             Clone(1, bush, 0, z0 + 2.5f, 0.8f), Clone(1, bush, 0, z0 + 7.5f, 0.8f)};
        }
    }
    lub::AddEnvironment(lu, "level", level);
}
