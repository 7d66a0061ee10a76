/*
 * Relocates and checks the clone tables stored inside an environment's image, then turns the
 * regions in view into two linked render lists, opaque and translucent, and draws them. The lists,
 * the sort table and its capacity are static, so all live containers share them. For a camera the
 * order is BuildRenderLists, optionally SortRenderLists, the two render calls, then PostRender,
 * which empties the lists for the next round. Lists link the clone records themselves through
 * mpNext, so nothing is allocated per frame, but alpha, distance and clipping byte hold only the
 * values of the latest listing.
 */
#include "Engine/framework/World/EnvCloneContainer.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/World/DepthSort.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace database
{
// These three are one setting in three forms: CloneAlpha compares squared distances with the
// square and scales the fade by the inverse. Write them together through
// SetGlobalCullDistanceFactor, or culling and fading stop agreeing.
float EnvCloneModel::sfCullFactor = 1.0f;
float EnvCloneModel::sfCullFactorSquared = 1.0f;
float EnvCloneModel::sfCullFactorInverse = 1.0f;
bool EnvCloneModel::sbFading = true;

EnvCloneList EnvCloneContainer::sOpaque = {nullptr, nullptr, 0};
EnvCloneList EnvCloneContainer::sTranslucent = {nullptr, nullptr, 0};
EnvCloneData** EnvCloneContainer::spSortTable = nullptr;
uint32_t EnvCloneContainer::suiSortCapacity = 0;
uint32_t EnvCloneContainer::suiLiveContainers = 0;
uint32_t EnvCloneContainer::suiCreationCalls = 0;
bool EnvCloneContainer::sbReportedSortOverflow = false;

namespace
{
constexpr uint32_t kDefaultMaxEnvClones = 2000;
constexpr uint32_t kModelSize = sizeof(EnvCloneModel);
constexpr uint32_t kSurfaceSize = sizeof(HGDynamicSurface_BC);

// A missing entry gives the default silently; zero, a negative number or text that reads as such
// gives it with a message. The result is therefore at least 1.
uint32_t MaxEnvClones()
{
    if (const IniListNode* node = DTIniFile::GetInstance().FindEntry("MaxEnvClones"))
    {
        if (node->GetIntValue() > 0)
        {
            return uint32_t(node->GetIntValue());
        }
        DTPrintf("EnvCloneContainer: \"MaxEnvClones\" = \"%s\" is not a positive number: %u is used\n",
                 DTPrintable(node->GetValue()).c_str(), kDefaultMaxEnvClones);
    }
    return kDefaultMaxEnvClones;
}
}  // namespace

void EnvCloneModel::SetFadeDistance(float distance)
{
    mfFadeDistance = distance;
    mfFadeDistanceSquared = distance * distance;
    // The 10 units past the fade distance match the 0.1 slope in CloneAlpha, so alpha reaches 0
    // just where culling begins. A distance of 30 gives a cull distance of 40, with squares 900
    // and 1600. Change one constant only with the other.
    mfCullDistance = distance + 10.0f;
    mfCullDistanceSquared = mfCullDistance * mfCullDistance;
}

void EnvCloneModel::SetGlobalCullDistanceFactor(float k)
{
    // A factor that is not positive and finite would cull everything or divide by zero: refused.
    if (!(k > 0.0f) || !std::isfinite(k))
    {
        DTPrintf("EnvCloneModel: a cull-distance factor of %g is refused (it must be positive)\n", double(k));
        return;
    }
    sfCullFactor = k;
    sfCullFactorSquared = k * k;
    sfCullFactorInverse = 1.0f / k;
}

// The flags, clipping included, come from the first clone alone and hold for all count clones
// drawn by the call.
void EnvCloneModel::Render(const EnvCloneData* clone, unsigned long count) const
{
    if (mpDrawSurface == nullptr)
    {
        return;
    }
    sHGCloneRenderData data;
    data.mRenderData.muiFlags = static_cast<uint16_t>(((muiFlags & kRenderFlag4) != 0 ? 0x4 : 0) |
                                                      (clone->mucNeedsClipping != 0 ? 0xC000 : 0));
    data.mRenderData.muiLightMask = 0;
    data.mRenderData.muiProjectorMask = 0;
    data.mRenderData.muiExtra = 0;
    data.muiMaxClones = static_cast<uint32_t>(count);
    data.mpFirstClone = clone->AsHGClone();
    data.mpBaseMatrix = mpBaseMatrix;
    // kPaused is rewritten on the model whenever one of its clones is listed, so a paused model
    // keeps its motion parameters and is merely drawn with zero sway.
    const bool moving = (muiFlags & kMotion) != 0 && (muiFlags & kPaused) == 0;
    data.mfSwayX = moving ? mafMotion[0] : 0.0f;
    data.mfSwayZ = moving ? mafMotion[1] : 0.0f;
    data.mfSwayStrength = moving ? mafMotion[2] * mafMotion[3] : 0.0f;
    mpDrawSurface->Render(data);
}

// Runs over a record whose members already hold stored values, so it initialises none of them and
// only turns offsets into pointers. Each table pointer must be relocated before its entries are
// reached through it. Check should have accepted the record first, since no range is tested here.
EnvCloneContainer::EnvCloneContainer(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mppModels);
    for (uint32_t i = 0; i < GetModelCount(); ++i)
    {
        ctx.RelocateField(mppModels[i]);
        EnvCloneModel& m = *mppModels[i];
        ctx.RelocateField(m.mpOwnSurface);
        if (m.mpOwnSurface != nullptr)
        {
            // The surface is built in place, in the image's own memory. Models drawn with another
            // model's surface rely on every own surface being constructed in this loop.
            new (m.mpOwnSurface) HGDynamicSurface(ctx);
        }
        ctx.RelocateField(m.mpDrawSurface);
        ctx.RelocateField(m.mpBaseMatrix);
    }
    ctx.RelocateField(mpGroups);
    for (uint32_t i = 0; i < muiGroupCount; ++i)
    {
        ctx.RelocateField(mpGroups[i].mpModel);
        ctx.RelocateField(mpGroups[i].mpClones);
    }
    ctx.RelocateField(mpClones);
    for (uint32_t i = 0; i < muiCloneCount; ++i)
    {
        ctx.RelocateField(mpClones[i].mpNext);
        ctx.RelocateField(mpClones[i].mpModel);
    }
    // The first live container reads the capacity and allocates the table; later ones reuse both,
    // so a changed "MaxEnvClones" takes effect only after the last container has gone.
    if (spSortTable == nullptr)
    {
        suiSortCapacity = MaxEnvClones();
        spSortTable = static_cast<EnvCloneData**>(MMMalloc(suiSortCapacity * sizeof(EnvCloneData*)));
    }
    ++suiLiveContainers;
}

