// The logic API as logic code sees it: the one engine header that logic modules include.
//
// Logic reaches the engine only through tables of function addresses, one per group, which the engine
// fills and registers at start-up. A table's capacity and slot order never change: they are the calling
// interface with separately built logic code. A logic module receives the root table gApiCons through its
// "InitializeEngineData" function and through the "Constructor" and "Register" functions of its code
// resources; every other table comes from a getter of gApiCons. A slot that holds no entry holds its
// group's stub, which does nothing and returns 0 (null only where a table says so).
//
// Each table whose entries are built is declared below as a record of typed slots; the engine stores its
// entries through the same records, so the types logic is compiled against are the ones the engine has.
// Tables of groups still to come are declared by capacity only.
#pragma once

#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Engine/framework/Database/DatabaseTypes.h"
#include "Engine/framework/Database/GameObjectTypes.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Engine/framework/LoadSave/EFLoadSaveTypes.h"
#include "Engine/framework/ParticleEngine/ParticleApiRecords.h"
#include "Engine/Libraries/H/Kernel/SERVICES/HKServiceTypes.h"
#include "Libraries/Base/Math/CRect.h"
#include "Engine/Libraries/H/Network/HKNetworkTypes.h"
#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/DTVector2d.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Math/EGPlane.h"

// What a logic module exports to the engine (every other symbol of the module stays hidden).
#define LOGIC_EXPORT extern "C" __attribute__((visibility("default")))

// Result codes: 0 success; a failure is 0xC0, an 8-bit facility and a 16-bit code, negative as a long.
const long EFR_OK = 0;
const long EFR_FAILURE = static_cast<long>(0xC0000001u);
const long EFR_OUT_OF_RANGE = static_cast<long>(0xC0000064u);
const long EFR_NULL_POINTER = static_cast<long>(0xC0000065u);
const long EFR_WORLD_FAILURE = static_cast<long>(0xC0020001u);
const long EFR_NO_GAME_OBJECT = static_cast<long>(0xC0020003u);
const long EFR_NO_JOINT = static_cast<long>(0xC0020004u);
const long EFR_NO_MODEL = static_cast<long>(0xC0020005u);
const long EFR_WORLD_OUT_OF_RANGE = static_cast<long>(0xC0020064u);
const long EFR_WRONG_OBJECT = static_cast<long>(0xC0020066u);
const long EFR_STACK_MISMATCH = static_cast<long>(0xC0028002u);
const long EFR_INTERFACE_COUNT = static_cast<long>(0xC0028005u);
const long EFR_NO_INTERFACE = static_cast<long>(0xC0028006u);
const long EFR_PHYSICS_NO_GAME_OBJECT = static_cast<long>(0xC0070066u);
const long EFR_INPUT_BAD_INPUT = static_cast<long>(0xC0118001u);
const long EFR_INPUT_BAD_CHANNEL = static_cast<long>(0xC0118002u);
const long EFR_INPUT_BAD_MOTOR = static_cast<long>(0xC0118003u);
const long EFR_CUTSCENE_UNSUPPORTED = static_cast<long>(0xC0130007u);
const long EFR_CUTSCENE_NO_MEMORY = static_cast<long>(0xC01300C8u);
const long EFR_CUTSCENE_PLAY_FAILED = static_cast<long>(0xC0138002u);
const long EFR_CUTSCENE_NOT_PLAYING = static_cast<long>(0xC0138003u);
const long EFR_NO_WATER_PLANE = static_cast<long>(0xC0140003u);
const long EFR_WATER_OUT_OF_RANGE = static_cast<long>(0xC0140064u);
const long EFR_WATER_BAD_ARGUMENT = static_cast<long>(0xC0140066u);
const long EFR_PRIM_OUT_OF_RANGE = static_cast<long>(0xC0160064u);
const long EFR_PRIM_WRONG_SHAPE = static_cast<long>(0xC0160067u);

// A colour of four floats, nominally 0 to 1.
struct CColor_
{
    float mfRed;
    float mfGreen;
    float mfBlue;
    float mfAlpha;
};
static_assert(sizeof(CColor_) == 16, "CColor_ is four floats");

// A walk over the ids of one item table of a loaded load unit (gApiDatabase GetLoadUnitItems).
struct LoadUnitItemListQueryContext_t_
{
    uint16_t muiLoadUnitIndex;  // in the first two bytes of the first word
    uint16_t muiUnused;
    uint32_t muiItemType;  // 16 to 109
    uint32_t muiCapacity;  // ids the buffer holds
    uint32_t* mpBuffer;    // null: only count the table's entries
    uint32_t muiCount;     // out: ids written (or the table's entry count)
    void* mpCursor;        // in and out: the next entry; null starts at the first
};
static_assert(sizeof(LoadUnitItemListQueryContext_t_) == 24, "LoadUnitItemListQueryContext_t_ is six words");
static_assert(offsetof(LoadUnitItemListQueryContext_t_, muiItemType) == 4 &&
                  offsetof(LoadUnitItemListQueryContext_t_, mpBuffer) == 12 &&
                  offsetof(LoadUnitItemListQueryContext_t_, mpCursor) == 20,
              "LoadUnitItemListQueryContext_t_ layout");

// Capacities of the tables, in slots.
const unsigned long kApiConsSlots = 60;
const unsigned long kApiAnimSlots = 74;
const unsigned long kApiCameraSlots = 67;
const unsigned long kApiConsoleSlots = 18;
const unsigned long kApiCutsceneSlots = 26;
const unsigned long kApiDatabaseSlots = 55;
const unsigned long kApiExtraSlots = 108;
const unsigned long kApiFBEffectsSlots = 34;
const unsigned long kApiGameSlots = 46;
const unsigned long kApiGameObjSlots = 117;
const unsigned long kApiGraphicsSlots = 177;
const unsigned long kApiHudSlots = 90;
const unsigned long kApiInputSlots = 54;
const unsigned long kApiLightSlots = 32;
const unsigned long kApiLoadSaveSlots = 71;
const unsigned long kApiMathSlots = 105;
const unsigned long kApiMetricsSlots = 15;
const unsigned long kApiNetworkSlots = 22;
const unsigned long kApiReplicationSlots = 27;
const unsigned long kApiParticleSlots = 54;
const unsigned long kApiPhysicSlots = 68;
const unsigned long kApiPrimitiveSlots = 43;
const unsigned long kApiProjectorSlots = 25;
const unsigned long kApiLogicLibSlots = 18;
const unsigned long kApiSoundSlots = 78;
const unsigned long kApiSplineSlots = 32;
const unsigned long kApiStdioSlots = 34;
const unsigned long kApiStdlibSlots = 37;
const unsigned long kApiStringSlots = 36;
const unsigned long kApiTransfoSlots = 40;
const unsigned long kApiDllExempleSlots = 24;
const unsigned long kApiDllScaleformSlots = 55;
const unsigned long kApiTesmoraSlots = 130;
const unsigned long kApiWiiDsCommSlots = 23;
const unsigned long kApiEyetoySlots = 16;  // never filled: all null
const unsigned long kApiGamespySlots = 16;
const unsigned long kApiHair2Slots = 16;
const unsigned long kApiMicrophoneSlots = 16;

// gApiCons: the logic context of the call in progress (its code resource's function table, its global
// and local data, its initial state and message function) and one getter per table.
struct ApiCons_
{
    // Stores fn at index of the current code resource's function table (null fn: nothing).
    void (*SetExternalFunction)(int index, LogicFunc_ fn);
    EFApiSlot mSlot1;
    // The function at index, null when unset or past the table.
    LogicFunc_ (*GetExternalFunction)(int index);
    // During a constructor only: the code resource's global block / the current object's local block of
    // at least size bytes, written into *variable now and before every later call.
    void (*GetGlobalData)(void** variable, int size);
    void (*GetLocalData)(void** variable, int size);
    // During a constructor only: the function-table index of the object's state function (-1 none).
    void (*SetInitialState)(int state);
    void (*SetMessageFunction)(LogicMessageFunc_ fn);
    EFApiSlot* (*GetApiAnim)();
    EFApiSlot* (*GetApiCamera)();
    EFApiSlot* (*GetApiConsole)();
    EFApiSlot* (*GetApiCutScene)();
    EFApiSlot* (*GetApiDatabase)();
    EFApiSlot* (*GetApiExtra)();
    EFApiSlot* (*GetApiEyetoy)();
    EFApiSlot* (*GetApiFBEffects)();
    EFApiSlot* (*GetApiGame)();
    EFApiSlot* (*GetApiGameObj)();
    EFApiSlot* (*GetApiGameSpy)();
    EFApiSlot* (*GetApiGraphics)();
    EFApiSlot* (*GetApiHUD)();
    EFApiSlot* (*GetApiInput)();
    EFApiSlot* (*GetApiLight)();
    EFApiSlot* (*GetApiLoadSave)();
    EFApiSlot* (*GetApiMath)();
    EFApiSlot* (*GetApiMetrics)();
    EFApiSlot* (*GetApiMicrophone)();
    EFApiSlot* (*GetApiNetwork)();
    EFApiSlot* (*GetApiParticle)();
    EFApiSlot* (*GetApiPhysic)();
    EFApiSlot* (*GetApiPrimitive)();
    EFApiSlot* (*GetApiProjector)();
    EFApiSlot* (*GetApiLogicLib)();
    EFApiSlot* (*GetApiSound)();
    EFApiSlot* (*GetApiSpline)();
    EFApiSlot* (*GetApiStdio)();
    EFApiSlot* (*GetApiStdlib)();
    EFApiSlot* (*GetApiString)();
    EFApiSlot* (*GetApiTransfo)();
    EFApiSlot* (*GetApiHair)();
    EFApiSlot* (*GetApiTesmora)();
    EFApiSlot* (*GetApiReplication)();
    EFApiSlot* (*GetApiDllExemple)();
    EFApiSlot* (*GetApiDllScaleform)();
    EFApiSlot* (*GetApiWiiDsComm)();
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiCons_) == kApiConsSlots * sizeof(EFApiSlot), "gApiCons has 60 slots");
static_assert(offsetof(ApiCons_, GetApiAnim) == 7 * 4 && offsetof(ApiCons_, GetApiWiiDsComm) == 43 * 4,
              "gApiCons getters in slots 7 to 43");

// gApiDatabase: the database client, the memory-slot tree, load and unload commands (queued for the end
// of the frame; they return 0 and report to the client) and queries on load-unit items.
struct ApiDatabase_
{
    // The object (a handle; the self handle too) becomes the client; EFR_NO_GAME_OBJECT clears it.
    long (*RegisterDatabaseClient)(unsigned long object);
    database::MemorySlot* (*GetRootSlot)();
    database::MemorySlot* (*GetParentSlot)(database::MemorySlot* slot);
    database::MemorySlot* (*GetTopChildSlot)(database::MemorySlot* slot);  // the child pushed last
    database::MemorySlot* (*GetPrevSlot)(database::MemorySlot* slot);      // the sibling pushed before
    int (*IsNode)(database::MemorySlot* slot);
    int (*IsEmpty)(database::MemorySlot* slot);
    int (*IsLoadUnit)(database::MemorySlot* slot);
    int (*IsVideo)(database::MemorySlot* slot);
    int (*IsLoadingLU)(database::MemorySlot* slot);
    int (*IsUnloadingLU)(database::MemorySlot* slot);
    int (*IsCutscene)(database::MemorySlot* slot);
    unsigned long (*GetLoadUnitId)(database::MemorySlot* slot);  // 0xFFFF unless it holds a load unit
    unsigned long (*GetFreeSize)(database::MemorySlot* slot);
    unsigned long (*GetSlotSize)(database::MemorySlot* slot);
    long (*GetLoadUnitSizes)(const LoadUnitParams_* params, MemorySlotParams_* sizes);
    long (*PushChildSlot)(database::MemorySlot* slot, const MemorySlotParams_* params,
                          database::MemorySlot** child);
    long (*PopChildSlot)(database::MemorySlot* slot);
    long (*LoadFromDisc)(database::MemorySlot* slot, const LoadUnitParams_* params,
                         const DatabaseSchedulingParams_* sched);
    long (*CancelLoad)(database::MemorySlot* slot);
    long (*Unload)(database::MemorySlot* slot, const DatabaseSchedulingParams_* sched);
    // Null load-unit parameters queue a plain push of a child slot.
    long (*PushChildSlotAndLoadFromDisc)(database::MemorySlot* slot, const MemorySlotParams_* slotParams,
                                         const LoadUnitParams_* params,
                                         const DatabaseSchedulingParams_* sched);
    // Unloads and pops the slot's top child.
    long (*UnloadAndPopChildSlot)(database::MemorySlot* slot, const DatabaseSchedulingParams_* sched);
    long (*UnloadAndPopSlot)(database::MemorySlot* slot, const DatabaseSchedulingParams_* sched);
    long (*GetLogicAttributes)(unsigned long id, void** attributes, unsigned long* size);
    long (*GetSceneVectors)(unsigned long id, void** data, unsigned long* count, unsigned long* header);
    long (*GetSceneMatrices)(unsigned long id, void** data, unsigned long* count, unsigned long* header);
    long (*GetEmbeddedFileData)(unsigned long id, unsigned long* size, void** data);
    long (*GetLoadUnitItems)(LoadUnitItemListQueryContext_t_* context);  // 1 when the table's end was reached
    int (*ValidateUid)(unsigned long id);
    int (*IsCommandQueueEmpty)();
    unsigned long (*GetUIDFromHash)(unsigned long hash);  // the load unit pushed last wins; 0 none
    unsigned long (*GetUIDFromHashInLU)(unsigned short loadUnitIndex, unsigned long hash);
    unsigned long (*GenerateHash)(unsigned long type, const char* name);
    long (*GetJointIndexFromHash)(unsigned long definition, unsigned long jointHash);  // -1 none
    long (*GetDefaultLogicAttributeOffsetFromHash)(unsigned long definition, unsigned long hash);
    long (*GetStaticLogicAttributeOffsetFromHash)(unsigned long definition, unsigned long hash);
    void (*SetFindHashGOIUIdCB)(unsigned long (*find)(long hash));
    void (*SetCreateGameObjectFromLogicCB)(unsigned long (*create)(long hash, long value));
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiDatabase_) == kApiDatabaseSlots * sizeof(EFApiSlot), "gApiDatabase has 55 slots");
static_assert(offsetof(ApiDatabase_, GetLoadUnitId) == 12 * 4 &&
                  offsetof(ApiDatabase_, LoadFromDisc) == 18 * 4 &&
                  offsetof(ApiDatabase_, GetLogicAttributes) == 24 * 4 &&
                  offsetof(ApiDatabase_, SetCreateGameObjectFromLogicCB) == 38 * 4,
              "gApiDatabase slots");

class DTTransfo;

// A walk over one object list of the world (gApiGameObj list queries): 1 when the end was reached.
struct GameObjListQueryContext_t_
{
    uint32_t muiGroupMask;     // 0: every object
    uint32_t muiCapacity;      // handles the buffer holds
    uint32_t* mpBuffer;        // handles written
    uint32_t muiCount;         // out: handles written
    void* mpCursor;            // in and out: the next object; null starts at the head of the list
};
static_assert(sizeof(GameObjListQueryContext_t_) == 20, "GameObjListQueryContext_t_ is five words");

// A message to many objects (gApiGameObj BroadcastMessage).
struct BroadcastMessageContext_t_
{
    uint32_t muiScope;  // 0 enabled and cut-scene objects, 1 also disabled ones, 2 every live object
    uint32_t muiGroupMask;
    uint32_t muiMessage;
    uint32_t muiParameter;
    void* mpData;
    uint32_t muiCount;  // out: message functions called
};
static_assert(sizeof(BroadcastMessageContext_t_) == 24, "BroadcastMessageContext_t_ is six words");


