/*
 * Forwards screen effects to the platform level as begin, render and end calls, and keeps a linked
 * list of procedural water planes. CreatePW checks and links a plane; RenderAllPWPatches then
 * picks the patches around the current camera, hands them over in four lists, one per level, and
 * moves the plane's animation on. CandidateCount, OuterCells and ChoosePatches share the same size
 * arithmetic and must change together, since the first sizes the buffer that the last one fills.
 */
#include "Engine/Libraries/H/Graphics/HGFXMgr.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGChrono_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/WorkMemory.h"

// These four are borrowed pointers, set by BeginRender and cleared by EndRender; what they point
// at must outlive that span.
HGSurface* HGFXMgr_BC::mpoSurface = nullptr;
sHGRenderData* HGFXMgr_BC::mpoRenderData = nullptr;
const DTMatrix** HGFXMgr_BC::mppoRenderMatrices = nullptr;
const DTMatrix* HGFXMgr_BC::mpoExtraMatrix = nullptr;
HGFXMgr_BC::sHGFXProcWater* HGFXMgr_BC::mpoPWHead = nullptr;
// Starts at 1 because 0 is what CreatePW returns for a refused plane.
uint32_t HGFXMgr_BC::muiNextValidWaterId = 1;

// Counters and copies of the latest effect arguments; the drawing code in this file writes them
// but does not read them back.
uint32_t HGFXMgr_BC::msuiPasses = 0;
uint32_t HGFXMgr_BC::msuiDofFocusUpdates = 0;
float HGFXMgr_BC::msafLastHDR[3] = {};
float HGFXMgr_BC::msafLastDofFocus[4] = {};
HGFXMgr_BC::sHGFXBlurData HGFXMgr_BC::msLastBlur = {};
HGFXMgr_BC::sHGFXDofData HGFXMgr_BC::msLastDof = {};
HGFXMgr_BC::sHGFXWrapData HGFXMgr_BC::msLastWrap = {};
HGFXMgr_BC::sHGFXPaintData HGFXMgr_BC::msLastPaint = {};

namespace
{
void DestroyRecord(HGFXMgr_BC::sHGFXProcWater* w)
{
    // The platform makes no water meshes here, so the level and extra objects stay null.
    delete w;
}

bool Finite(float v)
{
    return std::isfinite(v);
}

// Why a water plane cannot be made, or null.
const char* WaterFault(const HGFXMgr_BC::sHGFXProcWater& p)
{
    // Tested because the patch side is mfSize divided by this count.
    if (p.muiDivisions == 0)
    {
        return "no grid divisions";
    }
    // The finite test is needed as well: a NaN compares false with 0 and would pass the second
    // test.
    if (!Finite(p.mfSize) || p.mfSize <= 0.0f)
    {
        return "a size that is not above 0";
    }
    if (!Finite(p.moPosition.x) || !Finite(p.moPosition.y) || !Finite(p.moPosition.z))
    {
        return "a position that is not a number";
    }
    for (const HGFXMgr_BC::sHGFXPWScroll& s : p.maScroll)
    {
        if (!Finite(s.moTiling.x) || !Finite(s.moTiling.y))
        {
            return "a texture tiling that is not a number";
        }
        if (!Finite(s.moVelocity.x) || !Finite(s.moVelocity.y) || !Finite(s.moVelocity.z))
        {
            return "a scroll velocity that is not a number";
        }
    }
    for (uint32_t l = 1; l < 3; ++l)
    {
        // A ring holds 4 * (count - 1) patches, which would wrap around for 0, and the last ring's
        // count is also a divisor in OuterCells. Level 0 may be 0, as its uses as a divisor
        // replace it by 1.
        if (p.maLevels[l].muiCount == 0)
        {
            return "a ring level with a count of 0";
        }
    }
    // Bounds the patch buffer: at most 64 * 64 patches for level 0 and 4 * 63 for each ring,
    // before the outer grid is added.
    if (p.maLevels[0].muiCount > 64 || p.maLevels[1].muiCount > 64 || p.maLevels[2].muiCount > 64)
    {
        return "a level count above 64";
    }
    for (const HGFXMgr_BC::sHGFXPWWave& w : p.maWaves)
    {
        for (float v : w.mafParams)
        {
            if (!Finite(v))
            {
                return "a wave parameter that is not a number";
            }
        }
    }
    return nullptr;
}

// Patch records of the frame: from the work memory when it has room, else from the manager's own.
std::vector<HGFXMgr_BC::sHGFXPWRenderData> gOwnPatches;

// Tests a patch against the camera's viewport and guard-band frustums; false when rejected.
bool AcceptPatch(const HGCamera_BC& k, const float c[3], float r, uint16_t& flags)
{
    // The patch is treated as a sphere of radius r around c. With r = 5, a plane distance of -6
    // rejects it, 3 means it crosses the plane and 7 means it is wholly inside.
    bool crosses = false;
    for (const auto& pl : k.maFrustum[0].maPlanes)
    {
        const float d = pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2] + pl[3];
        if (d < -r)
        {
            return false;
        }
        crosses = crosses || d < r;
    }
    flags = 0;
    // A patch wholly inside the first frustum keeps flags of 0 and skips the second test. On
    // rejection `flags` may be left unwritten, so callers must look at the result first.
    if (crosses)
    {
        for (const auto& pl : k.maFrustum[1].maPlanes)
        {
            const float d = pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2] + pl[3];
            if (d < -r)
            {
                return false;
            }
            if (d < r)
            {
                flags = 0xC000;
            }
        }
    }
    return true;
}
}  // namespace

