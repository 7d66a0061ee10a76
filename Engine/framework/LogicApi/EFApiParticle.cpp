// gApiParticle: the particle engine's run-time emitters (found by id through the engine's lookup), their
// overrides and lists, and the billboard groups of scene rendering. Emitter entries answer 2 for an id that
// names no emitter and 0 once done.
#include <cstdint>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

using particle_engine::EmitterContainer;
using particle_engine::ParticleEmitter;
using particle_engine::ParticleEngine;
using particle_engine::PECustomDataContainer;

namespace
{
// Fills the table through which logic drives particles. Ids and uids come in as plain numbers and
// are looked up again on each call, so these functions keep no emitter or definition pointer
// between calls. Entries that act on one emitter run a small function through WithEmitter, the
// overrides go through SetOverride and UnSetOverride, and the list queries share Query, whose
// position is held in the caller's context. The billboard entries forward to one of two managers,
// the flat or the 3D one, and do without it when its global pointer is null. InitParticleEntries
// has to run before logic uses the table.
constexpr unsigned long kDone = 0;
constexpr unsigned long kNoEmitter = 2;
constexpr unsigned long kNoGameObject = 3;
// Answered by the list queries together with the last page. While more nodes follow, they answer
// kDone.
constexpr unsigned long kListEnd = 4;
// The managers refuse with the same -1, so a caller cannot tell a missing manager from a refused
// group.
constexpr long kGroupRefused = -1;

// The instance is dereferenced without a test, so an engine must exist whenever an entry runs.
ParticleEngine& Engine() { return *ParticleEngine::GetInstance(); }

// Id 0 means no object and is not looked up. A missing world manager gives null too, so callers
// have one test to make.
database::GameObjectInstance* Object(unsigned long id)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr && id != 0 ? world->GetGameObject(id) : nullptr;
}

// A loaded definition of that unique id; none from a load unit that is unloading.
const particle_engine::ParticleEmitterDefinition* Definition(unsigned long uid)
{
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    // The type held in the uid is tested before anything is looked up, because the static_cast at
    // the end checks nothing at run time: a uid of another item type would be read as a
    // definition.
    if (uid == 0 || db == nullptr || lip::UidType(uint32_t(uid)) != UIDTYPE_PARTICLE_EMITTER_DEFINITION)
    {
        return nullptr;
    }
    // The definition belongs to its load unit, so the unit's flags are tested before the item is
    // handed out.
    const lip::LoadUnit* lu = db->GetLoadUnit(uid);
    if (lu == nullptr || (lu->GetFlags() & lip::kLoadUnitFlagUnloading) != 0)
    {
        return nullptr;
    }
    return static_cast<const particle_engine::ParticleEmitterDefinition*>(db->QueryItemByUid(uid));
}

// Looks the emitter up once and calls fn with a pointer that is not null. What fn does has no
// effect on the answer: kDone says that the id was known, not that the emitter changed.
template <class Fn>
unsigned long WithEmitter(unsigned long id, Fn fn)
{
    ParticleEmitter* e = Engine().GetEmitter(id);
    if (e == nullptr)
    {
        return kNoEmitter;
    }
    fn(e);
    return kDone;
}

// Answers 1 when the definition is found and 0 when not, the reverse of PEDUpdateFromCinfo. With a
// null record it is a plain test of whether the definition is loaded.
unsigned long PEDGetCinfo(unsigned long uid, ParticleEmitterDefinitionCinfo_* record)
{
    const particle_engine::ParticleEmitterDefinition* def = Definition(uid);
    if (def == nullptr)
    {
        return 0;
    }
    if (record != nullptr)
    {
        def->GetCinfo(*record);
    }
    return 1;
}

