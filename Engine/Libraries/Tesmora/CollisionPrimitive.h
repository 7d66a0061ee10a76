// The geometry of one actor: one or more collision volumes on one joint of a game object, and the object
// that hears the actor's notifications. The volumes themselves (the game object's object-collision
// primitives) belong to the layer above; it describes them through this interface, so that the backend
// builds its shapes from descriptions and never reads the volumes' own classes.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTTransfo;

namespace Tesmora
{
class CollisionPrimitiveActor;
class ConcavePolygonalShapeData_Bullet;

// What hears an actor's physics notifications (in the engine: the game object owning the volumes).
class NotificationTarget
{
public:
    // The data lives only during the call.
    virtual void Notify(uint32_t type, void* data) = 0;

protected:
    ~NotificationTarget() = default;
};

// One volume as a shape is built from it.
struct ShapeDesc
{
    enum Kind : uint32_t
    {
        KIND_NONE = 0,  // no shape is built for it
        KIND_SPHERE,
        KIND_BOX,
        KIND_CAPSULE,
        KIND_CONVEX_HULL,
        KIND_TRIANGLE_MESH,
    };

    Kind meKind = KIND_NONE;
    uint32_t muiShapeCode = 0;         // the volume's own shape code, for messages
    float mfRadius = 0.0f;             // sphere and capsule
    DTVector3d mHalfExtents{0, 0, 0};  // box
    DTVector3d mHalfSegment{0, 0, 0};  // capsule: its axis runs from -mHalfSegment to +mHalfSegment
    const float* mpPoints = nullptr;   // convex hull: four floats per point (x, y, z, unread)
    uint32_t muiPointCount = 0;
    float mfHullMargin = 0.0f;                                 // convex hull: its polygon radius
    const ConcavePolygonalShapeData_Bullet* mpMesh = nullptr;  // triangle mesh
    DTVector3d mTranslation{0, 0, 0};                          // the volume's offset on its joint
    DTInitializedMatrix mLocalMatrix;  // the volume's placement within a compound of several
};

class CollisionPrimitive
{
public:
    virtual ~CollisionPrimitive() = default;
    CollisionPrimitive(const CollisionPrimitive&) = delete;
    CollisionPrimitive& operator=(const CollisionPrimitive&) = delete;

    // Of the first volume added: 0xFFFFFFFF and null before; 0x7FFFFFFF names the object's own transform.
    unsigned long GetJointIndex() const { return muiJointIndex; }
    DTTransfo* GetJoint() const { return mpJoint; }

    virtual unsigned long GetShapeCount() const = 0;
    // Volume i (below GetShapeCount) as a shape is built from it; a volume no shape stands for gets
    // KIND_NONE with its translation and local matrix.
    virtual void DescribeShape(unsigned long i, ShapeDesc& out) const = 0;
    // What the first volume's flags ask of a rigid body (0 without volumes).
    virtual TesmoraMotionType_e GetMotionType() const = 0;
    // Every volume's link to the actor built on it.
    virtual void LinkActor(CollisionPrimitiveActor* actor) = 0;
    // Clears the links that still name actor (it is going).
    virtual void UnlinkActor(const CollisionPrimitiveActor* actor) = 0;
    // The owner that hears notifications; null when there is none.
    virtual NotificationTarget* GetNotificationTarget() = 0;

protected:
    CollisionPrimitive() : muiJointIndex(0xFFFFFFFFu), mpJoint(nullptr) {}
    // Called when the first volume is added.
    void SetJoint(unsigned long jointIndex, DTTransfo* joint)
    {
        muiJointIndex = static_cast<uint32_t>(jointIndex);
        mpJoint = joint;
    }

private:
    uint32_t muiJointIndex;
    DTTransfo* mpJoint;
};

}  // namespace Tesmora