void HGFXMgr_BC::BeginRender(HGSurface& surface, sHGRenderData& data, const DTMatrix** matrices,
                             const DTMatrix* extra)
{
    mpoSurface = &surface;
    mpoRenderData = &data;
    mppoRenderMatrices = matrices;
    mpoExtraMatrix = extra;
}

void HGFXMgr_BC::EndRender()
{
    mpoSurface = nullptr;
    mpoRenderData = nullptr;
    mppoRenderMatrices = nullptr;
    mpoExtraMatrix = nullptr;
}

HGFXMgr_BC::sHGFXProcWater* HGFXMgr_BC::GetPW(uint32_t id)
{
    for (sHGFXProcWater* w = mpoPWHead; w != nullptr; w = w->mpoNext)
    {
        // An id of 0 finds nothing, matching its use as the failure value.
        if (w->muiId == id && id != 0)
        {
            return w;
        }
    }
    return nullptr;
}

void HGFXMgr_BC::Terminate()
{
    while (mpoPWHead != nullptr)
    {
        // The link is read before the record holding it is deleted. The id counter is not reset,
        // so ids from before do not match planes made later.
        sHGFXProcWater* next = mpoPWHead->mpoNext;
        DestroyRecord(mpoPWHead);
        mpoPWHead = next;
    }
}

void HGFXMgr_BC::AdvancePW(sHGFXProcWater& w, float dt)
{
    for (sHGFXPWWave& wave : w.maWaves)
    {
        // The wave phase moves by a fixed sixtieth of its rate per call, whatever dt is; only the
        // scrolling below follows the elapsed time.
        wave.mfPhase += wave.mafParams[3] / 60.0f;
    }
    for (sHGFXPWScroll& s : w.maScroll)
    {
        s.moOffset.x += s.moVelocity.x * dt;
        s.moOffset.y += s.moVelocity.y * dt;
        s.moOffset.z += s.moVelocity.z * dt;
        // A tiling of 0 has no tile to keep the offset in: that axis is not wrapped (never divided by 0).
        if (s.moTiling.x != 0.0f)
        {
            // Removes whole tiles and keeps the fraction, so the offset stays small. With a tiling
            // of 4 and an offset of 0.6, 2.4 truncates to 2, 0.5 is taken off and 0.1 remains;
            // -0.6 becomes -0.1.
            s.moOffset.x -= std::trunc(s.moOffset.x * s.moTiling.x) / s.moTiling.x;
        }
        if (s.moTiling.y != 0.0f)
        {
            s.moOffset.y -= std::trunc(s.moOffset.y * s.moTiling.y) / s.moTiling.y;
        }
    }
}