// gApiGameObj: game objects: logic state and wait timer, flags, creation and final release, buffers,
// messages and notifications, interfaces, the transform tree, placement of any positioned object, joints,
// clipping, shadows, render states, object lists and the push of another object. Handles may be the self
// handle unless an entry says otherwise; an entry without result does nothing when its handle names no
// object.
struct ApiGameObj_
{
    void (*SetNextState)(unsigned long object, long state);
    void (*Sleep)(unsigned long object, float seconds);  // -1 asleep, 0 every frame, > 0 counted down
    void (*SetLogicFlag)(unsigned long object, unsigned long bits);
    void (*ResetLogicFlag)(unsigned long object, unsigned long bits);
    unsigned long (*GetLogicFlags)(unsigned long object);  // 0xFFFFFFFF when no object
    unsigned long (*CreateGameObject)(unsigned long proxy, const DTMatrix* placement);  // 0 on failure
    void (*SetGameObjectVisible)(unsigned long object, int visible);
    int (*IsGameObjectVisible)(unsigned long object);  // -1 when no object
    long (*KillObject)(unsigned long object);            // 0
    void* (*GetGameBuffer)(unsigned long id, unsigned long size);
    void (*FreeGameBuffer)(unsigned long id);
    void (*SetContextFlag)(unsigned long object, unsigned long value);
    unsigned long (*GetContextFlag)(unsigned long object);
    long (*GetCurrentStateID)(unsigned long object);  // -1 when no object
    long (*SendMessageTo)(unsigned long object, unsigned long message, unsigned long parameter, void* data);
    unsigned long (*GetUID)(unsigned long object);
    unsigned long (*GetDefUid)(unsigned long objectOrProxy);
    unsigned long (*GetDefProxyUid)(unsigned long object);
    long (*RegisterNotify)(unsigned long listener, unsigned long source, unsigned long type, unsigned long function);
    long (*RegisterNotifyEx)(unsigned long listener, unsigned long source, unsigned long type,
                             unsigned long function, void* userData, long (*release)(void*));
    void* (*GetCurrentCallbackUserData)();
    void (*UnregisterNotify)(unsigned long listener, unsigned long source, unsigned long type);
    void (*UnregisterAllNotify)(unsigned long listener);
    void (*AddChild)(unsigned long parent, unsigned long parentJoint, unsigned long child, unsigned long flags);
    void (*LeaveParent)(unsigned long object, unsigned long flags);
    void (*RemoveAllChildren)(unsigned long object, unsigned long flags);
    void (*GetPosition)(unsigned long object, unsigned long joint, DTVector3d* out);
    void (*GetLookAt)(unsigned long object, unsigned long joint, DTVector3d* out);
    void (*GetLookUp)(unsigned long object, unsigned long joint, DTVector3d* out);
    void (*GetLookRight)(unsigned long object, unsigned long joint, DTVector3d* out);
    void (*Translate)(unsigned long object, const DTVector3d* delta);
    void (*SetTranslation)(unsigned long object, const DTVector3d* position);
    void (*Rotate)(unsigned long object, const DTVector3d* axis, float angle);
    void (*RotateAround)(unsigned long object, const DTVector3d* axis, float angle, const DTVector3d* point);
    void (*SetRotation)(unsigned long object, const DTVector3d* axis, float angle);
    void (*AlignAtWith)(unsigned long object, const DTVector3d* direction);
    void (*LookAtAlignUp)(unsigned long object, const DTVector3d* at, const DTVector3d* up);
    void (*LookUpAlignAt)(unsigned long object, const DTVector3d* up, const DTVector3d* at);
    void (*TakeOrientation)(unsigned long object, unsigned long source, unsigned long sourceJoint);
    void (*SetIdentity)(unsigned long object);
    void (*TransformVector)(unsigned long object, const DTVector3d* in, DTVector3d* out);
    void (*InvertTransformVector)(unsigned long object, const DTVector3d* in, DTVector3d* out);
    float (*GetRenderBSphere)(unsigned long object, DTVector3d* centre, float* radius);  // -1 without model
    void (*SetRenderBSphere)(unsigned long object, const DTVector3d* centre, float radius);
    void (*SetGroupBitMask)(unsigned long object, unsigned long mask);
    unsigned long (*GetGroupBitMask)(unsigned long object);
    void (*EnableClipping)(unsigned long object, int enable, unsigned long bits);
    long (*EnableObject)(unsigned long object, int enable);
    int (*IsEnabled)(unsigned long object);
    unsigned long (*GetClippingReferenceObject)();
    long (*SetClippingReferenceObject)(unsigned long object);
    void (*GetClippingParams)(unsigned long object, EFClippingParams* out);
    void (*SetClippingParams)(unsigned long object, const EFClippingParams* params, int recursive);
    void (*SetShadowParams)(unsigned long object, const ShadowParams_* params);
    long (*GetShadowParams)(unsigned long object, ShadowParams_* out);
    void (*SetShadowReceiver)(unsigned long object, int on);
    int (*GetShadowReceiver)(unsigned long object);
    void (*DisplayInfo)(unsigned long object, const char* text, unsigned long a, unsigned long b);
    void (*SetTranslationSafe)(unsigned long object, const DTVector3d* position);
    long (*SetLMat)(unsigned long object, const DTMatrix* matrix);
    DTMatrix* (*GetLMat)(unsigned long object);
    DTMatrix* (*GetWMat)(unsigned long object);
    long (*SetBoneLMat)(unsigned long object, unsigned long joint, const DTMatrix* matrix);
    DTMatrix* (*GetBoneLMat)(unsigned long object, unsigned long joint);
    DTMatrix* (*GetBoneWMat)(unsigned long object, unsigned long joint);
    long (*GetTransfo)(unsigned long object, unsigned long joint, DTTransfo** out);
    unsigned long (*GetNbJoints)(unsigned long object);
    int (*ValidateJoint)(unsigned long object, unsigned long joint);
    long (*SetTransparencyMode)(unsigned long object, unsigned long ignored, unsigned long mode);
    unsigned long (*GetTransparencyMode)(unsigned long object, unsigned long ignored);
    void (*GetObjectRenderStates)(unsigned long object, unsigned long ignored, _EFObjectRenderStates* out);
    void (*SetObjectRenderStates)(unsigned long object, unsigned long ignored, const _EFObjectRenderStates* states);
    long (*EnableMirrorEffect)(unsigned long object, int on);
    void (*GetParentID)(unsigned long object, unsigned long* out);
    long (*GetParentJointIndex)(unsigned long object, unsigned long joint, unsigned long* out);
    int (*FreezeJointLMatUpdate)(unsigned long object, unsigned long joint, int freeze);
    void (*GroupShadows)(unsigned long count, unsigned long* handles);
    void (*SetRenderGroup)(unsigned long object, unsigned long group);
    void (*GetRenderGroup)(unsigned long object, unsigned long* out);
    void (*SetDefaultSurfaceType)(unsigned long object, unsigned long type);
    unsigned long (*GetDefaultSurfaceType)(unsigned long object);
    void (*SetDefaultJointIdSound)(unsigned long object, unsigned long joint);
    unsigned long (*GetDefaultJointIdSound)(unsigned long object);
    long (*GetPipelineObjects)(unsigned long type, GameObjListQueryContext_t_* context);
    long (*GetEnabledObjects)(GameObjListQueryContext_t_* context);
    long (*GetDisabledObjects)(GameObjListQueryContext_t_* context);
    long (*GetObjectsInCutScene)(GameObjListQueryContext_t_* context);
    long (*BroadcastMessage)(BroadcastMessageContext_t_* context);
    long (*PushCurrentObject)(unsigned long object);
    long (*PopCurrentObject)();
    long (*RegisterInterfaces)(unsigned long object, unsigned long count, LogicInterface_t_* records);
    long (*RegisterInterface)(unsigned long object, LogicInterface_t_ record);
    long (*QueryInterface)(unsigned long object, unsigned long id, LogicInterface_t_** out);
    int (*IsInFrustum)(unsigned long object, long* code);
    int (*IsTransparent)(unsigned long object);
    unsigned long (*GetUniqueStamp)(unsigned long object);
    int (*Has3dModel)(unsigned long object);
    int (*IsLogicClipped)(unsigned long object);
    void (*AssociateObjectWithWiimote)(unsigned long object, unsigned long remote);
    void (*DisassociateObjectWithWiimote)(unsigned long object, unsigned long remote);
    void (*ClearAssociatedWiimotes)(unsigned long object);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiGameObj_) == kApiGameObjSlots * sizeof(EFApiSlot), "gApiGameObj has 117 slots");
static_assert(offsetof(ApiGameObj_, CreateGameObject) == 5 * 4 && offsetof(ApiGameObj_, AddChild) == 23 * 4 &&
                  offsetof(ApiGameObj_, GetTransfo) == 65 * 4 && offsetof(ApiGameObj_, SetRenderGroup) == 77 * 4 &&
                  offsetof(ApiGameObj_, RegisterInterface) == 91 * 4 &&
                  offsetof(ApiGameObj_, ClearAssociatedWiimotes) == 100 * 4,
              "gApiGameObj slots");

// gApiAnim: the animations of a game object's animation manager, by the object's unique id (0x2AFFFFFF: the
// object whose logic runs). Animation ids: top byte 0 a local animation index, 0x51 / 0x52 / 0x53 a state
// machine, sequence or blend tree, any other the unique id of a shared joint animation. Each entry gives
// the value in its comment when the object, its manager or what the entry names is missing.
// The blend request logic fills (null: the defaults {0xBBFFFFFF, 0.1, 1.0, 0.1, -1.0}).
struct EFBlendParams_
{
    unsigned long muiBlendId;
    float mfFadeIn;
    float mfWeight;
    float mfFadeOut;
    float mfSoundThreshold;  // negative: every child's sound events play
};
static_assert(sizeof(EFBlendParams_) == 20, "EFBlendParams_ is five words");
// One event of an animation resource, as GetCallbacks fills it.
struct AnimCbInfo_
{
    float mfTime;
    unsigned long muiAnimId;
    unsigned long muiType;
    unsigned long muiParameter;
    unsigned long muiZero;
    unsigned long mauiCustom[3];  // type 10 with a custom-callback record: its three words, else unchanged
};
static_assert(sizeof(AnimCbInfo_) == 32, "AnimCbInfo_ is eight words");
struct ApiAnim_
{
    unsigned long (*Play)(unsigned long object, unsigned long id, unsigned long flags, float blendTime);  // 0
    unsigned long (*PlayBlend)(unsigned long object, unsigned long index, unsigned long flags, float blendTime,
                               EFBlendParams_* request);  // 0
    void (*ChangeBlendParams)(unsigned long object, EFBlendParams_* request);
    void (*StopAnim)(unsigned long object, unsigned long id);
    void (*StopAllAnim)(unsigned long object);
    float (*GetTime)(unsigned long object, unsigned long id);  // 0
    void (*SetTime)(unsigned long object, unsigned long id, float time);
    float (*GetSpeed)(unsigned long object, unsigned long id);  // 0
    void (*SetSpeed)(unsigned long object, unsigned long id, float speed);
    void (*SetAllSpeed)(unsigned long object, float speed);
    float (*GetDuration)(unsigned long object, unsigned long id);  // 0
    void (*Connect)(unsigned long object, unsigned long index, unsigned long target);
    long (*GetGroup)(unsigned long object, unsigned long id);  // -1
    void (*BeginTree)(unsigned long object);
    unsigned long (*PlayBlendConnect)(unsigned long object, unsigned long index, unsigned long target,
                                      unsigned long flags, EFBlendParams_* request);  // 0
    void (*EndTree)(unsigned long object);
    float (*GetExposedValue)(unsigned long object, unsigned long tree, unsigned long value);  // 0
    void (*SetExposedValue)(unsigned long object, unsigned long tree, unsigned long value, float v);
    void (*SetSequenceLinkDuration)(unsigned long object, unsigned long link, float seconds);
    void (*SetSequenceLinkType)(unsigned long object, unsigned long link, unsigned long type);
    void (*SetAnimSet)(unsigned long object, unsigned long set);
    unsigned long (*IsAnimPlaying)(unsigned long object, unsigned long id);  // 0
    unsigned long (*GetNbAnims)(unsigned long object);                        // 0
    unsigned long (*GetAnimResUid)(unsigned long object, unsigned long id);   // 0
    unsigned long (*GetPlayFlags)(unsigned long object);                      // 0
    long (*PlayState)(unsigned long object, unsigned long state, unsigned long flags);  // -1
    long (*GetCurrentState)(unsigned long object);  // 0 without an object; -1 without a state machine
    unsigned long (*CanReach)(unsigned long object, unsigned long state);  // always 0
    unsigned long (*GetPlayingGroups)(unsigned long object);               // 0
    unsigned long (*GetNbCharAnimFrames)(unsigned long object, unsigned long id);  // 0
    EFApiSlot mHole30;
    unsigned long (*GetCharAnimStream)(unsigned long object, unsigned long id);  // 0
    unsigned long (*GetNbCustomFiles)(unsigned long object, unsigned long id);   // 0
    unsigned long (*GetCustomFile)(unsigned long object, unsigned long id, unsigned long n);  // 0
    unsigned long (*GetNbStateMachines)(unsigned long object);                    // 0
    unsigned long (*GetNbStates)(unsigned long object, unsigned long machine);    // 0
    unsigned long (*GetNbSequences)(unsigned long object);                        // 0
    unsigned long (*GetNbTrees)(unsigned long object);                            // 0
    unsigned long (*GetSequenceLinkType)(unsigned long object, unsigned long link);  // 0
    unsigned long (*GetPlayingStepID)(unsigned long object);                         // 0
    unsigned long (*GetSequenceChildID)(unsigned long object, unsigned long step);   // 0
    unsigned long (*GetStateChildID)(unsigned long object, unsigned long state);     // 0
    unsigned long (*GetStateMachineStateChildID)(unsigned long object, unsigned long machine,
                                                 unsigned long state);  // 0
    unsigned long (*GetStateMachineStateIsLooping)(unsigned long object, unsigned long machine,
                                                   unsigned long state);  // 0
    unsigned long (*GetSequenceNbSteps)(unsigned long object);            // 0
    unsigned long (*GetAnimSet)(unsigned long object);                    // 0
    const char* (*GetSequenceStepName)(unsigned long object, unsigned long step);  // "Unknown step"
    const char* (*GetStateMachineName)(unsigned long object, unsigned long machine);  // null
    const char* (*GetStateName)(unsigned long object, unsigned long machine, unsigned long state);  // null
    const char* (*GetSequenceName)(unsigned long object, unsigned long sequence);  // null
    const char* (*GetTreeName)(unsigned long object, unsigned long tree);          // null
    long (*SetAnimSpeedFactor)(float factor);  // 0
    float (*GetAnimSpeedFactor)();
    float (*GetSequenceLinkDuration)(unsigned long object, unsigned long link);  // 0
    unsigned long (*GetNumCallbacks)(unsigned long object, unsigned long id);    // 0
    // The event count; fills *out from event `index` when it is below the count. -1 without an animation.
    long (*GetCallbacks)(unsigned long object, unsigned long id, AnimCbInfo_* out, unsigned long index);
    unsigned long (*IsCustomCallbackType)(unsigned long object, unsigned long type);  // 0
    void (*SetDelay)(unsigned long object, float seconds);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiAnim_) == kApiAnimSlots * sizeof(EFApiSlot), "gApiAnim has 74 slots");
static_assert(offsetof(ApiAnim_, mHole30) == 30 * 4 && offsetof(ApiAnim_, GetCharAnimStream) == 31 * 4 &&
                  offsetof(ApiAnim_, SetAnimSpeedFactor) == 51 * 4 && offsetof(ApiAnim_, SetDelay) == 57 * 4,
              "gApiAnim slots");

// gApiCamera: engine cameras by camera id (0x69FFF000 | index; only the low 12 bits are compared). The
// first active camera (lowest index) draws the frame. Getters of an absent camera answer the default in
// their comment; setters then do nothing. View windows are half extents at distance 1 (perspective) or in
// world units (orthographic); angles in radians; screen points are fractions with (0, 0) at the top left.
struct ApiCamera_
{
    unsigned long (*CreateCamera)(unsigned long object);  // on the object's transform; 0xFFFFFFFF: no object
    void (*Activate)(unsigned long camera, unsigned long on);
    void (*SetPriority)(unsigned long camera, float priority);  // does nothing
    float (*GetPriority)(unsigned long camera);                 // -1
    void (*SetFarClipPlane)(unsigned long camera, float farClip);
    void (*SetNearClipPlane)(unsigned long camera, float nearClip);
    float (*GetFarClipPlane)(unsigned long camera);   // -1
    float (*GetNearClipPlane)(unsigned long camera);  // -1
    void (*SetClearColor)(unsigned long camera, const CColor_* colour);
    void (*SetClearMode)(unsigned long camera, unsigned long mode);  // 0x1 colour, 0x2 depth, 0x4 stencil
    void (*SetProjection)(unsigned long camera, unsigned long type);  // 1 orthographic, else perspective
    void (*GetViewWindow)(unsigned long camera, float* width, float* height);
    void (*SetViewWindow)(unsigned long camera, float width, float height);
    void (*SetDisplayArea)(unsigned long camera, const CRect_* area);
    void (*GetDisplayArea)(unsigned long camera, CRect_* area);
    void (*SetViewportAspectRatioFactor)(unsigned long camera, float factor);
    float (*GetViewportAspectRatioFactor)(unsigned long camera);  // 1
    void (*SetRenderFlag)(unsigned long camera, unsigned long flags);
    void (*SetFOV)(unsigned long camera, float fov);  // vertical
    float (*GetFOV)(unsigned long camera);            // -1
    void (*TakeSnapShot)(unsigned long camera, const char* name);
    long (*ProjectOntoFrustum)(unsigned long camera, DTVector3d* out, const DTVector3d* in);  // 0
    // 0 outside, 1 wholly inside, 2 crossing a plane; 0 for an absent camera.
    long (*IsSphereInFrustrum)(unsigned long camera, const DTVector3d* centre, float radius);
    void (*EnableFog)(unsigned long camera, int on);
    void (*SetFogType)(unsigned long camera, unsigned long type);
    unsigned long (*GetFogType)(unsigned long camera);  // 0
    void (*SetFogColor)(unsigned long camera, const CColor_* colour);
    void (*SetFogDensity)(unsigned long camera, float density);
    float (*GetFogDensity)(unsigned long camera);  // 0
    void (*SetFogNear)(unsigned long camera, float nearDistance);
    float (*GetFogNear)(unsigned long camera);  // 0
    void (*SetFogNear2)(unsigned long camera, float nearDistance);  // the same entry as slot 29
    float (*GetFogNear2)(unsigned long camera);                      // the same entry as slot 30
    void (*SetFogFar)(unsigned long camera, float farDistance);
    float (*GetFogFar)(unsigned long camera);  // 0
    void (*EnableDof)(unsigned long camera, int on);
    void (*SetDofType)(unsigned long camera, unsigned long type);
    int (*GetDofType)(unsigned long camera);  // 0
    void (*SetDofNearPlane)(unsigned long camera, float value);  // distances are stored as absolute values
    float (*GetDofNearPlane)(unsigned long camera);               // 0
    void (*SetDofFarPlane)(unsigned long camera, float value);
    float (*GetDofFarPlane)(unsigned long camera);
    void (*SetDofNearFocus)(unsigned long camera, float value);
    float (*GetDofNearFocus)(unsigned long camera);
    void (*SetDofFarFocus)(unsigned long camera, float value);
    float (*GetDofFarFocus)(unsigned long camera);
    void (*DestroyCamera)(unsigned long camera);
    void (*ProjectPoint)(unsigned long camera, const DTVector3d* point, DTVector3d* screen);  // absent: 0
    void (*UnprojectPoint)(unsigned long camera, const DTVector3d* screen, DTVector3d* direction);  // absent: 0
    void (*SetTextureRender)(unsigned long camera, unsigned long texture, long keep);
    unsigned long (*GetCamera)();  // the first active camera; 0xFFFFFFFF when none
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiCamera_) == kApiCameraSlots * sizeof(EFApiSlot), "gApiCamera has 67 slots");
static_assert(offsetof(ApiCamera_, IsSphereInFrustrum) == 22 * 4 && offsetof(ApiCamera_, SetFogNear2) == 31 * 4 &&
                  offsetof(ApiCamera_, DestroyCamera) == 46 * 4 && offsetof(ApiCamera_, GetCamera) == 50 * 4,
              "gApiCamera slots");

// A palette colour.
struct ApiRGBA_
{
    uint8_t r, g, b, a;
};

// A texture's UV matrix as logic hands it to a model.
struct _sUVMatrixAnimData
{
    unsigned long muiMaterial;  // the texture's unique id
    DTMatrix* mpMatrix;
};
static_assert(sizeof(_sUVMatrixAnimData) == 8, "a UV-matrix record is 8 bytes");

// gApiGraphics: the render phases a logic render callback composes its frame from, the callback itself,
// display queries and the per-model drawing settings. The entries labelled "model" find the game object's
// model instance and do nothing without one. Slots of the groups still to come are pending.
// The stencil-shadow options logic sets (24 bytes): flags (0x1 blur, 0x2 passed on; others dropped), the
// shadow strength as a float's bits, and the colour (passed on).
struct _sStencilShadowsOptions
{
    unsigned long muiFlags;
    unsigned long muiStrength;
    CColor_ mColor;
};
static_assert(sizeof(_sStencilShadowsOptions) == 24, "stencil-shadow options are 24 bytes");
// The common drop-down shadow texture by its texture-dictionary id (0: none).
struct _sShadowDropdownOptions
{
    unsigned long muiTexture;
};

