/*
 * Keeps every trail in a small hash table keyed by id and moves each through the same cycle:
 * created empty, configured by the setters, started, then updated and drawn once per call. A
 * system's state is a ring of rows with one vertex per control point; the rows from tail to head
 * form the ribbon, and the head row is the live end that follows the points. Update ages the rows,
 * freezes the head as a sample when the period has passed and moves it on; Render only reads the
 * result. A trail shows nothing until a period is set, Start has run and an Update has added a
 * row.
 */
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"

// Its constructor only empties the buckets, so it depends on no other global being built first.
EFMotionTrailMgr goMotionTrailMgr;

namespace
{
constexpr uint32_t kPauseTrails = 0x8;

// Without a world there is no object, so callers treat a missing world just like a destroyed
// object.
database::GameObjectInstance* FindObject(uint32_t id)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(id) : nullptr;
}

float Length(const DTVector3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The copy through memcpy reads the float's bits without breaking the aliasing rules, as a pointer
// cast would.
uint32_t BitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

EFMotionTrailMgr::EFMotionTrailMgr() : muiNextId(0)
{
    for (_sSystem*& b : mapBuckets)
    {
        b = nullptr;
    }
}

EFMotionTrailMgr::~EFMotionTrailMgr()
{
    FreeAll();
}

// Also run by the destructor after Terminate; the buckets are null by then, so the second pass
// frees nothing.
void EFMotionTrailMgr::FreeAll()
{
    for (_sSystem*& b : mapBuckets)
    {
        while (_sSystem* s = b)
        {
            // The link is read before the system holding it is freed.
            b = s->mpNextInBucket;
            Free(s);
        }
    }
}

// Approximates x to the power y from the float's bit layout: the bits over 2^23, less 127, are
// close to log2(x), and the reverse step turns y times that back into a float. Two small parabolas
// correct the fraction in each direction. Powers of two come out exact: for 0.5 and 1 the
// logarithm is -1, the scaled value 126 * 2^23, the result 0.5. For 0.5 and 0.5 it gives about
// 0.7075 instead of 0.7071.
float EFMotionTrailMgr::QuickPow(float x, float y)
{
    // For x = 0 the bits are 0 and the logarithm is taken as -127, not minus infinity, so 0 to a
    // small power is not 0: an exponent of 0.01 gives about 0.416.
    const float l0 = (float)(int32_t)BitsOf(x) * (1.0f / 8388608.0f) - 127.0f;
    const float r = l0 - std::floor(l0);
    const float l = l0 + 0.346607f * (r - r * r);
    const float p = y * l;
    const float r2 = p - std::floor(p);
    const float scaled = (p + 127.0f - 0.33971f * (r2 - r2 * r2)) * 8388608.0f;
    // Outside the exponent's range (or not a number) the bits would be garbage: 0 or infinity.
    if (!(scaled >= 0.0f))
    {
        // The negated test also catches not-a-number, which fails every comparison.
        return 0.0f;
    }
    // The bound is 255 * 2^23, the bit pattern of infinity itself.
    if (!(scaled < 2139095040.0f))
    {
        return INFINITY;
    }
    const uint32_t bits = (uint32_t)(int32_t)scaled;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// The caller's flags are stored as given, so the position source, interpolation and fade kind are
// fixed here. The id is drawn only after all checks and allocations succeed, so a refusal uses
// none up.
unsigned long EFMotionTrailMgr::CreateSystem(unsigned long controlPoints, unsigned long rows, unsigned long flags)
{
    if (controlPoints == 0 || rows == 0 || controlPoints > kMaxControlPoints)
    {
        DTPrintf("EFMotionTrailMgr: a trail of %lu control points and %lu rows is refused (1 to %u points, at "
                 "least one row)\n", controlPoints, rows, kMaxControlPoints);
        return kNoSystem;
    }
    // Widened before multiplying, so that a large row count does not wrap in a 32-bit unsigned
    // long and slip under the size limit below.
    const unsigned long long vertices = (unsigned long long)controlPoints * rows;
    _sSystem* s = static_cast<_sSystem*>(MMMalloc(sizeof(_sSystem)));
    _sControlPoint* points = static_cast<_sControlPoint*>(MMMalloc(controlPoints * sizeof(_sControlPoint)));
    _sVertex* ring = vertices * sizeof(_sVertex) < 0x10000000ull
                         ? static_cast<_sVertex*>(MMMalloc((unsigned long)(vertices * sizeof(_sVertex))))
                         : nullptr;
    // One failed allocation refuses the whole system; the blocks that did succeed are returned
    // before leaving.
    if (s == nullptr || points == nullptr || ring == nullptr)
    {
        DTPrintf("EFMotionTrailMgr: no memory for a trail of %lu control points and %lu rows; refused\n",
                 controlPoints, rows);
        MMFree(s);
        MMFree(points);
        MMFree(ring);
        return kNoSystem;
    }
    // Zeroing gives the defaults the rest relies on: no resolved transform, no texture, life span
    // 0 and head equal to tail, which Render skips.
    std::memset(static_cast<void*>(s), 0, sizeof(_sSystem));
    std::memset(static_cast<void*>(points), 0, controlPoints * sizeof(_sControlPoint));
    std::memset(static_cast<void*>(ring), 0, (size_t)vertices * sizeof(_sVertex));
    s->muiFlags = (uint32_t)flags;
    s->muiId = muiNextId++;
    // Long enough that no sample is taken in practice until SetFrequency is called.
    s->mfPeriod = 100000000.0f;
    s->muiControlPointCount = (uint32_t)controlPoints;
    s->mpControlPoints = points;
    s->muiRowCount = (uint32_t)rows;
    s->mpVertices = ring;
    s->muiVertexCount = (uint32_t)vertices;
    s->muiTextureTiling = 1;
    // Newest first in the bucket; ids count up, so id 40 lands in bucket 3 together with id 3.
    _sSystem*& bucket = mapBuckets[s->muiId % kBucketCount];
    s->mpNextInBucket = bucket;
    bucket = s;
    return s->muiId;
}

// Releases memory only: the caller must have unlinked the system already. The texture and the
// transforms are borrowed and left alone.
void EFMotionTrailMgr::Free(_sSystem* s)
{
    MMFree(s->mpVertices);
    MMFree(s->mpControlPoints);
    MMFree(s);
}

void EFMotionTrailMgr::DestroySystem(unsigned long id)
{
    // Walks the links rather than the systems, so removing the first of a bucket and one further
    // down is the same assignment.
    for (_sSystem** at = &mapBuckets[id % kBucketCount]; *at != nullptr; at = &(*at)->mpNextInBucket)
    {
        if ((*at)->muiId == id)
        {
            _sSystem* s = *at;
            *at = s->mpNextInBucket;
            Free(s);
            return;
        }
    }
}

EFMotionTrailMgr::_sSystem* EFMotionTrailMgr::Find(unsigned long id) const
{
    for (_sSystem* s = mapBuckets[id % kBucketCount]; s != nullptr; s = s->mpNextInBucket)
    {
        if (s->muiId == id)
        {
            return s;
        }
    }
    return nullptr;
}

// Requests for an unknown system or a point outside it are ignored: nothing is written past the arrays.
EFMotionTrailMgr::_sControlPoint* EFMotionTrailMgr::Point(unsigned long id, unsigned long point)
{
    _sSystem* s = Find(id);
    return s != nullptr && point < s->muiControlPointCount ? &s->mpControlPoints[point] : nullptr;
}

// The value is the time between samples, not a rate: 0.1 means ten samples per unit of time.
void EFMotionTrailMgr::SetFrequency(unsigned long id, float period)
{
    if (_sSystem* s = Find(id))
    {
        s->mfPeriod = period;
    }
}

void EFMotionTrailMgr::SetLifeSpan(unsigned long id, unsigned long point, float lifeSpan)
{
    if (_sControlPoint* c = Point(id, point))
    {
        c->mfLifeSpan = lifeSpan;
        // A life span of 0 makes this infinite; RenderSystem tests for 0 before using it.
        c->mfInvLifeSpan = 1.0f / lifeSpan;
    }
}

void EFMotionTrailMgr::SetJoint(unsigned long id, unsigned long point, unsigned long object, unsigned long jointKey)
{
    _sControlPoint* c = Point(id, point);
    if (c == nullptr)
    {
        return;
    }
    database::GameObjectInstance* o = FindObject((uint32_t)object);
    if (o == nullptr)
    {
        DTPrintf("EFMotionTrailMgr: SetJoint names 0x%08lx, which is no game object; the point is unchanged\n",
                 object);
        return;
    }
    // The id is taken from the object found, and CurrentPosition looks that one up again later.
    c->muiObjectId = o->GetUid();
    c->muiJointKey = (uint32_t)jointKey;
}

void EFMotionTrailMgr::SetPosition(unsigned long id, unsigned long point, const DTVector3d* position)
{
    _sControlPoint* c = Point(id, point);
    if (c != nullptr && position != nullptr)
    {
        c->mPosition = *position;
    }
}

void EFMotionTrailMgr::SetRGB(unsigned long id, unsigned long point, float r, float g, float b)
{
    if (_sControlPoint* c = Point(id, point))
    {
        const float in[3] = {r, g, b};
        for (int k = 0; k < 3; ++k)
        {
            // Held to the int range first: the low 8 bits of the truncation.
            const float v = std::isfinite(in[k]) ? std::fmax(-1.0e9f, std::fmin(1.0e9f, 255.0f * in[k])) : 0.0f;
            // Not clamped to the byte range: 0.5 gives 127, but 1.1 gives 280 and is kept as 24.
            c->maRGB[k] = (uint8_t)(int32_t)v;
        }
    }
}

void EFMotionTrailMgr::SetTexture(unsigned long id, unsigned long textureId)
{
    if (_sSystem* s = Find(id))
    {
        // Id 0 removes the texture, which also makes RenderSystem fade the vertex colours.
        s->mpTexture = textureId == 0 ? nullptr : graphics::TextureDictionary::GetInstance().GetTexture((uint32_t)textureId);
    }
}

void EFMotionTrailMgr::SetTextureTiling(unsigned long id, unsigned long tiling)
{
    _sSystem* s = Find(id);
    // Zero is ignored, since it would collapse the texture coordinate along the trail to 0.
    if (s != nullptr && tiling >= 1)
    {
        s->muiTextureTiling = (uint32_t)tiling;
    }
}

void EFMotionTrailMgr::SetAlphaWeight(unsigned long id, float weight)
{
    _sSystem* s = Find(id);
    // A weight above 1 would make the exponent 1 - weight negative and brighten the trail with
    // age; such a call leaves the old weight.
    if (s != nullptr && !(weight > 1.0f))
    {
        s->mfAlphaWeight = weight;
    }
}

void EFMotionTrailMgr::SetV(unsigned long id, unsigned long point, float v)
{
    if (_sControlPoint* c = Point(id, point))
    {
        c->mfV = v;
    }
}

// On failure out is left as it was, so callers can pass in the position to fall back on.
bool EFMotionTrailMgr::CurrentPosition(_sSystem* s, uint32_t point, DTVector3d& out)
{
    _sControlPoint& c = s->mpControlPoints[point];
    if ((s->muiFlags & kFixedPositions) != 0)
    {
        out = c.mPosition;
        return true;
    }
    // The transform is kept once found; its owner is looked up again each time, so a destroyed object
    // stops the trail instead of leaving a transform that is gone.
    const uint32_t owner = c.mpTransfo != nullptr ? c.muiTransfoOwner : c.muiObjectId;
    database::GameObjectInstance* o = FindObject(owner);
    if (o == nullptr)
    {
        s->muiFlags &= ~(kTracking | kDrawing);
        return false;
    }
    if (c.mpTransfo == nullptr)
    {
        DTTransfo* t = c.muiJointKey == database::GameObjectInstance::kJointSelf
                           ? o->GetTransfo()
                           : o->InternalGetObjectTransfo(c.muiJointKey);
        // A key that names no joint follows the object itself.
        c.mpTransfo = t != nullptr ? t : o->GetTransfo();
        c.muiTransfoOwner = owner;
    }
    if (c.mpTransfo == nullptr)
    {
        s->muiFlags &= ~(kTracking | kDrawing);
        return false;
    }
    out = c.mpTransfo->GetWMatrix().GetPos();
    return true;
}

// Restarts from an empty ribbon: the head and tail meet at row 0, which takes the points' current
// positions. It can be called again at any time; older rows are simply abandoned.
void EFMotionTrailMgr::Start(unsigned long id)
{
    _sSystem* s = Find(id);
    if (s == nullptr)
    {
        return;
    }
    // Set before the positions are read, because CurrentPosition clears both flags when an object
    // is missing. Setting them afterwards would revive a trail with nothing to follow.
    s->muiFlags |= kTracking | kDrawing;
    s->mfTimer = 0.0f;
    s->muiHeadRow = 0;
    s->muiTailRow = 0;
    for (uint32_t i = 0; i < s->muiControlPointCount; ++i)
    {
        _sControlPoint& c = s->mpControlPoints[i];
        DTVector3d p = s->mpVertices[i].mPos;
        CurrentPosition(s, i, p);
        s->mpVertices[i].mPos = p;
        s->mpVertices[i].mfAge = 0.0f;
        c.mPrevSample = p;
        c.mPrevTangent = DTVector3d(0.0f, 0.0f, 0.0f);
    }
    // With no earlier emission, the first interpolated sample has no previous gap to refit.
    s->muiLastEmissionCount = 0;
    s->muiLastEmissionBase = 0;
}

void EFMotionTrailMgr::StopTracking(unsigned long id)
{
    if (_sSystem* s = Find(id))
    {
        // The drawing flag stays, so the ribbon already laid keeps ageing and fading on screen.
        s->muiFlags &= ~kTracking;
    }
}

void EFMotionTrailMgr::StopDraw(unsigned long id)
{
    if (_sSystem* s = Find(id))
    {
        s->muiFlags &= ~(kTracking | kDrawing);
    }
}

uint32_t EFMotionTrailMgr::Update(const EFDeltaTime& times)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    // The pause skips ageing too, so a paused trail keeps its exact shape and fade.
    if (world != nullptr && world->IsGlobalPauseFlagSet(kPauseTrails))
    {
        return 0;
    }
    for (_sSystem* b : mapBuckets)
    {
        for (_sSystem* s = b; s != nullptr; s = s->mpNextInBucket)
        {
            Update(s, times.mfDeltaTime);
        }
    }
    return 0;
}

// One frame of one trail: age the rows behind the head, emit rows if the period has passed, then
// place the head at the current positions. A trail that is no longer tracked only ages.
void EFMotionTrailMgr::Update(_sSystem* s, float dt)
{
    const uint32_t n = s->muiControlPointCount;
    const uint32_t rows = s->muiRowCount;
    // Ageing: of a run of expired rows at the old end only the newest stays.
    bool previousExpired = false;
    // The head itself is not aged here. If rows 2, 3 and 4 have expired, the tail moves from 2 to
    // 4: row 4 stays so that the ribbon still tapers to a fully faded end.
    for (uint32_t r = s->muiTailRow; r != s->muiHeadRow; r = (r + 1) % rows)
    {
        // A row counts as expired only when every point has outlived its own life span; ages are
        // held at the life span so the fade stops at 0.
        bool expired = true;
        for (uint32_t i = 0; i < n; ++i)
        {
            _sVertex& v = s->mpVertices[r * n + i];
            const float life = s->mpControlPoints[i].mfLifeSpan;
            v.mfAge += dt;
            if (v.mfAge > life)
            {
                v.mfAge = life;
            }
            else
            {
                expired = false;
            }
        }
        if (expired && previousExpired)
        {
            s->muiTailRow = (s->muiTailRow + 1) % rows;
        }
        previousExpired = expired;
    }
    if ((s->muiFlags & kTracking) == 0)
    {
        return;
    }
    s->mfTimer += dt;
    if (s->mfTimer >= s->mfPeriod)
    {
        uint32_t steps = 1;
        if ((s->muiFlags & kInterpolated) != 0)
        {
            const float q = s->mfTimer / s->mfPeriod;
            // A period of logic's that is not positive gives no count of periods: one step.
            steps = !(q >= 1.0f) ? 1u : q >= (float)rows + 1.0f ? rows - 1 : (uint32_t)q;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Done before the timer is reduced and the head moves, because both curve fits use
                // the full timer and the old head row as their start.
                AddInterpolatedPoints(s, i, steps);
                s->mpVertices[s->muiHeadRow * n + i].mfAge = s->mfTimer;
            }
            s->muiLastEmissionCount = steps;
            s->muiLastEmissionBase = s->muiHeadRow * n;
            // With a period of 0.1 and a timer of 0.35, three rows are emitted and 0.05 carries
            // over.
            s->mfTimer -= (float)steps * s->mfPeriod;
        }
        else
        {
            // Without interpolation a frame emits one row at most; surplus time stays in the
            // timer. The frozen head holds last frame's position, hence its age of dt.
            s->mfTimer -= s->mfPeriod;
            for (uint32_t i = 0; i < n; ++i)
            {
                s->mpVertices[s->muiHeadRow * n + i].mfAge = dt;
            }
        }
        for (uint32_t k = 0; k < steps; ++k)
        {
            s->muiHeadRow = (s->muiHeadRow + 1) % rows;
            // When the ring is full the oldest row is given up, so that head equal to tail can
            // keep meaning an empty ribbon.
            if (s->muiHeadRow == s->muiTailRow)
            {
                s->muiTailRow = (s->muiTailRow + 1) % rows;
            }
        }
    }
    // Runs every tracked frame, sample or not, so the ribbon's front stays attached to the moving
    // point between samples.
    for (uint32_t i = 0; i < n; ++i)
    {
        _sVertex& v = s->mpVertices[s->muiHeadRow * n + i];
        CurrentPosition(s, i, v.mPos);
        v.mfAge = 0.0f;
    }
}

