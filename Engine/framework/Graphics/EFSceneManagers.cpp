// The global objects of the scene's managers whose work comes with later issues.
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"

EFShadowMgr goShadowMgr;
EFProjectorMgr goProjectorMgr;
EFHudMgr* gpoHudMgr = nullptr;
