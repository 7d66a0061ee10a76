// gApiGraphics' palette-transition and motion-trail entries: each passes its arguments to the manager.
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Graphics/EFPaletteMgr.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Hands the manager's result back as the table's long. The caller keeps ownership of data. In the
// test a filled-in struct gives 0.
long StartPaletteTransition(const _sPaletteTransitionData* data)
{
    return (long)goPaletteMgr.StartTransition(data);
}
// The returned id is what every other MT entry takes to find its system, so callers must keep it.
// A request for zero points gives EFMotionTrailMgr::kNoSystem instead of an id, so compare with
// that before going on.
unsigned long MTCreateSystem(unsigned long points, unsigned long rows, unsigned long flags)
{
    return goMotionTrailMgr.CreateSystem(points, rows, flags);
}
void MTDestroySystem(unsigned long id) { goMotionTrailMgr.DestroySystem(id); }
// The value is a period, not a rate: 0.25 is stored as a period of 0.25, so a larger number means
// a longer interval.
void MTSetFrequency(unsigned long id, float period) { goMotionTrailMgr.SetFrequency(id, period); }
// p picks one control point of the system, counted from 0. The manager keeps the inverse of life,
// so a life of 2 is stored as 0.5.
void MTSetLifeSpan(unsigned long id, unsigned long p, float life) { goMotionTrailMgr.SetLifeSpan(id, p, life); }
void MTSetJoint(unsigned long id, unsigned long p, unsigned long object, unsigned long key)
{
    goMotionTrailMgr.SetJoint(id, p, object, key);
}
void MTSetPosition(unsigned long id, unsigned long p, const DTVector3d* pos) { goMotionTrailMgr.SetPosition(id, p, pos); }
// Channels run from 0 to 1 and are stored as whole numbers: 0.5 becomes 127.
void MTSetRGB(unsigned long id, unsigned long p, float r, float g, float b) { goMotionTrailMgr.SetRGB(id, p, r, g, b); }
void MTSetTexture(unsigned long id, unsigned long texture) { goMotionTrailMgr.SetTexture(id, texture); }
void MTSetV(unsigned long id, unsigned long p, float v) { goMotionTrailMgr.SetV(id, p, v); }
void MTSetTextureTiling(unsigned long id, unsigned long tiling) { goMotionTrailMgr.SetTextureTiling(id, tiling); }
void MTSetAlphaWeight(unsigned long id, float weight) { goMotionTrailMgr.SetAlphaWeight(id, weight); }
// Start sets the two low flag bits of the system (3). MTStopTracking then clears bit 0 and leaves
// 2, and MTStopDraw takes what is left to 0. The system itself exists until MTDestroySystem.
void MTStart(unsigned long id) { goMotionTrailMgr.Start(id); }
void MTStopTracking(unsigned long id) { goMotionTrailMgr.StopTracking(id); }
void MTStopDraw(unsigned long id) { goMotionTrailMgr.StopDraw(id); }
}  // namespace

// Fills in only the palette and trail slots of gApiGraphics and leaves its other slots as they
// are. It must run before logic calls through these slots, because the functions above are local
// to this file and the table is the way to reach them.
void InitTrailEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.StartPaletteTransition = StartPaletteTransition;
    t.MTCreateSystem = MTCreateSystem;
    t.MTDestroySystem = MTDestroySystem;
    t.MTSetFrequency = MTSetFrequency;
    t.MTSetLifeSpan = MTSetLifeSpan;
    t.MTSetJoint = MTSetJoint;
    t.MTSetPosition = MTSetPosition;
    t.MTSetRGB = MTSetRGB;
    t.MTSetTexture = MTSetTexture;
    t.MTSetV = MTSetV;
    t.MTSetTextureTiling = MTSetTextureTiling;
    t.MTSetAlphaWeight = MTSetAlphaWeight;
    t.MTStart = MTStart;
    t.MTStopTracking = MTStopTracking;
    t.MTStopDraw = MTStopDraw;
}
