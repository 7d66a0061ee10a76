// What the contact hooks ask of a character proxy's backend: a say before a point is stored, and the
// notice of a stored one. The proxy backend implements it.
#pragma once

class btCollisionObject;
class btManifoldPoint;

namespace Tesmora
{

class CharacterProxyContacts_Bullet
{
public:
    // False drops the point. proxyIsFirst: the proxy is the pair's first object.
    virtual bool RaiseProcessConstraintsCallback(const btCollisionObject* other, btManifoldPoint& point,
                                                 bool proxyIsFirst) = 0;
    virtual bool RaiseContactAddedCallback(const btCollisionObject* other, btManifoldPoint& point,
                                           bool proxyIsFirst) = 0;

protected:
    ~CharacterProxyContacts_Bullet() = default;
};

}  // namespace Tesmora
