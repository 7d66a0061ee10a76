/*
 * Puts a level's triangle mesh into a Bullet world as one static object and answers queries about
 * its triangles. The shape and body are built on entering a world and freed on leaving, while the
 * queries read the environment's data and need no world. The body points to the shape, so the body
 * is released first wherever both go.
 */
#include "Engine/Libraries/Tesmora/Bullet/StaticCollision_Bullet.h"

#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"

namespace Tesmora
{

StaticCollision_Bullet::StaticCollision_Bullet(CollisionEnvironment_Bullet& environment)
    : StaticCollision(environment)
{
}

StaticCollision_Bullet::~StaticCollision_Bullet()
{
    mpBody.reset();
    mpShape.reset();
}

CollisionEnvironment_Bullet& StaticCollision_Bullet::GetBulletEnvironment() const
{
    // The cast holds because the constructor accepts only a CollisionEnvironment_Bullet.
    return static_cast<CollisionEnvironment_Bullet&>(GetEnvironment());
}

void StaticCollision_Bullet::DoAddToWorld(World& world)
{
    const memory::BlockOwnerScope worldsOwn(0);  // as an actor's entry: the world's arrays are the world's
    CollisionEnvironment_Bullet& environment = GetBulletEnvironment();
    mpBody.reset();
    mpShape.reset(ConcavePolygonal_Bullet::Build(environment.moMesh, environment.GetMargin()));
    if (!mpShape)
    {
        DTPrintf("static collision: the environment's mesh makes no shape: it collides with nothing\n");
        // mpBody stays null, which DoRemoveFromWorld takes to mean that there is nothing to
        // remove.
        return;
    }
    // Mass 0 is Bullet's mark of a static body. Without a motion state it starts at the identity.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, mpShape->GetSpecificShape(),
                                                  btVector3(0.0f, 0.0f, 0.0f));
    mpBody.reset(new btRigidBody(info));
    mpBody->setCollisionFlags(mpBody->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    mpBody->setActivationState(ISLAND_SLEEPING);
    // Done before the body is added, so the world never holds it without its owner.
    BindEngineObject(*mpBody, this);
    // addCollisionObject skips what addRigidBody does for moving bodies, such as setting gravity.
    static_cast<World_Bullet&>(world).GetBulletWorld()->addCollisionObject(
        mpBody.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
}

void StaticCollision_Bullet::DoRemoveFromWorld(World& world)
{
    if (mpBody)
        static_cast<World_Bullet&>(world).GetBulletWorld()->removeCollisionObject(mpBody.get());
    mpBody.reset();
    mpShape.reset();
}

const EnvPrimAttribs_* StaticCollision_Bullet::GetAttributes(unsigned long triangle) const
{
    return GetBulletEnvironment().GetTriangleAttributes(triangle);
}

// Edges are numbered over the whole mesh, one per index, so the triangle is not needed. With 6
// indices, edges 0 to 5 are looked up and edge 6 gives 0.
int8_t StaticCollision_Bullet::GetEdgeGrabMask(unsigned long, unsigned long edge) const
{
    const CollisionEnvironment_Bullet& environment = GetBulletEnvironment();
    if (environment.mpEdgeGrabMasks == nullptr || edge >= environment.moMesh.muiIndexCount)
        return 0;
    return environment.GetEdgeGrabMask(edge);
}

bool StaticCollision_Bullet::GetTriangle(unsigned long triangle, DTVector3d* out) const
{
    const ConcavePolygonalShapeData_Bullet& mesh = GetBulletEnvironment().moMesh;
    const bool knownSize = mesh.muiIndexSize == 1 || mesh.muiIndexSize == 2 || mesh.muiIndexSize == 4;
    // The bound keeps 3 * triangle + 2 from wrapping in 32 bits: 0x55555555 would give 1 and pass
    // the count test.
    if (!knownSize || mesh.mpIndices == nullptr || mesh.mpVertices == nullptr || triangle >= 0x55555555ul ||
        3 * triangle + 2 >= mesh.muiIndexCount)
        return false;
    bool all = true;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint32_t vertex = mesh.GetIndex(static_cast<uint32_t>(3 * triangle + k));
        if (vertex >= mesh.muiVertexCount)
        {
            // The loop goes on, so valid corners are still written and this one keeps the caller's
            // value despite the false result.
            all = false;
            continue;
        }
        const float* v = mesh.GetVertex(vertex);
        out[k] = DTVector3d(v[0], v[1], v[2]);
    }
    return all;
}

}  // namespace Tesmora
