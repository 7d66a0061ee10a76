// A character proxy over Bullet: a pair-caching ghost object with flags 8 and 16 on the primitive's
// convex shape, moved once per world step by its kinematic character controller with the velocity logic
// sets; its frame, the support check under it, the contacts of its last move and notification 59.
#pragma once

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <boost/scoped_ptr.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CharacterController_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxyContacts_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"
#include "Engine/Libraries/Tesmora/CharacterProxy.h"

namespace Tesmora
{

constexpr uint32_t kTesmoraCharacterContact = 59;

// Notification 59's record, for one new contact point; its vectors live only during the notification.
struct TesmoraCharacterContactInfo_
{
    const DTVector3d* mpPoint;   // on the proxy's side, world space
    float mfDistance;            // negative when interpenetrating
    const DTVector3d* mpNormal;  // from the other object toward the proxy
    Actor* mpProxy;
    int32_t miProxyIndex;  // triangle on the proxy's side, -1 for none
    Actor* mpOther;
    int32_t miOtherIndex;
};
static_assert(sizeof(TesmoraCharacterContactInfo_) == 28, "TesmoraCharacterContactInfo_ is 28 bytes");

class CharacterProxy_Bullet : public CharacterProxy, public CharacterProxyContacts_Bullet
{
public:
    // Null (with a message) when the primitive has no transform or its shape is not one convex shape.
    static CharacterProxy_Bullet* Create(boost::shared_ptr<CollisionPrimitive> primitive,
                                         const TesmoraCharacterProxyCinfo_& cinfo);
    // The shape, then the controller, then the ghost; it must have left its world.
    ~CharacterProxy_Bullet() override;

    void GetAABB(const DTMatrix& m, EGAABox& box, float margin) const override;
    void GetPosition(DTVector3d& out) const override;
    void QueryContacts(std::vector<TesmoraCharacterManifoldInfo_>& out) const override;
    // Reported: 1, 0, 0, 1, 0, 0, 0, 0, margin 0.05, cos(maximum slope).
    void GetCInfo(TesmoraCharacterProxyCinfo_& out) const override;
    // Only the slope cosine is read: the maximum slope becomes its arc cosine.
    void SetCInfo(const TesmoraCharacterProxyCinfo_& in) override;
    // 1 supported, 2 sliding, 0 unsupported, from the contacts that oppose the direction (n . d <= -0.3).
    void DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out) override;
    void DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out,
                        std::vector<TesmoraLinearCastResult_>& casts) override;

    bool RaiseProcessConstraintsCallback(const btCollisionObject* other, btManifoldPoint& point,
                                         bool proxyIsFirst) override;
    bool RaiseContactAddedCallback(const btCollisionObject* other, btManifoldPoint& point, bool proxyIsFirst) override;

    btPairCachingGhostObject* GetSpecificGhost() const { return mpGhost.get(); }
    CustomCharacterController& GetController() const { return *mpController; }

    void DoGetRotation(DTMatrix& out) const override;
    void DoSetRotation(const DTMatrix& m) override;
    void DoRotate(const DTMatrix& m) override;

protected:
    void SpecificAddToWorld(World& world) override;
    void SpecificRemoveFromWorld(World& world) override;
    // The world's gravity is not applied: the proxy moves by its velocity only.
    void DoIntegrate(const StepInfo& step, const DTVector3d& gravity) override;
    void DoSetPosition(const DTVector3d& position) override;
    void DoGetTransform(DTMatrix& out) const override;
    void DoSetTransform(const DTMatrix& m) override;
    void DoGetLinearVelocity(DTVector3d& out) const override { out = mVelocity; }
    void DoSetLinearVelocity() override { mVelocity = mBaseLinearVelocity + mAdditionalVelocity; }

private:
    CharacterProxy_Bullet(boost::shared_ptr<CollisionPrimitive> primitive, const TesmoraCharacterProxyCinfo_& cinfo,
                          IShape_Bullet* shape);
    void ActorTransform(btTransform& out) const;
    void SetActorTransfo(const btTransform& t);

    boost::scoped_ptr<btPairCachingGhostObject> mpGhost;
    boost::scoped_ptr<CustomCharacterController> mpController;
    boost::scoped_ptr<IShape_Bullet> mpShape;
    DTVector3d mVelocity;
    btTransform moOffset;
    btTransform moInverseOffset;
};

}  // namespace Tesmora
