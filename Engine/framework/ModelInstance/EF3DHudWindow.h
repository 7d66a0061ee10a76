// The HUD window of kind 3: model instances drawn in the HUD (an item held in view, a portrait). At every
// draw it places its models in front of the HUD camera at the window's centre and draws them sorted by
// depth, in the HUD camera's orthographic projection or, in perspective mode, a perspective one of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Graphics/EFHudWindowBase.h"

class EF3dObj;
namespace database
{
class GameObjectInstance;
}

class EF3DHudWindow : public EFHudWindowBase
{
public:
    struct MultiObjectWithZ
    {
        EF3dObj* mpObject;
        float mfZ;
    };

    EF3DHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority);
    ~EF3DHudWindow() override;

    bool IsUsingUnloadingResource(unsigned short loadUnitIndex) override;
    uint32_t SpecificUpdate(float) override { return 0; }
    void SpecificRender(EFCamera* camera) override;

    // One model, at the head of its lists (null: ignored).
    void SetObj(EF3dObj* object);
    // A model and, through the first-child and next-sibling links of its owner, the models attached to it;
    // only the first (place true) is placed by the window.
    void SetMultiObj(EF3dObj* object, database::GameObjectInstance* owner, bool place);
    void Delete3DWindow();
    void SetView(long value) { mbOrthographic = value == 1; }

    // Sorts the entries by view-space z, far to near; stable.
    static void SortByZ(std::vector<MultiObjectWithZ*>& entries);

    bool mbOrthographic;
    std::vector<MultiObjectWithZ*> moOpaque;
    std::vector<MultiObjectWithZ*> moTransparent;
    std::vector<MultiObjectWithZ*> moPlaced;

    static float msfInverseScreenRatio;

private:
    void Add(EF3dObj* object, float z, bool atHead, bool place);
    void UpdateAllBeforeRender(EFCamera& camera);
    void RenderFromObjectList(EFCamera& camera, std::vector<MultiObjectWithZ*>& list, bool opaque);
    void RenderLists(EFCamera& camera);
    void RenderPerspect(EFCamera& camera);
    std::vector<MultiObjectWithZ*> mEntries;  // every entry, owned
};
