/*
 * Drops a row of boxes onto a fixed one in the default physics world and prints their heights once
 * per second of physics time. StartFallingBoxes reads the count from the settings, builds the
 * objects, turns their physics objects into Tesmora bodies and then registers two notifications:
 * one prints after physics steps, the other stops the scene at the end of the game. gpScene owns
 * everything and is null while no scene runs. StopFallingBoxes withdraws the notifications before
 * it frees the scene.
 */
#include "Executable/DemoFallingBoxes.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace demo
{

namespace
{
// The scene's registrations with the notification registry: a run-time id no load unit hands out.
constexpr uint32_t kSceneId = 0x2AFFFFFEu;
// A higher limit also lengthens the report in OnPhysicsStep, whose line buffer holds 160
// characters.
constexpr uint32_t kMaxBoxes = 8;
// First attribute word of a box: the ground takes the fixed value, the falling boxes the dynamic
// one.
constexpr uint32_t kFixedFlags = 0x000;
constexpr uint32_t kDynamicFlags = 0x001;

// Run-time ids of the boxes, in a load-unit range no proxy has; the objects are in no world list, so the
// director's world of drones does not see them.
constexpr uint32_t kBoxIdBase = 0x2AFFF000u;

// A game object of no definition whose physics object holds one box on its own transform.
struct DemoObject
{
    // The object (and with it its physics object and body) goes before its box.
    ~DemoObject()
    {
        if (mpObject != nullptr)
            mpObject->Destroy();
    }
    // Owned here, while the physics object's collision model is given just the raw pointer. A
    // destructor's body runs before the members go, so the box outlives the Destroy call.
    std::unique_ptr<database::EFObjCollisionBBox> mpBox;
    database::GameObjectInstance* mpObject = nullptr;
};

struct Scene
{
    std::vector<std::unique_ptr<DemoObject>> mObjects;  // the ground first
    // Starts at -1 so that second 0 is reported too.
    int miLastSecond = -1;
};
std::unique_ptr<Scene> gpScene;

std::unique_ptr<DemoObject> MakeObject(uint32_t index, const DTVector3d& at, const DTVector3d& half,
                                       uint32_t flags)
{
    std::unique_ptr<DemoObject> object(new DemoObject());
    object->mpObject = new database::GameObjectInstance(kBoxIdBase + index);
    DTTransfo* transfo = object->mpObject->CreateTransfo(nullptr);
    transfo->GetLMatrix().GetPos() = at;
    // The position is written straight into the local matrix through a reference, so the transform
    // has to be told that it changed.
    transfo->SetDirty();
    object->mpBox.reset(new database::EFObjCollisionBBox(transfo));
    // The flags fill the first word; the language sets the remaining words to zero.
    uint32_t words[kEFAttributeWordCount] = {flags};
    object->mpBox->SetDefaultAttribs(words);
    object->mpBox->SetJointIndex(database::GameObjectInstance::kJointSelf);
    object->mpBox->GetShapeT().SetHalfExtents(half);
    // Without a physics object the box stays unattached, and the later steps pass over the object.
    if (EFPhysic* physic = object->mpObject->CreatePhysic(0))
        physic->GetCollisionModel().AddPrimitive(object->mpBox.get());
    return object;
}

// After every physics step: once a second, the boxes' heights.
long OnPhysicsStep(const EFLogicCallbackData*, void*)
{
    Tesmora::PhysicsSystem* physics = Tesmora::GetDefaultPhysicsSystem();
    if (!gpScene || physics == nullptr)
        return 0;
    const int second = static_cast<int>(std::floor(physics->GetStepInfo().mfTime));
    // Many steps fall into one second; the first step of a new one prints and the others leave
    // here.
    if (second == gpScene->miLastSecond)
        return 0;
    gpScene->miLastSecond = second;
    char line[160];
    int at = std::snprintf(line, sizeof(line), "demo: %d s, box heights", second);
    bool resting = true;
    // Starts at 1 to skip the ground.
    for (size_t i = 1; i < gpScene->mObjects.size(); ++i)
    {
        const DemoObject& box = *gpScene->mObjects[i];
        at += std::snprintf(line + at, sizeof(line) - size_t(at), " %.2f",
                            box.mpObject->GetTransfo()->GetWorldMatrix().GetPos().y);
        Tesmora::Body* body = Tesmora::CastToBody(*box.mpObject);
        // One box that is still active, or that has no body or actor, is enough to drop the "at
        // rest" note.
        resting =
            resting && body != nullptr && body->GetActorCount() != 0 && !body->GetActorAt(0)->DoIsActive();
    }
    DTPrintf("%s%s\n", line, resting ? " (at rest)" : "");
    return 0;
}

long OnEndOfGame(const EFLogicCallbackData*, void*)
{
    StopFallingBoxes();
    return 0;
}
}  // namespace

void StartFallingBoxes()
{
    // Comes before the setting is read, so a restart never stacks two scenes, and a count of zero
    // just ends the running one.
    StopFallingBoxes();
    const IniListNode* setting = DTIniFile::GetInstance().FindEntry("DemoFallingBoxes");
    const int32_t wanted = setting != nullptr ? setting->GetIntValue() : 0;
    Tesmora::PhysicsSystem* physics = Tesmora::GetDefaultPhysicsSystem();
    if (wanted <= 0 || physics == nullptr || gpoGameLogicMgr == nullptr || gpoPhysicMgr == nullptr)
        return;
    // The count is known to be positive here, so the cast keeps its value; a setting of 20 gives 8
    // boxes.
    const uint32_t count = wanted > int32_t(kMaxBoxes) ? kMaxBoxes : uint32_t(wanted);
    Tesmora::World* world = physics->GetDefaultWorld();
    gpScene.reset(new Scene());
    // Centre at -0.5 and half height 0.5 put the top of the ground at height 0. It has to be the
    // first object, as the report counts on it.
    gpScene->mObjects.push_back(
        MakeObject(0, DTVector3d(0.0f, -0.5f, 0.0f), DTVector3d(10.0f, 0.5f, 10.0f), kFixedFlags));
    for (uint32_t i = 0; i < count; ++i)
    {
        // Boxes stand 2 apart and centred on 0: three of them at -2, 0 and 2, eight from -7 to 7,
        // within the ground's 10 either way. Each starts 3 higher than the one before, so they
        // land one after another.
        const float x = 2.0f * float(i) - float(count - 1);
        gpScene->mObjects.push_back(MakeObject(i + 1, DTVector3d(x, 4.0f + 3.0f * float(i), 0.0f),
                                               DTVector3d(0.5f, 0.5f, 0.5f), kDynamicFlags));
    }
    for (const std::unique_ptr<DemoObject>& object : gpScene->mObjects)
    {
        if (EFPhysic* physic = object->mpObject->GetPhysic())
            Tesmora::Utils::CreateGameObjFromOldPhysics(*physic, *physics, world);
        Tesmora::Body* body = Tesmora::CastToBody(*object->mpObject);
        // A mass from logic gives a dynamic body its inertia.
        if (Tesmora::RigidBody* rigid = body != nullptr && body->GetActorCount() != 0
                                            ? Tesmora::CastToRigidBody(body->GetActorAt(0).get())
                                            : nullptr)
        {
            // The current properties are read first so that setting the mass leaves the others as
            // they were.
            TesmoraRigidBodyCinfo_ props;
            rigid->GetProperties(props);
            props.mfMass = 2.0f;
            rigid->SetProperties(props);
        }
    }
    // Registered last, when the scene and its bodies are complete. StopFallingBoxes has to pass
    // the same ids to withdraw them.
    EFNotificationMgr& notifications = gpoGameLogicMgr->GetNotificationMgr();
    notifications.RegisterNotify(EF_NOTIFY_AFTER_PHYSICS, kSceneId, kSceneId, &OnPhysicsStep, nullptr);
    notifications.RegisterNotify(EF_NOTIFY_END_OF_GAME, kSceneId, kSceneId, &OnEndOfGame, nullptr);
    DTPrintf("demo: %u boxes fall onto a fixed box\n", count);
}

void StopFallingBoxes()
{
    // The notifications are registered only once a scene exists, so without one there is nothing
    // to withdraw either, and a second call does nothing.
    if (!gpScene)
        return;
    // The scene is freed below even if the manager is already gone.
    if (gpoGameLogicMgr != nullptr)
    {
        EFNotificationMgr& notifications = gpoGameLogicMgr->GetNotificationMgr();
        notifications.UnregisterNotify(EF_NOTIFY_AFTER_PHYSICS, kSceneId, kSceneId);
        notifications.UnregisterNotify(EF_NOTIFY_END_OF_GAME, kSceneId, kSceneId);
    }
    // Each object takes its physics object and body out of the world before its box goes.
    gpScene.reset();
}

}  // namespace demo
