// What logic hands the trail and billboard managers, as a script of operations read from the input: trail
// shapes, point indexes, periods, life spans, colours, weights and frame times (not-a-number and infinities
// included), billboard-group sizes and the numbers written into a group's arrays; every frame is updated
// and drawn through the batch layers into the GX stand-in, which refuses any malformed draw.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/framework/Graphics/BatchStage_testutil.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Testing/FuzzTarget.h"

namespace
{
const unsigned long kTexture = 0x00800777;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The GX stand-in checks every call without drawing pixels: trails and groups the size of the screen
    // would spend the run in the rasterizer (a run of 10 s for one input under the sanitizers).
    static const int rasterOff = setenv("PLATFORM_GX_RASTER", "off", 1);
    (void)rasterOff;
    static batchtest::BatchStage stage(DTVector3d(0.0f, 1.0f, -10.0f), kTexture);
    testutil::FuzzInput in(data, size);
    EFMotionTrailMgr trails;
    EFBillboardMgr billboards;
    std::vector<unsigned long> ids;
    for (int step = 0; step < 256 && in.Left() != 0; ++step)
    {
        const unsigned long id = ids.empty() ? in.Byte() : ids[in.Byte() % ids.size()];
        const uint8_t point = in.Byte() % 32;
        switch (in.Byte() % 12)
        {
            case 0:
            {
                const unsigned long points = in.Byte() % 30, rows = in.Byte() % 70;
                ids.push_back(trails.CreateSystem(points, rows, (unsigned long)in.Byte() << 8));
                break;
            }
            case 1:
                trails.SetFrequency(id, in.Float());
                break;
            case 2:
                trails.SetLifeSpan(id, point, in.Float());
                break;
            case 3:
            {
                const DTVector3d p(in.Float(), in.Float(), in.Float());
                trails.SetPosition(id, point, &p);
                break;
            }
            case 4:
                trails.SetRGB(id, point, in.Float(), in.Float(), in.Float());
                break;
            case 5:
                trails.SetAlphaWeight(id, in.Float());
                trails.SetTextureTiling(id, in.Byte());
                trails.SetTexture(id, in.Byte() & 1 ? kTexture : 0);
                break;
            case 6:
                trails.Start(id);
                break;
            case 7:
                in.Byte() & 1 ? trails.StopTracking(id) : trails.StopDraw(id);
                break;
            case 8:
                trails.DestroySystem(id);
                break;
            case 9:
            {
                DTVector3d* pos;
                unsigned long* colours;
                float *angles, *w, *h;
                const unsigned long count = in.Byte() * 3u;
                if (billboards.AddBillboardGroup(count, kTexture, in.Byte(), &pos, &colours, &angles, &w, &h) !=
                    0xFFFFFFFFul)
                {
                    for (unsigned long i = 0; i < count; ++i)
                    {
                        pos[i] = DTVector3d(in.Float(), in.Float(), in.Float());
                        angles[i] = in.Float();
                        w[i] = in.Float();
                        h[i] = in.Float();
                    }
                }
                break;
            }
            default:
            {
                const float dt = in.Float();
                trails.Update(EFDeltaTime{dt, dt, dt, 1.0f});
                trails.Render();
                billboards.RenderOpaqueBillBoard(0xFFFFFFFFul);
                billboards.RenderTransparentBillBoard(0xFFFFFFFFul);
                batchtest::BatchStage::EndFrame();
                break;
            }
        }
    }
    trails.Terminate();
    billboards.Terminate();
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    auto f = [](std::vector<uint8_t>& out, float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    // A two-point interpolated trail: created, set, started, a few frames; then a billboard group.
    std::vector<uint8_t> s = {0, 0, 0, 2, 8, 0x20};
    s.insert(s.end(), {0, 0, 1});
    f(s, 0.05f);
    s.insert(s.end(), {0, 0, 2});
    f(s, 0.5f);
    s.insert(s.end(), {0, 1, 2});
    f(s, 0.5f);
    s.insert(s.end(), {0, 0, 6});
    for (int frame = 0; frame < 6; ++frame)
    {
        s.insert(s.end(), {0, 1, 3});
        f(s, (float)frame);
        f(s, 0.0f);
        f(s, 1.0f);
        s.insert(s.end(), {0, 0, 11});
        f(s, 0.12f);
    }
    seeds.Add("trail", s);
    std::vector<uint8_t> b = {0, 0, 9, 2, 0x10};
    for (int i = 0; i < 6; ++i)
    {
        f(b, (float)i);
        f(b, 0.0f);
        f(b, 1.0f);
        f(b, 0.1f * (float)i);
        f(b, 1.0f);
        f(b, 0.5f);
    }
    b.insert(b.end(), {0, 0, 11});
    f(b, 0.02f);
    seeds.Add("billboards", b);
}