// Answers 0 when the definition was changed and 1 when it was refused. The new values are built
// and checked in a local candidate and then copied over the live definition, which keeps its
// address, so pointers to it stay good.
unsigned long PEDUpdateFromCinfo(unsigned long uid, const ParticleEmitterDefinitionCinfo_* record)
{
    // Definition hands out const pointers because the other entries that use it read; this one
    // writes. The test for a null record must stand before ValidateCinfo, which gets the record by
    // reference.
    auto* def = const_cast<particle_engine::ParticleEmitterDefinition*>(Definition(uid));
    if (def == nullptr || record == nullptr ||
        particle_engine::ParticleEmitterDefinition::ValidateCinfo(*record) != 0)
    {
        return 1;
    }
    HGTexture* texture = graphics::TextureDictionary::GetInstance().GetTexture(record->uiTextureUid);
    // A spawn uid of 0, or one that names no loaded definition, gives null here. It does not
    // refuse the update at this point: Init receives the null.
    auto* spawn = const_cast<particle_engine::ParticleEmitterDefinition*>(Definition(record->uiSpawnDefinitionUid));
    // Rebuilt aside first: a record that the engine could not step (a life of 0, processes it does not
    // run) leaves the definition as it was.
    particle_engine::ParticleEmitterDefinition candidate;
    // Starting from the present values means that a field Init does not set keeps what it had. The
    // copy covers the ParticleEmitterDefinitionFields base, here and on the way back, and leaves
    // the rest of the object alone.
    static_cast<particle_engine::ParticleEmitterDefinitionFields&>(candidate) = *def;
    candidate.Init(*record, texture, spawn);
    // Check answers null for a usable definition and otherwise the text of the reason, which goes
    // to the report.
    if (const char* why = candidate.Check())
    {
        ApiReportOnce("PEDUpdateFromCinfo", why);
        return 1;
    }
    // Assigned after Check has passed, so a refused record does not reach the live fields.
    static_cast<particle_engine::ParticleEmitterDefinitionFields&>(*def) = candidate;
    return 0;
}

// Answers 0 both for an unknown emitter and for one without a definition. The usual 2 would not do
// here, since the caller reads the answer as a uid.
unsigned long EmitterGetPEDUID(unsigned long id)
{
    ParticleEmitter* e = Engine().GetEmitter(id);
    return e != nullptr && e->GetParticleEmitterDefinition() != nullptr ? e->GetParticleEmitterDefinition()->GetUid()
                                                                         : 0;
}

// Answers the id of the new emitter, or 0 when something is missing or the engine refuses. The
// definition and the game object are checked before the engine is asked, so those refusals leave
// no emitter behind.
unsigned long EmitterCreate(const ParticleEmitterCinfo_* info)
{
    if (info == nullptr)
    {
        return 0;
    }
    const particle_engine::ParticleEmitterDefinition* def = Definition(info->uiDefinitionUid);
    if (def == nullptr)
    {
        return 0;
    }
    // Stays null when the record names no game object. The emitter is then a free one, found later
    // through QueryFreeEmitters.
    EmitterContainer* owner = nullptr;
    if (info->uiGameObjectId != 0)
    {
        database::GameObjectInstance* object = Object(info->uiGameObjectId);
        // An emitter of a game object needs a parent transform, so null is refused here. For a
        // free emitter a null transform is passed on.
        if (object == nullptr || info->pParentTransfo == nullptr)
        {
            return 0;
        }
        // An object without emitters of its model gets its container now.
        if (object->mpEmitterContainer == nullptr)
        {
            // The container stays on the object even if the emitter is refused further down; the
            // next call finds it and uses it again.
            object->mpEmitterContainer = new EmitterContainer();
        }
        owner = object->mpEmitterContainer;
    }
    ParticleEmitter* e = Engine().AddEmitter(def, info->pMatrix, info->pParentTransfo, owner, 0xFFFFFFFFul, false,
                                             nullptr);
    if (e == nullptr)
    {
        return 0;
    }
    if (!e->IsBuilt())
    {
        // Not enlisted: logic could never reach it again, so it does not stay.
        e->Destroy();
        return 0;
    }
    return e->GetUid();
}

// The id stops naming an emitter once this has run, so a second call with it answers 2.
unsigned long EmitterDestroy(unsigned long id)
{
    return WithEmitter(id, [](ParticleEmitter* e) { Engine().RemoveEmitter(e); });
}

// Answers the address of the emitter's transform as a number, or 0 when there is none to give.
unsigned long EmitterGetTransfo(unsigned long id)
{
    // Emitter ids carry 0x46 in their top byte. An id such as 0x2A000005 gives 0x2A and is turned
    // away before the lookup, so its low bits cannot match an emitter by chance.
    if (((id >> 24) & 0xFF) != 0x46)
    {
        return 0;
    }
    ParticleEmitter* e = Engine().GetEmitter(id);
    return e != nullptr ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e->GetTransfo())) : 0;
}

