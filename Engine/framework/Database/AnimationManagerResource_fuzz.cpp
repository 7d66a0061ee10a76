// A game-object definition item's animation-manager resource: its check, then, for bytes that pass, the
// fix-up in place and every read that playing it makes. Everything it reads must lie inside the item.
#include "Engine/framework/Database/AnimationManagerResource_testutil.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    animres::PlacedAnimationManager placed(data, size);
    if (placed.Get() != nullptr)
        animres::ReadEverything(*placed.Get());
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    lub::LoadUnitBuilder lu("SEED", 1);
    lub::GameObjectDefinitionDesc def;
    def.mAnimationManager = animres::SampleAnimationManager();
    seeds.Add("sample", lub::AddGameObjectDefinition(lu, "sample", def).Bytes());
    lub::GameObjectDefinitionDesc tree;
    tree.mAnimationManager.mTrees = {{"t", {animres::Blend(1, 2, 1.0f, {{1, 0}}), animres::Leaf(0, 1),
                                            animres::Blend(3, 4, 0.5f, {}), animres::Leaf(1, 0), animres::Leaf(2, 0)}}};
    seeds.Add("tree", lub::AddGameObjectDefinition(lu, "tree", tree).Bytes());
}
