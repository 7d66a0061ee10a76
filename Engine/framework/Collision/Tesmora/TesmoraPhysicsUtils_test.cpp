// A game object's body built from its physics object, its character proxy, suspend and resume, and the
// pose and notifications that reach the object through the bridge, over a recording backend and over
// Bullet.
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/PhysicsLayerTestUtil.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"
#include "Engine/framework/Collision/Tesmora/PhysicsGameObjects_testutil.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace
{
using namespace tesmoratest;

constexpr uint32_t kDynamic = 0x001, kFixed = 0x000, kPhantom = 0x002;

// A game object as far as the bridge sees it: transforms, object-collision boxes, a physics object.
class PhysicsObject
{
public:
    PhysicsObject() : mpPhysic(mOwner.CreatePhysic(0)) {}
    ~PhysicsObject()
    {
        if (mpPhysic != nullptr)
            mpPhysic->Destroy();
    }
    database::PhysicsInstance* Owner() { return &mOwner; }
    database::EFObjCollisionBBox* Box(uint32_t flags, uint32_t joint, float half = 0.5f)
    {
        database::EFObjCollisionBBox* box = new database::EFObjCollisionBBox(&mTransfo);
        mPrims.emplace_back(box);
        uint32_t words[kEFAttributeWordCount] = {flags};
        box->SetDefaultAttribs(words);
        box->SetJointIndex(joint);
        box->GetShapeT().SetHalfExtents(DTVector3d(half, half, half));
        mpPhysic->GetCollisionModel().AddPrimitive(box);
        return box;
    }
    void Release()
    {
        mpPhysic->Destroy();
        mpPhysic = nullptr;
    }

    // A physics instance in no world owns the physics object, as a game object does.
    database::PhysicsInstance mOwner{0x2A8FF001u, nullptr};
    DTTransfo mTransfo;
    std::vector<std::unique_ptr<database::EFObjCollisionPrim>> mPrims;
    EFPhysic* mpPhysic;
};

// The recording backend as the default physics system, for the parts of the bridge that reach it.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
        mpSystem = new LogSystem(log);
        Tesmora::SetDefaultPhysicsSystem(mpSystem);
        world = mpSystem->GetDefaultWorld();
    }
    void TearDown() override
    {
        object.reset();
        Tesmora::DestroyDefaultPhysicsSystem();
    }
    Tesmora::Body* Build()
    {
        Tesmora::Utils::CreateGameObjFromOldPhysics(*object->mpPhysic, *mpSystem, world);
        return Tesmora::CastToBody(*object->mpPhysic);
    }

    CallLog log;
    LogSystem* mpSystem = nullptr;
    Tesmora::World* world = nullptr;
    std::unique_ptr<PhysicsObject> object{new PhysicsObject()};
};

TEST_F(BridgeTest, ABodyHoldsOneActorPerGroupInKeyOrderAllInTheWorld)
{
    object->Box(kPhantom, 3);
    object->Box(kDynamic, kEFObjectTransfoJoint);
    Tesmora::Body* body = Build();
    ASSERT_NE(nullptr, body);
    ASSERT_EQ(2ul, body->GetActorCount());
    EXPECT_TRUE(Tesmora::IsRigidBody(*body->GetActorAt(0)));
    EXPECT_TRUE(Tesmora::IsPhantom(*body->GetActorAt(1)));
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetState());
    for (unsigned long i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetActorAt(i)->GetState());
        EXPECT_EQ(world, body->GetActorAt(i)->GetWorld());
    }
    EXPECT_EQ(body->GetActorAt(1), body->GetActor(Tesmora::ACTORTYPE_PHANTOM, 3));
    EXPECT_FALSE(body->GetActor(Tesmora::ACTORTYPE_PHANTOM, kEFObjectTransfoJoint));
    EXPECT_EQ(static_cast<Tesmora::CollisionPrimitiveActor*>(body->GetActorAt(0).get()),
              object->mPrims[1]->GetActorLink());
}

TEST_F(BridgeTest, NoEnabledPrimitiveNoBodyAndAnExistingBodyStays)
{
    object->Box(kDynamic | kEFCollDisabled, kEFObjectTransfoJoint);
    EXPECT_EQ(nullptr, Build());
    object->Box(kDynamic, 2);
    Tesmora::Body* body = Build();
    ASSERT_NE(nullptr, body);
    object->mPrims[1]->SetIntAttribBits(0, kEFCollDisabled);
    EXPECT_EQ(body, Build());
}