EnvCloneContainer::~EnvCloneContainer()
{
    for (uint32_t i = 0; i < GetModelCount(); ++i)
    {
        if (mppModels[i]->mpOwnSurface != nullptr)
        {
            // Only the destructor is run, because the surface's memory belongs to the image and
            // was never allocated separately.
            mppModels[i]->mpOwnSurface->~HGDynamicSurface();
        }
    }
    // A list may still hold clones of this container (a frame cut short): nothing may reach them.
    PostRender();
    if (--suiLiveContainers == 0)
    {
        MMFree(spSortTable);
        spSortTable = nullptr;
        suiSortCapacity = 0;
        sbReportedSortOverflow = false;  // said once per level
    }
}

// Works on raw offsets before anything is relocated, going from the outside in: a table's span is
// tested before its entries are read, and a model's span before its fields. The 28-byte record at
// `at` is itself read untested, so the caller must know that it lies inside the item.
const char* EnvCloneContainer::Check(const uint8_t* item, unsigned long available, uint32_t at)
{
    using lip::IsNullOffset;
    using lip::IsStoredSpanInside;
    using lip::StoredWordAt;
    // Added in 64 bits so that two large counts cannot wrap to a small one: 0xFFFFFFFF + 2 stays
    // 0x100000001 instead of becoming 1.
    const uint64_t modelCount = uint64_t(StoredWordAt(item, at)) + StoredWordAt(item, at + 4);
    const uint32_t table = StoredWordAt(item, at + 0x08);
    const uint32_t cloneCount = StoredWordAt(item, at + 0x0C);
    const uint32_t groupCount = StoredWordAt(item, at + 0x10);
    const uint32_t clones = StoredWordAt(item, at + 0x14);
    const uint32_t groups = StoredWordAt(item, at + 0x18);
    // A table with a count of zero is never read, so its offset may be anything.
    if ((modelCount != 0 && !IsStoredSpanInside(table, modelCount * 4, available, 4)) ||
        (cloneCount != 0 && !IsStoredSpanInside(clones, uint64_t(cloneCount) * sizeof(EnvCloneData), available, 4)) ||
        (groupCount != 0 && !IsStoredSpanInside(groups, uint64_t(groupCount) * sizeof(EnvCloneGroup), available, 4)))
    {
        return "an environment's clone tables lie outside its image";
    }
    for (uint64_t i = 0; i < modelCount; ++i)
    {
        const uint32_t model = StoredWordAt(item, table + i * 4);
        if (!IsStoredSpanInside(model, kModelSize, available, 4))
        {
            return "an environment's clone model lies outside its image";
        }
        const uint32_t own = StoredWordAt(item, model + 4);
        if (!IsNullOffset(own) && !IsStoredSpanInside(own, kSurfaceSize, available, 4))
        {
            return "an environment clone model's surface lies outside its image";
        }
        const uint32_t base = StoredWordAt(item, model + 0x0C);
        if (!IsNullOffset(base) && !IsStoredSpanInside(base, sizeof(DTMatrix), available, 4))
        {
            return "an environment clone model's matrix lies outside its image";
        }
    }
    // A model's draw surface must be one of the models' own surfaces (those are built).
    for (uint64_t i = 0; i < modelCount; ++i)
    {
        const uint32_t draw = StoredWordAt(item, StoredWordAt(item, table + i * 4) + 8);
        // A null draw surface is accepted, since Render then returns without drawing.
        bool found = IsNullOffset(draw);
        for (uint64_t j = 0; j < modelCount && !found; ++j)
        {
            found = StoredWordAt(item, StoredWordAt(item, table + j * 4) + 4) == draw;
        }
        if (!found)
        {
            return "an environment clone model is drawn with a surface that is no model's own";
        }
    }
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        const uint64_t record = groups + uint64_t(g) * sizeof(EnvCloneGroup);
        const uint32_t model = StoredWordAt(item, record);
        const uint32_t count = StoredWordAt(item, record + 4);
        const uint32_t first = StoredWordAt(item, record + 8);
        bool known = false;
        for (uint64_t j = 0; j < modelCount && !known; ++j)
        {
            known = StoredWordAt(item, table + j * 4) == model;
        }
        if (!known)
        {
            return "an environment clone group names a model outside its container's model table";
        }
        // The clones must start on a record boundary of the clone array and end within it. Testing
        // first < clones beforehand keeps the unsigned subtraction from wrapping. With clones at
        // 0x1000 and 10 clones, first = 0x1300 is index 8: a count of 2 passes, while 3 gives 11 >
        // 10 and is refused.
        if (count != 0 && (IsNullOffset(first) || first < clones || (first - clones) % sizeof(EnvCloneData) != 0 ||
                           (first - clones) / sizeof(EnvCloneData) + uint64_t(count) > cloneCount))
        {
            return "an environment clone group's clones are not its container's";
        }
    }
    return nullptr;
}

