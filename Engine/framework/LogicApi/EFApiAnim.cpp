// gApiAnim: thin adaptors from a game object's unique id to its animation manager. A missing object, manager
// or animation gives the neutral value of the entry and changes nothing. State machines, sequences and
// blend trees are reached through the manager's definition tables; an object whose definitions are not
// built answers as one without them.
#include <cmath>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFCameraAnim.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
// Logic code reaches animations through a table of plain functions, which InitAnimEntries fills at
// the end. An entry turns the object id into its animation manager through the world, then narrows
// further to one animation, the playing sequence or a state definition before it reads or changes
// anything. Each of these lookups answers null on failure, so an entry tests one pointer and falls
// back to its neutral value. Nothing is cached between calls, so an object that has gone is
// noticed on the next call. Ids and flags arrive as unsigned long and are narrowed to 32 bits for
// the engine.
constexpr uint32_t kKindMask = 0xFF000000u;
// The kind sits in the top byte of an id: 0x52000003 masked with kKindMask gives 0x52000000, a
// sequence, while a plain local index such as 3 gives 0.
constexpr uint32_t kKindSequence = 0x52000000u;

// Null has three causes that callers cannot tell apart: no world yet, no such object, or an object
// without an animation manager.
EFAnimationMgr* Mgr(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* o = world != nullptr ? world->GetGameObject(object) : nullptr;
    return o != nullptr ? o->mpAnimationMgr : nullptr;
}

// Requests of logic that name no object with animations, or no animation of it, are refused with a
// message (queries answer their neutral value quietly).
EFAnimationMgr* Acting(unsigned long object, const char* entry)
{
    EFAnimationMgr* m = Mgr(object);
    // The message covers the missing manager alone; whether the id names something playable is for
    // Refused to report once the manager has answered.
    if (m == nullptr)
        DTPrintf("gApiAnim.%s: 0x%08lX is no game object with animations, refused\n", entry, object);
    return m;
}
// Hands the manager's result through unchanged and treats 0 as the refusal. Callers reach it only
// with a manager in hand, so one failed request prints one message, either from Acting or from
// here.
uint32_t Refused(uint32_t result, const char* entry, unsigned long object, unsigned long id)
{
    if (result == 0)
        DTPrintf("gApiAnim.%s: game object 0x%08lX has no animation 0x%08lX to play, refused\n", entry, object, id);
    return result;
}

// The one animation an id names for the entries that read or change one: a local index or a shared
// animation's unique id; the definition kinds name nothing here.
EFAnim* Anim(unsigned long object, unsigned long id)
{
    EFAnimationMgr* m = Mgr(object);
    // Only the top byte decides: 0x52000001 is turned away as a definition, while 0x00000001 goes
    // on to the manager as a local index. The manager is tested in the same condition, before its
    // first use below.
    const uint32_t kind = static_cast<uint32_t>(id) & kKindMask;
    if (m == nullptr || kind == 0x51000000u || kind == 0x52000000u || kind == 0x53000000u)
        return nullptr;
    // GetAnim needs a variable for its second argument; what it holds after the call is not used
    // here.
    uint32_t flags = 0;
    return m->GetAnim(static_cast<uint32_t>(id), flags);
}

// The type test has to come before the cast, because mpResource is read as a joint resource for
// node animations alone. Null covers no animation, another type and a node without a resource, so
// callers need one test.
const database::JointAnimationResource* JointResource(const EFAnim* a)
{
    return a != nullptr && a->meType == ANIM_TYPE_NODE ? static_cast<const database::JointAnimationResource*>(a->mpResource)
                                                       : nullptr;
}

// The engine's request from logic's record (null stays null: the defaults).
bool Request(const EFBlendParams_* in, EFBlendParams* out)
{
    // On false the output record is left untouched, so a caller may use it only after true. The
    // play entries turn false into a null pointer for the manager, while ChangeBlendParams does
    // nothing.
    if (in == nullptr)
        return false;
    out->muiId = in->muiBlendId;
    out->mfTransition = in->mfFadeIn;
    out->mfWeight = in->mfWeight;
    out->mfFadeOut = in->mfFadeOut;
    out->mfSoundThreshold = in->mfSoundThreshold;
    return true;
}