TEST_F(BridgeTest, BuildingAgainReplacesTheActorsAndTheOldOnesLeaveTheWorld)
{
    object->Box(kDynamic, kEFObjectTransfoJoint);
    Tesmora::Body* first = Build();
    boost::weak_ptr<Tesmora::Actor> old(first->GetActorAt(0));
    Tesmora::Body* second = Build();
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(old.expired());
    ASSERT_EQ(1u, world->GetDynamicBodies().GetSize());
    EXPECT_EQ(second->GetActorAt(0).get(), static_cast<Tesmora::Actor*>(world->GetDynamicBodies()[0]));
    EXPECT_EQ(static_cast<Tesmora::CollisionPrimitiveActor*>(second->GetActorAt(0).get()),
              object->mPrims[0]->GetActorLink());
    // The physics object takes its body with it; the volumes keep no link to the actors gone.
    object->Release();
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty());
    EXPECT_EQ(nullptr, object->mPrims[0]->GetActorLink());
}

TEST_F(BridgeTest, SuspendAndResumeTakeTheActorsOutAndBackWithoutLosingTheirWorld)
{
    object->Box(kDynamic, kEFObjectTransfoJoint);
    object->Box(kPhantom, 2);
    Tesmora::Body* body = Build();
    Tesmora::Utils::SuspendGameObj(object->mpPhysic);
    for (unsigned long i = 0; i < body->GetActorCount(); ++i)
    {
        EXPECT_EQ(Tesmora::StateTracker::STATE_REMOVED, body->GetActorAt(i)->GetState());
        EXPECT_EQ(world, body->GetActorAt(i)->GetWorld());
    }
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty() && world->GetPhantoms().IsEmpty());
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetState());
    Tesmora::Utils::ResumeGameObj(object->mpPhysic);
    for (unsigned long i = 0; i < body->GetActorCount(); ++i)
        EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetActorAt(i)->GetState());
    EXPECT_EQ(1u, world->GetDynamicBodies().GetSize());
    EXPECT_EQ(1u, world->GetPhantoms().GetSize());
    Tesmora::Utils::SuspendGameObj(nullptr);

    // Taken out of the world with the body, actors stay out on resume: they have no world to return to.
    body->RemoveFromWorld();
    Tesmora::Utils::ResumeGameObj(object->mpPhysic);
    EXPECT_EQ(Tesmora::StateTracker::STATE_REMOVED, body->GetActorAt(0)->GetState());
    body->AddToWorld(*world);
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetActorAt(0)->GetState());
}

TEST_F(BridgeTest, TheRootPhantomBecomesACharacterProxyOnItsGeometry)
{
    object->Box(kPhantom, kEFObjectTransfoJoint);
    object->Box(kDynamic, 3);
    Tesmora::Body* body = Build();
    boost::weak_ptr<Tesmora::Actor> phantom(
        body->GetActor(Tesmora::ACTORTYPE_PHANTOM, kEFObjectTransfoJoint));
    Tesmora::CharacterProxy* proxy =
        Tesmora::Utils::CreateCharacterProxy(*object->mpPhysic, TesmoraCharacterProxyCinfo_());
    ASSERT_NE(nullptr, proxy);
    EXPECT_TRUE(phantom.expired());
    EXPECT_EQ(proxy, Tesmora::GetCharacterProxyHandle(*object->mpPhysic));
    ASSERT_EQ(2ul, body->GetActorCount());
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, proxy->GetState());
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD,
              body->GetActor(Tesmora::ACTORTYPE_RIGID_BODY, 3)->GetState());
    EXPECT_EQ(1u, world->GetCharacterProxies().GetSize());
    EXPECT_TRUE(world->GetPhantoms().IsEmpty());
    EXPECT_EQ(kEFObjectTransfoJoint, proxy->GetPrimitive().GetJointIndex());
    EXPECT_EQ(nullptr,
              Tesmora::Utils::CreateCharacterProxy(*object->mpPhysic, TesmoraCharacterProxyCinfo_()));
}

TEST_F(BridgeTest, WithoutAProxyFromTheBackendTheObjectKeepsItsPhantom)
{
    mpSystem->GetLogFactory().mbMakeProxies = false;
    object->Box(kPhantom, kEFObjectTransfoJoint);
    Tesmora::Body* body = Build();
    EXPECT_EQ(nullptr,
              Tesmora::Utils::CreateCharacterProxy(*object->mpPhysic, TesmoraCharacterProxyCinfo_()));
    ASSERT_TRUE(body->GetActor(Tesmora::ACTORTYPE_PHANTOM, kEFObjectTransfoJoint));
    EXPECT_EQ(Tesmora::StateTracker::STATE_IN_WORLD, body->GetActorAt(0)->GetState());
    EXPECT_EQ(1u, world->GetPhantoms().GetSize());
    EXPECT_EQ(nullptr, Tesmora::GetCharacterProxyHandle(*object->mpPhysic));
}