// Three waves of four values each: amplitude, spatial frequency, direction (radians about the up axis),
// phase speed (per frame, over 60).
struct _sPWWaveParams
{
    float mafWaves[3][4];
};
static_assert(sizeof(_sPWWaveParams) == 48, "_sPWWaveParams is 48 bytes");
struct ApiGraphics_
{
    long (*StartPaletteTransition)(const _sPaletteTransitionData* data);  // 0
    // A texture fade of the object's model (EFTexFader::FadeTo); nothing without the object or its model,
    // and a request without texture or with a duration that is negative or not a number is refused.
    void (*TexFaderPlay)(unsigned long object, const _sTexFaderParams* params);  // 1
    // Motion trails: the id of a new trail (0xFFFFFFFF refused: no point, no row, more than 24 points).
    unsigned long (*MTCreateSystem)(unsigned long controlPoints, unsigned long rows, unsigned long flags);
    void (*MTDestroySystem)(unsigned long trail);
    void (*MTSetFrequency)(unsigned long trail, float period);  // s between samples
    void (*MTSetLifeSpan)(unsigned long trail, unsigned long point, float lifeSpan);
    void (*MTSetJoint)(unsigned long trail, unsigned long point, unsigned long object, unsigned long jointKey);
    void (*MTSetPosition)(unsigned long trail, unsigned long point, const DTVector3d* position);
    void (*MTSetRGB)(unsigned long trail, unsigned long point, float r, float g, float b);
    void (*MTSetTexture)(unsigned long trail, unsigned long texture);
    void (*MTSetV)(unsigned long trail, unsigned long point, float v);
    void (*MTSetTextureTiling)(unsigned long trail, unsigned long tiling);
    void (*MTSetAlphaWeight)(unsigned long trail, float weight);
    void (*MTStart)(unsigned long trail);
    void (*MTStopTracking)(unsigned long trail);
    void (*MTStopDraw)(unsigned long trail);
    // Components are clamped to 0..1; the multiply and add colours of the model.
    void (*SetGameObjBlendColor)(unsigned long object, unsigned long, const CColor_* multiply, const CColor_* add);
    void (*GetGameObjBlendColor)(unsigned long object, unsigned long, CColor_* multiply, CColor_* add);
    EFApiSlot maPending18[2];  // sphere mapping, contours
    // Model: on != 0 gives the materials of levels 0 to lod that show the texture (data's material id, a
    // texture's unique id) the data's matrix in the model's UV-matrix list; 0 removes them.
    void (*ActivateUVMatrixAnimation)(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                                      const _sUVMatrixAnimData* data);
    // Model: copies the data's matrix into those materials' entries.
    void (*UpdateUVMatrixAnimation)(unsigned long object, unsigned long, unsigned long lod, const _sUVMatrixAnimData* data);
    long (*GraphicsGetDisplayMode)(uint32_t* mode);  // 0, 1 or 2; EFR_NULL_POINTER for a null pointer
    float (*GraphicsGetHardwareRefreshRate)();       // Hz
    // The object's logic callback of that id draws every frame; object 0xFFFFFFFF removes it.
    void (*SetRenderCB)(unsigned long object, unsigned long callback);
    void (*SetPostRenderHudCB)(void (*callback)());
    // The camera becomes the current camera of the phase entries (the world prepared for it).
    void (*PrepareRender)(unsigned long camera);
    void (*PostRender)(unsigned long camera);
    // The world's reduced preparation of the camera: its frustum, environment lights and environments.
    void (*PrepareObjectRender)(unsigned long camera);
    unsigned long (*SimpleWaterInit)(unsigned long texture, float a, float b, unsigned long c);
    void (*SimpleWaterRender)();
    void (*SimpleWaterClear)();
    void (*SuppressScreenSaver)(unsigned long on);
    void (*ClearRender)();
    void (*BeginRender)();
    void (*PrepareSnapShot)();
    void (*RenderDome)();
    void (*RenderOpaqueMap)();
    void (*RenderTransparentMap)();
    void (*RenderOpaqueClones)();
    void (*RenderTransparentClones)();
    void (*RenderGameObjects)(unsigned long long mask, unsigned long);  // does nothing
    // Render-group masks; the game-object passes leave out group 63 (the dome's).
    void (*PreRenderOTGameObjects)(unsigned long long mask);
    void (*RenderOpaqueGameObjects)(unsigned long long mask);
    void (*RenderTransparentGameObjects)(unsigned long long mask);
    void (*RenderOpaqueDynamicGeometries)(unsigned long long mask);
    void (*RenderTransparentDynamicGeometries)(unsigned long long mask);
    void (*RenderParticles)(unsigned long mask);
    void (*RenderOpaqueBillboards)(unsigned long mask);
    void (*RenderTransparentBillboards)(unsigned long mask);
    void (*RenderMotionTrails)();
    void (*RenderDebugGraphics)();
    void (*RenderWater)();
    void (*RenderHighDynamicRange)();
    void (*RenderBlurEffect)();
    void (*RenderPaintEffect)();
    void (*RenderStencilShadowBlurEffect)();
    void (*RenderDofEffect)();
    void (*RenderWrapEffect)();
    void (*EndRender)();
    void (*EndAARender)();
    void (*EnableAARender)(long on);
    void (*PrepareHud)(float dt);
    void (*RenderHud)(unsigned long window);  // 0xFFFFFFFF: the root
    void (*RenderHudTexture)(unsigned long window, unsigned long texture, long clear, long stencilWrite);
    void (*RenderScaleform)();  // does nothing
    void (*RenderCollMap)();
    void (*RenderStencilShadows)();
    void (*RenderShadowTextures)();
    void (*FlushShadowTextures)();
    void (*FlipRender)(float dt);
    // Environment clones: the cull-distance factor k (above 0, else EFR_WORLD_OUT_OF_RANGE) scales every
    // model's fade and cull distances; without fading every listed clone is drawn opaque.
    long (*SetGlobalEnvCloneCullDistanceFactor)(float k);  // 71
    float (*GetGlobalEnvCloneCullDistanceFactor)();
    long (*SetGlobalEnvCloneFadingEnable)(long on);  // 0
    bool (*GetGlobalEnvCloneFadingEnable)();
    void (*BeginScreenSpaceDistortion)();
    void (*EndScreenSpaceDistortion)();
    void (*RenderScreenSpaceDistortion)();
    void (*RenderAllVfx)();
    // Clone model `model` of the environment with unique id `env` (item type 24): 0 without doing anything
    // when the environment is not loaded; EFR_WORLD_OUT_OF_RANGE for a model index past its model table.
    // Wind shear: direction (x, z) and factor each in -1..1, else EFR_WORLD_OUT_OF_RANGE.
    long (*SetEnvCloneModelWindShearDirection)(unsigned long env, unsigned long model, float x, float z);  // 79
    long (*SetEnvCloneModelWindShearFactor)(unsigned long env, unsigned long model, float factor);
    long (*GetEnvCloneModelLMat)(unsigned long env, unsigned long model, DTMatrix** matrix);  // may write null
    long (*ReplaceEnvCloneModel)(unsigned long env, unsigned long model, unsigned long drawnWith);
    long (*GetEnvCloneModelFadeDistance)(unsigned long env, unsigned long model, float* distance);
    long (*SetEnvCloneModelFadeDistance)(unsigned long env, unsigned long model, float distance);  // culled 10 further
    // The model index of every clone group with a clone centre inside the sphere, appended at out[*count]
    // while *count < capacity (the count is not reset; a model may be listed more than once).
    long (*GetEnvCloneModelListInSphere)(unsigned long env, const DTVector3d* centre, float radius,
                                         unsigned long capacity, unsigned long* out, unsigned long* count);  // 85
    // Water planes (ids from the effect manager). CreateWaterPlane: patch count, patch list, position, size,
    // texture id, second texture id (0: none), out id; 0, or 1 when the plane could not be made.
    long (*CreateWaterPlane)(unsigned long count, const unsigned long* patches, const DTVector3d* position,
                             float size, unsigned long texture, unsigned long texture2,
                             unsigned long* id);  // 86
    long (*SetWaterWaves)(unsigned long id, const struct _sPWWaveParams* waves);
    long (*SetWaterTextureAnims)(unsigned long id, const DTVector3d* first, const DTVector3d* second,
                                 const DTVector3d* third, const DTVector3d* fourth);
    long (*SetWaterColors)(unsigned long id, const CColor_* first, const CColor_* second);
    long (*DestroyWaterPlane)(unsigned long id);  // 90
    // model: a negative level returns to the choice by distance; a level the model lacks: EFR_OUT_OF_RANGE.
    long (*ForceFixedLOD)(unsigned long object, unsigned long, long level);
    // Dynamic geometry (ids from 0x64800000): EFR_WRONG_OBJECT for an id that names none; models by their
    // unique id, EFR_FAILURE when not loaded. Create: model, game object (0: none), joint (0x7FFFFFFF: the
    // object's own transform), out id; EFR_NO_GAME_OBJECT, EFR_NO_JOINT, EFR_FAILURE (no model: no id).
    long (*DynamicGeometryCreate)(unsigned long model, unsigned long object, unsigned long joint, unsigned long* id);
    long (*DynamicGeometryDestroy)(unsigned long id);
    DTTransfo* (*DynamicGeometryGetTransfo)(unsigned long id, long* code);
    long (*DynamicGeometryReplaceTexture)(unsigned long id, unsigned long layer, unsigned long oldTexture,
                                          unsigned long newTexture);
    long (*DynamicGeometrySetFlags)(unsigned long id, unsigned short flags);  // 0x1 hidden, 0x2 no z write, 0x4 no z test
    unsigned long (*DynamicGeometryGetFlags)(unsigned long id, long* code);
    long (*DynamicGeometrySetBlendColor)(unsigned long id, const CColor_* colour);
    long (*DynamicGeometryGetBlendColor)(unsigned long id, CColor_* colour);
    long (*DynamicGeometryModelSetFlags)(unsigned long model, unsigned short flags);  // 0x1 transparent, 0x2 effects
    long (*DynamicGeometryModelResetFlags)(unsigned long model, unsigned short flags);
    unsigned long (*DynamicGeometryModelGetFlags)(unsigned long model, long* code);
    long (*DynamicGeometrySetRenderGroup)(unsigned long id, unsigned long long groups);
    void (*SetGlobalCullMode)(unsigned long mode);  // empty on this console
    // Full-motion video into the texture of textureId (flags 0x1 24-bit colour, 0x2 loop); one at a time.
    long (*PlayVideo)(const char* name, unsigned long track, unsigned long textureId, database::MemorySlot* slot,
                      unsigned long flags);  // 0 playing, 1 failed
    void (*PrebufferVideo)(const char* name);
    void (*CancelVideoPrebuffering)();
    void (*PauseVideo)(unsigned long paused);
    void (*StopVideo)();
    void (*GotoVideoFrame)(unsigned long frame);  // 0 is taken as 1
    long (*IsVideoPlaying)();
    unsigned long (*GetVideoCurrentFrame)();
    unsigned long (*GetVideoTotalFrames)();
    float (*GetVideoFrameRate)();
    unsigned long (*GetFPS)();    // the frame-rate limit; 0 without one
    void (*SetFPS)(unsigned long fps);  // capped by "MaxFPS" (30 when absent); 0 removes the limit
    void (*ActivateVariableDeltaTime)(unsigned long on);
    void (*ActivateVariableDeltaTimeWithMaxFPS)(unsigned long on, unsigned long maxFps);  // maxFps of 2 or more
    // model: a texture of a layer replaced by another (dictionary ids; 0 or the old one cancels).
    void (*ReplaceTexture)(unsigned long object, unsigned long, unsigned long layer, unsigned long oldTexture,
                           unsigned long newTexture);
    // model: a palette replaced on the model's textures (unique ids; texture 0: every texture).
    void (*ReplacePalette)(unsigned long object, unsigned long, unsigned long texture, unsigned long oldPalette,
                           unsigned long newPalette);
    // A run-time texture of width x height (1 to 1024) at 32 bits a pixel under the id (with bit 23 set);
    // flags 0x800 gives it its pixel buffer at once. 1; 0 when the size is refused or the id is taken.
    long (*CreateTexture)(unsigned long width, unsigned long height, unsigned long texture, unsigned long flags);
    long (*CopyTexture)(unsigned long texture, unsigned long source);  // 0; does nothing on this console
    long (*LockTextureBuffer)(unsigned long texture, long lock);      // 0; does nothing on this console
    void (*DestroyTexture)(unsigned long texture);                    // run-time textures only
    void (*UpdateTexture)(unsigned long texture, const unsigned char* pixels);  // does nothing
    // Null outputs are skipped; an unknown texture writes nothing.
    void (*GetTextureInfo)(unsigned long texture, unsigned long* width, unsigned long* height,
                           unsigned long* bitsPerPixel, unsigned long* size, const unsigned char** pixels,
                           unsigned long* palette);
    void (*GetPaletteInfo)(unsigned long palette, unsigned short* colours);
    // Colours first to first + count - 1 (those below the palette's count).
    void (*GetPaletteColors)(unsigned long palette, unsigned short first, unsigned short count, ApiRGBA_* out);
    void (*SetPaletteColors)(unsigned long palette, unsigned short first, unsigned short count, ApiRGBA_* colours);
    void (*SetPS2DMASize)(unsigned long);
    void (*ChangeDisplayMode)(uint32_t mode);  // does nothing on this console
    void (*SetMinVSyncWait)(unsigned long);
    void (*EnableMouseCursor)(long);
    void (*SetStencilShadowsOptions)(const struct _sStencilShadowsOptions* options);  // 134
    long (*GetStencilShadowsOptions)(struct _sStencilShadowsOptions* options);        // 0
    void (*ActivateShadowMap)(long on, const void* options);                          // does nothing
    void (*GenerateShadowmap)(const DTVector3d* position);                            // does nothing
    void (*SetShadowDropdownOptions)(const struct _sShadowDropdownOptions* options);
    void (*GetShadowDropdownOptions)(struct _sShadowDropdownOptions* options);
    unsigned long (*MakeTextureUid)(unsigned long n);  // 0x22FFF000 | (n & 0xFFF)
    void (*SetPreviousFrameBlendRatio)(float);
    float (*GetPreviousFrameBlendRatio)();  // 0
    void (*ApplyXboxGammaRamp)(void*);
    void (*UnapplyXboxGammaRamp)();
    void (*SetGCFilter)(unsigned char*);
    void (*SetGammaCorrection)(uint32_t mode);
    // The environment with unique id `env`: its root sphere; its drawing switch (unknown: nothing, 0).
    void (*GetEnvBoundingSphere)(unsigned long env, DTVector3d* centre, float* radius);  // 147
    long (*IsEnvRenderingEnabled)(unsigned long env);
    void (*EnableEnvRendering)(unsigned long env, unsigned long on);
    EFApiSlot maPending150[3];  // render states of the current camera
    void (*EnableCloneSorting)(long opaque, long transparent);
    void (*EnableGameObjectSorting)(long opaque, long transparent);
    EFApiSlot maPending155[1];  // the Z test of the current camera
    void (*SetTextureLODDistance)(unsigned long level, float distance);  // level clamped to 1-3
    long (*SetWidescreenMode)(unsigned long camera, long wide);  // 0 when no camera has the id
    long (*IsConsoleWidescreen)(long* wide);                     // always 1
    void (*GetResolution)(unsigned long* width, unsigned long* height);  // writes nothing
    void* (*GetAPIScaleform)();                                          // null
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiGraphics_) == kApiGraphicsSlots * sizeof(EFApiSlot), "gApiGraphics has 177 slots");
static_assert(offsetof(ApiGraphics_, MTCreateSystem) == 2 * 4 && offsetof(ApiGraphics_, MTStopDraw) == 15 * 4 &&
                  offsetof(ApiGraphics_, SetGameObjBlendColor) == 16 * 4 && offsetof(ApiGraphics_, ClearRender) == 33 * 4 &&
                  offsetof(ApiGraphics_, ActivateUVMatrixAnimation) == 20 * 4 &&
                  offsetof(ApiGraphics_, UpdateUVMatrixAnimation) == 21 * 4 &&
                  offsetof(ApiGraphics_, FlipRender) == 70 * 4 && offsetof(ApiGraphics_, RenderAllVfx) == 78 * 4 &&
                  offsetof(ApiGraphics_, ForceFixedLOD) == 91 * 4 && offsetof(ApiGraphics_, ReplacePalette) == 120 * 4 &&
                  offsetof(ApiGraphics_, DynamicGeometryCreate) == 92 * 4 &&
                  offsetof(ApiGraphics_, DynamicGeometrySetRenderGroup) == 103 * 4 &&
                  offsetof(ApiGraphics_, PlayVideo) == 105 * 4 && offsetof(ApiGraphics_, GetVideoFrameRate) == 114 * 4 &&
                  offsetof(ApiGraphics_, IsConsoleWidescreen) == 158 * 4 &&
                  offsetof(ApiGraphics_, SetGlobalCullMode) == 104 * 4 && offsetof(ApiGraphics_, GetFPS) == 115 * 4 &&
                  offsetof(ApiGraphics_, CreateTexture) == 121 * 4 && offsetof(ApiGraphics_, MakeTextureUid) == 140 * 4 &&
                  offsetof(ApiGraphics_, EnableCloneSorting) == 153 * 4 &&
                  offsetof(ApiGraphics_, SetTextureLODDistance) == 156 * 4 &&
                  offsetof(ApiGraphics_, GetAPIScaleform) == 160 * 4,
              "gApiGraphics slots");
static_assert(offsetof(ApiGraphics_, CreateWaterPlane) == 86 * 4 &&
                  offsetof(ApiGraphics_, DestroyWaterPlane) == 90 * 4,
              "gApiGraphics water slots");
static_assert(offsetof(ApiGraphics_, SetGlobalEnvCloneCullDistanceFactor) == 71 * 4 &&
                  offsetof(ApiGraphics_, GetGlobalEnvCloneFadingEnable) == 74 * 4 &&
                  offsetof(ApiGraphics_, SetEnvCloneModelWindShearDirection) == 79 * 4 &&
                  offsetof(ApiGraphics_, GetEnvCloneModelListInSphere) == 85 * 4 &&
                  offsetof(ApiGraphics_, GetEnvBoundingSphere) == 147 * 4 &&
                  offsetof(ApiGraphics_, EnableEnvRendering) == 149 * 4,
              "gApiGraphics environment slots");
// gApiFBEffects: per-model frame-buffer distortion and refraction, and the frame-wide effect settings of
// the graphics manager (glow, frame blur, shadow blur, warp, paint), which the render passes read when they
// draw. No entry has a result. Switches count as on when not 0.
struct _sFBDistortion
{
    unsigned long muiFlags;  // bit 0: the model's own multiply and add colours go with the drawing
    float mafColor0[4];      // red, green, blue, alpha
    float mafColor1[4];
    const DTMatrix* mpParam;   // applied before the model's world matrix, or null; must outlive the effect
    unsigned long muiTexture;  // texture-dictionary id
};
struct _sFBRefraction
{
    unsigned long muiFlags;
    float mafColor0[4];
    float mafColor1[4];
    float mfScale;  // the refraction's normal offset scale
    unsigned long muiTexture;
};
static_assert(sizeof(_sFBDistortion) == 44 && offsetof(_sFBDistortion, mpParam) == 36 &&
                  offsetof(_sFBDistortion, muiTexture) == 40 && sizeof(_sFBRefraction) == 44 &&
                  offsetof(_sFBRefraction, mfScale) == 36,
              "frame-buffer effect records are 44 bytes");
