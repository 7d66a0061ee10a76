// A tagged volume of a game object: its geometry is an embedded shape on a transform of the object, and
// its operations on tag, size, offset, position and transform forward to that shape. The plain kinds
// here are trigger and test volumes; the object-collision kinds derive from EFPrimitive as well.
#pragma once

#include <cstdint>

#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/Shapes/EFShape.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

class DTTransfo;

namespace lip
{
class RelocationContext;
}

namespace database
{

class EFPrimitive
{
public:
    virtual ~EFPrimitive() = default;
    // The logic attributes through data and, when size is not null, their size.
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;
    virtual bool CheckPointIntersection(const DTVector3d& point) { return GetShapeModel()->CheckPointIntersection(point); }
    virtual bool CheckLineIntersection(const DTVector3d& from, const DTVector3d& to)
    {
        return GetShapeModel()->CheckLineIntersection(from, to);
    }
    virtual void SetTrans(const DTVector3d& offset) { GetShapeModel()->SetTrans(offset); }
    virtual float GetMinRadius() { return GetShapeModel()->GetMinRadius(); }
    virtual unsigned long GetShape() const { return GetShapeModel()->GetShape(); }
    virtual void AlignUpLocalMatrix(DTVector3d& up) { GetShapeModel()->AlignUpLocalMatrix(up); }
    virtual void PrecalcPrimData() { GetShapeModel()->PrecalcPrimData(); }
    virtual void SetMaxRadius(float radius) { GetShapeModel()->SetMaxRadius(radius); }
    virtual const DTVector3d& GetTrans() const { return GetShapeModel()->GetTrans(); }
    virtual DTVector3d& GetTrans() { return GetShapeModel()->GetTrans(); }
    virtual const DTVector3d& GetPos() const { return GetShapeModel()->GetPos(); }
    virtual DTVector3d& GetPos() { return GetShapeModel()->GetPos(); }
    virtual const DTTransfo* GetTransfo() const { return GetShapeModel()->GetTransfo(); }
    virtual DTTransfo* GetTransfo() { return GetShapeModel()->GetTransfo(); }
    virtual void SetTransfo(DTTransfo* transfo) { GetShapeModel()->SetTransfo(transfo); }
    virtual DTMatrix* GetLocalMatrix() { return GetShapeModel()->GetLocalMatrix(); }
    virtual float GetMaxRadius() const { return GetShapeModel()->GetMaxRadius(); }
    virtual unsigned long GetTag() const { return GetShapeModel()->GetTag(); }
    virtual void SetTag(unsigned long tag) { GetShapeModel()->SetTag(tag); }
    virtual unsigned long GetJointIndex() const { return muiJointIndex; }
    virtual void SetJointIndex(unsigned long joint) { muiJointIndex = static_cast<uint32_t>(joint); }
    // Adds delta to the shape's cached position.
    virtual void Translate(const DTVector3d& delta) { GetShapeModel()->Translate(delta); }
    virtual EFShape* GetShapeModel() = 0;
    virtual const EFShape* GetShapeModel() const = 0;

    // Non-zero for the object-collision kinds.
    uint32_t GetCollisionFlag() const { return muiCollisionFlag; }
    uint32_t GetStateFlags() const { return muiStateFlags; }

    EFPrimitive(const EFPrimitive&) = delete;
    EFPrimitive& operator=(const EFPrimitive&) = delete;

    // The record as stored in load units (public so its layout can be pinned).
    uint32_t muiLogicAttribSize;
    void* mpLogicAttribs;
    uint32_t muiCollisionFlag;  // 1 object collision, 0 plain
    uint32_t muiStateFlags;     // bit 0: the model's default attributes are applied
    uint32_t muiJointIndex;     // kEFObjectTransfoJoint: the object's own transform

protected:
    // In place: the logic-attribute offset becomes an address; every other word is used as stored.
    explicit EFPrimitive(const lip::RelocationContext& ctx);
    // At run time: no logic attributes, the collision flag, state 0, the object's own transform.
    explicit EFPrimitive(uint32_t collisionFlag);
};

// A plain primitive with its shape embedded after the EFPrimitive record.
template <class Shape>
class EFPrimitiveT : public EFPrimitive
{
public:
    explicit EFPrimitiveT(const lip::RelocationContext& ctx) : EFPrimitive(ctx), mShape(ctx) {}
    EFPrimitiveT(unsigned long tag, DTTransfo* transfo) : EFPrimitive(0u), mShape(tag, transfo) {}

