// Fuzz target of an environment item: the input is the item's bytes as a load unit stores them. The
// check must refuse what the in-place construction cannot take; what it passes is built in place
// (static surfaces, clone models), finished through its creation steps, walked for cameras inside and
// around it (regions in view and every region), its clones culled, sorted and drawn with its surfaces
// into the GX stand-in, which refuses any malformed draw, and destroyed. The bytes after the input are
// poisoned for AddressSanitizer, so a walk or a draw that leaves the item is a finding.
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Graphics/BatchStage_testutil.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"

namespace
{
unsigned gBuilt = 0;  // inputs the check passed

struct Stage
{
    Stage() : mWorkBytes(1u << 20), mWork(mWorkBytes.data(), mWorkBytes.size())
    {
        batchtest::BatchStage::ResetGpu();
        HGGraphicsMgr_SP::sOptions o = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&o);
        memory::gpWorkMemory = &mWork;
        mCamera.moCamera.SetViewWindow(0.8f, 0.6f);
        mCamera.moCamera.SetClipPlanes(0.5f, 300.0f);
        mCamera.moCamera.Initialize(nullptr, nullptr);
    }
    std::vector<uint8_t> mWorkBytes;
    DTAlignedWorkMemory<1> mWork;
    world::TransformCamera mCamera;
};

void Place(world::TransformCamera& camera, float x, float y, float z, float yaw)
{
    DTMatrix m = DTMatrix::Identity();
    if (yaw != 0.0f)
    {
        m.Rotate_NormalizeAxis(DTVector3d(0, 1, 0), yaw);
    }
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    camera.moTransfo.GetLMatrix() = m;
    camera.moTransfo.SetDirty();
    camera.moFrustum.mbFrustumDirty = 1;
    camera.UpdateFrustum();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Stage stage;
    if (database::Environment::CheckLipItem(data, size) != nullptr)
    {
        return 0;
    }
    if (!testutil::PartsLieApart([&](uint32_t(*ranges)[2], uint32_t room)
                                 { return database::Environment::LipItemOwnedRanges(data, size, ranges, room); },
                                 sizeof(database::Environment)))
    {
        return 0;
    }
    // The item on a 32-byte boundary (display lists need it), nothing readable after it.
    const size_t room = (size + 31) & ~size_t(31);
    std::vector<uint8_t> bytes(room + 64, 0);
    uint8_t* item = bytes.data() + ((32 - (reinterpret_cast<uintptr_t>(bytes.data()) & 31)) & 31);
    std::memcpy(item, data, size);
    ++gBuilt;
    memory::PoisonUnowned(item + size, bytes.data() + bytes.size() - (item + size));
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(item);
    ctx.SetDataExtent(item, item + size);
    database::Environment* env = new (item) database::Environment(ctx);
    for (int calls = 0; calls < 100000 && !env->ContinueCreation(ctx); ++calls)
    {
    }
    std::vector<database::EnvRegionInFrustum> regions(env->GetNodeCount());
    const float places[4][4] = {{0, 2, -30, 0}, {0, 5, 0, 1.6f}, {20, 1, 20, 3.9f}, {-40, 10, -40, 0.7f}};
    for (const auto& p : places)
    {
        Place(stage.mCamera, p[0], p[1], p[2], p[3]);
        stage.mCamera.moCamera.Begin(&stage.mCamera.moTransfo);
        env->FindAllRegionsInFrustum(stage.mCamera, nullptr, regions.data());
        if (database::EnvCloneContainer* clones = env->GetClones())
        {
            clones->BuildRenderLists(stage.mCamera, regions.data(), false);
            database::EnvCloneContainer::SortRenderLists(1, 1);
            database::EnvCloneContainer::RenderOpaqueClones();
            database::EnvCloneContainer::RenderTransparentClones();
            database::EnvCloneContainer::PostRender();
        }
        env->RenderOpaque(regions.data());
        env->RenderTransparent(regions.data());
        env->FindAllRegions(nullptr, regions.data());
        env->RenderOpaque(regions.data());
        batchtest::BatchStage::EndFrame();
        stage.mWork.Reset();
    }
    // The GPU reads display lists where they lie: it must be done with them before the item goes.
    HGGraphicsMgr::GetInstance()->Flush();
    env->~Environment();
    memory::UnpoisonOwned(item + size, bytes.data() + bytes.size() - (item + size));
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    std::mt19937 rng(17);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int level = 0; level < 3; ++level)
    {
        lub::LoadUnitBuilder lu("SEED", 1);
        lub::EnvironmentDesc d;
        d.mSurfaces.mMaterials.resize(2);
        d.mSurfaces.mMaterials[1].mBlendType = 3;
        d.mCloneModels.resize(2);
        d.mCloneModels[0].mSurface.mMaterials.resize(1);
        d.mCloneModels[1].mSurface.mMaterials.resize(1);
        d.mCloneModels[1].mFlags = 0x8 | 0x1;
        const float unit[2][3] = {{-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}};
        d.mCloneModels[0].mSurface.mMeshes = {lub::ColouredBoxMesh(unit[0], unit[1], 0xA0A0A0FFu, 0)};
        d.mCloneModels[1].mSurface.mMeshes = {lub::ColouredBoxMesh(unit[0], unit[1], 0x60C060FFu, 0)};
        for (int i = 0; i < 4 + level * 12; ++i)
        {
            const float x = uniform(-30, 30), z = uniform(-30, 30);
            const float lo[3] = {x, -1, z}, hi[3] = {x + uniform(1, 6), uniform(0, 3), z + uniform(1, 6)};
            d.mSurfaces.mSurfaces.push_back({lub::ColouredBoxMesh(lo, hi, 0x808080FFu, uint32_t(i % 2))});
            lub::EnvRegionDesc r = lub::BoxRegion(lo, hi);
            (i % 2 == 0 ? r.mOpaque : r.mTransparent) = i;
            for (int c = 0; c < i % 4; ++c)
            {
                lub::EnvCloneDesc clone;
                clone.mModel = uint32_t(c % 2);
                clone.mMatrix[12] = lo[0] + 0.5f, clone.mMatrix[13] = 0, clone.mMatrix[14] = lo[2] + 0.5f;
                r.mClones.push_back(clone);
            }
            d.mRegions.push_back(r);
        }
        if (level == 2)
        {
            d.mRootFlags = 0x8000;
        }
        seeds.Add("level" + std::to_string(level), lub::AddEnvironment(lu, "level", d).Bytes());
    }
}

int FuzzSeedsReplayed()
{
    return gBuilt >= 3 ? 0 : 1;  // every seed is built and walked
}