// Fills the rows between the old head h and the current position x. The previous gap, from p to h,
// was drawn with a zero end tangent because the next position was unknown; now that x is known,
// that gap is refitted first, then the new one gets the same provisional end.
void EFMotionTrailMgr::AddInterpolatedPoints(_sSystem* s, uint32_t point, uint32_t count)
{
    // One step puts the new head directly after the old, leaving no row between them to fill.
    if (count <= 1)
    {
        return;
    }
    DTVector3d x;
    if (!CurrentPosition(s, point, x))
    {
        return;
    }
    _sControlPoint& c = s->mpControlPoints[point];
    const uint32_t n = s->muiControlPointCount;
    const DTVector3d p = c.mPrevSample;
    const DTVector3d h = s->mpVertices[s->muiHeadRow * n + point].mPos;
    DTVector3d d = x - p;
    // Normalised only beyond a length of 0.1; a shorter step keeps its tiny vector, which avoids
    // dividing by zero when the point stands still.
    if (d.x * d.x + d.y * d.y + d.z * d.z > 0.01f)
    {
        d = d * (1.0f / Length(d));
    }
    const float refitAge = s->mpVertices[s->muiLastEmissionBase + point].mfAge;
    const DTVector3d refitPoints[2] = {p, h};
    const DTVector3d refitTangents[2] = {c.mPrevTangent, d * Length(h - p)};
    // Ages in the refitted gap run from that of its first row down to the timer, which is the age
    // the old head receives, so the fade has no jump there.
    HermiteInterpolation(s, s->muiLastEmissionBase + point, s->muiLastEmissionCount, refitPoints, refitTangents,
                         refitAge, refitAge - s->mfTimer);
    const DTVector3d t = d * Length(x - h);
    const DTVector3d newPoints[2] = {h, x};
    const DTVector3d newTangents[2] = {t, DTVector3d(0.0f, 0.0f, 0.0f)};
    HermiteInterpolation(s, s->muiHeadRow * n + point, count, newPoints, newTangents, s->mfTimer, s->mfTimer);
    c.mPrevSample = h;
    c.mPrevTangent = t;
}