    EFShape* GetShapeModel() override { return &mShape; }
    const EFShape* GetShapeModel() const override { return &mShape; }
    Shape& GetShapeT() { return mShape; }

    Shape mShape;
};

class EFPrimitiveBBox : public EFPrimitiveT<EFShapeBBox>
{
public:
    using EFPrimitiveT::EFPrimitiveT;
};
class EFPrimitivePolygon : public EFPrimitiveT<EFShapePolygon>
{
public:
    using EFPrimitiveT::EFPrimitiveT;
};
class EFPrimitiveSphere : public EFPrimitiveT<EFShapeSphere>
{
public:
    using EFPrimitiveT::EFPrimitiveT;
};
class EFPrimitiveSweptSphere : public EFPrimitiveT<EFShapeSweptSphere>
{
public:
    using EFPrimitiveT::EFPrimitiveT;
};

static_assert(sizeof(EFPrimitiveBBox) == 100, "EFPrimitiveBBox is 100 bytes");
static_assert(sizeof(EFPrimitivePolygon) == 96, "EFPrimitivePolygon is 96 bytes");
static_assert(sizeof(EFPrimitiveSphere) == 76, "EFPrimitiveSphere is 76 bytes");
static_assert(sizeof(EFPrimitiveSweptSphere) == 104, "EFPrimitiveSweptSphere is 104 bytes");
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, muiLogicAttribSize, 4)
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, mpLogicAttribs, 8)
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, muiCollisionFlag, 12)
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, muiStateFlags, 16)
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, muiJointIndex, 20)
LIP_STATIC_ASSERT_OFFSET(EFPrimitiveSphere, mShape, kEFPrimitiveHeadSize)

// Holder of one primitive of a primitive model.
class EFPrimitiveContainer
{
public:
    virtual ~EFPrimitiveContainer() = default;
    virtual EFPrimitive* GetPrimitive() = 0;
    virtual const EFPrimitive* GetPrimitive() const = 0;
};

// A load-unit container (8 bytes: dispatch, primitive offset).
class EFStaticPrimitiveContainer : public EFPrimitiveContainer
{
public:
    // In place: the primitive offset becomes an address (null allowed). The primitive is built apart.
    explicit EFStaticPrimitiveContainer(const lip::RelocationContext& ctx);
    // Destroys the primitive; its bytes belong to the load unit and are not released.
    ~EFStaticPrimitiveContainer() override;
    EFPrimitive* GetPrimitive() override { return mpPrimitive; }
    const EFPrimitive* GetPrimitive() const override { return mpPrimitive; }

    EFPrimitive* mpPrimitive;
};
static_assert(sizeof(EFStaticPrimitiveContainer) == kEFStaticPrimitiveContainerSize, "container is 8 bytes");

// The run-time wrapper of a created primitive; destroying it leaves the primitive alone.
class EFDynamicPrimitiveContainer : public EFPrimitiveContainer
{
public:
    explicit EFDynamicPrimitiveContainer(EFPrimitive* primitive = nullptr) : mpPrimitive(primitive) {}
    EFDynamicPrimitiveContainer(const EFDynamicPrimitiveContainer& other) = default;
    EFPrimitive* GetPrimitive() override { return mpPrimitive; }
    const EFPrimitive* GetPrimitive() const override { return mpPrimitive; }
    bool operator==(const EFPrimitiveContainer& other) const { return other.GetPrimitive() == mpPrimitive; }
    EFDynamicPrimitiveContainer& operator=(const EFDynamicPrimitiveContainer& other)
    {
        mpPrimitive = other.mpPrimitive;
        return *this;
    }

    EFPrimitive* mpPrimitive;
};

}  // namespace database