uint32_t HGFXMgr_BC::ChoosePatches(const sHGFXProcWater& w, const HGCamera_BC& k, float cx, float cz,
                                   sHGFXPWRenderData* records, uint32_t capacity, sHGFXPWRenderData* lists[4],
                                   float sizes[4])
{
    // The grid is laid around cx and cz, the camera's position; only the height comes from the
    // plane. Accepted patches fill `records` from the front and are threaded into the list of
    // their level.
    uint32_t used = 0;
    const float h = w.moPosition.y;
    const auto add = [&](uint32_t level, float x, float z, float r)
    {
        const float c[3] = {x, h, z};
        uint16_t flags;
        if (used >= capacity || !AcceptPatch(k, c, r, flags))
        {
            return;
        }
        sHGFXPWRenderData& p = records[used++];
        // Each patch goes in at the head, so a list runs in the reverse of the order in which
        // patches were added.
        p.mpoNext = lists[level];
        p.muiClipFlags = flags;
        p.muiUnused0 = 0;
        p.muiUnused1 = 0;
        p.mfX = x, p.mfY = h, p.mfZ = z;
        lists[level] = &p;
    };
    for (uint32_t l = 0; l < 4; ++l)
    {
        lists[l] = nullptr;
    }
    const float kSqrt2 = 1.41421356f;
    float S = w.mfSize / (float)w.muiDivisions;
    const uint32_t m0 = w.maLevels[0].muiCount;
    sizes[0] = S;
    for (uint32_t i = 0; i < m0; ++i)
    {
        for (uint32_t j = 0; j < m0; ++j)
        {
            // The first cell starts two sides before the centre: with S = 10, cx = 0 and a count
            // of 4, the centres lie at -15, -5, 5 and 15. S / sqrt(2) is half the diagonal of a
            // square of side S, the smallest sphere that encloses the patch.
            add(0, cx - 2 * S + S / 2 + j * S, cz - 2 * S + S / 2 + i * S, S / kSqrt2);
        }
    }
    uint32_t M = m0;
    for (uint32_t l = 1; l < 3; ++l)
    {
        // Patches grow outwards by 20 over the previous level's count: a side of 10 and a count of
        // 4 give 15.
        const float S2 = S + 20.0f / (float)(M != 0 ? M : 1);  // a level-0 count of 0 counts as 1
        const uint32_t M2 = w.maLevels[l].muiCount;
        const float e = (float)M2 * S2 / 2, r = S2 / kSqrt2;
        // Walks the four sides of a square ring at once. Each side begins at one corner and stops
        // before the next, so no corner is added twice: a count of 4 gives 12 patches. A count of
        // 1 gives none.
        for (uint32_t k2 = 0; k2 + 1 < M2; ++k2)
        {
            add(l, cx - e + S2 / 2 + k2 * S2, cz - e + S2 / 2, r);
            add(l, cx + e - S2 / 2, cz - e + S2 / 2 + k2 * S2, r);
            add(l, cx + e - S2 / 2 - k2 * S2, cz + e - S2 / 2, r);
            add(l, cx - e + S2 / 2, cz + e - S2 / 2 - k2 * S2, r);
        }
        S = S2, M = M2;
        sizes[l] = S;
    }
    // One outer cell is as wide as the whole square of the last ring.
    const float S3 = S * (float)M;
    const uint32_t n = OuterCells(w);
    sizes[3] = S3;
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            // The middle cell is the area the inner levels cover. OuterCells makes n odd so that
            // this cell is centred on the camera, unless its upper limit applies.
            if (i == n / 2 && j == n / 2)
            {
                continue;
            }
            add(3, cx - n * S3 / 2 + S3 / 2 + j * S3, cz - n * S3 / 2 + S3 / 2 + i * S3, S3 / kSqrt2);
        }
    }
    return used;
}

// Upper bound on what ChoosePatches can add, before any frustum test. Counts of 4, 4, 4 and an
// outer grid of 3 give 16 + 12 + 12 + 9 = 49, one more than needed because the skipped middle cell
// is counted.
uint32_t HGFXMgr_BC::CandidateCount(const sHGFXProcWater& w)
{
    const uint32_t m0 = w.maLevels[0].muiCount;
    uint32_t count = m0 * m0;
    for (uint32_t l = 1; l < 3; ++l)
    {
        count += 4 * (w.maLevels[l].muiCount - 1);
    }
    const uint32_t n = OuterCells(w);
    return count + n * n;
}

uint32_t HGFXMgr_BC::OuterCells(const sHGFXProcWater& w)
{
    // Repeats the growth of the side from ChoosePatches. A size of 1000, 100 divisions and counts
    // of 4 give sides 10, 15, 20 and an outer cell of 80; 1000 / 80 truncates to 12, which is
    // raised to 13.
    float S = w.mfSize / (float)w.muiDivisions;
    uint32_t M = w.maLevels[0].muiCount;
    for (uint32_t l = 1; l < 3; ++l)
    {
        S += 20.0f / (float)(M != 0 ? M : 1);
        M = w.maLevels[l].muiCount;
    }
    uint32_t n = (uint32_t)std::trunc(w.mfSize / (S * (float)M));
    if (n % 2 == 0)
    {
        ++n;
    }
    // The limit keeps n * n, and with it the patch buffer, bounded however large the plane is.
    return n < kMaxOuterCells ? n : kMaxOuterCells;
}

