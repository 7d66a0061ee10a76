#include "Executable/DemoDisc/DemoPhysics.h"

#include <cstdint>
#include <vector>

#include "Executable/DemoDisc/DemoMaterialAnimations.h"
#include "Executable/DemoDisc/DemoModels.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{
// 40 x 40 m of ground at height 0 in 8 x 8 quads, under the drones' field; every triangle has the one
// attribute record (filter word 1).
lub::CollisionEnvironmentDesc Ground()
{
    lub::CollisionEnvironmentDesc ground;
    const int n = 8;
    const float cell = 5.0f, half = 0.5f * cell * n;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            ground.mMesh.mVertices.insert(ground.mMesh.mVertices.end(), {cell * i - half, 0.0f, cell * j - half + 10.0f});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const uint32_t a = uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            ground.mMesh.mIndices.insert(ground.mMesh.mIndices.end(), {a, c, b, b, c, d});
        }
    // A step of 0.2 m onto a platform over x 2 to 8, z 6 to 14, for the walker to climb.
    const float x0 = 2, x1 = 8, z0 = 6, z1 = 14, h = 0.2f;
    const float corners[8][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1},
                                 {x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
    const uint32_t first = uint32_t(ground.mMesh.mVertices.size() / 3);
    for (const auto& c : corners)
        ground.mMesh.mVertices.insert(ground.mMesh.mVertices.end(), {c[0], c[1], c[2]});
    // Faces wound so that their normals point out of the platform.
    const uint32_t quads[5][4] = {{4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    for (const auto& q : quads)
        ground.mMesh.mIndices.insert(ground.mMesh.mIndices.end(), {first + q[0], first + q[1], first + q[2],
                                                                   first + q[0], first + q[2], first + q[3]});
    ground.mAttributeFilters = {1};
    ground.mAttributeIndices.assign(ground.mMesh.mIndices.size() / 3, 0);
    ground.mEdgeGrabMasks.assign((ground.mMesh.mIndices.size() + 1) / 2, 0);
    return ground;
}
}  // namespace

void AddDemoPhysics(lub::LoadUnitBuilder& lu)
{
    lub::AddCollisionEnvironment(lu, "ground", Ground());
    lub::ModelDesc crate = DemoCrateModel();
    crate.mPrimitives = {lub::BoxPrimitiveResource(1, 0.8f, 0.8f, 0.8f, 0x001)};  // a dynamic rigid body
    lub::AddModel(lu, "boxcrate", crate);
    lub::GameObjectDefinitionDesc falling;
    falling.mGameObjFlags = 0x100;  // lit
    falling.mShadowMode = 0x12;  // a dropped silhouette shadow
    falling.mModels = {"boxcrate"};
    lub::AddGameObjectDefinition(lu, "fallingbox", falling);
    lub::AddGameObjectDefinitionProxy(lu, "fallingbox", "fallingbox");

    // The walker: a crate carried by a sphere of radius 0.5 that is a phantom (flags 0x002), which logic
    // turns into a character proxy.
    lub::ModelDesc walker = DemoCrateModel();
    walker.mPrimitives = {lub::SpherePrimitiveResource(1, 0.5f, 0x002)};
    lub::AddModel(lu, "walkerball", walker);
    lub::GameObjectDefinitionDesc walking;
    walking.mGameObjFlags = 0x100;
    walking.mModels = {"walkerball"};
    walking.mTextureAnims = {kDemoWalkerSwap};
    lub::AddGameObjectDefinition(lu, "walker", walking);
    lub::AddGameObjectDefinitionProxy(lu, "walker", "walker");
}