// Times and speeds that are not numbers would stop the clock for good: refused with a message.
bool Finite(float v, const char* entry)
{
    // NaN and both infinities are refused; zero and negative values pass, so any further limit on
    // the range is up to the receiver.
    if (std::isfinite(v))
        return true;
    DTPrintf("gApiAnim.%s: %f is not a time or speed, ignored\n", entry, static_cast<double>(v));
    return false;
}

// The result is the manager's own, and 0 means nothing was started, either for want of a manager
// or because the manager declined the id.
unsigned long Play(unsigned long object, unsigned long id, unsigned long flags, float blendTime)
{
    EFAnimationMgr* m = Acting(object, "Play");
    return m != nullptr ? Refused(m->Play(static_cast<uint32_t>(id), static_cast<uint32_t>(flags), blendTime), "Play",
                                  object, id)
                        : 0;
}
unsigned long PlayBlend(unsigned long object, unsigned long index, unsigned long flags, float blendTime,
                        EFBlendParams_* request)
{
    EFAnimationMgr* m = Acting(object, "PlayBlend");
    // The converted request is a local that ends with this call. The manager gets its address when
    // logic passed a record and null when it did not.
    EFBlendParams r;
    return m != nullptr ? Refused(m->PlayBlend(static_cast<uint32_t>(index), static_cast<uint32_t>(flags), blendTime,
                                               Request(request, &r) ? &r : nullptr),
                                  "PlayBlend", object, index)
                        : 0;
}
// Stays quiet both for a missing manager and for a null record, unlike the play entries, which
// report the missing manager.
void ChangeBlendParams(unsigned long object, EFBlendParams_* request)
{
    EFAnimationMgr* m = Mgr(object);
    EFBlendParams r;
    if (m != nullptr && Request(request, &r))
        m->ChangeBlendParam(r);
}
void StopAnim(unsigned long object, unsigned long id)
{
    // Only a missing manager is reported; an id that matches nothing goes to the manager without a
    // message from here.
    if (EFAnimationMgr* m = Acting(object, "StopAnim"))
        m->Stop(static_cast<uint32_t>(id));
}
void StopAllAnim(unsigned long object)
{
    if (EFAnimationMgr* m = Mgr(object))
        m->StopAll();
}
// An answer of 0 can mean either an animation at its start or no animation at all; callers that
// must tell them apart need another entry, such as IsAnimPlaying for one still running.
float GetTime(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetTime() : 0.0f;
}
void SetTime(unsigned long object, unsigned long id, float time)
{
    EFAnim* a = Anim(object, id);
    // The animation is tested first, so a bad time for an animation that does not exist prints
    // nothing.
    if (a != nullptr && Finite(time, "SetTime"))
        a->SetTime(time);
}
// A sequence id answers 0 here, because Anim names nothing for the definition kinds.
float GetSpeed(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetSpeed() : 0.0f;
}
void SetSpeed(unsigned long object, unsigned long id, float speed)
{
    EFAnimationMgr* m = Mgr(object);
    // The speed is checked before the id is resolved, so a bad number is reported even when the id
    // names no animation.
    if (m == nullptr || !Finite(speed, "SetSpeed"))
        return;
    // Sequences must be handled before Anim, which would answer null for them. The low 24 bits are
    // not looked at: 0x52000000 and 0x52000007 both set the speed of whichever sequence is
    // current, and nothing happens when none is.
    if ((static_cast<uint32_t>(id) & kKindMask) == kKindSequence)
    {
        if (EFHAnimBaseNode* s = m->GetCurrentSequence())
            s->SetSpeed(speed);
        return;
    }
    if (EFAnim* a = Anim(object, id))
        a->SetSpeed(speed);
}
void SetAllSpeed(unsigned long object, float speed)
{
    EFAnimationMgr* m = Mgr(object);
    if (m == nullptr || !Finite(speed, "SetAllSpeed"))
        return;
    // Walks the direct children of the root node; this loop does not descend into their own
    // children. The speed was checked once beforehand, so either all of them get it or none does.
    for (EFHAnimBaseNode* n = m->GetRootNode().FirstChild(); n != nullptr; n = n->NextSibling())
        n->SetSpeed(speed);
}
float GetDuration(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetDuration() : 0.0f;
}
void Connect(unsigned long object, unsigned long index, unsigned long target)
{
    // Camera, UV-matrix and texture-swap animations bind to other objects; joint animations do not. A game
    // object hands its model instance (what the material animations drive).
    EFAnimationMgr* m = Mgr(object);
    world::WorldManager* world = gpoWorldMgr.Get();
    // A non-zero top byte is refused, so shared animations and definitions cannot be connected,
    // only local indices. The lookups are chained: instance can be non-null only if the animation
    // was found, which is why the type switch below may use it without another test.
    EFAnim* a = m != nullptr && (index & kKindMask) == 0 ? m->GetLocalAnim(static_cast<uint32_t>(index)) : nullptr;
    database::SpatialInstance* instance = a != nullptr && world != nullptr ? world->GetObjectPosData(target) : nullptr;
    if (instance == nullptr)
        return;
    // A top byte of 0x2A marks a game object, for example 0x2A000010, and makes the downcast
    // valid. Other targets are handed over as the spatial instance they are. A game object without
    // a model connects nothing.
    if ((target >> 24) == 0x2A)
    {
        instance = static_cast<database::GameObjectInstance*>(instance)->mpModel;
        if (instance == nullptr)
            return;
    }
    // The type picks the class to cast to, since each Connect belongs to a different one. A new
    // type that binds to objects needs its own case here, or it falls into the default and is
    // ignored.
    switch (a->GetType())
    {
    case ANIM_TYPE_CAMERA:
        static_cast<EFCameraAnim*>(a)->Connect(instance);
        break;
    case ANIM_TYPE_UV_MATRIX:
        static_cast<EFUVMatrixAnim*>(a)->Connect(instance);
        break;
    case ANIM_TYPE_TEXTURE:
        static_cast<EFTextureAnim*>(a)->Connect(instance);
        break;
    default:
        break;
    }
}
long GetGroup(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    // The missing animation is -1 here rather than 0, so group 0 remains a distinct answer.
    return a != nullptr ? static_cast<long>(a->muiJointGroup) : -1;
}
// BeginTree, PlayBlendConnect and EndTree each look the manager up again and keep no state here;
// the order of the calls is left to logic and the manager.
void BeginTree(unsigned long object)
{
    if (EFAnimationMgr* m = Mgr(object))
        m->BeginBlendConnect();
}
unsigned long PlayBlendConnect(unsigned long object, unsigned long index, unsigned long target, unsigned long flags,
                               EFBlendParams_* request)
{
    EFAnimationMgr* m = Acting(object, "PlayBlendConnect");
    EFBlendParams r;
    // As in PlayBlend, a null request reaches the manager as null, and a result of 0 is reported
    // with the index that was refused, not the target.
    return m != nullptr ? Refused(m->PlayBlendConnect(static_cast<uint32_t>(index), static_cast<uint32_t>(target),
                                                      static_cast<uint32_t>(flags), Request(request, &r) ? &r : nullptr),
                                  "PlayBlendConnect", object, index)
                        : 0;
}
void EndTree(unsigned long object)
{
    if (EFAnimationMgr* m = Mgr(object))
        m->EndBlendConnect();
}
// The value is addressed by tree and value number inside the manager. Without a manager the answer
// is 0, the same as an exposed value that happens to be 0.
float GetExposedValue(unsigned long object, unsigned long tree, unsigned long value)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetExposedValue(static_cast<uint32_t>(tree), static_cast<uint32_t>(value)) : 0.0f;
}
void SetExposedValue(unsigned long object, unsigned long tree, unsigned long value, float v)
{
    if (EFAnimationMgr* m = Mgr(object))
        m->SetExposedValue(static_cast<uint32_t>(tree), static_cast<uint32_t>(value), v);
}
// The object's playing sequence, or null.
EFHAnimSequenceNode* PlayingSequence(unsigned long object)
{
    // This is the current sequence itself, not a definition, so the link and step entries built on
    // it have nothing to work on while no sequence plays.
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetCurrentSequence() : nullptr;
}
// A state of a state machine definition, or null.
const database::AnimBaseStateResource* StateOf(const EFAnimStateMachine* machine, unsigned long state)
{
    // A machine can exist without its resource, so both are tested before the state is looked up.
    // The result may still be null for a state number the resource does not know.
    return machine != nullptr && machine->mpResource != nullptr ? machine->mpResource->GetState(static_cast<uint32_t>(state))
                                                                : nullptr;
}
void SetSequenceLinkDuration(unsigned long object, unsigned long link, float seconds)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    // The sequence is tested before the number, so a bad duration is reported only when there is a
    // sequence to receive it.
    if (s != nullptr && Finite(seconds, "SetSequenceLinkDuration"))
        s->SetTransitionDuration(static_cast<uint32_t>(link), seconds);
}
void SetSequenceLinkType(unsigned long object, unsigned long link, unsigned long type)
{
    if (EFHAnimSequenceNode* s = PlayingSequence(object))
        s->SetTransitionType(static_cast<uint32_t>(link), static_cast<uint32_t>(type));
}
// The chosen set also steers the queries: GetStateChildID and GetStateMachineStateChildID pass the
// current set to GetSubState, so their answers can change after this call.
void SetAnimSet(unsigned long object, unsigned long set)
{
    if (EFAnimationMgr* m = Mgr(object))
        m->SetAnimSet(static_cast<uint32_t>(set));
}
unsigned long IsAnimPlaying(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    // A missing animation and a stopped one both give 0.
    return a != nullptr && !a->IsStopped() ? 1 : 0;
}
unsigned long GetNbAnims(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetNbAnims() : 0;
}
unsigned long GetAnimResUid(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    // The resource is read through its common item header, so this works for any animation type,
    // unlike the joint-only callback queries. An animation without a resource gives 0.
    const lip::ItemHead* r = a != nullptr ? static_cast<const lip::ItemHead*>(a->mpResource) : nullptr;
    return r != nullptr ? r->GetUid() : 0;
}
unsigned long GetPlayFlags(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetLastPlayFlags() : 0;
}
// Without a manager the answer is -1 and no message is printed, while GetCurrentState answers 0 in
// the same situation.
long PlayState(unsigned long object, unsigned long state, unsigned long flags)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? static_cast<long>(m->PlayState(static_cast<uint32_t>(state), static_cast<uint32_t>(flags))) : -1;
}
long GetCurrentState(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? static_cast<long>(m->GetCurrentState()) : 0;
}
unsigned long CanReach(unsigned long, unsigned long) { return 0; }
unsigned long GetPlayingGroups(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetPlayingGroups() : 0;
}
unsigned long GetNbCharAnimFrames(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetNbCharAnimFrames() : 0;
}
unsigned long GetCharAnimStream(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    // The stream is handed to logic as an address in an integer, with 0 for no animation.
    return a != nullptr ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a->GetCharAnimStream())) : 0;
}
unsigned long GetNbCustomFiles(unsigned long object, unsigned long id)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetNbCustomFiles() : 0;
}
unsigned long GetCustomFile(unsigned long object, unsigned long id, unsigned long n)
{
    EFAnim* a = Anim(object, id);
    return a != nullptr ? a->GetCustomFile(static_cast<uint32_t>(n)) : 0;
}
unsigned long GetNbStateMachines(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetNbAnimStateMachinesDef() : 0;
}
unsigned long GetNbStates(unsigned long object, unsigned long machine)
{
    EFAnimationMgr* m = Mgr(object);
    const EFAnimStateMachine* d = m != nullptr ? m->GetAnimStateMachineDef(static_cast<uint32_t>(machine)) : nullptr;
    // A machine whose resource is absent counts as having no states, in line with StateOf, which
    // finds none in it.
    return d != nullptr && d->mpResource != nullptr ? d->mpResource->GetNbState() : 0;
}
unsigned long GetNbSequences(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetNbAnimSequencesDef() : 0;
}
unsigned long GetNbTrees(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetNbAnimTreesDef() : 0;
}
unsigned long GetSequenceLinkType(unsigned long object, unsigned long link)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    return s != nullptr ? s->GetTransitionType(static_cast<uint32_t>(link)) : 0;
}
unsigned long GetPlayingStepID(unsigned long object)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    return s != nullptr ? s->GetPlayingStepID() : 0;
}
unsigned long GetSequenceChildID(unsigned long object, unsigned long step)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    return s != nullptr ? s->GetSequenceChildID(static_cast<uint32_t>(step)) : 0;
}
unsigned long GetStateChildID(unsigned long object, unsigned long state)
{
    EFAnimationMgr* m = Mgr(object);
    // Uses the machine the object is running now; GetStateMachineStateChildID does the same for a
    // machine picked by number. A non-null record implies a manager, so m can be used again in the
    // return.
    const database::AnimBaseStateResource* r = m != nullptr ? StateOf(m->GetCurrentStateMachine(), state) : nullptr;
    return r != nullptr ? r->GetSubState(m->GetAnimSet()) : 0;
}
unsigned long GetStateMachineStateChildID(unsigned long object, unsigned long machine, unsigned long state)
{
    EFAnimationMgr* m = Mgr(object);
    const database::AnimBaseStateResource* r =
        m != nullptr ? StateOf(m->GetAnimStateMachineDef(static_cast<uint32_t>(machine)), state) : nullptr;
    // The same state can lead to different children, because the record is asked for the one
    // belonging to the object's current animation set.
    return r != nullptr ? r->GetSubState(m->GetAnimSet()) : 0;
}
unsigned long GetStateMachineStateIsLooping(unsigned long object, unsigned long machine, unsigned long state)
{
    EFAnimationMgr* m = Mgr(object);
    const database::AnimBaseStateResource* r =
        m != nullptr ? StateOf(m->GetAnimStateMachineDef(static_cast<uint32_t>(machine)), state) : nullptr;
    // Any non-zero loop value is turned into exactly 1.
    return r != nullptr && r->muiLoop != 0 ? 1 : 0;
}
unsigned long GetSequenceNbSteps(unsigned long object)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    return s != nullptr ? s->GetNbSteps() : 0;
}
unsigned long GetAnimSet(unsigned long object)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetAnimSet() : 0;
}
const char* GetSequenceStepName(unsigned long object, unsigned long step)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    // Without a playing sequence this gives a printable text, whereas the other name queries give
    // null and must be tested before printing.
    return s != nullptr ? s->GetStepName(static_cast<uint32_t>(step)) : "Unknown step";
}
const char* GetStateMachineName(unsigned long object, unsigned long machine)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetAnimStateMachineName(static_cast<uint32_t>(machine)) : nullptr;
}
const char* GetStateName(unsigned long object, unsigned long machine, unsigned long state)
{
    EFAnimationMgr* m = Mgr(object);
    const database::AnimBaseStateResource* r =
        m != nullptr ? StateOf(m->GetAnimStateMachineDef(static_cast<uint32_t>(machine)), state) : nullptr;
    // The state's own text is returned, not a copy made here, so it must not be used once the
    // resource is gone.
    return r != nullptr ? r->macName : nullptr;
}
const char* GetSequenceName(unsigned long object, unsigned long sequence)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetAnimSequenceName(static_cast<uint32_t>(sequence)) : nullptr;
}
const char* GetTreeName(unsigned long object, unsigned long tree)
{
    EFAnimationMgr* m = Mgr(object);
    return m != nullptr ? m->GetAnimTreeName(static_cast<uint32_t>(tree)) : nullptr;
}
// The factor belongs to the world, not to one object. The result is 0 in every case, so logic
// cannot tell from it whether the factor was taken.
long SetAnimSpeedFactor(float factor)
{
    if (world::WorldManager* w = gpoWorldMgr.Get())
    {
        if (Finite(factor, "SetAnimSpeedFactor"))
            w->SetAnimSpeedFactor(factor);
    }
    return 0;
}
float GetAnimSpeedFactor()
{
    world::WorldManager* w = gpoWorldMgr.Get();
    return w != nullptr ? w->GetAnimSpeedFactor() : 0.0f;
}
float GetSequenceLinkDuration(unsigned long object, unsigned long link)
{
    EFHAnimSequenceNode* s = PlayingSequence(object);
    return s != nullptr ? s->GetTransitionDuration(static_cast<uint32_t>(link)) : 0.0f;
}
// Counts the events of a joint animation; other animation types, and ids that name nothing, give
// 0.
unsigned long GetNumCallbacks(unsigned long object, unsigned long id)
{
    const database::JointAnimationResource* r = JointResource(Anim(object, id));
    return r != nullptr ? r->muiEventCount : 0;
}
// Linear search by key; with duplicate keys the first record wins. An absent table ends the loop
// before its first step, and null means no match. The resource is a reference, so callers test it
// for null first.
const database::AnimTableBRecord* CustomRecord(const database::JointAnimationResource& r, uint32_t key)
{
    for (uint32_t i = 0; r.mpTableB != nullptr && i < r.muiTableBCount; ++i)
    {
        if (r.mpTableB[i].muiKey == key)
            return &r.mpTableB[i];
    }
    return nullptr;
}
// Serves both as a count and as a read of one event. The result is -1 without a joint animation
// and otherwise the number of events, whether or not a record was filled in.
long GetCallbacks(unsigned long object, unsigned long id, AnimCbInfo_* out, unsigned long index)
{
    const database::JointAnimationResource* r = JointResource(Anim(object, id));
    if (r == nullptr)
        return -1;
    const uint32_t n = r->mpEvents != nullptr ? r->muiEventCount : 0;
    // With 3 events, indices 0 to 2 fill the record and return 3; index 3 returns 3 and leaves the
    // record alone. A null record therefore asks for the count alone, and the table is not read
    // past its end.
    if (index >= n || out == nullptr)
        return static_cast<long>(n);
    const database::AnimEventRecord& e = r->mpEvents[index];
    out->mfTime = e.mfTime;
    // This is the id logic passed in, not the unique id of the resource.
    out->muiAnimId = id;
    out->muiType = e.muiType;
    out->muiParameter = e.muiParameter;
    out->muiZero = 0;
    // A custom event keeps only a key in its parameter; the type and value are in the second
    // table. For other events, or a key without a record, mauiCustom keeps what the caller had in
    // it.
    if (e.muiType == ANIM_CB_CUSTOM)
    {
        if (const database::AnimTableBRecord* c = CustomRecord(*r, e.muiParameter))
        {
            out->mauiCustom[0] = c->muiCustomType;
            out->mauiCustom[1] = c->muiValue;
            out->mauiCustom[2] = c->muiKey;
        }
    }
    return static_cast<long>(n);
}
// Answers 1 at the first match among the animations directly under the root node. Without a
// manager the walk starts at null and the answer is 0.
unsigned long IsCustomCallbackType(unsigned long object, unsigned long type)
{
    EFAnimationMgr* m = Mgr(object);
    for (EFHAnimBaseNode* node = m != nullptr ? m->GetRootNode().FirstChild() : nullptr; node != nullptr;
         node = node->NextSibling())
    {
        const database::JointAnimationResource* r = JointResource(node);
        // Nodes that are not joint animations have a null resource and are passed over by this
        // condition.
        for (uint32_t i = 0; r != nullptr && r->mpEvents != nullptr && i < r->muiEventCount; ++i)
        {
            const database::AnimTableBRecord* c =
                r->mpEvents[i].muiType == ANIM_CB_CUSTOM ? CustomRecord(*r, r->mpEvents[i].muiParameter) : nullptr;
            // The comparison is with the type in the record, not with the event's parameter: an
            // event with parameter 7 finds the record with key 7, and that record's type is what
            // counts.
            if (c != nullptr && c->muiCustomType == type)
                return 1;
        }
    }
    return 0;
}
void SetDelay(unsigned long object, float seconds)
{
    EFAnimationMgr* m = Mgr(object);
    if (m == nullptr || !Finite(seconds, "SetDelay"))
        return;
    // Writes the delay to the nodes now under the root; nodes added afterwards are not touched by
    // this call.
    for (EFHAnimBaseNode* n = m->GetRootNode().FirstChild(); n != nullptr; n = n->NextSibling())
        n->mfStartDelay = seconds;
}
}  // namespace