// --- front end ---

void HGFXMgr::RenderHighDynamicRange(float bloom, float threshold, float blur)
{
    ++msuiPasses;
    msafLastHDR[0] = bloom, msafLastHDR[1] = threshold, msafLastHDR[2] = blur;
    // Static, so the block passed to the three calls stays valid after this method returns.
    static sHGFXHDRData data;
    data = sHGFXHDRData{0, bloom, threshold, blur};
    HGFXMgr_SP::BeginHighDynamicRangeEffect(data);
    HGFXMgr_SP::RenderHighDynamicRangeEffect(data);
    HGFXMgr_SP::EndHighDynamicRangeEffect(data);
}

void HGFXMgr::RenderBlurEffect(const sHGFXBlurData& blur)
{
    ++msuiPasses;
    msLastBlur = blur;
    sHGFXBlurData data = blur;
    // Cleared only in the working copy; msLastBlur keeps what the caller passed.
    data.muiReserved = 0;
    HGFXMgr_SP::BeginSceneBlur(data);
    HGFXMgr_SP::RenderSceneBlur(data);
    HGFXMgr_SP::EndSceneBlur(data);
}

void HGFXMgr::RenderDof(const sHGFXDofData& dof, const sHGFXWrapData& wrap)
{
    ++msuiPasses, msLastDof = dof, msLastWrap = wrap;
    sHGFXDofData d = dof;
    d.muiReserved = 0;
    sHGFXWrapData w = wrap;
    HGFXMgr_SP::BeginDofEffect(d, w);
    HGFXMgr_SP::RenderDofEffect(d, w);
    HGFXMgr_SP::EndDofEffect(d, w);
}

void HGFXMgr::RenderWrap(const sHGFXWrapData& wrap)
{
    ++msuiPasses, msLastWrap = wrap;
    sHGFXWrapData data = wrap;
    data.muiReserved = 0;
    HGFXMgr_SP::BeginWrapEffect(data);
    HGFXMgr_SP::RenderWrapEffect(data);
    HGFXMgr_SP::EndWrapEffect(data);
}

void HGFXMgr::RenderPaint(const sHGFXPaintData& paint)
{
    ++msuiPasses;
    msLastPaint = paint;
    sHGFXPaintData data = paint;
    HGFXMgr_SP::BeginPaintEffect(data);
    HGFXMgr_SP::RenderPaintEffect(data);
    HGFXMgr_SP::EndPaintEffect(data);
}

void HGFXMgr::UpdateDofFocus(float nearFocus, float farFocus, float nearPlane, float farPlane)
{
    // Counted apart from msuiPasses, since this hands over focus values without a begin, render
    // and end sequence.
    ++msuiDofFocusUpdates;
    msafLastDofFocus[0] = nearFocus, msafLastDofFocus[1] = farFocus;
    msafLastDofFocus[2] = nearPlane, msafLastDofFocus[3] = farPlane;
    HGFXMgr_SP::UpdateDofFocus(nearFocus, farFocus, nearPlane, farPlane);
}

uint32_t HGFXMgr::CreatePW(const sHGFXProcWater& p, const uint32_t* ids, HGTexture** textures)
{
    if (const char* fault = WaterFault(p))
    {
        DTPrintf("HGFXMgr: a water plane with %s is refused\n", fault);
        return 0;
    }
    sHGFXProcWater* w = new sHGFXProcWater();
    // Only the descriptive fields are copied from `p` below, so scroll offsets, wave phases, the
    // id and the object pointers start at zero whatever the caller's record holds.
    std::memset(static_cast<void*>(w), 0, sizeof(*w));
    w->mfSize = p.mfSize;
    w->moPosition = p.moPosition;
    w->muiDivisions = p.muiDivisions;
    std::memcpy(w->mafColor0, p.mafColor0, sizeof(w->mafColor0));
    std::memcpy(w->mafColor1, p.mafColor1, sizeof(w->mafColor1));
    for (uint32_t i = 0; i < 2; ++i)
    {
        w->maScroll[i].moVelocity = p.maScroll[i].moVelocity;
        w->maScroll[i].moTiling = p.maScroll[i].moTiling;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        std::memcpy(w->maWaves[i].mafParams, p.maWaves[i].mafParams, sizeof(w->maWaves[i].mafParams));
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        w->maLevels[i].mfDistance = p.maLevels[i].mfDistance;
        w->maLevels[i].muiCount = p.maLevels[i].muiCount;
    }
    w->mpoNext = mpoPWHead;
    // The list head still points at the old first plane here, so a failed record can be deleted
    // without unlinking, and no id is used up.
    if (HGFXMgr_SP::CreatePWPatches(*w, ids, textures) < 0)
    {
        DestroyRecord(w);
        return 0;
    }
    w->muiId = muiNextValidWaterId++;
    mpoPWHead = w;
    return w->muiId;
}

