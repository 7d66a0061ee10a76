#include "Executable/DemoDisc/DemoPhysics.h"

#include <cstdint>
#include <vector>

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
    falling.mModels = {"boxcrate"};
    lub::AddGameObjectDefinition(lu, "fallingbox", falling);
    lub::AddGameObjectDefinitionProxy(lu, "fallingbox", "fallingbox");
}
