#include "DemoVideo.h"

#include <cstdio>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
bool gPlaying = false;
unsigned long gPane = 0;

const ApiGraphics_& Gfx(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiGraphics_*>(cons.GetApiGraphics());
}
}  // namespace

void DemoVideoStart(const ApiCons_& cons)
{
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
    const unsigned long texture = Gfx(cons).MakeTextureUid(0x1D);
    if (Gfx(cons).PlayVideo("MOVIES\\PANE.OGV", 0, texture, nullptr, 0x2) != 0)
    {
        std::printf("demo: no video on the pane\n");
        std::fflush(stdout);
        return;
    }
    const unsigned long pane = db.GetUIDFromHash(db.GenerateHash(UIDTYPE_GAME_OBJECT_INSTANCE, "pane0"));
    const unsigned long own = db.GetUIDFromHash(db.GenerateHash(UIDTYPE_TEXTURE, "scales"));
    Gfx(cons).ReplaceTexture(pane, 0, 0, own, texture);
    gPane = pane;
    gPlaying = true;
    std::printf("demo: video \"MOVIES/PANE.OGV\" plays on the pane (%lu frames at %.0f a second, looping)\n",
                Gfx(cons).GetVideoTotalFrames(), double(Gfx(cons).GetVideoFrameRate()));
    std::fflush(stdout);
}

void DemoVideoReport(const ApiCons_& cons, unsigned seconds)
{
    if (gPlaying)
    {
        const ApiGameObj_& obj = *reinterpret_cast<const ApiGameObj_*>(cons.GetApiGameObj());
        std::printf("demo: t=%us the pane shows video frame %lu (%s)\n", seconds, Gfx(cons).GetVideoCurrentFrame(),
                    obj.IsInFrustum(gPane, nullptr) != 0 ? "in view" : "out of view");
    }
}