unsigned long EmitterSetEnable(unsigned long id, long enable)
{
    return WithEmitter(id, [enable](ParticleEmitter* e) { Engine().EnableEmitter(e, enable != 0); });
}
unsigned long EmitterStart(unsigned long id)
{
    return WithEmitter(id, [](ParticleEmitter* e) { Engine().StartEmitter(e); });
}
// Stopping marks the emitter's state as finished. The call does not itself remove the emitter,
// whose id can still be used right after it.
unsigned long EmitterStop(unsigned long id)
{
    return WithEmitter(id, [](ParticleEmitter* e) { Engine().StopEmitter(e); });
}
// Goes to the engine's emission pause, which is separate from the pause of the whole emitter in
// EmitterPause; each has its own resume.
unsigned long EmitterPauseEmission(unsigned long id)
{
    return WithEmitter(id, [](ParticleEmitter* e) { Engine().PauseEmission(e); });
}
unsigned long EmitterResumeEmission(unsigned long id)
{
    return WithEmitter(id, [](ParticleEmitter* e) { Engine().ResumeEmission(e); });
}
// The factor is written straight into the emitter's state with no range test, so 0 and negative
// values are stored as given.
unsigned long EmitterSetSpeedModifier(unsigned long id, float factor)
{
    return WithEmitter(id, [factor](ParticleEmitter* e) { e->GetEmitterState().mfSpeedModifier = factor; });
}
// One entry for both directions: a value other than 0 pauses and 0 resumes.
unsigned long EmitterPause(unsigned long id, unsigned long pause)
{
    return WithEmitter(id, [pause](ParticleEmitter* e) {
        pause != 0 ? Engine().PauseEmitter(e) : Engine().ResumeEmitter(e);
    });
}
void PauseAllEmitters() { Engine().PauseAllEmitters(); }
void ResumeAllEmitters() { Engine().ResumeAllEmitters(); }

// What value holds depends on kind: the address of a record for the colour and the rate, a bit
// mask for the render group. There is no lookup here, so an answer of 0 from SetCustomData is what
// becomes kNoEmitter.
unsigned long SetOverride(unsigned long id, unsigned long kind, unsigned long value)
{
    return Engine().SetCustomData(id, kind, value) != 0 ? kDone : kNoEmitter;
}
// The emitter is looked up here because the answer of UnSetCustomData is not used. Taking away an
// override that was not set still answers kDone, as long as the emitter exists.
unsigned long UnSetOverride(unsigned long id, unsigned long kind)
{
    return Engine().GetEmitter(id) == nullptr ? kNoEmitter : (Engine().UnSetCustomData(id, kind), kDone);
}
unsigned long SetCustomColor(unsigned long id, KColorCinfo_* colour)
{
    return SetOverride(id, PECustomDataContainer::kColor, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(colour)));
}
unsigned long UnSetCustomColor(unsigned long id) { return UnSetOverride(id, PECustomDataContainer::kColor); }
unsigned long SetCustomRate(unsigned long id, RFloatCinfo_* rate)
{
    return SetOverride(id, PECustomDataContainer::kRate, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rate)));
}
unsigned long UnSetCustomRate(unsigned long id) { return UnSetOverride(id, PECustomDataContainer::kRate); }
unsigned long SetCustomGroup(unsigned long id, unsigned long group)
{
    // Turns a group number into its bit: 5 gives 0x20 and 31 gives 0x80000000. A number of 32 or
    // more falls back to mask 1, the bit of group 0, which also keeps the shift within 32 bits.
    return SetOverride(id, PECustomDataContainer::kRenderGroup, group < 32 ? 1ul << group : 1ul);
}
unsigned long UnSetCustomGroup(unsigned long id) { return UnSetOverride(id, PECustomDataContainer::kRenderGroup); }

// Answers 0 alike for an unknown object, for one without a container and for an id the container
// does not know.
unsigned long GameObjGetEmitter(unsigned long object, long containerId)
{
    database::GameObjectInstance* o = Object(object);
    return o != nullptr && o->mpEmitterContainer != nullptr ? o->mpEmitterContainer->FindEmitter(containerId) : 0;
}

// Writes one page of ids and leaves the place to go on from in the context. With ten emitters and
// room for four, three calls write 4, 4 and 2 ids and answer 0, 0 and 4. The cursor is a bare node
// pointer, so that node must still be in the list when the next page is asked for.
unsigned long Query(const EmitterContainer* container, ParticleEmitterListQueryContext_* q)
{
    // A null cursor means the head of the list. The last page leaves it null again, so a caller
    // that goes on after kListEnd starts over from the first emitter.
    auto* node = q->pCursor != nullptr ? static_cast<EmitterContainer::Node*>(q->pCursor)
                                       : (container != nullptr ? container->GetFirstNode() : nullptr);
    uint32_t written = 0;
    while (node != nullptr && written < q->uiMaxEmitters)
    {
        // A node without an emitter writes id 0 and still takes a place in the page, so callers
        // must expect zeros among the ids.
        q->puiEmitterIds[written++] = node->mpEmitter != nullptr ? node->mpEmitter->GetUid() : 0;
        node = node->mpNext;
    }
    q->uiNbEmitters = written;
    q->pCursor = node;
    // The answer looks at what is left, not at how full the page is: eight emitters in pages of
    // four end with the second call, without an empty third page. An empty or missing container
    // gives 0 ids and kListEnd at once.
    return node == nullptr ? kListEnd : kDone;
}

