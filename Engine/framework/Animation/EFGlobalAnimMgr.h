// Shared (global) joint animations: a joint animation that many game objects play in lockstep, evaluated
// once a frame. Every shared joint animation resource registers, while its load unit is built, with the
// one EFGlobalAnimMgr, which makes an EFGlobalHAnimNode for it that loops forever. An object plays it
// through an EFHAnimStubNode in its own tree: the stub points its model at the shared result instead of
// evaluating anything. The world runs the shared update once a frame after every object's manager; a
// shared node that no stub used unclipped in the frame only advances its time. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/EFHAnimBaseNode.h"
#include "Libraries/Base/Collections/DTMap.h"

namespace database
{
class GlobalJointAnimationResource;
}

class EFGlobalHAnimNode : public EFHAnimBaseNode
{
public:
    EFGlobalHAnimNode();
    ~EFGlobalHAnimNode() override;

    bool IsGlobalAnim() const override { return true; }
    // Id, resource, joint group, duration and joint count from the resource; no joint arrays.
    void Init(uint32_t uid, const database::JointAnimationResource* resource);
    // Once: joint arrays for the current model's joint count and a joint hierarchy shaped as the model's
    // joints from root (null: the joints stay unlinked).
    void CopyHierarchy(uint32_t jointCount, const DTTransfo* root);
    // Time, evaluation into the animated joints and the local matrices of the shared hierarchy.
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    // Time only.
    void ClippedUpdate(float dt) override;

    void AddUse() { ++muiUsedCount; }
    uint32_t TakeUses()
    {
        const uint32_t n = muiUsedCount;
        muiUsedCount = 0;
        return n;
    }
    DTAnimTransfo* GetAnimatedJoints() const { return mpAnimatedJoints; }
    DTTransfo* GetHierarchy() const { return muiHierarchyBuilt != 0 ? mpHierarchy : nullptr; }
    // Joints of the arrays (0 before the first stub).
    uint32_t GetArrayJointCount() const { return muiArrayCount; }
    // Once the arrays exist, their joint count (the models that share the node may come and go).
    uint32_t GetJointCount() const override;
    // Stubs that point at the node. A node whose resource unloads while stubs remain is orphaned: it
    // leaves the shared update, keeps its last pose for them and goes with the last of them.
    void AddStub() { ++muiStubCount; }
    // True when the node was orphaned and this was its last stub (the caller deletes it).
    bool RemoveStub() { return --muiStubCount == 0 && mbOrphaned; }
    uint32_t GetStubCount() const { return muiStubCount; }
    bool Orphan()
    {
        mbOrphaned = true;
        mpResource = nullptr;
        return muiStubCount == 0;
    }

private:
    void AdvanceTime(float dt);
    void FreeArrays();

    uint32_t muiUsedCount;
    DTAnimTransfo* mpAnimatedJoints;
    uint32_t muiHierarchyBuilt;
    DTTransfo* mpHierarchy;
    uint32_t muiArrayCount;
    uint32_t muiStubCount;
    bool mbOrphaned;
};

class EFHAnimStubNode : public EFHAnimBaseNode
{
public:
    // The model's stand-in for the shared node (made by the object's manager; the tree owns it).
    EFHAnimStubNode(EFGlobalHAnimNode* shared, EF3dObj* model);
    ~EFHAnimStubNode() override;

    void Play(uint32_t flags) override;
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    void ClippedUpdate(float dt) override;
    void Stop() override;
    EFGlobalHAnimNode* GetShared() const { return mpShared; }

private:
    void Bind();

    EFGlobalHAnimNode* mpShared;
};

class EFGlobalAnimMgr
{
public:
    static constexpr uint32_t kBuckets = 37;
    static constexpr uint32_t kPauseSharedAnims = 0x2;  // bit of the world's global pause flags

    static EFGlobalAnimMgr& GetInstance();
    virtual ~EFGlobalAnimMgr();
    virtual bool IsLoader() const { return false; }

    // From the resource's in-place constructor and destructor.
    void Register(database::GlobalJointAnimationResource* resource);
    void Unregister(database::GlobalJointAnimationResource* resource);
    EFGlobalHAnimNode* GetGlobalAnim(uint32_t uid) const;
    // The shared update of the frame; pauseFlags are the world's global pause flags.
    void Update(float dt, uint32_t pauseFlags);
    uint32_t GetUpdatedCount() const { return muiUpdatedCount; }
    uint32_t GetCount() const { return mNodes.GetCount(); }

    // The resource's hooks point at this manager (on) or nowhere.
    static void Install(bool on);

private:
    EFGlobalAnimMgr();

    uint32_t muiUpdatedCount;
    DTMap<uint32_t, EFGlobalHAnimNode*> mNodes;
};
