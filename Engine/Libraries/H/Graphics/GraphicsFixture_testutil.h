// Shared by the mesh-pipeline and surface tests: items written by the load-unit builder placed in memory the
// way a load unit holds them, meshes of known shape, a camera, the command log's calls, and the debug
// output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"

namespace gfxtest
{
using liptest::HashContext;

// An item's bytes, 32-byte aligned, with guard bytes on both sides; the context's base is the item and its
// data extent the item's bytes.
class ItemImage
{
public:
    static const uint32_t kGuard = 64;
    explicit ItemImage(const lub::Item& item);
    uint8_t* Data() { return mBuffer.data() + mStart; }
    uint32_t Size() const { return mSize; }
    HashContext& Context() { return mContext; }
    template <class T>
    T* At(uint32_t offset)
    {
        return reinterpret_cast<T*>(Data() + offset);
    }
    // No byte outside the item changed.
    bool GuardsIntact() const;

private:
    std::vector<uint8_t> mBuffer;
    uint32_t mStart;
    uint32_t mSize;
    HashContext mContext;
};

// A grid of columns x rows quads in the xz plane (y from a wave), as one triangle strip per row, with the
// attributes the format names (values varied by seed).
lub::MeshDesc Grid(uint32_t columns, uint32_t rows, uint32_t format, uint32_t seed = 1);
// A dynamic surface of one material and the given meshes, built in place (item type 20, record at the
// returned surface's address).
struct SurfaceItem
{
    lub::LoadUnitBuilder mLoadUnit{"T", 1};
    lub::Item* mItem = nullptr;
    uint32_t mRecord = 0;
};
SurfaceItem MakeSurfaceItem(const lub::DynamicSurfaceDesc& desc);

// The debug output while captured.
void CaptureReports(bool on);
std::string TakeReports();

// The number of calls the frame being recorded holds so far (a mark for Calls).
size_t Mark();
// The calls of the frame being recorded whose name is `name`, in order, from the mark `from` on.
std::vector<platform::gx::Command> Calls(const std::string& name, size_t from = 0);
// All recorded call names of the frame being recorded, in order.
std::vector<std::string> CallNames();
// The floats of a recorded call's arguments from `first` on.
std::vector<float> Floats(const platform::gx::Command& call, size_t first);

// A started graphics manager, a camera looking along +z from (0, 0, -10) begun and current, and
// capture of the debug output.
class PipelineTest : public GraphicsTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    DTTransfo mCameraTransform;
    HGCamera mCamera;
};
}  // namespace gfxtest