struct _sFBGrabParams
{
    unsigned long muiUnused;
    unsigned long muiTexture;  // texture-dictionary id
};
struct _sBlurParameters;  // not read
struct ApiFBEffects_
{
    // Arguments: game object id, (ignored), last level of detail, switch, record (read when on).
    void (*ActivateFrameBufferDistortion)(unsigned long, unsigned long, unsigned long, unsigned long,
                                          const _sFBDistortion*);  // 0
    void (*ActivateFrameBufferRefraction)(unsigned long, unsigned long, unsigned long, unsigned long,
                                          const _sFBRefraction*);
    void (*EnableScreenSpaceDistortion)(unsigned long);
    void (*EnableHighDynamicRange)(unsigned long);
    void (*SetHDRBloomFactor)(float);  // clamped to 0..1
    void (*SetHDRPixelThreshold)(float);
    void (*SetHDRBlurFactor)(float);  // 0 or more
    void (*EnableFrameBlur)(unsigned long, unsigned long);
    void (*SetDepthOfFieldParams)(float, float);
    void (*SetBlurRatio)(float);                         // clamped to 0..1
    void (*SetBlurParameters)(const _sBlurParameters*);  // 10: does nothing
    void (*EnableStencilShadowBlur)(unsigned long);
    void (*EnableWrap)(unsigned long);
    // Flags bit 0x1: mode 1 (own pass), else 0x2: mode 2 (inside depth of field), else off; speed, offset
    // scale, amplitude bound (0 or more), frequency.
    void (*SetWrapParams)(unsigned char, float, int, int, float);
    void (*EnablePaint)(unsigned long);
    // Texture id, brush centre x and y (fractions of the texture), radius (fraction of its smaller side).
    void (*SetPaintParams)(unsigned long, float, float, float);
    void (*GrabFrameBuffer)(const _sFBGrabParams*);  // 16: registers a texture under the id
    void (*FreeGrabbedFrameBuffer)(const _sFBGrabParams*);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiFBEffects_) == kApiFBEffectsSlots * sizeof(EFApiSlot), "gApiFBEffects has 34 slots");
static_assert(offsetof(ApiFBEffects_, SetBlurParameters) == 10 * 4 &&
                  offsetof(ApiFBEffects_, GrabFrameBuffer) == 16 * 4,
              "gApiFBEffects slots");
// gApiTesmora: the physics layer. Actors ("collidables") are handed out and taken back as pointers that
// stay valid while the physics layer keeps the actor; no entry checks that a pointer is live. A game object
// is named by its id (0x2AFFFFFF: the one whose logic runs); a joint id of 0x7FFFFFFF names the object
// itself. Entries return a result code unless their comment says otherwise. The slots typed as EFApiSlot
// (character proxies, phantoms, queries, casts, filters, listeners, floors) hold the group's stub.
namespace Tesmora
{
class Actor;
class CharacterProxy;
}  // namespace Tesmora
namespace database
{
class EFPrimitive;
}
struct TesmoraStepCInfo_;  // what an action callback would receive; never called in this system
struct EnvPrimAttribs_;
// An actor and a triangle of its shape.
struct TesmoraKeyedCollidable_
{
    Tesmora::Actor* mpActor;
    uint32_t muiKey;
};
static_assert(sizeof(TesmoraKeyedCollidable_) == 8, "TesmoraKeyedCollidable_ is two words");
// A triangle of a static collision as logic reads it.
struct TesmoraCollisionPolygonCInfo_
{
    const EnvPrimAttribs_* mpAttributes;
    int32_t miEdgeGrabMask;
    EGPlane mPlane;
    DTVector3d maCorners[3];
};
static_assert(sizeof(TesmoraCollisionPolygonCInfo_) == 60 && offsetof(TesmoraCollisionPolygonCInfo_, mPlane) == 8 &&
                  offsetof(TesmoraCollisionPolygonCInfo_, maCorners) == 24,
              "TesmoraCollisionPolygonCInfo_ layout");
struct TesmoraUnaryAction;
struct TesmoraBinaryAction;
struct ApiTesmora_
{
    long (*CreatePhysicsWorld)();
    long (*GetPhysicsWorldParameters)(TesmoraWorldCinfo_* out);
    long (*SetPhysicsWorldParameters)(const TesmoraWorldCinfo_* in);
    long (*PausePhysicsWorld)(unsigned long pause);
    long (*CreateFromOldPhysics)(unsigned long object);
    long (*RemoveGameObjFromWorld)(unsigned long object);
    long (*EnableCollidableFromJoint)(unsigned long object, unsigned long joint, unsigned long index);
    long (*EnableCollidableFromTag)(unsigned long object, unsigned long tag);
    long (*EnableCollidablePhysics)(Tesmora::Actor* actor);
    long (*DisableCollidablePhysics)(Tesmora::Actor* actor);
    long (*SuspendGameObject)(unsigned long object);
    long (*ResumeGameObject)(unsigned long object);
    long (*FilterAllCollisions)(Tesmora::Actor* actor);
    long (*ResumeAllCollisions)(Tesmora::Actor* actor);
    long (*CGetCollisionBox)(Tesmora::Actor* actor, DTVector3d* min, DTVector3d* max);
    // Makes the phantom a character proxy is built from: a sphere primary volume of that radius on the
    // object's transform, moved by the offset, forced to the phantom kind.
    long (*CreateCamera)(unsigned long object, float radius, const DTVector3d* offset);
    long (*GetCollidableFromCharProxy)(Tesmora::CharacterProxy* proxy, Tesmora::Actor** out);  // does nothing
    long (*GetFloorCollidableHandle)(Tesmora::Actor** out);                                    // writes nothing
    long (*GetCollidableFromIndeces)(unsigned long object, unsigned long joint, unsigned long index,
                                     Tesmora::Actor** out);
    long (*GetCollidableFromPrimTag)(unsigned long object, unsigned long tag, Tesmora::Actor** out);
    long (*GetIndecesFromCollidable)(Tesmora::Actor* actor, unsigned long* object, unsigned long* joint);
    long (*GetPrimTagFromCollidable)(Tesmora::Actor* actor, unsigned long* tag);  // writes nothing
    long (*GetPrimAttribFromCollidable)(Tesmora::Actor* actor, unsigned long index, unsigned long* value);
    long (*GetPrimHandleFromCollidable)(Tesmora::Actor* actor, database::EFPrimitive** out);
    // Flags: 0x1 corners and plane, 0x2 edge-grab mask, 0x4 corners, 0x8 attributes; 1 when the corners
    // cannot be read.
    long (*GetCollisionPolygonCInfo)(const TesmoraKeyedCollidable_* keyed, TesmoraCollisionPolygonCInfo_* out,
                                     unsigned long flags);
    long (*GetCountPrimitivesFromPrimTag)(unsigned long object, unsigned long tag, unsigned long* count);
    long (*GetRBProperties)(Tesmora::Actor* actor, TesmoraRigidBodyCinfo_* out);
    long (*SetRBProperties)(Tesmora::Actor* actor, const TesmoraRigidBodyCinfo_* in);
    long (*GetRBCenterOfMass)(Tesmora::Actor* actor, DTVector3d* out);       // does nothing
    long (*SetRBCenterOfMass)(Tesmora::Actor* actor, const DTVector3d* in);  // does nothing
    long (*ApplyForceToRB)(Tesmora::Actor* actor, const DTVector3d* force);  // over the world's step time
    long (*ApplyPointForceToRB)(Tesmora::Actor* actor, const DTVector3d* force, const DTVector3d* point);
    long (*ApplyImpulseToRB)(Tesmora::Actor* actor, const DTVector3d* impulse);
    long (*ApplyPointImpulseToRB)(Tesmora::Actor* actor, const DTVector3d* impulse, const DTVector3d* point);
    long (*ApplyTorqueToRB)(Tesmora::Actor* actor, const DTVector3d* torque);
    long (*SetRBLinearVelocity)(Tesmora::Actor* actor, const DTVector3d* v);
    long (*GetRBLinearVelocity)(Tesmora::Actor* actor, DTVector3d* out);
    long (*SetRBAngularVelocity)(Tesmora::Actor* actor, const DTVector3d* w);
    long (*GetRBAngularVelocity)(Tesmora::Actor* actor, DTVector3d* out);
    long (*RBForceActive)(Tesmora::Actor* actor);
    long (*RBForceInactive)(Tesmora::Actor* actor);
    long (*SetRBRotation)(Tesmora::Actor* actor, const DTQuaternion* q);
    long (*GetRBRotation)(Tesmora::Actor* actor, DTQuaternion* out);
    // The object's phantom on its own transform becomes a character proxy (null when it has none).
    long (*CreateCharacterProxy)(unsigned long object, const TesmoraCharacterProxyCinfo_* cinfo,
                                 Tesmora::CharacterProxy** out);
    long (*GetCharacterProxyHandle)(unsigned long object, Tesmora::CharacterProxy** out);
    long (*SetCharacterProxyShape)(Tesmora::CharacterProxy* proxy, void* shape);   // does nothing
    long (*GetCharacterProxyShape)(Tesmora::CharacterProxy* proxy, void** shape);  // does nothing
    long (*DestroyCharacterProxy)(Tesmora::CharacterProxy* proxy);                 // does nothing
    long (*GetCharacterProxyVelocity)(Tesmora::CharacterProxy* proxy, DTVector3d* out);
    long (*SetCharacterProxyVelocity)(Tesmora::CharacterProxy* proxy, const DTVector3d* v);
    long (*GetCharacterProxyPosition)(Tesmora::CharacterProxy* proxy, DTVector3d* out);
    long (*SetCharacterProxyPosition)(Tesmora::CharacterProxy* proxy, const DTVector3d* p);
    long (*GetCharacterProxyCinfo)(Tesmora::CharacterProxy* proxy, TesmoraCharacterProxyCinfo_* out);
    long (*SetCharacterProxyCinfo)(Tesmora::CharacterProxy* proxy, const TesmoraCharacterProxyCinfo_* in);
    long (*CheckCharacterProxySupport)(Tesmora::CharacterProxy* proxy, const DTVector3d* direction,
                                       TesmoraSupportSurfaceInfo_* out);
    // A new block from MMMalloc (logic frees it) when there are contacts; *array must be null on entry.
    long (*QueryCharacterContacts)(Tesmora::CharacterProxy* proxy, TesmoraCharacterManifoldInfo_** array,
                                   unsigned long* count);
    // *count = every contact; min(count, capacity) are copied.
    long (*QueryCharacterContactsPrealloc)(Tesmora::CharacterProxy* proxy, unsigned long capacity,
                                           TesmoraCharacterManifoldInfo_* array, unsigned long* count);
    // Values, not result codes: 1 or 0 (null: 0); IsSuspended 0 for an actor and -1 for null.
    long (*IsRigidBody)(Tesmora::Actor* actor);
    long (*IsPhantom)(Tesmora::Actor* actor);
    long (*IsCharacterProxy)(Tesmora::Actor* actor);
    long (*IsFixed)(Tesmora::Actor* actor);
    long (*IsSuspended)(Tesmora::Actor* actor);
    // A new array (given back through DeleteLinearCastResultArray) of the phantom's penetrations, at
    // most 32; an empty one when it touches nothing.
    long (*QueryPhantomPenetrations)(Tesmora::Actor* phantom, TesmoraLinearCastResult_** array, unsigned long* count);
    long (*QueryPhantomPenetrationsPrealloc)(Tesmora::Actor* phantom, unsigned long capacity,
                                             TesmoraLinearCastResult_* array, unsigned long* count);
    long (*QueryFreePhantomPenetrations)(void* shape, const DTMatrix* matrix, unsigned long capacity,
                                         TesmoraLinearCastResult_* array, unsigned long* count);  // does nothing
    long (*QueryClosestPoint)(Tesmora::Actor* phantom, TesmoraLinearCastResult_* out, unsigned long* count);
    long (*QueryClosestPointTwoColls)(Tesmora::Actor* a, Tesmora::Actor* b, void* out, unsigned long* count);
    long (*EvaluatePhantomExistingPenetrations)(Tesmora::Actor* phantom);  // does nothing
    // The owner's logic callback (a function index) hears type from the actor; target 0xFFFFFFFF: the owner.
    long (*RegisterListener)(Tesmora::Actor* actor, unsigned long target, unsigned long type, unsigned long callback);
    long (*UnregisterListener)(Tesmora::Actor* actor, unsigned long target, unsigned long type);
    long (*RegisterCollisionFilter)(TesmoraFilterCallback filter);  // as all four filters
    long (*RegisterCollisionFilters)(TesmoraCollisionFilters_ filters);
    long (*SetCollisionFilterInfo)(Tesmora::Actor* actor, unsigned long info);
    long (*GetCollisionFilterInfo)(Tesmora::Actor* actor, unsigned long* info);
    // The default world's closest hit (hit flag 0 and nothing else written on a miss), or every hit in
    // the world's order up to the capacity *count (kept on a miss).
    long (*CastRay)(const DTVector3d* from, const DTVector3d* to, unsigned long info, TesmoraRayCastResult_* out);
    long (*CastRayGetClosestHit)(const DTVector3d* from, const DTVector3d* to, unsigned long info,
                                 const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out);
    long (*CastRayGetAllHits)(const DTVector3d* from, const DTVector3d* to, unsigned long info,
                              const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out, unsigned long* count);
    // Sweeps the phantom's shape from the cast's start to its end: at most 32 hits, in a new array when
    // there are any; the start penetrations always come back empty.
    long (*SetPhantomPositionAndLinearCast)(Tesmora::Actor* phantom, const TesmoraLinearCastCinfo_* cast,
                                            TesmoraLinearCastResult_** hits, unsigned long* hitCount,
                                            TesmoraLinearCastResult_** startHits, unsigned long* startCount);
    // A box phantom on the running object's transform, in no world.
    long (*CreateAabbPhantom)(Tesmora::Actor** out);
    long (*DestroyAabbPhantom)(Tesmora::Actor* phantom);
    long (*AabbPhantomSetAabb)(Tesmora::Actor* phantom, const DTVector3d* min, const DTVector3d* max);
    long (*GetFloorID)();            // does nothing
    long (*GetEnvCollPrimHandle)();  // does nothing
    long (*GetFloorAttribs)(const TesmoraKeyedCollidable_* keyed, EnvPrimAttribs_* out);
    long (*GetFloorMagicPreset)();  // does nothing
    long (*GetFloorTriangleVertices)(const TesmoraKeyedCollidable_* keyed, DTVector3d* corners);
    long (*DeleteKeyedCollidableArray)(TesmoraKeyedCollidable_** array);
    long (*DeleteLinearCastResultArray)(TesmoraLinearCastResult_** array);
    EFApiSlot maSpare[36];
    long (*CRBIsActive)(Tesmora::Actor* actor);  // a value: 1 for a rigid body awake in its world
    long (*GetCollidableCount)(unsigned long object, unsigned long* count);
    // Register nothing: the handle written is null and the callback is never called.
    long (*AddUnaryActionCB)(Tesmora::Actor* actor,
                             void (*callback)(TesmoraStepCInfo_*, Tesmora::Actor*, unsigned long),
                             unsigned long word, TesmoraUnaryAction** out);
    long (*AddBinaryActionCB)(Tesmora::Actor* a, Tesmora::Actor* b,
                              void (*callback)(TesmoraStepCInfo_*, Tesmora::Actor*, Tesmora::Actor*,
                                               unsigned long),
                              unsigned long word, TesmoraBinaryAction** out);
    long (*RemoveUnaryActionCB)(TesmoraUnaryAction** action);
    long (*RemoveBinaryActionCB)(TesmoraBinaryAction** action);
};
static_assert(sizeof(ApiTesmora_) == kApiTesmoraSlots * sizeof(EFApiSlot), "gApiTesmora has 130 slots");
static_assert(offsetof(ApiTesmora_, CGetCollisionBox) == 14 * 4 &&
                  offsetof(ApiTesmora_, GetCollidableFromIndeces) == 18 * 4 &&
                  offsetof(ApiTesmora_, GetCountPrimitivesFromPrimTag) == 25 * 4 &&
                  offsetof(ApiTesmora_, GetRBRotation) == 42 * 4 &&
                  offsetof(ApiTesmora_, IsRigidBody) == 57 * 4 &&
                  offsetof(ApiTesmora_, IsSuspended) == 61 * 4 && offsetof(ApiTesmora_, RegisterCollisionFilter) == 70 * 4 &&
                  offsetof(ApiTesmora_, CastRayGetAllHits) == 76 * 4 && offsetof(ApiTesmora_, maSpare) == 88 * 4 &&
                  offsetof(ApiTesmora_, CRBIsActive) == 124 * 4 &&
                  offsetof(ApiTesmora_, RemoveBinaryActionCB) == 129 * 4,
              "gApiTesmora slots");