// The object is tested before the context is touched, so an unknown object answers 3 even with a
// null context. For a known object the context must not be null.
unsigned long GameObjQueryEmitters(unsigned long object, ParticleEmitterListQueryContext_* q)
{
    database::GameObjectInstance* o = Object(object);
    return o == nullptr ? kNoGameObject : Query(o->mpEmitterContainer, q);
}

// The engine is itself an EmitterContainer, and its own list holds the emitters that were added
// without an owner.
unsigned long QueryFreeEmitters(ParticleEmitterListQueryContext_* q) { return Query(&Engine(), q); }

// The caller passes the addresses of its pointers and gets back the group's arrays to fill. The
// answer is the group's id, or -1 when it is refused, for instance for an unknown texture or for
// more billboards than the budget allows.
long CreateBillboardGroup(unsigned long count, unsigned long texture, unsigned long flags, DTVector3d** positions,
                          unsigned long** colours, float** angles, float** widths, float** heights)
{
    if (gpoBillboardMgr == nullptr)
    {
        return kGroupRefused;
    }
    return long(gpoBillboardMgr->AddBillboardGroup(count, texture, flags, positions, colours, angles, widths, heights));
}
long CreateBillboardGroupDeprecated(unsigned long count, unsigned long texture, unsigned long flags,
                                    DTVector3d** positions, unsigned long** colours, float** angles, float** sizes)
{
    // One size array, the widths: the rotated square (0x100) reads the width alone, so every billboard is
    // square.
    float* heights = nullptr;
    // The flag is set whatever the caller passed. The local heights pointer fills the parameter
    // that this older form lacks, and the caller is not given it.
    return CreateBillboardGroup(count, texture, flags | 0x100, positions, colours, angles, sizes, &heights);
}
long RenderBillboardGroup(unsigned long group, unsigned long on)
{
    return gpoBillboardMgr != nullptr ? long(gpoBillboardMgr->EnableBillboardGroupRender(group, on)) : kGroupRefused;
}
// A group can be destroyed once; the same id after that answers -1.
long DestroyBillboardGroup(unsigned long group)
{
    return gpoBillboardMgr != nullptr ? long(gpoBillboardMgr->RemoveBillboardGroup(group)) : kGroupRefused;
}
// Sets the limit that new groups are measured against: with 10 billboards in use and a limit of
// 12, a group of 3 is refused and a group of 2 fits. The answer is 0 even when there is no manager
// to take the value.
long SetMaxNumBillboards(unsigned long count)
{
    if (gpoBillboardMgr != nullptr)
    {
        gpoBillboardMgr->moList.muiBudget = uint32_t(count);
    }
    return 0;
}
void SetBillboardGroupTexture(unsigned long group, unsigned long texture)
{
    if (gpoBillboardMgr != nullptr)
    {
        gpoBillboardMgr->SetBillboardGroupTexture(group, texture);
    }
}
// The group number goes on as it is and is not turned into a mask, unlike in SetCustomGroup.
void SetBillboardRenderGroup(unsigned long group, unsigned char renderGroup)
{
    if (gpoBillboardMgr != nullptr)
    {
        gpoBillboardMgr->SetBillboardRenderGroup(group, renderGroup);
    }
}
// Each billboard has a matrix in place of a position and an angle, and two arrays of texture
// coordinates come with it. These groups live in a manager of their own, so their ids work with
// the 3D entries and not with the flat ones.
long Create3DBillboardGroup(unsigned long count, unsigned long texture, unsigned long flags, DTMatrix** matrices,
                            unsigned long** colours, float** widths, float** heights, DTVector2d** firstUV,
                            DTVector2d** secondUV)
{
    if (gpo3DBillboardMgr == nullptr)
    {
        return kGroupRefused;
    }
    return long(gpo3DBillboardMgr->Add3DBillboardGroup(count, texture, flags, matrices, colours, widths, heights,
                                                       firstUV, secondUV));
}
long Create3DBillboardGroupDeprecated(unsigned long count, unsigned long texture, unsigned long flags,
                                      DTMatrix** matrices, unsigned long** colours, float** sizes,
                                      DTVector2d** firstUV, DTVector2d** secondUV)
{
    // The diamond (0x100) scales both axes by the width: the one size array is the widths.
    float* heights = nullptr;
    return Create3DBillboardGroup(count, texture, flags | 0x100, matrices, colours, sizes, &heights, firstUV,
                                  secondUV);
}
long Render3DBillboardGroup(unsigned long group, unsigned long on)
{
    return gpo3DBillboardMgr != nullptr ? long(gpo3DBillboardMgr->Enable3DBillboardGroupRender(group, on))
                                        : kGroupRefused;
}
long Destroy3DBillboardGroup(unsigned long group)
{
    return gpo3DBillboardMgr != nullptr ? long(gpo3DBillboardMgr->Remove3DBillboardGroup(group)) : kGroupRefused;
}
// This budget belongs to the 3D manager and is counted apart from the one set by
// SetMaxNumBillboards.
long SetMaxNum3DBillboards(unsigned long count)
{
    if (gpo3DBillboardMgr != nullptr)
    {
        gpo3DBillboardMgr->moList.muiBudget = uint32_t(count);
    }
    return 0;
}
void Set3DBillboardGroupTexture(unsigned long group, unsigned long texture)
{
    if (gpo3DBillboardMgr != nullptr)
    {
        gpo3DBillboardMgr->Set3DBillboardGroupTexture(group, texture);
    }
}
void Set3DBillboardRenderGroup(unsigned long group, unsigned char renderGroup)
{
    if (gpo3DBillboardMgr != nullptr)
    {
        gpo3DBillboardMgr->Set3DBillboardRenderGroup(group, renderGroup);
    }
}
}  // namespace

