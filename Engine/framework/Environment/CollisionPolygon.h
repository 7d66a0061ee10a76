// A collision polygon of a level's static environment, as the environment stores it, and the 32-byte
// attribute record it points to. The object-collision tests read these; the environment builds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Math/EGPlane.h"

namespace lip
{
class RelocationContext;
}

// Attribute bits read by the object-collision tests.
constexpr uint32_t kEnvAttribBackContacts = 0x1;  // contacts behind the plane are reported
constexpr uint32_t kEnvAttribFrontOnly = 0x2;     // a primitive moving along the normal never touches it

// The environment's planes are {a, b, c, d} with a·x + b·y + c·z + d the signed distance of x (positive
// on the normal's side); this is not the n·x = d form of EGPlane's own operations.
inline float EnvPlaneDistance(const EGPlane& plane, const DTVector3d& x)
{
    return plane.mNormal * x + plane.mfDistance;
}

namespace database
{

// The attribute bytes of an environment polygon's extended attribute record (its 32 bytes, then a size
// word at 0x20 and the bytes from 0x24): null unless the size word equals `size` and is not 0.
const uint8_t* GetEnvPolygonAttributes(const EnvPrimAttribs_* record, unsigned long size);

class CollisionPolygon
{
public:
    // In place: the attribute, vertex and edge-plane offsets become addresses (null by the load-in-place
    // rule). False, with the record left unusable, when the vertices or edge planes reach outside the
    // context's data or the attribute offset is null.
    bool Relocate(const lip::RelocationContext& ctx);

    // True when p, taken to lie in the polygon's plane, is on the inner side of (or on) every edge plane.
    bool CheckPoint(const DTVector3d& p) const;
    // The offset from p to the polygon's nearest point when its squared length is at most best (then best
    // becomes it): 1 on the face, 2 on an edge, 3 at a vertex; 0 (nothing written) when not nearer. Only
    // the edge whose plane p lies farthest outside is looked at.
    uint32_t FindNearestPoint(const DTVector3d& p, DTVector3d& offset, float& best) const;

    EnvPrimAttribs_* mpAttribs;
    uint8_t maReserved0[6];
    uint16_t muiVertexCount;  // n vertices and n edges; edge i runs from vertex i to vertex i + 1 (mod n)
    uint32_t muiReserved1;
    EGPlane mPlane;           // face plane, unit normal
    DTVector3d* mpVertices;   // n vertices in order around the polygon
    EGPlane* mpEdgePlanes;    // n edge planes facing outward: outside when the distance is >= 0
};
static_assert(sizeof(CollisionPolygon) == 40, "CollisionPolygon is 40 bytes");
static_assert(offsetof(CollisionPolygon, muiVertexCount) == 0x0A, "vertex count at 0x0A");
static_assert(offsetof(CollisionPolygon, mPlane) == 0x10, "face plane at 0x10");
static_assert(offsetof(CollisionPolygon, mpVertices) == 0x20, "vertices at 0x20");
static_assert(offsetof(CollisionPolygon, mpEdgePlanes) == 0x24, "edge planes at 0x24");

}  // namespace database