// gApiPhysic: a game object's physics object (flags, state, motion parameters, velocity, floor, the
// integer attributes and offsets of its collision primitives, the logic bounding sphere) and read access
// to environment collision polygons. An object without a physics object makes an entry do nothing and
// return its fallback (0 unless said).
struct RayIntersectIn_;
struct RayIntersectOut_;  // 60 bytes, written on a hit only (never in this system)
namespace database
{
class CollisionPolygon;
}
// 0 not nearer than the distance given, 1 on the face, 2 on an edge, 3 at a vertex.
typedef uint32_t FindNearestPointResult_e;
struct ApiPhysic_
{
    long (*CreatePhysic)(unsigned long object, unsigned long kind);
    long (*SetFlags)(unsigned long object, unsigned long bits);
    long (*ResetFlags)(unsigned long object, unsigned long bits);
    unsigned long (*GetFlags)(unsigned long object);
    long (*HasPhysics)(unsigned long object);
    unsigned long (*GetPhysicState)(unsigned long object);
    long (*SetFallingSpeed)(unsigned long object, float speed);
    long (*SetFallingDelay)(unsigned long object, float delay);
    long (*SetMinFloorNormalY)(unsigned long object, float y);
    long (*SetStateChangeNotifyBits)(unsigned long object, unsigned long bits);
    long (*ResetStateChangeNotifyBits)(unsigned long object, unsigned long bits);
    long (*SetStateChangeNotifyValue)(unsigned long object, unsigned long value);
    long (*SetFriction)(unsigned long object, float friction);
    long (*GetFloorAttribs)(unsigned long object, EnvPrimAttribs_* out);
    long (*GetFloorMagicPreset)(unsigned long object, unsigned long key, void** preset);
    long (*GetFloorNormal)(unsigned long object, DTVector3d* normal);
    unsigned long (*GetPlatformAttrib)(unsigned long object, unsigned long attribute);
    long (*SetHardness)(unsigned long object, float hardness);
    long (*SetRebound)(unsigned long object, float rebound);
    long (*SetPriority)(unsigned long object, unsigned long priority);
    long (*SetWeight)(unsigned long object, float weight);
    long (*Impulse)(unsigned long object, const DTVector3d* impulse);
    long (*SetVelocity)(unsigned long object, float x, float y, float z);
    long (*GetVelocity)(unsigned long object, DTVector3d* out);
    long (*SetVel)(unsigned long object, DTVector3d* velocity);  // the parent's velocity is added in place
    long (*CheckRayIntersection)(RayIntersectIn_* in, RayIntersectOut_* out);
    long (*SetPrimaryPrim)(unsigned long object, unsigned long tag);
    unsigned long (*GetCountPrimitivesFromPrimTag)(unsigned long object, unsigned long tag);
    long (*PrimSetIntAttribBits)(unsigned long object, unsigned long tag, unsigned long attribute, unsigned long bits);
    unsigned long (*PrimGetIntAttrib)(unsigned long object, unsigned long tag, unsigned long attribute);
    long (*PrimResetIntAttribBits)(unsigned long object, unsigned long tag, unsigned long attribute,
                                   unsigned long bits);
    long (*PrimSetIntAttribValue)(unsigned long object, unsigned long tag, unsigned long attribute,
                                  unsigned long value);
    long (*PrimUnlockIntAttrib)(unsigned long object, unsigned long tag, unsigned long attribute, unsigned long bits);
    long (*PrimGetJointIndex)(unsigned long object, unsigned long tag, unsigned long* index);
    long (*PrimGetOffsetFromJoint)(unsigned long object, unsigned long tag, DTVector3d* offset);
    long (*PrimSetOffsetFromJoint)(unsigned long object, unsigned long tag, const DTVector3d* offset);
    const DTMatrix* (*PrimGetParentWMat)(unsigned long object, unsigned long tag);
    DTMatrix* (*PrimGetLMat)(unsigned long object, unsigned long tag);
    long (*SetLogicBSphereRadius)(unsigned long object, unsigned long flag, float radius);
    long (*SetLogicBSpherePosition)(unsigned long object, unsigned long flag, const DTVector3d* position);
    float (*GetPhysicBSphereRadius)(unsigned long object);
    long (*GetCurrentSurfaceType)(unsigned long object, unsigned long* type);
    long (*SetCurrentSurfaceType)(unsigned long object, const unsigned long* type);
    long (*PrimEnvCollGetPlane)(database::CollisionPolygon* polygon, const EGPlane** plane);
    long (*PrimEnvCollGetVertices)(database::CollisionPolygon* polygon, unsigned long* count,
                                   const DTVector3d** vertices);
    long (*PrimEnvCollGetEdges)(database::CollisionPolygon* polygon, unsigned long* count, unsigned long* value,
                                const EGPlane** planes);
    long (*PrimEnvCollGetAttrib)(database::CollisionPolygon* polygon, const EnvPrimAttribs_** attribs);
    long (*PrimEnvCollGetNearestPoint)(database::CollisionPolygon* polygon, const DTVector3d* point,
                                       DTVector3d* nearest, float* distance, FindNearestPointResult_e* result);
    long (*EnvPrimAttribGetMagicPreset)(const EnvPrimAttribs_* attribs, unsigned long key, void** preset);
    long (*SetPhysicSpeedFactor)(float factor);
    float (*GetPhysicSpeedFactor)();
    long (*GetCollisionMapDimensions)(DTVector3d* min, DTVector3d* max);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiPhysic_) == kApiPhysicSlots * sizeof(EFApiSlot), "gApiPhysic has 68 slots");
static_assert(offsetof(ApiPhysic_, CheckRayIntersection) == 25 * 4 && offsetof(ApiPhysic_, PrimGetLMat) == 37 * 4 &&
                  offsetof(ApiPhysic_, PrimEnvCollGetPlane) == 43 * 4 &&
                  offsetof(ApiPhysic_, GetCollisionMapDimensions) == 51 * 4,
              "gApiPhysic slots");

// gApiPrimitive: the tagged trigger and collision volumes of a game object's primitive model, as
// database::EFPrimitive* handles valid until deleted or until their object goes.
struct ApiPrimitive_
{
    long (*Create)(unsigned long object, unsigned long joint, unsigned long tag, unsigned long shape,
                   database::EFPrimitive** out);
    long (*Delete)(unsigned long object, database::EFPrimitive* primitive);
    long (*IsPositionInPrimitive)(database::EFPrimitive* primitive, const DTVector3d* point);
    long (*IsSegmentIntersectPrimitive)(database::EFPrimitive* primitive, const DTVector3d* a, const DTVector3d* b);
    long (*PrimGetHandle)(unsigned long object, unsigned long tag, database::EFPrimitive** out);
    long (*PrimGetAllHandlesWithTag)(unsigned long object, unsigned long tag, database::EFPrimitive** array,
                                     unsigned long capacity, unsigned long* count);
    DTMatrix* (*PrimGetMatrix)(database::EFPrimitive* primitive);
    DTTransfo* (*PrimGetParentTransfo)(database::EFPrimitive* primitive);
    unsigned long (*PrimGetType)(database::EFPrimitive* primitive);
    unsigned long (*PrimGetTag)(database::EFPrimitive* primitive);
    long (*PrimGetMaxRadius)(database::EFPrimitive* primitive, float* radius);
    long (*PrimSphereGetRadius)(database::EFPrimitive* primitive, float* radius);
    long (*PrimSphereSetRadius)(database::EFPrimitive* primitive, float radius);
    long (*PrimSweptSphereGetRadius)(database::EFPrimitive* primitive, float* radius);
    long (*PrimSweptSphereSetRadius)(database::EFPrimitive* primitive, float radius);
    long (*PrimSweptSphereGetHalfLength)(database::EFPrimitive* primitive, float* length);
    long (*PrimSweptSphereSetHalfLength)(database::EFPrimitive* primitive, float length);
    long (*PrimSweptSphereGetHalfLengthVector)(database::EFPrimitive* primitive, DTVector3d* out);
    long (*PrimSweptSphereSetHalfLengthVector)(database::EFPrimitive* primitive, const DTVector3d* in);
    long (*PrimBBoxGetDims)(database::EFPrimitive* primitive, DTVector3d* out);
    long (*PrimBBoxSetDims)(database::EFPrimitive* primitive, const DTVector3d* dims);
    long (*ComputeNewBSPhereRadiusWithChangedPrim)(unsigned long object, database::EFPrimitive* primitive,
                                                   float* radius, long* changed);  // does nothing
    unsigned long (*GetPrimitiveIndexFromHash)(unsigned long object, unsigned long hash);
    unsigned long (*GetNbPrimitives)(unsigned long object);
    unsigned long (*GetNbPrimitivesWithTag)(unsigned long object, unsigned long tag);
    long (*GetPrimHandleFromIndex)(unsigned long object, unsigned long index, database::EFPrimitive** out);
    long (*IsCollisionPrimitive)(database::EFPrimitive* primitive);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiPrimitive_) == kApiPrimitiveSlots * sizeof(EFApiSlot), "gApiPrimitive has 43 slots");
static_assert(offsetof(ApiPrimitive_, PrimGetMatrix) == 6 * 4 && offsetof(ApiPrimitive_, PrimBBoxSetDims) == 20 * 4 &&
                  offsetof(ApiPrimitive_, IsCollisionPrimitive) == 26 * 4,
              "gApiPrimitive slots");
// gApiSound: the sound events and interactive musics of an object's sound manager (by the object's id and
// the sound's unique id, 0xFFFFFFFF in StopSound and KillSound: all), the 32 sound groups (masks: bit i is
// group i; queries take the lowest set bit), the global and video volumes (0-1), listeners and DSP zones.
// While audio is switched off the object entries do nothing and answer as listed.
enum AudioModes_
{
    AUDIOMODE_DEFAULT = 0,
};
struct ApiSound_
{
    unsigned long (*Play)(unsigned long object, unsigned long sound, unsigned long flags);  // 0, or 0xC0000001
    unsigned long (*PlayAtPosition)(unsigned long object, unsigned long sound, unsigned long flags,
                                    const DTVector3d* position);
    void (*StopSound)(unsigned long object, unsigned long sound);
    void (*KillSound)(unsigned long object, unsigned long sound);
    void (*SetListener)(unsigned long object);
    unsigned long (*SetListenerPosition)(unsigned long index, DTVector3d* position, DTVector3d* velocity,
                                         DTVector3d* forward, DTVector3d* up);  // normalises forward and up
    unsigned long (*Set3DNumListeners)(unsigned long count);
    long (*Get3DNumListeners)();
    void (*PauseSounds)(unsigned long mask);
    void (*ResumeSounds)(unsigned long mask);
    unsigned long (*GetConsoleSoundMode)();  // 0 mono, 1 stereo, 2 surround
    float (*GetVolumeByGroup)(unsigned long mask);
    void (*SetVolumeByGroup)(unsigned long mask, float volume);
    void (*SetGlobalVolume)(float volume);
    float (*GetGlobalVolume)();
    void (*SetSoundMasterVolume)(unsigned long object, unsigned long sound, float volume);
    float (*GetSoundMasterVolume)(unsigned long object, unsigned long sound);
    float (*GetCurrentPlaybackTime)(unsigned long object, unsigned long index, unsigned long sound);  // s
    float (*GetTotalPlaybackTime)(unsigned long object, unsigned long index, unsigned long sound);    // s
    unsigned long (*IsPlaying)(unsigned long object, unsigned long sound);
    void (*SetPitch)(unsigned long object, unsigned long sound, float pitch);  // semitones
    void (*SetPitchByGroup)(unsigned long mask, float pitch);
    void (*SetMaxInstancesInGroup)(unsigned long mask, unsigned long count);
    void (*ParentSoundToJoint)(unsigned long object, unsigned long sound, unsigned long a, unsigned long b);
    void (*SetAudioEngineMode)(AudioModes_ mode);
    void (*SetBlendFactor)(unsigned long object, unsigned long sound, float factor);
    void (*SetVideoVolume)(float volume);
    float (*GetVideoVolume)();
    void (*PauseSingleSound)(unsigned long object, unsigned long sound);
    void (*ResumeSingleSound)(unsigned long object, unsigned long sound);
    unsigned long (*DisableSoundsByGroup)(unsigned long mask);  // the disabled groups before, as a mask
    unsigned long (*EnableSoundsByGroup)(unsigned long mask);
    void (*StopSoundsByGroup)(unsigned long mask);
    void (*SetDSPEffectForGroup)(unsigned long, unsigned long);  // does nothing
    void (*SetDSPEffectMasterVolume)(unsigned long, float);      // does nothing
    void (*SetGCDSPEffect)(unsigned long, unsigned long);        // does nothing
    void (*SetMatrixState)(unsigned long, unsigned long);        // does nothing
    void (*SetMusicState)(unsigned long object, unsigned long music, unsigned long state);
    long (*GetMusicState)(unsigned long object, unsigned long music);  // -1 without a sound manager
    void (*PreBuffer)(unsigned long object, unsigned long sound);     // does nothing
    void (*PreBufferMusicTheme)(unsigned long object, unsigned long, unsigned long);  // does nothing
    float (*GetProgressIndicator)();                                   // 0.0
    void (*PauseSoundsAndRemoveSync)(unsigned long mask);
    void (*ResumeSoundsAndRestoreSync)(unsigned long mask);
    void (*SetXBOXActiveDSPImage)(unsigned long);                 // does nothing
    void (*SetXBOXActiveDSPImageWithFilename)(const char*);       // does nothing
    unsigned long (*GetNumOfSoundEvents)(unsigned long object);
    unsigned long (*GetSndEventUidByIndex)(unsigned long object, unsigned long index);  // 0 when none
    unsigned long (*GetNumOfIntMusic)(unsigned long object);
    unsigned long (*GetIntMusicUidByIndex)(unsigned long object, unsigned long index);
    unsigned long (*HasSoundManager)(unsigned long object);
    long (*GetFMODSpectrum)(float* values, int count, int channelOffset, int window);  // 0 success
    unsigned long (*EnumerateXBOXSoundTracks)(unsigned long*);  // 0
    void (*PlayXBOXSoundTrack)(unsigned long, float, unsigned long);
    void (*SetXBOXSoundTrackVolume)(float);
    void (*StopXBOXSoundTrack)();
    void (*EnableDSPZone)(unsigned long uid);
    void (*DisableDSPZone)(unsigned long uid);
    void (*ReleaseBinkBuffer)();
    unsigned long (*IsSystemBackgroundMusicActive)();  // 0
    void (*OverrideSystemBackgroundMusic)();
    void (*RestoreSystemBackgroundMusic)();
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiSound_) == kApiSoundSlots * sizeof(EFApiSlot), "gApiSound has 78 slots");
static_assert(offsetof(ApiSound_, SetAudioEngineMode) == 24 * 4 && offsetof(ApiSound_, GetMusicState) == 38 * 4 &&
                  offsetof(ApiSound_, GetFMODSpectrum) == 51 * 4 && offsetof(ApiSound_, EnableDSPZone) == 56 * 4 &&
                  offsetof(ApiSound_, RestoreSystemBackgroundMusic) == 61 * 4,
              "gApiSound slots");

// Slots 13 to 21 of gApiExtra: logic timers. A timer counts the frame time of the object that made it
// (scaled when that object's flags ask for it) and notifies its listener (notification 10, data = the
// handle) each time its period has passed; -1 (as made) never notifies. A handle that names no timer
// makes a command do nothing and a query give 0.
const unsigned long kApiExtraTimerSlot = 13;
struct ApiExtraTimers_
{
    void (*TimerReset)(unsigned long timer);
    float (*TimerGetTime)(unsigned long timer);  // s since made or reset, less the periods notified
    unsigned long (*TimerCreate)();               // owned by the object whose logic runs
    void (*TimerDestroy)(unsigned long timer);
    // The object becomes the timer's one listener: its callback function at that index.
    void (*TimerRegisterNotify)(unsigned long object, unsigned long timer, unsigned long callback);
    void (*TimerUnregisterNotify)(unsigned long object, unsigned long timer);
    void (*TimerPause)(unsigned long timer, unsigned long pause);
    void (*TimerSetFrequency)(unsigned long timer, float period);
    float (*TimerGetFrequency)(unsigned long timer);
};
static_assert(sizeof(ApiExtraTimers_) == 9 * sizeof(EFApiSlot), "gApiExtra timers: slots 13 to 21");

// gApiLogicLib: the interface blocks of logic libraries, by the library's unique id.
struct ApiLogicLib_
{
    void* (*GetInterface)(unsigned long library);                           // null when none
    void* (*RegisterInterface)(unsigned long library, unsigned long size);  // a new block, the old freed
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiLogicLib_) == kApiLogicLibSlots * sizeof(EFApiSlot), "gApiLogicLib has 18 slots");

// gApiStdio: the silent print functions and the standard formatting functions.
struct ApiStdio_
{
    EFApiSlot maNull0[10];                   // null
    int (*printf)(const char* format, ...);  // prints nothing, returns 0
    int (*sprintf)(char* out, const char* format, ...);
    int (*snprintf)(char* out, size_t size, const char* format, ...);
    int (*vprintf)(const char* format, va_list args);  // prints nothing, returns 0
    EFApiSlot mNull14;
    int (*vsprintf)(char* out, const char* format, va_list args);
    int (*vsnprintf)(char* out, size_t size, const char* format, va_list args);
    EFApiSlot mNull17;
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiStdio_) == kApiStdioSlots * sizeof(EFApiSlot), "gApiStdio has 34 slots");
static_assert(offsetof(ApiStdio_, printf) == 10 * 4 && offsetof(ApiStdio_, vsnprintf) == 16 * 4,
              "gApiStdio slots");

// gApiStdlib: the standard conversions, sorting and the engine's generator and character classes (their
// result is the class bits: a space gives 0x100, a digit 0x8; 0 outside 0 to 255).
struct ApiStdlib_
{
    int (*abs)(int);
    double (*atof)(const char*);
    int (*atoi)(const char*);
    long (*atol)(const char*);
    div_t (*div)(int, int);
    long (*labs)(long);
    ldiv_t (*ldiv)(long, long);
    int (*mblen)(const char*, size_t);
    int (*rand)();  // 0 to 32767
    void (*srand)(unsigned int);
    double (*strtod)(const char*, char**);
    long (*strtol)(const char*, char**, int);
    unsigned long (*strtoul)(const char*, char**, int);
    void (*qsort)(void*, size_t, size_t, int (*)(const void*, const void*));
    void* (*bsearch)(const void*, const void*, size_t, size_t, int (*)(const void*, const void*));
    int (*iscntrl)(int);
    lconv* (*localeconv)();
    int (*isdigit)(int);
    int (*isalnum)(int);
    int (*isspace)(int);
    int (*isalpha)(int);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiStdlib_) == kApiStdlibSlots * sizeof(EFApiSlot), "gApiStdlib has 37 slots");
static_assert(offsetof(ApiStdlib_, iscntrl) == 15 * 4 && offsetof(ApiStdlib_, isalpha) == 20 * 4,
              "gApiStdlib slots");

// gApiString: the standard memory and string functions.
struct ApiString_
{
    void* (*memchr)(const void*, int, size_t);
    int (*memcmp)(const void*, const void*, size_t);
    void* (*memcpy)(void*, const void*, size_t);
    void* (*memmove)(void*, const void*, size_t);
    void* (*memset)(void*, int, size_t);
    char* (*strcat)(char*, const char*);
    char* (*strchr)(const char*, int);
    int (*strcmp)(const char*, const char*);
    char* (*strcpy)(char*, const char*);
    size_t (*strcspn)(const char*, const char*);
    size_t (*strlen)(const char*);
    char* (*strncat)(char*, const char*, size_t);
    int (*strncmp)(const char*, const char*, size_t);
    char* (*strncpy)(char*, const char*, size_t);
    char* (*strpbrk)(const char*, const char*);
    char* (*strrchr)(const char*, int);
    size_t (*strspn)(const char*, const char*);
    char* (*strstr)(const char*, const char*);
    char* (*strtok)(char*, const char*);
    int (*strcoll)(const char*, const char*);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiString_) == kApiStringSlots * sizeof(EFApiSlot), "gApiString has 36 slots");

// The first three slots of gApiExtra: the print and formatting functions of gApiStdio.
struct ApiExtraPrint_
{
    int (*printf)(const char* format, ...);  // prints nothing, returns 0
    int (*sprintf)(char* out, const char* format, ...);
    int (*snprintf)(char* out, size_t size, const char* format, ...);
};

