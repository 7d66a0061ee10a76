// A model's table of collision primitives applied to a game object: one run-time primitive per record in
// the object's primitive model, the object-collision ones handed to its collision model, and the model's
// defaults written back into a primitive. The model instance reaches these through the table and the
// joint source it builds from its model and joint hierarchy.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

class DTTransfo;
class EFCollisionModel;

namespace database
{
class CollisionPolygon;
class EFPrimitive;
class PrimitiveResourceBase;
class EFPrimitiveModel;

// One record of a model's primitive table: the values the model instance reads from it.
struct EFModelPrimitiveRecord
{
    uint32_t muiShape;            // EFPrimitiveType_e
    uint32_t muiObjectCollision;  // non-zero: an object-collision primitive with an attribute block
    uint32_t muiTag;
    uint32_t muiJoint;  // kEFObjectTransfoJoint: the object's own transform
    DTVector3d mTranslation;
    float mfRadius;            // sphere and capsule
    DTVector3d mVector;        // capsule segment vector
    DTVector3d mHalfExtents;   // box
    uint32_t muiPolygonCount;  // plain polygon set
    CollisionPolygon** mppPolygons;
    uint32_t maAttributes[11];  // object collision: word 0 is the collision flag word
    // An object-collision polygon or convex hull: the stored record itself, the physics layer's triangle
    // mesh or point cloud resource.
    const PrimitiveResourceBase* mpResource;
};

struct EFModelPrimitiveTable
{
    const EFModelPrimitiveRecord* mpRecords;
    unsigned long muiCount;
};

// The transforms a model instance offers its primitives.
class EFJointTransfoSource
{
public:
    // The game object's own transform.
    virtual DTTransfo* GetObjectTransfo() const = 0;
    // False when the instance has no joint hierarchy (every primitive then hangs on the object).
    virtual bool HasJointHierarchy() const = 0;
    // A joint's transform (index below 0x10000, else a joint name hash); null when the model lacks it.
    virtual DTTransfo* GetJointTransfo(unsigned long joint) const = 0;

protected:
    ~EFJointTransfoSource() = default;
};

// Null when record i can be made into a primitive: a known shape, valid sizes, an existing joint, and for
// an object-collision polygon or hull a resource of its kind; else why not.
const char* CheckModelPrimitiveRecord(const EFModelPrimitiveRecord& record, const EFJointTransfoSource& joints);
// Null when every record can be made into a primitive, else the first refusal and its record.
const char* CheckModelPrimitiveTable(const EFModelPrimitiveTable& table, const EFJointTransfoSource& joints,
                                     unsigned long* badRecord);

// Creates record i's primitive for every record in order (transform, creation, defaults, joint index), so
// that the primitive model's index i is record i. A record that fails its check is refused with a message
// and keeps its index empty (null); the others are built. False when a record was refused.
bool CreatePrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, const EFJointTransfoSource& joints);

// Adds the object-collision primitives among the first table-count primitives of the model to the
// collision model, applying each one's defaults.
void SetCollisionPrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, EFCollisionModel& collision);

// Resets a primitive to record i: sizes, offset and, for an object-collision primitive (once, then its
// defaults-applied bit is set), the authored attribute words under logic's overrides. An index past the
// table is refused with a message.
void GetDefaultPrimAttrib(const EFModelPrimitiveTable& table, unsigned long i, EFPrimitive& primitive);

}  // namespace database