bool EnvCloneContainer::ContinueCreation(const lip::RelocationContext& ctx)
{
    (void)ctx;  // the surfaces are built with the container
    // With 3 models, calls one to three return false and the fourth returns true and resets the
    // count. As the count is static, one container's calls must finish before another's begin.
    if (++suiCreationCalls > GetModelCount())
    {
        suiCreationCalls = 0;
        return true;
    }
    return false;
}

// Plane normals point outwards: with radius 2, a signed distance of 3 is outside, -1 crosses and
// -5 is inside. Touching a plane counts as crossing. Skipped planes are taken as passed, so 1
// means inside the tested planes only; a hint of 0x0500 tests planes 0 and 2, and a hint of 0
// always gives 1.
uint32_t gIntersectSphereWithFrustumUsingHint(const EGSphere& sphere, const EGFrustum& frustum, uint16_t hint)
{
    static const uint32_t kOrder[EGFrustum::kNbPlanes] = {0, 2, 3, 5, 4, 1};
    bool crossing = false;
    for (uint32_t k : kOrder)
    {
        if ((hint & 0x8000) == 0 && (hint & (0x100u << k)) == 0)
        {
            continue;
        }
        const EGPlane& p = frustum.mPlanes[k];
        const float d = p.mNormal.x * sphere.mCenter.x + p.mNormal.y * sphere.mCenter.y +
                        p.mNormal.z * sphere.mCenter.z - p.mfDistance;
        if (d > sphere.mfRadius)
        {
            return 0;
        }
        crossing = crossing || d >= -sphere.mfRadius;
    }
    return crossing ? 2 : 1;
}