// gApiHud: the HUD's window tree by window handle (0x65FFF000 | index; 0xFFFFFFFF is the root). An entry
// whose window is not found, or is not of the kind it acts on, does nothing (getters answer 0). Colours as
// a word are red in the top byte; CColor_ components must lie in 0-1. Text entries with a variable
// argument list read at most 20 words; a format string's conversions take their values from those words
// (never through the C library's formatting of logic's format).
struct ApiHud_
{
    unsigned long (*WindowAdd)(unsigned long kind, unsigned long parent, unsigned long flags, unsigned long priority);
    unsigned long (*WindowDelete)(unsigned long window);
    void (*WindowSetFlags)(unsigned long window, unsigned long bits);
    void (*WindowResetFlags)(unsigned long window, unsigned long bits);
    unsigned long (*WindowGetFlags)(unsigned long window);
    void (*WindowSetTimer)(unsigned long window, float seconds);
    void (*WindowSetPos)(unsigned long window, float x, float y);
    void (*WindowSetDims)(unsigned long window, float width, float height);
    void (*WindowSetGrid)(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                          unsigned long);
    void (*WindowSetBackGround)(unsigned long window, unsigned long paletteIndex, float fadeWidth, float fadeHeight);
    long (*WindowSetPriority)(unsigned long window, long priority);
    long (*WindowSetParent)(unsigned long window, unsigned long parent);
    void (*WindowSetName)(unsigned long window, const char* name);
    unsigned long (*WindowFind)(unsigned long id);
    unsigned long (*WindowSetID)(unsigned long window, unsigned long id);
    unsigned long (*WindowGetNextSibling)(unsigned long window);
    unsigned long (*WindowGetFirstChild)(unsigned long window);
    unsigned long (*WindowGetParent)(unsigned long window);
    void (*WindowGetPos)(unsigned long window, float* x, float* y);
    void (*WindowGetDims)(unsigned long window, float* width, float* height);
    unsigned long (*WindowSaveAll)(const char* path);
    void (*Window2DSetTexture)(unsigned long window, unsigned long texture);
    void (*Window2DSetTiling)(unsigned long window, float u, float v);
    void (*Window2DSetRotation)(unsigned long window, float angle);
    void (*Window2DSetColor)(unsigned long window, unsigned long paletteIndex);
    void (*Window2DSetUVs)(unsigned long window, const DTVector2d* a, const DTVector2d* b);
    void (*Window2DSet4UVs)(unsigned long window, const DTVector2d* a, const DTVector2d* b, const DTVector2d* c,
                            const DTVector2d* d);
    long (*Window2DSetVertexColor)(unsigned long window, unsigned long mask, const CColor_* colour);
    void (*Window3DSetObj)(unsigned long window, unsigned long object, unsigned long);
    void (*Window3DSetView)(unsigned long window, long view);
    void (*Window3DSetMultiObj)(unsigned long window, unsigned long object);
    void (*TextSetCurrentLanguage)(unsigned long language);
    unsigned long (*TextGetCurrentLanguage)();
    void (*TextWindowSetText)(unsigned long window, unsigned long text, ...);
    unsigned long (*TextWindowSetTextVaList)(unsigned long window, unsigned long text, va_list args);
    void (*TextWindowSetMargins)(unsigned long window, float left, float top, float right, float bottom);
    void (*TextWindowSetString)(unsigned long window, const char* format, ...);
    void (*TextWindowSetStringVaList)(unsigned long window, const char* format, va_list args);
    void (*TextWindowSetEncodedString)(unsigned long window, unsigned long encoding, void* format, ...);
    void (*TextWindowSetEncodedStringVaList)(unsigned long window, unsigned long encoding, void* format,
                                             va_list args);
    void (*TextWindowSetColor)(unsigned long window, unsigned long paletteIndex);
    void (*TextWindowSetFont)(unsigned long window, unsigned long font);
    long (*TextWindowGetNbCharacters)(unsigned long window, unsigned long* count);  // 1: no window
    long (*TextWindowGetNbLines)(unsigned long window, unsigned long* count);
    long (*TextWindowGetTextHeight)(unsigned long window, float* height);
    long (*TextWindowGetTextWidth)(unsigned long window, float* width);
    long (*TextWindowDisplayNCharacters)(unsigned long window, unsigned long count);
    long (*TextWindowSetTextVerticesColor)(unsigned long window, const CColor_* colour);
    long (*TextWindowSetTextScale)(unsigned long window, float x, float y);
    long (*TextWindowSetOffset)(unsigned long window, float x, float y, unsigned long minLines);
    long (*SetTextAutoScale)(unsigned long window, long on, unsigned long);
    unsigned long (*GetStringFromTextID)(unsigned long text, unsigned long encoding, void* buffer, unsigned long size,
                                         ...);
    unsigned long (*GetStringFromTextIDVaList)(unsigned long text, unsigned long encoding, void* buffer,
                                               unsigned long size, va_list args);
    unsigned long (*Transcode)(unsigned long from, const void* source, unsigned long to, void* target,
                               unsigned long size);
    unsigned long (*StrLenW)(const uint16_t* text);
    unsigned long (*StrLen)(unsigned long encoding, const void* text);
    unsigned long (*TextGetUCS2StringFromTextID)(unsigned long text);  // 0
    unsigned long (*TextGetUTF8StringFromTextID)(unsigned long text, void* buffer, unsigned long size);
    void (*TextWindowGetString)(unsigned long window, void* buffer, unsigned long size, unsigned long text, ...);
    void (*ColorCopy)(unsigned long palette, unsigned long destination, unsigned long source, unsigned long flags);
    void (*ColorBlend)(unsigned long palette, unsigned long destination, unsigned long source, unsigned long target,
                       float t, unsigned long flags);
    void (*ColorFadeStart)(unsigned long palette, unsigned long entry, unsigned long source, unsigned long target,
                           float duration, unsigned long flags);
    void (*ColorFadeStop)(unsigned long palette, unsigned long entry);
    unsigned long (*ColorIsFading)(unsigned long palette, unsigned long entry);
    long (*WindowSetBackGroundFadeDims)(unsigned long window, float width, float height);
    long (*WindowSetBackGroundVertexColor)(unsigned long window, unsigned long mask, const CColor_* colour);
    void (*SetRenderArea)(unsigned long, unsigned long, unsigned long, unsigned long);
    unsigned long (*GetDebugWindowHandle)();  // 0
    EFApiSlot maSpare[16];
    // The HOME-button menu's switches: allowed (else HOME shows the prohibit icon), the icon allowed,
    // Classic Controller support, the menu variant.
    void (*SetAllowHomeMenuFlag)(long allowed);
    long (*GetAllowHomeMenuFlag)();  // 1 or 0
    void (*SetAllowProhibitIcon)(long allowed);
    void (*SetHomeMenuClassicCtrSupport)(long on);
    void (*UseHomeButton2)();
    void (*UseHomeButton3)();
};
static_assert(sizeof(ApiHud_) == kApiHudSlots * sizeof(EFApiSlot), "gApiHud has 90 slots");
static_assert(offsetof(ApiHud_, WindowSaveAll) == 20 * 4 && offsetof(ApiHud_, TextWindowSetText) == 33 * 4 &&
                  offsetof(ApiHud_, GetStringFromTextID) == 51 * 4 && offsetof(ApiHud_, ColorCopy) == 59 * 4 &&
                  offsetof(ApiHud_, GetDebugWindowHandle) == 67 * 4 && offsetof(ApiHud_, SetAllowHomeMenuFlag) == 84 * 4 &&
                  offsetof(ApiHud_, UseHomeButton3) == 89 * 4,
              "gApiHud slots");
// gApiInput: the controllers by device number (0-3 remotes, 4-7 controller ports, 8 the balance board's
// slot, always empty; 9-12 empty). Value numbers index a device's 29 values (1.0 held, 0.0 not; sticks,
// acceleration and pointer as floats). Entries that return a value write their result code through the
// optional code pointer: EFR_INPUT_BAD_CHANNEL for a device number of 13 or more or an empty slot,
// EFR_INPUT_BAD_INPUT for a value number past the device's values.
typedef void (*InputDeviceNotifyCB_)(unsigned long channel, uint32_t item, void* userData);
struct ApiInput_
{
    long (*GetInputValues)(unsigned long device, float** values);
    long (*GetPreviousFrameInputValues)(unsigned long device, float** values);
    float (*GetInputValue)(unsigned long device, unsigned long value, long* code);
    float (*GetPreviousFrameInputValue)(unsigned long device, unsigned long value, long* code);
    unsigned long (*IsInputPushed)(unsigned long device, unsigned long value, long* code);
    unsigned long (*InputJustBeenPushed)(unsigned long device, unsigned long value, long* code);
    unsigned long (*InputJustBeenReleased)(unsigned long device, unsigned long value, long* code);
    long (*InputDeviceSetVibration)(unsigned long device, unsigned long motor, float strength);
    long (*IsInputDeviceConnected)(unsigned long device, unsigned long* connected);
    long (*GetControllerType)(unsigned long device, unsigned long* type);
    // The first value number newly pushed; gives up (EFR_FAILURE, a message) after about 2 s without one.
    unsigned long (*WaitForInput)(unsigned long device, long* code);
    unsigned long (*GetControllerMultitapID)(unsigned long device, long* code);
    unsigned long (*IsConsoleRumbleEnabled)();
    long (*GetConsoleSetting)(long setting, long, unsigned long, void*);
    void (*WiiDisableAllDPDs)();
    void (*SetAllDPDsEnabled)(unsigned long enable);
    void (*SetDPDsEnabled)(unsigned long channel, unsigned long enable);
    long (*SetAutoSleepTime)(unsigned char minutes);
    void (*SetDPDPositionParams)(unsigned long device, float playRadius, float sensitivity);
    long (*GetNumSamplesRead)(unsigned long device, long* code);
    long (*GetLatestIndexInBuf)(unsigned long device, long* code);
    float** (*GetRingBuffer)(unsigned long device, long* code);
    unsigned long (*GetRingBufferSize)();
    void (*RegisterWiimoteCB)(InputDeviceNotifyCB_ callback, void* userData);
    void (*ForceDisconnectWiimote)(unsigned long channel);
    unsigned long (*IsBatteryLow)(unsigned long channel, unsigned long* level);
    unsigned long (*GetStateWiimote)(unsigned long channel);
    void (*SupportGameCubeController)(long enable);
    void (*SupportClassicController)(long enable);
    unsigned long (*IsBalanceBoardPresent)();
    unsigned long (*IsBalanceBoardReadyForPlay)();
    void (*SetBalanceBoardZeroPoint)();
    unsigned long (*IsBalanceBoardZeroPointSet)();
    unsigned long (*IsBalanceBoardSettingZeroPoint)();
    float* (*GetBalanceBoardPressValues)();
    unsigned long (*GetBalanceBoardBatteryLevel)();
    EFApiSlot maSpare[16];
    unsigned long (*ShowKeyboardUI)(void* config, void* data, void (*callback)(int32_t result, void* user));
    unsigned long (*IsKeyboardUIActive)();
};
static_assert(sizeof(ApiInput_) == kApiInputSlots * sizeof(EFApiSlot), "gApiInput has 54 slots");
static_assert(offsetof(ApiInput_, WaitForInput) == 10 * 4 && offsetof(ApiInput_, RegisterWiimoteCB) == 23 * 4 &&
                  offsetof(ApiInput_, GetBalanceBoardBatteryLevel) == 35 * 4 &&
                  offsetof(ApiInput_, ShowKeyboardUI) == 52 * 4,
              "gApiInput slots");
// gApiMath: single-precision standard functions, 3-vectors, 4x4 transform matrices (row vectors: a point
// p goes to p x M3 + row 3; A x B applies A first), rotation quaternions (x, y, z, w) and fast
// approximations. Outputs may be inputs. Vector and matrix entries test no pointer; a direction of zero
// length (or parallel axes) where one is needed leaves the output as it was (a normalised zero vector
// reads (0, 0, 0)) and is reported once. Quaternion entries return EFR_NULL_POINTER for a null pointer and
// EFR_WORLD_OUT_OF_RANGE for an interpolation factor outside 0..1, writing nothing then.
struct ApiMath_
{
    float (*acosf)(float);
    float (*asinf)(float);
    float (*atanf)(float);
    float (*atan2f)(float y, float x);
    float (*ceilf)(float);
    float (*cosf)(float);
    float (*coshf)(float);
    float (*expf)(float);
    float (*fabsf)(float);
    float (*floorf)(float);
    float (*fmodf)(float, float);
    float (*frexpf)(float, int* exponent);
    float (*ldexpf)(float, int);
    float (*logf)(float);
    float (*log10f)(float);
    float (*modff)(float, float* whole);
    float (*powf)(float, float);
    float (*sinf)(float);
    float (*sinhf)(float);
    float (*sqrtf)(float);  // the engine's square root
    float (*tanf)(float);
    float (*tanhf)(float);
    void (*CVectorSet)(DTVector3d* out, float x, float y, float z);
    void (*CVectorAdd)(DTVector3d* out, const DTVector3d* a, const DTVector3d* b);
    void (*CVectorSub)(DTVector3d* out, const DTVector3d* a, const DTVector3d* b);
    float (*CVectorDot)(const DTVector3d* a, const DTVector3d* b);
    void (*CVectorCross)(DTVector3d* out, const DTVector3d* a, const DTVector3d* b);
    float (*CVectorLength)(const DTVector3d* v);
    void (*CVectorNegate)(DTVector3d* out, const DTVector3d* v);
    void (*CVectorNormalize)(DTVector3d* out, const DTVector3d* v);
    void (*CVectorScale)(DTVector3d* out, const DTVector3d* v, float s);
    // Components within epsilon (a whole number of units) of each other: 1, else 0.
    long (*CVectorAreEqualEpsilon)(const DTVector3d* a, const DTVector3d* b, unsigned long epsilon);
    float (*CVectorGetAngleTo)(const DTVector3d* a, const DTVector3d* b);  // of two unit vectors
    void (*CVectorProjectOnto)(DTVector3d* out, const DTVector3d* v, const DTVector3d* onto);
    // The plane of two perpendicular unit axes.
    void (*CVectorProjectOntoPlane)(DTVector3d* out, const DTVector3d* v, const DTVector3d* a, const DTVector3d* b);
    // direction = (to - from) normalised; returns the distance.
    float (*CVectorGetDirectionAndDistanceTo)(DTVector3d* direction, const DTVector3d* from, const DTVector3d* to);
    EFApiSlot mHole36;
    DTMatrix* (*CMatGetWorkMatrix)();  // one matrix shared by all logic
    void (*CMatSetIdentity)(DTMatrix* m);
    void (*CMatFromEuler)(DTMatrix* m, const DTVector3d* angles);  // x first, then y, then z
    DTMatrix* (*CMatCreateIdentity)();                              // from the matrix pool; null when empty
    void (*CMatDestroy)(DTMatrix* m);                               // back to the pool; others ignored
    void (*CMatGetPos)(DTVector3d* out, const DTMatrix* m);
    void (*CMatGetAt)(DTVector3d* out, const DTMatrix* m);
    void (*CMatGetUp)(DTVector3d* out, const DTMatrix* m);
    void (*CMatGetRight)(DTVector3d* out, const DTMatrix* m);
    void (*CMatGetScale)(DTVector3d* out, const DTMatrix* m);
    void (*CMatSetPos)(DTMatrix* m, const DTVector3d* v);
    void (*CMatSetAt)(DTMatrix* m, const DTVector3d* v);
    void (*CMatSetUp)(DTMatrix* m, const DTVector3d* v);
    void (*CMatSetRight)(DTMatrix* m, const DTVector3d* v);
    long (*CMatIsOrthonormal)(const DTMatrix* m);  // within 0.0001
    void (*CMatOrthonormalize)(DTMatrix* m);
    void (*CMatTranspose3x3)(DTMatrix* out, const DTMatrix* m);
    void (*CMatTranspose4x4)(DTMatrix* out, const DTMatrix* m);
    void (*CMatInvert)(DTMatrix* out, const DTMatrix* m);  // singular: out unchanged
    void (*CMatInvertOrthonormal)(DTMatrix* out, const DTMatrix* m);
    float (*CMatDeterminant)(const DTMatrix* m);  // of the 3x3 block
    void (*CMatTransformVector)(DTVector3d* out, const DTVector3d* v, const DTMatrix* m);
    void (*CMatTransformPoint)(DTVector3d* out, const DTVector3d* v, const DTMatrix* m);
    void (*CMatMultiply)(DTMatrix* out, const DTMatrix* a, const DTMatrix* b);  // a first, then b
    void (*CMatRotate)(DTMatrix* m, const DTVector3d* axis, float angle);      // about a parent-frame axis
    void (*CMatUniformScale)(DTMatrix* m, float s);
    void (*CMatAlignAtWith)(DTMatrix* m, const DTVector3d* direction);
    void (*CMatAlignUpWith)(DTMatrix* m, const DTVector3d* direction);
    void (*CMatLookAtAlignUp)(DTMatrix* m, const DTVector3d* at, const DTVector3d* up);
    void (*CMatLookUpAlignAt)(DTMatrix* m, const DTVector3d* up, const DTVector3d* at);
    void (*CMatCopy)(const DTMatrix* source, DTMatrix* destination);
    void (*CMatCopyFromArray)(const float* source, DTMatrix* destination);
    long (*CQuatMultiply)(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b);  // normalised
    long (*CQuatFromMat)(DTQuaternion* out, const DTMatrix* m);
    long (*CQuatToMat)(DTMatrix* m, const DTQuaternion* q);
    long (*CQuatRotateVector)(DTVector3d* out, const DTVector3d* v, const DTQuaternion* q);  // unit length
    long (*CQuatGetValue)(DTVector3d* axis, float* angle, const DTQuaternion* q);
    long (*CQuatSetValue)(DTQuaternion* out, const DTVector3d* axis, float angle);
    long (*CQuatNormalize)(DTQuaternion* out, const DTQuaternion* q);
    long (*CQuatSet2Axes)(DTQuaternion* out, const DTVector3d* from, const DTVector3d* to);
    long (*CQuatSlerp)(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b, float t);
    long (*CQuatQLerp)(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b, float t);
    long (*CQuatNLerp)(DTQuaternion* out, const DTQuaternion* a, const DTQuaternion* b, float t);
    float (*QuickSin)(float);
    float (*QuickCos)(float);
    float (*QuickAcos)(float);  // outside -1..1: a NaN
    float (*QuickAsin)(float);
    float (*QuickLog2)(float);
    float (*QuickPow2)(float);
    float (*QuickInvSqrt)(float);
    float (*QuickSqrt)(float);
    float (*QuickPow)(float x, float y);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiMath_) == kApiMathSlots * sizeof(EFApiSlot), "gApiMath has 105 slots");
static_assert(offsetof(ApiMath_, CVectorSet) == 22 * 4 && offsetof(ApiMath_, mHole36) == 36 * 4 &&
                  offsetof(ApiMath_, CMatCopyFromArray) == 68 * 4 && offsetof(ApiMath_, CQuatNLerp) == 79 * 4 &&
                  offsetof(ApiMath_, QuickPow) == 88 * 4,
              "gApiMath slots");

