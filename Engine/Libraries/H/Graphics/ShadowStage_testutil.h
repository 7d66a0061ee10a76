// For the shadow-volume benchmark and fuzz target (header only, no test framework): a started graphics
// layer over a freshly reset GX stand-in with a current camera at (0, 0, -10) looking along +z and work
// memory, and dynamic surfaces written by the load-unit builder and built in place.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace shadowtest
{
struct Stage
{
    Stage()
    {
        platform::gx::Reset();
        HGGraphicsMgr_SP::sOptions o = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&o);
        HGPipelineWII::sbWiiSpecificFlagsCached = true;
        transform.GetLMatrix().GetPos() = DTVector3d(0.0f, 0.0f, -10.0f);
        transform.SetDirty();
        camera.SetTransfo(&transform);
        camera.SetViewWindow(0.5f, 0.4f);
        camera.SetClipPlanes(0.5f, 500.0f);
        camera.Initialize(nullptr, nullptr);
        camera.Begin(&transform);
        memory::gpWorkMemory = &work;
    }
    ~Stage()
    {
        memory::gpWorkMemory = nullptr;
        HGCamera_BC::mpoCurrentCamera = nullptr;
        HGGraphicsMgr::DestroyInstance();
        platform::gx::Reset();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    // Ends the GX frame being recorded (so that its log does not grow without end).
    static void EndFrame()
    {
        GXSetDrawSync(1);
        GXFlush();
    }
    DTTransfo transform;
    HGCamera camera;
    std::vector<uint8_t> workBytes = std::vector<uint8_t>(1u << 22);
    DTAlignedWorkMemory<1> work{workBytes.data(), workBytes.size()};
};

// A dynamic surface of one material and one mesh, in a buffer of its own.
class PlacedSurface
{
public:
    PlacedSurface(const lub::MeshDesc& mesh, uint32_t codeLow, uint32_t bones, uint32_t culling = 2)
    {
        lub::DynamicSurfaceDesc desc;
        lub::MaterialDesc material;
        material.mCodeLow = codeLow;
        material.mCulling = culling;
        desc.mMaterials.push_back(material);
        desc.mMeshes.push_back(mesh);
        desc.mBoneMatrixCount = bones;
        lub::LoadUnitBuilder unit("S", 1);
        lub::Item& item = unit.AddItem(20, "surface", 48);
        const uint32_t record = lub::AppendDynamicSurface(item, desc);
        mBytes.assign(item.GetSize() + 32, 0);
        uint8_t* base = mBytes.data() + ((32 - ((uintptr_t)mBytes.data() & 31)) & 31);
        std::memcpy(base, item.Bytes().data(), item.GetSize());
        mContext.SetBaseAddress(base);
        mContext.SetDataExtent(base, base + item.GetSize());
        mpSurface = new (base + record) HGDynamicSurface(mContext);
    }
    ~PlacedSurface() { mpSurface->~HGDynamicSurface(); }
    PlacedSurface(const PlacedSurface&) = delete;
    PlacedSurface& operator=(const PlacedSurface&) = delete;
    HGDynamicSurface* Get() const { return mpSurface; }

private:
    std::vector<uint8_t> mBytes;
    liptest::HashContext mContext;
    HGDynamicSurface* mpSurface;
};
}  // namespace shadowtest