// Writes only the count - 1 rows strictly between the two ends, at t = k / count, stepping one row
// at a time within the same control point's column. With count 3, t = 1/3 weighs the start tangent
// by 4/27 and the end point by 7/27.
void EFMotionTrailMgr::HermiteInterpolation(_sSystem* s, uint32_t start, uint32_t count, const DTVector3d* points,
                                            const DTVector3d* tangents, float age0, float step)
{
    if (count <= 1)
    {
        return;
    }
    float t = 0.0f;
    uint32_t index = start;
    for (uint32_t k = 1; k < count; ++k)
    {
        t += 1.0f / (float)count;
        index += s->muiControlPointCount;
        // One subtraction is enough, since a single row is added to an index already inside the
        // ring.
        if (index >= s->muiVertexCount)
        {
            index -= s->muiVertexCount;
        }
        const float t2 = t * t, t3 = t2 * t;
        const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f, h10 = t3 - 2.0f * t2 + t;
        const float h01 = -2.0f * t3 + 3.0f * t2, h11 = t3 - t2;
        _sVertex& v = s->mpVertices[index];
        v.mPos = points[0] * h00 + tangents[0] * h10 + points[1] * h01 + tangents[1] * h11;
        v.mfAge = age0 - step * t;
    }
}

uint32_t EFMotionTrailMgr::Render()
{
    bool any = false;
    for (_sSystem* b : mapBuckets)
    {
        any = any || b != nullptr;
    }
    if (!any)
    {
        return 0;
    }
    // Reached only when some system exists, so the batch is not set up for an empty manager.
    HGMotionTrail::BeginRender();
    for (_sSystem* b : mapBuckets)
    {
        for (_sSystem* s = b; s != nullptr; s = s->mpNextInBucket)
        {
            // Equal head and tail must be skipped: RenderSystem would take them for a full ring of
            // rows.
            if ((s->muiFlags & kDrawing) != 0 && s->muiHeadRow != s->muiTailRow)
            {
                RenderSystem(s);
            }
        }
    }
    HGMotionTrail::EndRender();
    return 0;
}

