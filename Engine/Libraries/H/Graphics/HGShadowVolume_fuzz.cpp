// A skinned mesh's shadow-volume data as a load unit may hold it: vertex positions, shadow triangles naming
// any vertices (the edges made from them as the builder does), and the volume's light parameters (any
// numbers, not-a-number and infinities included). The surface checks the data when it is built; every
// volume it accepts is built and drawn into the GX stand-in, which refuses any malformed draw.
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Engine/Libraries/H/Graphics/ShadowStage_testutil.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"

namespace
{
float FloatAt(const std::string& s, size_t i)
{
    float f = 0.0f;
    if (i + 4 <= s.size())
    {
        std::memcpy(&f, s.data() + i, 4);
    }
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static shadowtest::Stage stage;
    static bool sink = (dtsystem::SetReportSink(&testutil::RequirePrintableReport), true);
    (void)sink;
    testutil::FuzzInput in(data, size);
    const std::string positions = in.Piece();
    const std::string triangles = in.Piece();
    const std::string light = in.Rest();

    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexSkin;
    const size_t vertices = positions.size() / 12 < 1 ? 1 : positions.size() / 12 > 512 ? 512 : positions.size() / 12;
    for (size_t v = 0; v < vertices; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            mesh.mPositions.push_back(FloatAt(positions, 12 * v + 4 * k));
        }
        mesh.mWeights.insert(mesh.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        mesh.mBones.insert(mesh.mBones.end(), {0, 0, 0, 0});
    }
    mesh.mStrips.push_back({0, 0, 0});
    mesh.mDisplayList = false;
    for (size_t i = 0; i + 6 <= triangles.size() && mesh.mShadowTriangles.size() < 3 * 2048; i += 6)
    {
        uint16_t t[3];
        std::memcpy(t, triangles.data() + i, 6);
        mesh.mShadowTriangles.insert(mesh.mShadowTriangles.end(), {t[0], t[1], t[2]});
    }
    shadowtest::PlacedSurface placed(mesh, kHGCodeShadowVolume | 0x2, 1);
    HGDynamicSurface* surface = placed.Get();

    sHGShadowVolumeData params = {};
    std::memcpy(static_cast<void*>(&params), light.data(), light.size() < 36 ? light.size() : 36);
    DTMatrix world = DTMatrix::Identity();
    world.GetPos() = DTVector3d(FloatAt(light, 36), FloatAt(light, 40), FloatAt(light, 44));
    params.mpWorld = &world;
    if (surface->GetMeshCount() != 0 && surface->GetMesh(0)->mpEffectData != nullptr)
    {
        surface->GetMesh(0)->mpEffectData->mpShadow = &params;
    }
    const DTMatrix* bones[1] = {&DTMatrix::Identity()};
    surface->Render(sHGRenderData(), bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    shadowtest::Stage::EndFrame();
    stage.work.Reset();
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    // A closed octahedron lit from above, as a directional light and as a point light.
    const float p[6][3] = {{0, 1, -3}, {1, 0, -3}, {0, 0, -2}, {-1, 0, -3}, {0, 0, -4}, {0, -1, -3}};
    const uint16_t t[8][3] = {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}, {5, 1, 2}, {5, 2, 3}, {5, 3, 4}, {5, 4, 1}};
    for (uint32_t flags : {sHGShadowVolumeData::kDirectional, 0u})
    {
        std::vector<uint8_t> s;
        auto piece = [&](const void* d, uint32_t n)
        {
            s.insert(s.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
            s.insert(s.end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
        };
        piece(p, sizeof(p));
        piece(t, sizeof(t));
        const float light[12] = {0, 6.0f, 0.0f, 5.0f, -3.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0, 0, -3.0f};
        std::vector<uint8_t> rest(reinterpret_cast<const uint8_t*>(light), reinterpret_cast<const uint8_t*>(light + 12));
        std::memcpy(rest.data(), &flags, 4);
        s.insert(s.end(), rest.begin(), rest.end());
        seeds.Add(flags != 0 ? "directional" : "point", s);
    }
}