// gApiTransfo: transform nodes by pointer (a logic-made one, or a game object's from gApiGameObj
// GetTransfo). Every entry returns a result code: EFR_NULL_POINTER for a null pointer argument,
// EFR_WORLD_OUT_OF_RANGE for an angle outside its range or for a value the entry cannot use (a zero axis or
// direction, parallel look vectors, a non-finite number), EFR_WORLD_FAILURE for an IK chain that is too
// short, else 0. A refused call changes nothing.
struct ApiTransfo_
{
    long (*TransfoGetLMat)(DTTransfo* transfo, DTMatrix** out);
    long (*TransfoSetLMat)(DTTransfo* transfo, const DTMatrix* matrix);
    long (*TransfoGetWMat)(const DTTransfo* transfo, const DTMatrix** out);  // brought up to date
    long (*TransfoAddChild)(DTTransfo* parent, DTTransfo* child);
    long (*TransfoLeaveParent)(DTTransfo* transfo);
    long (*TransfoGetParent)(DTTransfo* transfo, DTTransfo** out);  // null for a root
    long (*TransfoTranslate)(DTTransfo* transfo, const DTVector3d* delta);  // below 1.5e-6: nothing
    long (*TransfoSetTranslation)(DTTransfo* transfo, const DTVector3d* position);
    long (*TransfoRotate)(DTTransfo* transfo, const DTVector3d* axis, float angle);  // -2 pi..2 pi
    long (*TransfoRotateAround)(DTTransfo* transfo, const DTVector3d* axis, float angle, const DTVector3d* point);
    long (*TransfoSetRotation)(DTTransfo* transfo, const DTVector3d* axis, float angle);  // -pi..pi
    long (*TransfoAlignAtWith)(DTTransfo* transfo, const DTVector3d* direction);
    long (*TransfoLookAtAlignUp)(DTTransfo* transfo, const DTVector3d* at, const DTVector3d* up);
    long (*TransfoLookUpAlignAt)(DTTransfo* transfo, const DTVector3d* up, const DTVector3d* at);
    long (*TransfoTakeOrientation)(DTTransfo* transfo, const DTTransfo* source);
    long (*TransfoSetIdentity)(DTTransfo* transfo);
    long (*TransfoTransformVector)(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out);
    long (*TransfoTransformPosition)(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out);
    long (*TransfoInvertTransformVector)(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out);
    long (*TransfoInvertTransformPosition)(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out);
    long (*TransfoCreate)(DTTransfo** out);  // identity, no parent; belongs to logic until TransfoDestroy
    long (*TransfoDestroy)(DTTransfo* transfo);
    long (*TransfoSolveIK)(DTTransfo* transfo, DTMatrix* target);  // bends grandparent, parent, transfo
    long (*TransfoSetDirty)(DTTransfo* transfo);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiTransfo_) == kApiTransfoSlots * sizeof(EFApiSlot), "gApiTransfo has 40 slots");
static_assert(offsetof(ApiTransfo_, TransfoRotate) == 8 * 4 && offsetof(ApiTransfo_, TransfoCreate) == 20 * 4 &&
                  offsetof(ApiTransfo_, TransfoSetDirty) == 23 * 4,
              "gApiTransfo slots");

// gApiSpline: the spline store's splines by index (0 .. GetNbSplines() - 1; GetIndex turns an id into it).
// A global factor runs 0 to 1 over the whole spline by segment parameter ((segment + local) / count); on a
// looped spline (type 0x8) it wraps, otherwise it is clamped. An index or segment outside the spline is
// refused with a message and gives 0 (nothing written).
struct ApiSpline_
{
    EFApiSlot mHole0;
    unsigned long (*GetNbSplines)();
    long (*GetIndex)(unsigned long id);  // -1 when no spline has this id
    unsigned long (*GetID)(long index);
    void (*GetPosition)(long index, float global, DTVector3d* out);
    void (*GetSegmentPosition)(long index, unsigned long segment, float local, DTVector3d* out);
    unsigned long (*GetNbSegments)(long index);
    void (*Segment2GlobalFactor)(long index, unsigned long segment, float local, float* global);
    void (*Global2SegmentFactor)(long index, float global, unsigned long* segment, float* local);
    void (*GetTangent)(long index, float global, DTVector3d* out);  // d/d(local), not normalised
    float (*GetLength)(long index);
    float (*GetDistance)(long index, unsigned long segment);  // arc length from the start to the segment
    float (*GetSegmentLength)(long index, unsigned long segment, float local);
    float (*MoveDistance)(long index, float global, float distance);  // the global factor reached
    unsigned long (*GetType)(long index);
    float (*GetNearest)(long index, DTVector3d* point);
    // Makes a spline of 2 segments + 1 control points (segment i: points 2i to 2i + 2) under a 16-bit id and
    // type, replacing the spline of that id; its index, -1 when refused. Indexes of the others stay.
    long (*AddSpline)(unsigned long id, unsigned long type, const DTVector3d* points, unsigned long segments);
    EFApiSlot maSpare[15];
};
static_assert(sizeof(ApiSpline_) == kApiSplineSlots * sizeof(EFApiSlot), "gApiSpline has 32 slots");
static_assert(offsetof(ApiSpline_, GetPosition) == 4 * 4 && offsetof(ApiSpline_, GetNearest) == 15 * 4 &&
                  offsetof(ApiSpline_, AddSpline) == 16 * 4,
              "gApiSpline slots");

// gApiLight: lights by handle (0x12FFF000 | index for a light made here, a placed light's item id). Flags:
// 0x1 HUD light (given at creation), 0x2 hidden, 0x4 changed (set by creation and by radius and cone
// changes), 0x8 lights models, 0x10 lights the environment. A handle that names no light: setters do
// nothing, getters give 0.
struct ApiLight_
{
    unsigned long (*LightCreateLight)(unsigned long type, unsigned long hud);  // 0: no light could be made
    void (*LightSetFlags)(unsigned long light, unsigned long flags);          // the low 16 bits
    unsigned long (*LightGetFlags)(unsigned long light);
    void (*LightSetAffectedGroupMask)(unsigned long light, unsigned long long mask);
    unsigned long long (*LightGetAffectedGroupMask)(unsigned long light);
    void (*LightSetColor)(unsigned long light, CColor_* colour);  // clamps the record to 0..1 first
    void (*LightGetColor)(unsigned long light, CColor_* colour);
    void (*LightSetIntensity)(unsigned long light, float intensity);
    float (*LightGetIntensity)(unsigned long light);
    void (*LightSetRadius)(unsigned long light, float radius);
    float (*LightGetRadius)(unsigned long light);
    void (*LightSetConeAngle)(unsigned long light, float angle);
    float (*LightGetConeAngle)(unsigned long light);
    void (*LightSetVisible)(unsigned long light, long visible);
    long (*LightIsVisible)(unsigned long light);
    void (*LightDestroyLight)(unsigned long light);  // lights made here only
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiLight_) == kApiLightSlots * sizeof(EFApiSlot), "gApiLight has 32 slots");
static_assert(offsetof(ApiLight_, LightSetColor) == 5 * 4 && offsetof(ApiLight_, LightDestroyLight) == 15 * 4,
              "gApiLight slots");
// gApiParticle: run-time emitters by id (kind byte 0x46), their overrides and lists, and the billboard groups
// of scene rendering (2D ids 0x668xxxxx, 3D ids 0x678xxxxx). Emitter entries answer 0 when done and 2 when
// no emitter has the id; list queries 0 (more to come), 3 (no such game object) or 4 (the end reached);
// group entries 0 or -1. PEDGetCinfo answers 0 for no definition; PEDUpdateFromCinfo 0 when rebuilt, 1
// when the definition, the record or its values are refused (the definition is then unchanged).
struct ApiParticle_
{
    unsigned long (*PEDGetCinfo)(unsigned long definition, ParticleEmitterDefinitionCinfo_* record);
    unsigned long (*PEDUpdateFromCinfo)(unsigned long definition, const ParticleEmitterDefinitionCinfo_* record);
    unsigned long (*EmitterGetPEDUID)(unsigned long emitter);
    unsigned long (*EmitterCreate)(const ParticleEmitterCinfo_* info);  // the new emitter's id, 0 refused
    unsigned long (*EmitterDestroy)(unsigned long emitter);
    unsigned long (*EmitterGetTransfo)(unsigned long emitter);  // a DTTransfo*, 0 for none
    unsigned long (*EmitterSetEnable)(unsigned long emitter, long enable);
    unsigned long (*EmitterStart)(unsigned long emitter);
    unsigned long (*EmitterStop)(unsigned long emitter);
    unsigned long (*EmitterPauseEmission)(unsigned long emitter);
    unsigned long (*EmitterResumeEmission)(unsigned long emitter);
    unsigned long (*EmitterSetSpeedModifier)(unsigned long emitter, float factor);
    unsigned long (*EmitterPause)(unsigned long emitter, unsigned long pause);
    void (*PauseAllEmitters)();
    void (*ResumeAllEmitters)();
    unsigned long (*SetCustomColor)(unsigned long emitter, KColorCinfo_* colour);
    unsigned long (*UnSetCustomColor)(unsigned long emitter);
    unsigned long (*SetCustomRate)(unsigned long emitter, RFloatCinfo_* rate);
    unsigned long (*UnSetCustomRate)(unsigned long emitter);
    unsigned long (*SetCustomGroup)(unsigned long emitter, unsigned long group);  // 0-31, larger: group 0
    unsigned long (*UnSetCustomGroup)(unsigned long emitter);
    unsigned long (*GameObjGetEmitter)(unsigned long object, long containerId);
    unsigned long (*GameObjQueryEmitters)(unsigned long object, ParticleEmitterListQueryContext_* query);
    unsigned long (*QueryFreeEmitters)(ParticleEmitterListQueryContext_* query);
    long (*CreateBillboardGroupDeprecated)(unsigned long count, unsigned long texture, unsigned long flags,
                                           DTVector3d** positions, unsigned long** colours, float** angles,
                                           float** sizes);
    long (*CreateBillboardGroup)(unsigned long count, unsigned long texture, unsigned long flags,
                                 DTVector3d** positions, unsigned long** colours, float** angles, float** widths,
                                 float** heights);
    long (*RenderBillboardGroup)(unsigned long group, unsigned long on);
    long (*DestroyBillboardGroup)(unsigned long group);
    long (*SetMaxNumBillboards)(unsigned long count);
    void (*SetBillboardGroupTexture)(unsigned long group, unsigned long texture);
    void (*SetBillboardRenderGroup)(unsigned long group, unsigned char renderGroup);
    long (*Create3DBillboardGroupDeprecated)(unsigned long count, unsigned long texture, unsigned long flags,
                                             DTMatrix** matrices, unsigned long** colours, float** sizes,
                                             DTVector2d** firstUV, DTVector2d** secondUV);
    long (*Create3DBillboardGroup)(unsigned long count, unsigned long texture, unsigned long flags,
                                   DTMatrix** matrices, unsigned long** colours, float** widths, float** heights,
                                   DTVector2d** firstUV, DTVector2d** secondUV);
    long (*Render3DBillboardGroup)(unsigned long group, unsigned long on);
    long (*Destroy3DBillboardGroup)(unsigned long group);
    long (*SetMaxNum3DBillboards)(unsigned long count);
    void (*Set3DBillboardGroupTexture)(unsigned long group, unsigned long texture);
    void (*Set3DBillboardRenderGroup)(unsigned long group, unsigned char renderGroup);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiParticle_) == kApiParticleSlots * sizeof(EFApiSlot), "gApiParticle has 54 slots");
static_assert(offsetof(ApiParticle_, EmitterCreate) == 3 * 4 && offsetof(ApiParticle_, QueryFreeEmitters) == 23 * 4 &&
                  offsetof(ApiParticle_, Set3DBillboardRenderGroup) == 37 * 4,
              "gApiParticle slots");

// gApiGame: the running game as a whole: the world's pause flags (0x1 objects that follow the global
// pause, 0x2 animation, 0x4 physics, 0x8 motion trails, 0x40 environment clones), frame times (s), the speed
// factor, languages (two upper-case letters), reset and quit. The HOME-menu and disc-error switches (slots
// 27-29) hold the stub until their subsystems come.
struct ApiDemoLaunchParams_
{
    uint32_t mauiWords[4];  // all 0xFFFFFFFF
};
// A record of the ISO language table: the English name (zero-padded), then the upper-case code.
struct IsoLanguageInfo_
{
    char mszName[20];
    char mszCode[3];
};
static_assert(sizeof(IsoLanguageInfo_) == 23, "an ISO language record is 23 bytes");
const unsigned long kIsoLanguageCount = 141;
struct ApiGame_
{
    void (*Pause)(int on);  // every pause flag set, or every one cleared
    void (*SetGlobalPauseFlag)(unsigned long bits);
    void (*ResetGlobalPauseFlag)(unsigned long bits);
    int (*IsGlobalPauseFlagSet)(unsigned long bits);  // 1 when any of the bits is set
    unsigned long (*GetGlobalPauseFlag)();
    const char* (*GetAudioLanguage)();
    const char* (*GetTextLanguage)();
    void (*SetLanguages)(const char* audio, const char* text);  // two letters of each, upper-cased
    const char* (*GetStartupLevelName)();
    const char* (*GetConsoleLanguage)();
    void (*ResetGame)();  // carried out once the database command queue is empty
    float (*GetSecondsFromTick)();
    float (*GetFrameDeltaTime)();           // smoothed x speed factor
    float (*GetFrameRealDeltaTime)();       // smoothed
    float (*GetFrameUnalteredDeltaTime)();  // measured, unclamped
    long (*SetGlobalSpeedFactor)(float factor);  // 0; a negative or non-finite factor: EFR_OUT_OF_RANGE
    long (*GetGlobalSpeedFactor)(float* out);
    void (*QuitGame)(unsigned long reason);
    ApiDemoLaunchParams_ (*GetDemoLaunchData)();
    long (*GetSystemRegion)();  // 0
    const char* (*GetSupportedLanguages)();  // the "AvailableLanguages" setting, "EN-FR-DE"
    // The record of a language (index below kIsoLanguageCount); null for any other index.
    const IsoLanguageInfo_* (*GetLanguageInfo)(unsigned long language);
    void (*SetCheatStatus)(unsigned long value);
    unsigned long (*GetCheatStatus)();
    void (*GenerateUserMessageError)(unsigned long type);  // does nothing
    void (*SetGameLogicPausedFlag)(long value);
    long (*GetGameLogicPausedFlag)();
    void (*SetAllowedHomeMenuFlag)(long allowed);  // nonzero allows the HOME-button menu
    void (*SetHomeMenuClassicCtr)(long on);        // the menu's Classic Controller support
    EFApiSlot maPending29[1];                      // the disc manager's delay-error switch
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiGame_) == kApiGameSlots * sizeof(EFApiSlot), "gApiGame has 46 slots");
static_assert(offsetof(ApiGame_, ResetGame) == 10 * 4 && offsetof(ApiGame_, GetDemoLaunchData) == 18 * 4 &&
                  offsetof(ApiGame_, GetGameLogicPausedFlag) == 26 * 4 &&
                  offsetof(ApiGame_, SetHomeMenuClassicCtr) == 28 * 4,
              "gApiGame slots");

// gApiCutscene: streamed cut-scenes (items of types 16 and 17) through the one cut-scene player. Entries that
// read the playing scene write 0 through code, or 1 when none plays (not a failure).
struct ApiCutscene_
{
    long (*CutSceneStreamPlay)(unsigned long id, const char* language, database::MemorySlot* slot);
    long (*CutSceneStreamSkip)();
    long (*CutSceneStreamSetVolume)(float volume);  // 0xC0000001 outside 0.0-1.0
    float (*CutSceneStreamGetTime)(long* code);
    float (*CutSceneStreamGetDuration)(long* code);
    unsigned long (*CutSceneStreamGetSlotSize)(unsigned long id);
    unsigned long (*CutSceneStreamGetAudioSize)(unsigned long id);
    void (*CutSceneStreamSetSpeed)(float speed);
    long (*CutSceneStreamSetPause)(long pause);
    long (*CutSceneIsGameObjectInCurrentCutScene)(unsigned long object, unsigned long ask, long* code);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiCutscene_) == kApiCutsceneSlots * sizeof(EFApiSlot), "gApiCutscene has 26 slots");
static_assert(offsetof(ApiCutscene_, CutSceneIsGameObjectInCurrentCutScene) == 9 * 4, "gApiCutscene slots");

// gApiConsole: placeholders.
struct ApiConsole_
{
    void (*SetPrimDisplayFlag)(unsigned long flags);  // does nothing
    unsigned long (*GetPrimDisplayFlag)();            // 0
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiConsole_) == kApiConsoleSlots * sizeof(EFApiSlot), "gApiConsole has 18 slots");

// gApiMetrics: placeholders: the getters write nothing into their records, adding and removing a metric
// fails.
struct _MetricsAudio;
struct _MetricsMemory;
struct _MetricsUpdate;
struct _MetricsRender;
struct _MetricsLevel;
struct _MetricsPhysic;
struct _MetricsClipping;
struct _MetricsGameObj;
struct _MetricsLoad;
struct _MetricsCollision;
struct ApiMetrics_
{
    void (*MetricsGetAudio)(_MetricsAudio* out);
    void (*MetricsGetMemory)(_MetricsMemory* out);
    void (*MetricsGetUpdate)(_MetricsUpdate* out);
    void (*MetricsGetRender)(_MetricsRender* out);
    void (*MetricsGetLevel)(_MetricsLevel* out);
    void (*MetricsGetPhysic)(_MetricsPhysic* out);
    void (*MetricsGetClipping)(_MetricsClipping* out);
    EFApiSlot mHole7;
    void (*MetricsGetGameObj)(_MetricsGameObj* out);
    void (*MetricsGetLoad)(_MetricsLoad* out);
    void (*MetricsGetCollision)(_MetricsCollision* out);
    long (*MetricsAddMetric)(char* name, void* data, unsigned long size);  // EFR_FAILURE
    long (*MetricsRemoveMetric)(char* name);                               // EFR_FAILURE
    void (*RetailMetricsSetHero)(unsigned long hero);
    void (*RetailMetricsSaveFile)(const char* path);
};
static_assert(sizeof(ApiMetrics_) == kApiMetricsSlots * sizeof(EFApiSlot), "gApiMetrics has 15 slots");

// gApiDllExemple and gApiDllScaleform: engine-side code modules. ApiLoad links the module from the disc
// (into buffer, which must hold ApiGetSize() bytes, or into memory of the loader's when null) and binds
// its functions by name into the slots after the four entries; a second ApiLoad unloads it and answers 0.
// Until a load binds every name, and after ApiUnload, every bound slot holds the group's stub: a call
// through it does nothing.
struct ApiDllExemple_
{
    long (*ApiLoad)(void* buffer, unsigned long size);  // 1 when loaded and bound, else 0
    long (*ApiUnload)();                                // 1 when a module was unloaded
    long (*ApiIsLoaded)();
    unsigned long (*ApiGetSize)();  // 0 when the module file cannot be read
    float (*DllExemple_GetPi)();
    float (*DllExemple_MultAByB)(float a, float b);
    float (*DllExemple_MultBy2)(float a);
    float (*DllExemple_MultBy3)(float a);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiDllExemple_) == kApiDllExempleSlots * sizeof(EFApiSlot), "gApiDllExemple has 24 slots");