namespace
{
// A faded channel: logic's ages and life spans can make any number, not a number included.
uint8_t FadeByte(float v)
{
    // Not-a-number fails both comparisons and becomes 0, so the cast only sees values that fit a
    // byte.
    return v >= 255.0f ? 255 : v > 0.0f ? (uint8_t)v : 0;
}
}  // namespace

void EFMotionTrailMgr::RenderSystem(_sSystem* s)
{
    const uint32_t n = s->muiControlPointCount;
    const uint32_t rows = s->muiRowCount;
    // Two vertices per point, plus a doubled first and last one, so that row pairs can follow each
    // other in one strip joined by triangles of no area.
    const uint32_t w = 2 * n + 2;
    // The second form handles a wrapped ring: head 1 and tail 6 of 8 rows leave 3 pairs.
    uint32_t remaining = s->muiHeadRow > s->muiTailRow ? s->muiHeadRow - s->muiTailRow
                                                         : s->muiHeadRow + rows - s->muiTailRow;
    uint32_t perBatch = HGMotionTrail::kCapacity / w;
    perBatch = perBatch < remaining ? perBatch : remaining;
    const bool alpha = (s->muiFlags & kAlphaFade) != 0;
    // A texture tiled once keeps full vertex colours; only its coordinate varies with age.
    const bool fade = s->mpTexture == nullptr || s->muiTextureTiling > 1;
    auto make = [&](sHGTrailVertex& out, uint32_t row, uint32_t point) {
        const _sVertex& v = s->mpVertices[row * n + point];
        const _sControlPoint& c = s->mpControlPoints[point];
        // 1 for a new vertex, 0 at the end of its life. It drives the fade and, reversed, the
        // texture coordinate along the trail.
        const float f = c.mfLifeSpan == 0.0f ? 0.0f : 1.0f - v.mfAge * c.mfInvLifeSpan;
        out.maPos[0] = v.mPos.x;
        out.maPos[1] = v.mPos.y;
        out.maPos[2] = v.mPos.z;
        out.maColor[0] = c.maRGB[0];
        out.maColor[1] = c.maRGB[1];
        out.maColor[2] = c.maRGB[2];
        out.maColor[3] = 255;
        if (fade)
        {
            if (alpha)
            {
                // Weight 0 fades linearly; weight 1 makes the exponent 0 and the trail opaque
                // along its whole length.
                out.maColor[3] = FadeByte(255.0f * QuickPow(f, 1.0f - s->mfAlphaWeight));
            }
            else
            {
                for (int k = 0; k < 3; ++k)
                {
                    out.maColor[k] = FadeByte((float)c.maRGB[k] * f);
                }
            }
        }
        out.maUV[0] = (1.0f - f) * (float)s->muiTextureTiling;
        out.maUV[1] = c.mfV;
    };
    uint32_t r = s->muiTailRow;
    while (remaining > 0 && perBatch > 0)
    {
        const uint32_t b = remaining < perBatch ? remaining : perBatch;
        sHGTrailVertex* out = HGMotionTrail::BeginBatch(b * w, s->mpTexture, alpha);
        // Each pair writes both of its rows, so a batch can end after any pair and the next starts
        // on the shared row without a gap.
        for (uint32_t pair = 0; pair < b; ++pair, r = (r + 1) % rows)
        {
            const uint32_t next = (r + 1) % rows;
            make(*out++, r, 0);
            for (uint32_t i = 0; i < n; ++i)
            {
                make(*out++, r, i);
                make(*out++, next, i);
            }
            make(*out++, next, n - 1);
        }
        HGMotionTrail::EndBatch();
        remaining -= b;
    }
}

uint32_t EFMotionTrailMgr::Terminate()
{
    // Ids are not reset here, so a trail created afterwards cannot be mistaken for a freed one.
    HGMotionTrail::Terminate();
    FreeAll();
    return 0;
}