void HGFXMgr::DestroyPW(uint32_t id)
{
    // `link` is the address of the pointer that leads to the record, so the first plane and a
    // later one are unlinked in the same way. An unknown id changes nothing.
    for (sHGFXProcWater** link = &mpoPWHead; *link != nullptr; link = &(*link)->mpoNext)
    {
        if ((*link)->muiId == id)
        {
            sHGFXProcWater* w = *link;
            *link = w->mpoNext;
            DestroyRecord(w);
            return;
        }
    }
}

void HGFXMgr::RenderAllPWPatches()
{
    ++msuiPasses;
    const HGCamera_BC* k = HGCamera_BC::mpoCurrentCamera;
    // Leaving here does not stop the timer, so the next drawn frame's dt also covers the skipped
    // time.
    if (mpoPWHead == nullptr || k == nullptr)
    {
        return;
    }
    static HGChrono_SP* chrono = nullptr;
    static bool started = false;
    if (chrono == nullptr)
    {
        static HGChrono_SP storage;
        chrono = &storage;
        chrono->Reset();
    }
    const DTMatrix& cm =
        k->GetTransfo() != nullptr ? k->GetTransfo()->GetWorldMatrix() : k->GetCameraMatrix();
    // Row 3 of the matrix holds the translation.
    const float cx = cm[3][0], cz = cm[3][2];
    float dt = 0.0f;
    // The first drawn frame has no earlier start to measure from and uses a dt of 0.
    if (started)
    {
        chrono->Stop();
        dt = chrono->GetTotalInSeconds();
    }
    chrono->Reset();
    chrono->Start();
    started = true;
    for (sHGFXProcWater* w = mpoPWHead; w != nullptr; w = w->mpoNext)
    {
        const uint32_t capacity = CandidateCount(*w);
        const uint32_t bytes = capacity * (uint32_t)sizeof(sHGFXPWRenderData);
        sHGFXPWRenderData* records = nullptr;
        DTAlignedWorkMemory<1>* work = memory::gpWorkMemory;
        if (work != nullptr)
        {
            // The size is rounded up to a multiple of 16, so 100 bytes become 112; Release below
            // must be given the same figure.
            records = static_cast<sHGFXPWRenderData*>(work->Get((bytes + 15) & ~15u));
        }
        const bool fromWork = records != nullptr;
        if (!fromWork)
        {
            // The fallback buffer only grows and is kept between frames. Its address is taken
            // after the resize, which may move it.
            if (gOwnPatches.size() < capacity)
            {
                gOwnPatches.resize(capacity);
            }
            records = gOwnPatches.data();
        }
        sHGFXPWRenderData* lists[4];
        float sizes[4];
        ChoosePatches(*w, *k, cx, cz, records, capacity, lists, sizes);
        for (uint32_t l = 0; l < 4; ++l)
        {
            // The lists point into `records`, which the next plane may reuse, so they are drawn
            // before the loop goes on.
            HGFXMgr_SP::RenderPWPatches(*w, l, sizes[l], lists[l]);
        }
        // Runs after drawing, so a new plane is first shown with offsets and phases of zero.
        AdvancePW(*w, dt);
        if (fromWork)
        {
            work->Release((bytes + 15) & ~15u);
        }
    }
}

void HGFXMgr::Terminate()
{
    HGFXMgr_BC::Terminate();
    HGFXMgr_SP::ReleaseBuffers();
    // Swapping with an empty vector gives the storage back, whereas clear() would keep its
    // capacity.
    std::vector<sHGFXPWRenderData>().swap(gOwnPatches);
}