TEST_F(BridgeTest, EntriesWithoutEffect)
{
    EXPECT_EQ(nullptr, Tesmora::Utils::AddUnaryActionCB(nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, Tesmora::Utils::AddBinaryActionCB(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(35ul, Tesmora::Utils::GetSupportingSurfaceType(object->mpPhysic));
    EXPECT_EQ(nullptr, Tesmora::CastToBody(*object->mpPhysic));
    EXPECT_EQ(nullptr, Tesmora::GetCharacterProxyHandle(*object->mpPhysic));
}

// Over Bullet in a live world of game objects: a crate falls onto a fixed one as the world's frames step
// the physics, its pose is written into its own transform, its contact reaches the logic callback
// registered on it, and its body goes with it at the kill point.
struct ContactHeard
{
    static long OnContact(const EFLogicCallbackData*, void* data)
    {
        ++miCount;
        mbData = mbData && data != nullptr;
        return 0;
    }
    static int miCount;
    static bool mbData;
};
int ContactHeard::miCount = 0;
bool ContactHeard::mbData = true;

TEST(BridgeInTheWorld, GameObjectsFallRestAndHearTheirContacts)
{
    ContactHeard::miCount = 0;
    ContactHeard::mbData = true;
    physicstest::PhysicsWorld w;
    Tesmora::World* world = w.World();
    database::GameObjectInstance* ground = w.Make(-1.0f, 1.0f, kFixed);
    database::GameObjectInstance* crate = w.Make(2.0f, 0.5f, kDynamic);
    ASSERT_TRUE(ground != nullptr && crate != nullptr);
    Tesmora::Body* body = Tesmora::CastToBody(*crate);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(Tesmora::CastToBody(*crate->GetPhysic()), body);
    Tesmora::CollisionPrimitiveActor* actor =
        Tesmora::CastToCollisionPrimitiveActor(body->GetActorAt(0).get());
    ASSERT_NE(nullptr, actor);
    EXPECT_EQ(static_cast<database::PhysicsInstance*>(crate),
              static_cast<Tesmora::ModelCollisionPrimitive&>(*actor->GetCollisionPrimitive()).GetOwner());
    EFNotificationMgr::GetEngineRegistry()->RegisterNotify(
        EF_NOTIFY_RIGID_BODY_CONTACT, crate->GetUid(), crate->GetUid(), &ContactHeard::OnContact, nullptr);
    actor->RegisterContactListenerType(EF_NOTIFY_RIGID_BODY_CONTACT);
    w.Frames(90);
    EXPECT_NEAR(0.5f, crate->GetTransfo()->GetWorldMatrix().GetPos().y, 0.02f);
    EXPECT_EQ(-1.0f, ground->GetTransfo()->GetWorldMatrix().GetPos().y);
    EXPECT_GT(ContactHeard::miCount, 0);
    EXPECT_TRUE(ContactHeard::mbData);

    // Killed, the crate takes its body out of the world at the kill point.
    const unsigned long id = crate->GetUid();
    EXPECT_EQ(1u, world->GetDynamicBodies().GetSize());
    gotest::Api().KillObject(id);
    w.Frames(1);
    EXPECT_EQ(nullptr, w.Objects().Get(id));
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty());
}

// A primary volume replaced while a body is built on it: the body's actor still points at it, so it must
// live until the body goes (the sanitizer build catches a use after free here).
TEST(PrimaryVolumeInABody, AReplacedVolumeOutlivesTheBodyBuiltOnIt)
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    Tesmora::Terminate(factory);
    Tesmora::Init(factory);
    {
        Tesmora::PhysicsSystem& system = *Tesmora::GetDefaultPhysicsSystem();
        database::PhysicsInstance owner{0x2A8FF002u, nullptr};
        EFPhysic* physic = owner.CreatePhysic(0);
        ASSERT_NE(nullptr, physic);
        DTTransfo transfo;
        auto* first = static_cast<database::EFObjCollisionBBox*>(
            physic->GetCollisionModel().CreatePrimaryVolume(transfo, EFPRIM_BBOX));
        ASSERT_NE(nullptr, first);
        uint32_t words[kEFAttributeWordCount] = {kDynamic};
        first->SetDefaultAttribs(words);
        first->GetShapeT().SetHalfExtents(DTVector3d(0.5f, 0.5f, 0.5f));
        Tesmora::Utils::CreateGameObjFromOldPhysics(*physic, system, system.GetDefaultWorld());
        ASSERT_NE(nullptr, Tesmora::CastToBody(*physic));
        const Tesmora::CollisionPrimitiveActor* actor = first->GetActorLink();
        ASSERT_NE(nullptr, actor);

        database::EFObjCollisionPrim* second = physic->GetCollisionModel().CreatePrimaryVolume(transfo, EFPRIM_BBOX);
        EXPECT_NE(static_cast<database::EFObjCollisionPrim*>(first), second);
        EXPECT_EQ(second, physic->GetCollisionModel().GetPrimitive(0));
        EXPECT_EQ(actor, first->GetActorLink());
        for (int i = 0; i < 10; ++i)
            system.Step(1.0f / 60.0f);
        EXPECT_EQ(0.5f, first->GetShapeT().GetHalfExtents().x);
        // The body lets go of the old volume first, then the model frees it.
        physic->Destroy();
    }
    Tesmora::Terminate(factory);
}

}  // namespace
