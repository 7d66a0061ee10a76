// The per-object animation manager: the object's local animations, its definition tables, the tree of
// playing joint animation nodes under its root, and the play, blend and stop requests logic and the game
// object make. Once a frame the world calls Update for every object whose manager needs it (status bit
// 0x4). Identifiers: top byte 0 a local animation index, 0x51 / 0x52 / 0x53 a state machine, sequence or
// blend tree (low 12 bits index their table), any other value the unique id of a shared joint animation.
// Owned by its game object; main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/EFAnimDefinitions.h"
#include "Engine/framework/Animation/EFHAnimBlendNode.h"

class EFTextureAnim;
class EFUVMatrixAnim;
namespace database
{
class GameObjectInstance;
}

class EFAnimationMgr
{
public:
    // Status bits.
    static constexpr uint32_t kStatusPaused = 0x1;
    static constexpr uint32_t kStatusBlendConnect = 0x2;
    static constexpr uint32_t kStatusNeedsUpdate = 0x4;
    // Update-mask bits (the owner's clip word & 0x3F000).
    static constexpr uint32_t kSkipJoints = 0x1000;
    static constexpr uint32_t kClipJoints = 0x2000;
    static constexpr uint32_t kSkipUVMatrix = 0x4000;
    static constexpr uint32_t kClipUVMatrix = 0x8000;
    static constexpr uint32_t kSkipTexture = 0x10000;
    static constexpr uint32_t kClipTexture = 0x20000;
    static constexpr uint32_t kNoState = 0xFFFFFFFFu;

    EFAnimationMgr();
    virtual ~EFAnimationMgr();

    EFAnimationMgr(const EFAnimationMgr&) = delete;
    EFAnimationMgr& operator=(const EFAnimationMgr&) = delete;

    // --- tables (n = 0 leaves a table as it is; indexes are plain table indexes below the counts) ---
    void SetNbAnims(uint32_t n);
    void SetNbAnimTreesDef(uint32_t n);
    void SetNbAnimSequencesDef(uint32_t n);
    void SetNbAnimStateMachinesDef(uint32_t n);
    void AddAnim(EFAnim* anim, uint32_t index);
    void AddAnimTreeDef(EFAnimTree* tree, uint32_t index);
    void AddAnimSequenceDef(EFAnimSequenceDef* sequence, uint32_t index);
    void AddAnimStateMachineDef(EFAnimStateMachine* machine, uint32_t index);
    void RemoveAnim(uint32_t index);
    void RemoveAnimTreeDef(uint32_t index);
    void RemoveAnimSequenceDef(uint32_t index);
    void RemoveAnimStateMachineDef(uint32_t index);
    // Stops everything and deletes every local animation.
    void Terminate();

    // --- queries ---
    // A local animation (its natural play mode merged into flags) or a shared one; null when none. A local
    // index at or above the table is none.
    EFAnim* GetAnim(uint32_t id, uint32_t& flags) const;
    // What a definition or a play request plays for an id: a local animation as GetAnim, and for a shared
    // one a new stub of it on the owner's model (the tree owns it), so that each object's tree holds only
    // nodes of its own.
    EFAnim* GetPlayable(uint32_t id, uint32_t& flags) const;
    // The animation as a node of the joint-animation tree (leaf, blend, stub or sequence), else null.
    static EFHAnimBaseNode* AsTreeNode(EFAnim* anim);
    EFAnim* GetLocalAnim(uint32_t index) const { return index < muiAnimCount ? mppAnims[index] : nullptr; }
    uint32_t GetNbAnims() const { return muiAnimCount; }
    uint32_t GetNbAnimTreesDef() const { return muiTreeCount; }
    uint32_t GetNbAnimSequencesDef() const { return muiSequenceCount; }
    uint32_t GetNbAnimStateMachinesDef() const { return muiStateMachineCount; }
    EFAnimTree* GetAnimTreeDef(uint32_t id) const;
    EFAnimSequenceDef* GetAnimSequenceDef(uint32_t id) const;
    EFAnimStateMachine* GetAnimStateMachineDef(uint32_t id) const;
    EFAnimStateMachine* GetCurrentStateMachine() const { return mpCurrentStateMachine; }
    EFHAnimSequenceNode* GetCurrentSequence() const { return mpCurrentSequence; }
    // The current state machine's current state; kNoState without one.
    uint32_t GetCurrentState() const;
    const char* GetAnimTreeName(uint32_t id) const;
    const char* GetAnimSequenceName(uint32_t id) const;
    const char* GetAnimStateMachineName(uint32_t id) const;
    // Through the blend tree of the tree id's low 12 bits (0 without it).
    float GetExposedValue(uint32_t tree, uint32_t value) const;
    void SetExposedValue(uint32_t tree, uint32_t value, float v);
    void SetAnimSet(uint32_t set) { muiAnimSet = set; }
    uint32_t GetAnimSet() const { return muiAnimSet; }
    uint32_t GetLastPlayFlags() const { return muiLastPlayFlags; }
    uint32_t GetPlayingGroups() const;
    uint32_t GetPlayingGroups(const EFHAnimBaseNode* node) const;
    EFHAnimBaseNode* Find3dObjAnimRootNode(const EF3dObj* model) const;
    EFHAnimBaseNode& GetRootNode() { return moRoot; }
    const EFHAnimBaseNode& GetRootNode() const { return moRoot; }
    static uint32_t MergePlayFlags(uint32_t a, uint32_t b);
    static uint32_t ConvertTransitionResToDefine(uint32_t type);