// The user-interface module: slots 4-38 are its functions, in the order of their names (the engine calls
// 2 ApiIsLoaded and 6 ScaleformUpdate every frame, and 32 MovieSetPauseAll). ApiLoad answers 0 when the
// load or the binding fails, else what the module's initialisation answers.
struct ApiDllScaleform_
{
    long (*ApiLoad)(void* buffer, unsigned long size);
    long (*ApiUnload)();
    long (*ApiIsLoaded)();
    unsigned long (*ApiGetSize)();
    EFApiSlot maBound[35];
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiDllScaleform_) == kApiDllScaleformSlots * sizeof(EFApiSlot), "gApiDllScaleform has 55 slots");

// gApiExtra: everything that belongs to no other group: print functions, logic timers, a forced frame
// time, debug hooks (empty in this build), assertions, direct use of the engine's heaps, unique-id
// allocators and the game's own command-line options. Slots typed EFApiSlot hold the stub until their
// services come (message dialogs, the software keyboard, the calendar clock, stable memory and restart).
namespace memory
{
class Heap;
class HeapChange;
}  // namespace memory
struct DateTime_
{
    int32_t miYear;
    int32_t miMonth;  // 1-12
    int32_t miDay;    // 1-31
    int32_t miHour;
    int32_t miMinute;
    int32_t miSecond;
};
static_assert(sizeof(DateTime_) == 24, "DateTime_ is six words");
struct ApiExtra_
{
    ApiExtraPrint_ mPrint;
    void (*PrintfOnScreen)(int x, int y, unsigned int colour, const char* format, ...);  // nothing
    EFApiSlot maPending4[9];  // message dialogs and the software keyboard
    ApiExtraTimers_ mTimers;
    void (*ForceEngineDeltaTime)(float seconds);  // the next frame's time (0: none)
    long (*MicroMemoryManagerCheckIntegrity)();   // 1 consistent
    void (*DebuggerBreakHook)(unsigned long);
    void (*SwitchInfoTopic)();
    void (*SwitchInfoPage)();
    unsigned long (*GetDIPSwitchState)();
    void (*DebugLine)(const DTVector3d* from, const DTVector3d* to, const CColor_* colour);
    void (*DebugArrow)(const DTVector3d* from, const DTVector3d* to, const CColor_* colour);
    void (*DebugPoint)(const DTVector3d* at, float size, const CColor_* colour);
    void (*DebugSphere)(const DTVector3d* centre, float radius, const CColor_* colour);
    void (*DebugBox)(const DTVector3d* a, const DTVector3d* b, const CColor_* colour);
    void (*DebugMatrix)(const DTMatrix* m, float size);
    // Stop the program when active is non-zero and value is 0.
    void (*AssertFromMacro)(long value, long active, const char*, const char*, const char*, long line);
    void (*AssertFromMacroArgs)(long value, long active, const char*, const char*, long line, const char* format, ...);
    void (*AssertFromMacroVaList)(long value, long active, const char*, const char*, long line, const char* format,
                                  va_list args);
    void (*AssertResultCodeFromMacro)(long, long, const char*, const char*, long);
    void (*AssertResultCodeFromMacroArgs)(long, long, const char*, long, const char* format, ...);
    void (*AssertResultCodeFromMacroVaList)(long, long, const char*, long, const char* format, va_list args);
    // Stops the program when failed is non-zero, else 0.
    long (*OnFailedAssertionVarargs)(long failed, const char*, unsigned long, const char*, const char*,
                                     const char* format, ...);
    void (*PrintClippingStats)();
    float (*GetPhysicsBSphereMaxRadiusToDisplay)();  // 0
    void (*SetPhysicsBSphereMaxRadiusToDisplay)(float);
    void (*SetEngineDisplayCustomString)(const char*);
    void (*GoToCustomEngineDisplayPage)();
    void (*CloseEngineDisplayPage)();
    void (*SetEngineDisplayTextColor)(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    const char* (*GetDebugName)(unsigned long uid);  // null when nothing has the id
    void (*PerfTimerBegin)(unsigned long);
    float (*PerfTimerEnd)(unsigned long);  // 0
    EFApiSlot mPending51;                   // GetDateTime: the calendar clock
    unsigned long (*GetDateNotationFormat)();  // 2
    unsigned long (*GetTimeNotationFormat)();  // 0
    void* (*EngineMallocFromMacro)(unsigned long size, const char* file, unsigned long line);
    void* (*EngineBackMallocFromMacro)(unsigned long size, const char* file, unsigned long line);
    void (*EngineFree)(void* p);
    void* (*EngineRealloc)(void* p, unsigned long size, const char* file, unsigned long line);
    void (*DumpAllocations)(const char* path);  // null: the debug output
    void (*DumpMemProfile)(const char* path);
    memory::Heap* (*CreateHeapFromMemorySlot)(database::MemorySlot* slot);
    memory::Heap* (*CreateHeapFromMemoryAllocation)(void* block, unsigned long size);
    // The heap stays current (and the allocator held) until ResetHeap.
    memory::HeapChange* (*SwapHeap)(memory::Heap* heap);
    void (*ResetHeap)(memory::HeapChange** change);
    void* (*AllocFromHeap)(memory::Heap* heap, unsigned long size, const char* file, unsigned long line);
    void* (*ReallocFromHeap)(memory::Heap* heap, void* p, unsigned long size, const char* file, unsigned long line);
    void (*FreeFromHeap)(memory::Heap* heap, void* p);
    void (*SetAllocTag)(unsigned char);
    long (*AddAllocationSizeAssert)(unsigned long);  // 1
    void (*ClearAllocationSizeAsserts)();
    unsigned long (*GetWorkMaxAlloc)();
    unsigned long (*GetHeapSize)();
    unsigned long (*GetFreeHeapSize)();
    unsigned long (*GetMaxAlloc)();
    long (*GetEmbeddedFileData_Deprecated)(unsigned long uid, unsigned long* size, void** data);
    void (*SetDebugContextString)(const char*);
    void* (*CreateUniqueIdAllocator)(unsigned long maximum);  // at most 4096 ids
    void (*DestroyUniqueIdAllocator)(void* allocator);
    unsigned long (*ReserveId)(void* allocator);
    long (*ReleaseId)(void* allocator, unsigned long id);
    unsigned short (*ReserveUniqueId)(unsigned long long* words, unsigned short count);  // 65535: none
    void (*ReleaseUniqueId)(unsigned long long* words, unsigned short id);
    void (*EnterUtilityMode)();
    void (*ExitUtilityMode)();
    EFApiSlot maPending84[6];  // stable memory and restart
    // Options given after "-e": 1 when the option exists (the output written when not null), else 0.
    long (*GetGameSpecificOptionCount)(const char* name, unsigned long* count);
    long (*GetGameSpecificOptionStr)(const char* name, unsigned long index, const char** value);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiExtra_) == kApiExtraSlots * sizeof(EFApiSlot), "gApiExtra has 108 slots");
static_assert(offsetof(ApiExtra_, mTimers) == kApiExtraTimerSlot * 4 &&
                  offsetof(ApiExtra_, ForceEngineDeltaTime) == 22 * 4 &&
                  offsetof(ApiExtra_, AssertFromMacro) == 34 * 4 && offsetof(ApiExtra_, GetDebugName) == 48 * 4 &&
                  offsetof(ApiExtra_, EngineMallocFromMacro) == 54 * 4 &&
                  offsetof(ApiExtra_, GetEmbeddedFileData_Deprecated) == 74 * 4 &&
                  offsetof(ApiExtra_, ReserveUniqueId) == 80 * 4 && offsetof(ApiExtra_, maPending84) == 84 * 4 &&
                  offsetof(ApiExtra_, GetGameSpecificOptionStr) == 91 * 4,
              "gApiExtra slots");
// gApiLoadSave: save data. Queueing entries append one action and return 1, or 0 when the queue has no
// room; the work runs over the next frames and ends in the completion or the error callback
// (EFLoadSaveCallbackData). Pointers handed over (names, data, buffers) must stay valid until then. The
// read buffer is valid only inside the completion callback of a read. Slots 51 to 70 reach the
// platform's own save interface: a null service on this console.
struct ApiLoadSave_
{
    long (*CreateDirectory)(char* name);  // fails on this console
    long (*ChangeDirectory)(char* name);  // fails
    long (*DeleteDirectory)(char* name);  // fails
    // openMode 515 creates the file first (the write then fails if it exists).
    long (*Write)(const char* name, const void* data, int size, int unused, int openMode);
    long (*WriteSaveGame)(char*, char*, char*);  // fails
    long (*Read)(const char* name, int size, int unused);  // size 0: the whole file
    long (*ReadSaveGame)(char*, char*);                   // fails
    long (*Delete)(const char* name);
    long (*DeleteAllFiles)();  // fails
    long (*GetDirectory)(char* name);
    long (*IsMyFileFit)(int blocks, int fileNodes);  // both 0: 3 blocks and 2 file nodes
    void (*SetErrorCallBack)(EFLoadSaveCallback callback);
    void (*SetCompleteCallBack)(EFLoadSaveCallback callback);
    unsigned long (*GetLastCommand)();
    unsigned long (*GetLastAction)();
    long (*GetError)();
    unsigned long (*GetStatus)();  // bit 0 failed, bit 1 succeeded
    void* (*GetReadBuffer)();
    void (*DestroyReadBuffer)();
    long (*SetWorkingMemoryCard)(int, int);
    long (*GetPortActuel)();
    unsigned long (*GetSlotActuel)();
    void (*TransferIcons)();
    void (*CheckFileValidity)(const char*);
    long (*FormatCard)();
    long (*GetCardStatus)();
    void* (*GetPort1CardInfoBuffer)();
    void* (*GetPort2CardInfoBuffer)();
    long (*GetPort1ActiveMemoryCard)();
    long (*GetPort2ActiveMemoryCard)();
    void* (*GetFileDescriptor)();
    const char* (*GetProductCode)();
    void (*GoToMemCardManager)(unsigned long);
    void (*EnumSavedContent)(_sSaveContent**, unsigned long*);
    void (*GetWorkingMemoryCardName)(char*, int);
    void* (*GetTempBuffer)(int size);  // the first call's size stays
    void (*DestroyTempBuffer)();
    unsigned long (*GetFreeMem)();
    long (*InitSaveBanner)(const sWiiBannerInfo* info);
    void (*InitBanner)(const char* title, const char* subtitle, unsigned long flags);
    void (*SetBannerTexture)(const char* image);  // 24,576 bytes
    void (*SetIconTexture)(unsigned long icon, const char* image, _EFWiiIconAnimationSpeed_e speed);  // 4,608
    long (*WriteBannerFile)(unsigned long);
    void (*EnablePowerOffReset)(long enable);
    void (*LoadBannerFromDisc)();
    void (*LoadIconFromDisc)(unsigned long icon, _EFWiiIconAnimationSpeed_e speed);
    // The buffer receives up to 3,888 bytes; the callback gets the address of the result word.
    long (*LoadWiiRemoteData)(long channel, void* buffer, long* length, EFLoadSaveCallback callback);
    long (*SaveWiiRemoteData)(long channel, const void* data, long size, const char* title,
                              EFLoadSaveCallback callback);  // at most 3,879 bytes
    long (*GetWiiRemoteDataTimeStamp)(long channel, long long* stamp);
    long (*GetWiiRemoteDataTitle)(long channel, char* title);  // UTF-8, 17 bytes with the terminator
    void (*SetForcedResultCode)(_WiiNandResultCode code);
    long (*StartLoadSave)(_LoadSaveType);
    long (*DoMultiCallLoadSave)(_MCLoadSaveType, _MCLoadSaveState, unsigned long);
    long (*IsMemoryStickPresent)();
    long (*SetLoadSaveCallFinishedCallback)(void (*)());
    long (*SetSaveData)(const void*, unsigned long);
    long (*SetIcon)(const void*, unsigned long);
    long (*SetIconAnimation)(const void*, unsigned long);
    long (*SetBackground)(const void*, unsigned long);
    long (*SetSound)(const void*, unsigned long);
    long (*SetSaveTitles)(const char*, const char*, const char*);
    long (*SetParentalLevel)(unsigned long);
    long (*SetUserId)(unsigned long);
    void (*SetSaveSlotCount)(unsigned long);
    long (*GetProfileSlotIndex)();
    long (*IsSaveLoadActive)();
    long (*GetLoadSaveResult)();
    long (*GetLastLoadSaveErrorCode)();
    long (*GetLoadSaveFreeMemResult)(unsigned long*, unsigned long*, unsigned long*, unsigned long*);
    long (*GetLoadSaveFileListResult)(long*, FILEDESCRIPTOR*, long*, FILEDESCRIPTOR*, long*, FILEDESCRIPTOR*);
    long (*GetLoadSaveUserIdListResult)(long*, char**);
};
static_assert(sizeof(ApiLoadSave_) == kApiLoadSaveSlots * sizeof(EFApiSlot), "gApiLoadSave has 71 slots");
static_assert(offsetof(ApiLoadSave_, GetFileDescriptor) == 30 * 4 && offsetof(ApiLoadSave_, InitSaveBanner) == 38 * 4 &&
                  offsetof(ApiLoadSave_, SetForcedResultCode) == 50 * 4 &&
                  offsetof(ApiLoadSave_, GetLoadSaveUserIdListResult) == 70 * 4,
              "gApiLoadSave slots");

// Slots 4 to 12 of gApiExtra: message dialogs and the software keyboard. On this console both are null
// services: nothing is shown.
const unsigned long kApiExtraDialogSlot = 4;
struct ApiExtraDialogs_
{
    long (*IsMessageDialogShowing)();
    long (*ShowMessageDialogString)(stMessageDialogSettings* settings, const char* format, ...);  // 1023 bytes
    long (*ShowMessageDialogText)(stMessageDialogSettings* settings, unsigned long textId, ...);  // 0: no text
    long (*ShowMessageDialogID)(stMessageDialogSettings* settings, unsigned long id);
    long (*MessageDialogReturn)();
    void (*AbortMessageDialog)();
    long (*StartKeyboardUtility)(unsigned long textId, unsigned short* first, unsigned short* second, ...);
    long (*IsKeyboardUtilityActive)();
    long (*GetKeyboardResult)(unsigned short* buffer, unsigned long size);  // empties the buffer
};
static_assert(sizeof(ApiExtraDialogs_) == 9 * sizeof(EFApiSlot), "gApiExtra dialogs: slots 4 to 12");

// Slots 84 to 89 of gApiExtra: the restart service. A restarted program is not on its first boot; this
// console has no stable memory (size 0).
const unsigned long kApiExtraRebootSlot = 84;
struct ApiExtraReboot_
{
    int (*IsFirstBoot)();
    unsigned long (*GetStableMemorySize)();
    long (*CopyToStableMemory)(const void* data, unsigned long size);  // 0 done
    long (*CopyFromStableMemory)(void* buffer, unsigned long size);
    long (*Reboot)(const char* program);  // returns only when the restart failed
    long (*RebootWithParams)(const char* program, const char** parameters);  // 14 parameters at most
};
static_assert(sizeof(ApiExtraReboot_) == 6 * sizeof(EFApiSlot), "gApiExtra restart: slots 84 to 89");

// gApiNetwork: the sockets and clients of the network layer (on this console a UDP socket opens as 0 and
// never transmits; a TCP socket cannot be opened).
struct ApiNetwork_
{
    long (*CreateSocket)(unsigned char type, unsigned long number, char* text);
    void (*DeleteSocket)(unsigned long id);
    void (*SetSocketCallback)(unsigned long id, void (*callback)(_sNetworkMessageParams*));
    long (*SendMsgTo)(_sNetworkMessageParams* params, unsigned long value);
    void (*GetClientInfo)(_sNetworkClient** clients, unsigned long* count);
    void (*RemoveClient)(unsigned long id);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiNetwork_) == kApiNetworkSlots * sizeof(EFApiSlot), "gApiNetwork has 22 slots");

// gApiReplication: the replication layer. Action entries answer 0 refused in this state, 1 the datagram
// service's condition 6, 2 failed, 3 pair id taken, 4 no layer (RequestReplicationService not called),
// 5 done. The host found by a searching slave comes as the data of notification 28 (HKHostInformation_).
struct ApiReplication_
{
    void (*RequestReplicationService)(int port, int retryMode);
    int (*GetReplicationLayerState)();
    int (*GetInnerState)(int* changed);
    int (*RegisterPairThingGhost)(unsigned char id, void* thing, void* ghost, int size);
    int (*InitiateSearch)(int master);
    EFApiSlot mSlot5;
    int (*DisconnectFromNetwork)(int clearPairs);
    int (*ResetCommunicationPartner)();
    int (*SetProgressId)(int progressId);
    int (*ConnectToMaster)(int hostId);
    int (*SetTiming)(int attemptsLimit, float searchInterval, float maximumWait, float backoffFactor);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiReplication_) == kApiReplicationSlots * sizeof(EFApiSlot), "gApiReplication has 27 slots");
static_assert(offsetof(ApiReplication_, DisconnectFromNetwork) == 6 * 4 && offsetof(ApiReplication_, SetTiming) == 10 * 4,
              "gApiReplication slots");

// gApiWiiDsComm: the handheld communication layer, absent here: every entry does nothing and succeeds.
struct ApiWiiDsComm_
{
    long (*_InitWiiDsCommLayer)();
    long (*_CloseWiiDsCommLayer)();
    long (*_SendTestString)();
    long (*_SetGameId)(unsigned long id, char* name);
    void (*_SetConnectCallback)(long (*callback)(unsigned char*, unsigned char*));
    void (*_SetAutomaticDisconnect)(long on);
    long (*_GetAutomaticDisconnectState)();
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiWiiDsComm_) == kApiWiiDsCommSlots * sizeof(EFApiSlot), "gApiWiiDsComm has 23 slots");

// gApiProjector: projectors by the id their manager gave them (0x1D000000 for a run's first, never reused);
// the setters do nothing for an id no projector has.
struct ApiProjector_
{
    unsigned long (*CreateProjector)();
    void (*DestroyProjector)(unsigned long projector);
    void (*SetTexture)(unsigned long projector, unsigned long texture);  // a texture-dictionary id
    void (*SetBlendingFunction)(unsigned long projector, unsigned long function);  // 0 to 3
    void (*SetSize)(unsigned long projector, float width, float height);  // half extents, positive
    void (*SetColor)(unsigned long projector, float r, float g, float b, float a);
    void (*SetReachDistance)(unsigned long projector, float reach);  // positive
    void (*SetProjectionType)(unsigned long projector, unsigned long type);  // 0 parallel, else perspective
    void (*SetVisible)(unsigned long projector, unsigned long visible);
    EFApiSlot maSpare[16];
};
static_assert(sizeof(ApiProjector_) == kApiProjectorSlots * sizeof(EFApiSlot), "gApiProjector has 25 slots");
static_assert(offsetof(ApiProjector_, SetSize) == 4 * 4 && offsetof(ApiProjector_, SetVisible) == 8 * 4,
              "gApiProjector slots");
