// gApiProjector: each entry finds the projector by its id and calls one operation of it.
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Logic receives the handle and not the pointer. The setters below look the projector up again
// from that number on each call, so they hold no pointer that could outlive it.
unsigned long CreateProjector()
{
    return goProjectorMgr.CreateProjector()->GetHandle();
}
void DestroyProjector(unsigned long id)
{
    goProjectorMgr.DestroyProjector((uint32_t)id);
}
// When the manager finds no projector for the id, the call does nothing and logic gets no sign of
// it; the other setters behave alike. Ids and values are narrowed to the 32 bits the projector
// code takes.
void SetTexture(unsigned long id, unsigned long texture)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetTexture((uint32_t)texture);
    }
}
void SetBlendingFunction(unsigned long id, unsigned long function)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetBlendingFunction((uint32_t)function);
    }
}
void SetSize(unsigned long id, float width, float height)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetSize(width, height);
    }
}
void SetColor(unsigned long id, float r, float g, float b, float a)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetColor(r, g, b, a);
    }
}
void SetReachDistance(unsigned long id, float reach)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetReachDistance(reach);
    }
}
void SetProjectionType(unsigned long id, unsigned long type)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        p->SetProjectionType((uint32_t)type);
    }
}
void SetVisible(unsigned long id, unsigned long visible)
{
    if (EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id))
    {
        const uint32_t flags = p->GetFlags();
        // The flags are read, changed in one bit and written back whole, so the projector's other
        // flags survive. Writing kFlagActive or 0 directly would wipe them.
        p->SetFlags(visible != 0 ? flags | EFProjector::kFlagActive : flags & ~EFProjector::kFlagActive);
    }
}
}  // namespace

// Connects the projector entries to the table logic calls through, so it must run before the first
// such call. Each function has to match the signature of its slot.
void InitProjectorEntries()
{
    ApiProjector_& t = ApiTable<ApiProjector_>(gApiProjector);
    t.CreateProjector = CreateProjector;
    t.DestroyProjector = DestroyProjector;
    t.SetTexture = SetTexture;
    t.SetBlendingFunction = SetBlendingFunction;
    t.SetSize = SetSize;
    t.SetColor = SetColor;
    t.SetReachDistance = SetReachDistance;
    t.SetProjectionType = SetProjectionType;
    t.SetVisible = SetVisible;
}