    // --- play and stop (1 done, 0 nothing to play) ---
    uint32_t Play(uint32_t id, uint32_t flags, float blendTime);
    uint32_t PlayHAnim(EFHAnimBaseNode* node, uint32_t flags, float blendTime);
    void Stop(uint32_t id);
    void StopHAnim(EFHAnimBaseNode* node);
    void StopAll();
    // Nothing for a stopped animation; otherwise it leaves its list and stops.
    void StopTextureAnim(EFTextureAnim* anim);
    void StopUVMatrixAnim(EFUVMatrixAnim* anim);
    // Stops and unlinks a playing one of the same target (material of the model; model and key for UV
    // matrices), then puts the animation at the head of its list.
    void AddPlayingTextureAnim(EFTextureAnim* anim);
    void AddPlayingUVMatrixAnim(EFUVMatrixAnim* anim);
    EFAnim* GetCameraAnim() const { return mpCameraAnim; }
    EFTextureAnim* GetPlayingTextureAnims() const { return mpTextureAnims; }
    EFUVMatrixAnim* GetPlayingUVMatrixAnims() const { return mpUVMatrixAnims; }
    // Switches the current state machine to a state: the id of what the state plays, kNoState when nothing
    // played or no state machine is current, kStateDeferred while a looping sequence plays (the switch
    // then happens in the frame update).
    uint32_t PlayState(uint32_t state, uint32_t flags);
    static constexpr uint32_t kStateDeferred = 0xFFFFFFFEu;
    // The node of a definition's child id, for state machines, sequences and trees: a sequence node (which
    // becomes the current sequence, the one before it kept as the previous one), a tree's node, a local
    // or a shared animation; flags receive the merged play flags.
    EFAnim* CreateAnimSequence(uint32_t id, uint32_t inputStep, uint32_t& flags);
    EFAnim* CreateAnimTree(uint32_t id, uint32_t& flags);

    // --- blend requests ---
    uint32_t PlayBlend(uint32_t index, uint32_t flags, float blendTime, const EFBlendParams* request);
    uint32_t PlayBlendConnect(uint32_t index, uint32_t targetId, uint32_t flags, const EFBlendParams* request);
    void ChangeBlendParam(const EFBlendParams& request);
    void BeginBlendConnect() { muiStatus |= kStatusBlendConnect; }
    void EndBlendConnect();
    EFHAnimBlendNode* CreateInterpolationNode(EFHAnimBaseNode* old, EFHAnimBaseNode* node, uint32_t& flags,
                                              float blendTime);
    EFHAnimBaseNode* FindBlendNode(EFHAnimBaseNode* start, uint32_t blendId) const;
    EFHAnimBaseNode* FindSameGroupNode(const EFHAnimBaseNode* reference, EFHAnimBaseNode* start) const;
    EFHAnimBaseNode* FindDiffGroupNode(const EFHAnimBaseNode* reference, EFHAnimBaseNode* start) const;

    // --- the frame ---
    void Update(float dt);
    // Evaluates one subtree; false when the node was a blend node that ended (and was deleted).
    bool Evaluate(EFHAnimBaseNode* node, float dt, uint32_t clipped, DTAlignedWorkMemory<1>& work);
    void UpdateHierarchy();
    void UpdateHierarchyAnimNode(EFHAnimBaseNode* node, DTAlignedWorkMemory<1>& work);

    // The owner's pause flag and clip word; recompute the needs-update bit after either changes.
    void SetPaused(bool paused) { muiStatus = paused ? muiStatus | kStatusPaused : muiStatus & ~kStatusPaused; }
    void SetUpdateMask(uint32_t clip) { muiUpdateMask = clip & 0x3F000u; }
    uint32_t GetUpdateMask() const { return muiUpdateMask; }
    uint32_t GetStatus() const { return muiStatus; }
    void ResetNeedUpdateStatus();
    void SetOwner(database::GameObjectInstance* owner) { mpOwner = owner; }
    database::GameObjectInstance* GetOwner() const { return mpOwner; }

private:
    void DisposeSequence();
    // What every blend request does first (flags recorded, state machine and sequence dropped); the local
    // joint animation at the index, or null.
    EFHAnimBaseNode* BeginBlendRequest(uint32_t index, uint32_t flags);
    // The state-machine follow-up of the frame for one top node that survived its evaluation.
    void FollowStateMachine(EFHAnimBaseNode* child, float dt, uint32_t clipped, DTAlignedWorkMemory<1>& work);
    // Notifications 3 (keyed by `key`) and 4 with {left, entered}, sent at once.
    void NotifyState(uint32_t key, uint32_t left, uint32_t entered) const;
    // Puts node in place of the one it replaces under parent (first child or second).
    static void PlaceUnder(EFHAnimBaseNode* parent, EFHAnimBaseNode* node, bool first);

    uint32_t muiAnimCount;
    EFAnim** mppAnims;
    uint32_t muiTreeCount;
    EFAnimTree** mppTrees;
    uint32_t muiSequenceCount;
    EFAnimSequenceDef** mppSequences;
    uint32_t muiStateMachineCount;
    EFAnimStateMachine** mppStateMachines;
    uint32_t muiPendingState;
    uint8_t mucTransitionRequested;
    uint8_t mucCompletionNotified;
    EFAnimStateMachine* mpCurrentStateMachine;
    EFHAnimSequenceNode* mpCurrentSequence;
    EFHAnimSequenceNode* mpPreviousSequence;
    EFHAnimBaseNode moRoot;
    EFAnim* mpCameraAnim;
    EFTextureAnim* mpTextureAnims;
    EFUVMatrixAnim* mpUVMatrixAnims;
    uint32_t muiStatus;
    uint32_t muiUpdateMask;
    uint32_t muiLastPlayFlags;
    uint32_t muiAnimSet;
    database::GameObjectInstance* mpOwner;
};