namespace
{
float SquaredDistance(const DTVector3d& a, const DTVector3d& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The distance tests of one group: false when the group is rejected whole.
bool GroupInRange(const EnvCloneModel& m, float regionDistance)
{
    // The region distance is measured to the surface of the region's sphere, so it is a lower
    // bound for any clone centred inside that sphere, and the whole group can be dropped without
    // looking at its clones.
    return (m.muiFlags & EnvCloneModel::kNoDistance) != 0 ||
           regionDistance <= m.mfCullDistance * EnvCloneModel::sfCullFactor;
}

// The alpha of a clone at squared distance s, or a negative value when it is culled by distance.
float CloneAlpha(const EnvCloneModel& m, float s)
{
    if ((m.muiFlags & EnvCloneModel::kNoDistance) != 0)
    {
        return 1.0f;
    }
    if (s >= m.mfCullDistanceSquared * EnvCloneModel::sfCullFactorSquared)
    {
        return -1.0f;
    }
    if (EnvCloneModel::sbFading && s > m.mfFadeDistanceSquared * EnvCloneModel::sfCullFactorSquared)
    {
        // The square root is taken only inside the fade band. With a fade distance of 30 and a
        // factor of 2 the band runs from 60 to 80, and a clone at 70 gets 1 - 0.1 * 10 * 0.5 =
        // 0.5. Rounding near the far end may give 0 or slightly less, which the callers and
        // AddCloneToRenderList drop.
        return 1.0f - 0.1f * (std::sqrt(s) - m.mfFadeDistance * EnvCloneModel::sfCullFactor) *
                          EnvCloneModel::sfCullFactorInverse;
    }
    return 1.0f;
}
}  // namespace

void EnvCloneGroup::BuildRenderListsAndCheckCulling(const EGFrustum& frustum, const EGFrustum& guard, uint16_t hint,
                                                    float regionDistance, const DTVector3d& camera,
                                                    bool paused) const
{
    if (!GroupInRange(*mpModel, regionDistance))
    {
        return;
    }
    for (uint32_t c = 0; c < muiCloneCount; ++c)
    {
        EnvCloneData& clone = mpClones[c];
        const float s = SquaredDistance(clone.mCenter, camera);
        const float alpha = CloneAlpha(*mpModel, s);
        if (alpha < 0.0f)
        {
            continue;
        }
        const EGSphere sphere = {clone.mCenter, clone.mfRadius};
        const uint32_t inFrustum = gIntersectSphereWithFrustumUsingHint(sphere, frustum, hint);
        if (inFrustum == 0)
        {
            continue;
        }
        bool clip = false;
        // The guard band matters only to a clone that crosses the frustum. Clipping is requested
        // only when the sphere crosses the guard band as well; a sphere wholly inside the band is
        // drawn without it.
        if (inFrustum == 2)
        {
            const uint32_t inGuard = gIntersectSphereWithFrustumUsingHint(sphere, guard, hint);
            if (inGuard == 0)
            {
                continue;
            }
            clip = inGuard == 2;
        }
        EnvCloneContainer::AddCloneToRenderList(mpModel, &clone, alpha, s, paused, clip);
    }
}

void EnvCloneContainer::BuildRenderLists(const world::CullingCamera& camera, const EnvRegionInFrustum* regions,
                                         bool paused) const
{
    const DTMatrix& m = camera.GetWorldMatrix();
    const DTVector3d p(m.m[3][0], m.m[3][1], m.m[3][2]);
    // The region array ends with an entry whose mpRegion is null. No member of this container is
    // read: the clones come from the regions' groups, so passing the same regions twice before
    // PostRender would list their clones twice.
    for (const EnvRegionInFrustum* e = regions; e->mpRegion != nullptr; ++e)
    {
        const EnvRegion& r = *e->mpRegion;
        if (r.muiCloneGroupCount == 0)
        {
            continue;
        }
        // Negative when the camera is inside the region's sphere.
        const float d = std::sqrt(SquaredDistance(r.mSphere.mCenter, p)) - r.mSphere.mfRadius;
        // Keeps the all-planes bit 0x8000 and the six plane bits 0x100 to 0x2000. If none is set,
        // the clones below skip the frustum tests and go through the distance tests alone, always
        // unclipped.
        const uint16_t hint = static_cast<uint16_t>(r.mRenderData.muiFlags & 0xBF00);
        for (uint32_t g = 0; g < r.muiCloneGroupCount; ++g)
        {
            const EnvCloneGroup& group = r.mpCloneGroups[g];
            if (hint != 0)
            {
                group.BuildRenderListsAndCheckCulling(camera.GetWorldFrustum(), camera.GetWorldGuardBand(), hint, d,
                                                      p, paused);
                continue;
            }
            if (!GroupInRange(*group.mpModel, d))
            {
                continue;
            }
            for (uint32_t c = 0; c < group.muiCloneCount; ++c)
            {
                EnvCloneData& clone = group.mpClones[c];
                const float s = SquaredDistance(clone.mCenter, p);
                const float alpha = CloneAlpha(*group.mpModel, s);
                if (alpha >= 0.0f)
                {
                    AddCloneToRenderList(group.mpModel, &clone, alpha, s, paused, false);
                }
            }
        }
    }
}

// A clone has a single link, so it may be on one list, once, until PostRender. Appending it again
// would cut the chain behind it or, if it is the last, link it to itself and make the list
// endless.
void EnvCloneContainer::Append(EnvCloneList& list, EnvCloneData* clone)
{
    // The link may still hold a value from an earlier listing, and walks stop only at null.
    clone->mpNext = nullptr;
    if (list.mpLast != nullptr)
    {
        list.mpLast->mpNext = clone;
    }
    else
    {
        list.mpFirst = clone;
    }
    list.mpLast = clone;
    ++list.muiCount;
}

void EnvCloneContainer::AddCloneToRenderList(EnvCloneModel* model, EnvCloneData* clone, float alpha,
                                             float distanceSquared, bool paused, bool clip)
{
    EnvCloneList* list = nullptr;
    // An opaque model at alpha 0.4 goes to the translucent list, as does a translucent model at
    // alpha 1; alpha 0 goes nowhere.
    if ((model->muiFlags & EnvCloneModel::kTranslucent) == 0 && alpha >= 1.0f)
    {
        list = &sOpaque;
    }
    else if (alpha > 0.0f)
    {
        list = &sTranslucent;
    }
    if (list == nullptr)
    {
        return;
    }
    // A list holds at most what the sort table can order; the surplus is not drawn.
    if (list->muiCount >= suiSortCapacity)
    {
        if (!sbReportedSortOverflow)
        {
            sbReportedSortOverflow = true;
            DTPrintf("EnvCloneContainer: more than %u clones in view (\"MaxEnvClones\"): the surplus is not drawn\n",
                     unsigned(suiSortCapacity));
        }
        return;
    }
    // The flag sits on the model, which its clones share, so the last clone listed decides it for
    // all of them at drawing.
    model->muiFlags = paused ? (model->muiFlags | EnvCloneModel::kPaused) : (model->muiFlags & ~EnvCloneModel::kPaused);
    clone->mfAlpha = alpha;
    clone->mfDistanceSquared = distanceSquared;
    clone->mpModel = model;
    clone->mucNeedsClipping = clip ? 1 : 0;
    Append(*list, clone);
}

void EnvCloneContainer::SortList(EnvCloneList& list, bool descending)
{
    if (list.muiCount < 2 || spSortTable == nullptr)
    {
        return;
    }
    uint32_t n = 0;
    // AddCloneToRenderList keeps the count within the capacity, so the whole list fits and the
    // relinking below loses no clone.
    for (EnvCloneData* c = list.mpFirst; c != nullptr && n < suiSortCapacity; c = c->mpNext)
    {
        spSortTable[n++] = c;
    }
    // Squared distances order clones just as distances do, so no root is needed.
    if (!world::RadixSortByDepth(spSortTable, n, [](const EnvCloneData* c) { return c->mfDistanceSquared; }))
    {
        return;  // no work memory for the scratch array: the list keeps its order
    }
    // The list is emptied only after the sort has succeeded. From here the table alone holds the
    // clones, as Append overwrites their links.
    list = {nullptr, nullptr, 0};
    for (uint32_t i = 0; i < n; ++i)
    {
        // Descending order reads the ascending table from its end: for n = 3 the indexes are 2, 1,
        // 0.
        Append(list, spSortTable[descending ? n - 1 - i : i]);
    }
}

void EnvCloneContainer::SortRenderLists(unsigned long opaque, unsigned long translucent)
{
    if (opaque != 0)
    {
        SortList(sOpaque, false);
    }
    if (translucent != 0)
    {
        SortList(sTranslucent, true);
    }
}

void EnvCloneContainer::RenderList(const EnvCloneList& list)
{
    HGDynamicSurface_SP::BeginCloneRender();
    for (const EnvCloneData* c = list.mpFirst; c != nullptr; c = c->mpNext)
    {
        // Clones are drawn one per call because neighbours on a list may differ in model and
        // clipping, and Render takes both from a single clone.
        c->mpModel->Render(c, 1);
    }
    HGDynamicSurface_SP::EndCloneRender();
}

void EnvCloneContainer::RenderOpaqueClones()
{
    goHGRenderStateMgr.DisableTransparency();
    RenderList(sOpaque);
}

void EnvCloneContainer::RenderTransparentClones()
{
    goHGRenderStateMgr.EnableTransparency();
    RenderList(sTranslucent);
}

// Call it after both lists are drawn; otherwise the next BuildRenderLists would add to the old
// clones. Stale links left in the clones are harmless because Append resets them.
void EnvCloneContainer::PostRender()
{
    sOpaque = {nullptr, nullptr, 0};
    sTranslucent = {nullptr, nullptr, 0};
}

void EnvCloneContainer::ReplaceEnvCloneModel(uint32_t a, uint32_t b) const
{
    if (a < GetModelCount() && b < GetModelCount())
    {
        // Takes b's own surface, not the one b is currently drawn with, so replacements do not
        // chain and passing a == b restores the original. Flags, motion and base matrix remain
        // those of a.
        mppModels[a]->mpDrawSurface = mppModels[b]->mpOwnSurface;
    }
}

// The caller sets count to where writing starts and provides room for maximum entries in out. Each
// group adds at most one index, but groups sharing a model can add the same index more than once.
void EnvCloneContainer::ListClonesInSphere(const DTVector3d& centre, float radius, uint32_t maximum,
                                           uint32_t& count, uint32_t* out) const
{
    const float r2 = radius * radius;
    for (uint32_t g = 0; g < muiGroupCount && count < maximum; ++g)
    {
        const EnvCloneGroup& group = mpGroups[g];
        for (uint32_t c = 0; c < group.muiCloneCount; ++c)
        {
            // Strict comparison: at radius 5 a centre exactly 5 away gives 25 < 25 and is not
            // listed.
            if (SquaredDistance(group.mpClones[c].mCenter, centre) < r2)
            {
                for (uint32_t i = 0; i < GetModelCount(); ++i)
                {
                    if (mppModels[i] == group.mpModel)
                    {
                        out[count++] = i;
                        break;
                    }
                }
                break;
            }
        }
    }
}
}  // namespace database