// The functions above are local to this file, so logic gets at them only through these
// assignments. A new entry needs its line here as well as its function, and the compiler checks
// that the signatures agree.
void InitAnimEntries()
{
    // This must stay a reference, so that the assignments land in the table itself and not in a
    // copy.
    ApiAnim_& t = ApiTable<ApiAnim_>(gApiAnim);
    t.Play = Play;
    t.PlayBlend = PlayBlend;
    t.ChangeBlendParams = ChangeBlendParams;
    t.StopAnim = StopAnim;
    t.StopAllAnim = StopAllAnim;
    t.GetTime = GetTime;
    t.SetTime = SetTime;
    t.GetSpeed = GetSpeed;
    t.SetSpeed = SetSpeed;
    t.SetAllSpeed = SetAllSpeed;
    t.GetDuration = GetDuration;
    t.Connect = Connect;
    t.GetGroup = GetGroup;
    t.BeginTree = BeginTree;
    t.PlayBlendConnect = PlayBlendConnect;
    t.EndTree = EndTree;
    t.GetExposedValue = GetExposedValue;
    t.SetExposedValue = SetExposedValue;
    t.SetSequenceLinkDuration = SetSequenceLinkDuration;
    t.SetSequenceLinkType = SetSequenceLinkType;
    t.SetAnimSet = SetAnimSet;
    t.IsAnimPlaying = IsAnimPlaying;
    t.GetNbAnims = GetNbAnims;
    t.GetAnimResUid = GetAnimResUid;
    t.GetPlayFlags = GetPlayFlags;
    t.PlayState = PlayState;
    t.GetCurrentState = GetCurrentState;
    t.CanReach = CanReach;
    t.GetPlayingGroups = GetPlayingGroups;
    t.GetNbCharAnimFrames = GetNbCharAnimFrames;
    t.GetCharAnimStream = GetCharAnimStream;
    t.GetNbCustomFiles = GetNbCustomFiles;
    t.GetCustomFile = GetCustomFile;
    t.GetNbStateMachines = GetNbStateMachines;
    t.GetNbStates = GetNbStates;
    t.GetNbSequences = GetNbSequences;
    t.GetNbTrees = GetNbTrees;
    t.GetSequenceLinkType = GetSequenceLinkType;
    t.GetPlayingStepID = GetPlayingStepID;
    t.GetSequenceChildID = GetSequenceChildID;
    t.GetStateChildID = GetStateChildID;
    t.GetStateMachineStateChildID = GetStateMachineStateChildID;
    t.GetStateMachineStateIsLooping = GetStateMachineStateIsLooping;
    t.GetSequenceNbSteps = GetSequenceNbSteps;
    t.GetAnimSet = GetAnimSet;
    t.GetSequenceStepName = GetSequenceStepName;
    t.GetStateMachineName = GetStateMachineName;
    t.GetStateName = GetStateName;
    t.GetSequenceName = GetSequenceName;
    t.GetTreeName = GetTreeName;
    t.SetAnimSpeedFactor = SetAnimSpeedFactor;
    t.GetAnimSpeedFactor = GetAnimSpeedFactor;
    t.GetSequenceLinkDuration = GetSequenceLinkDuration;
    t.GetNumCallbacks = GetNumCallbacks;
    t.GetCallbacks = GetCallbacks;
    t.IsCustomCallbackType = IsCustomCallbackType;
    t.SetDelay = SetDelay;
}