// Binds each function to the slot that logic calls. A new entry needs its line here as well as its
// function, and the compiler checks each function's signature against its slot.
void InitParticleEntries()
{
    ApiParticle_& t = ApiTable<ApiParticle_>(gApiParticle);
    t.PEDGetCinfo = PEDGetCinfo;
    t.PEDUpdateFromCinfo = PEDUpdateFromCinfo;
    t.EmitterGetPEDUID = EmitterGetPEDUID;
    t.EmitterCreate = EmitterCreate;
    t.EmitterDestroy = EmitterDestroy;
    t.EmitterGetTransfo = EmitterGetTransfo;
    t.EmitterSetEnable = EmitterSetEnable;
    t.EmitterStart = EmitterStart;
    t.EmitterStop = EmitterStop;
    t.EmitterPauseEmission = EmitterPauseEmission;
    t.EmitterResumeEmission = EmitterResumeEmission;
    t.EmitterSetSpeedModifier = EmitterSetSpeedModifier;
    t.EmitterPause = EmitterPause;
    t.PauseAllEmitters = PauseAllEmitters;
    t.ResumeAllEmitters = ResumeAllEmitters;
    t.SetCustomColor = SetCustomColor;
    t.UnSetCustomColor = UnSetCustomColor;
    t.SetCustomRate = SetCustomRate;
    t.UnSetCustomRate = UnSetCustomRate;
    t.SetCustomGroup = SetCustomGroup;
    t.UnSetCustomGroup = UnSetCustomGroup;
    t.GameObjGetEmitter = GameObjGetEmitter;
    t.GameObjQueryEmitters = GameObjQueryEmitters;
    t.QueryFreeEmitters = QueryFreeEmitters;
    t.CreateBillboardGroupDeprecated = CreateBillboardGroupDeprecated;
    t.CreateBillboardGroup = CreateBillboardGroup;
    t.RenderBillboardGroup = RenderBillboardGroup;
    t.DestroyBillboardGroup = DestroyBillboardGroup;
    t.SetMaxNumBillboards = SetMaxNumBillboards;
    t.SetBillboardGroupTexture = SetBillboardGroupTexture;
    t.SetBillboardRenderGroup = SetBillboardRenderGroup;
    t.Create3DBillboardGroupDeprecated = Create3DBillboardGroupDeprecated;
    t.Create3DBillboardGroup = Create3DBillboardGroup;
    t.Render3DBillboardGroup = Render3DBillboardGroup;
    t.Destroy3DBillboardGroup = Destroy3DBillboardGroup;
    t.SetMaxNum3DBillboards = SetMaxNum3DBillboards;
    t.Set3DBillboardGroupTexture = Set3DBillboardGroupTexture;
    t.Set3DBillboardRenderGroup = Set3DBillboardRenderGroup;
}
