#include "Engine/framework/Graphics/EFBillboardMgr.h"

EFBillboardMgr* gpoBillboardMgr = nullptr;
EF3DBillboardMgr* gpo3DBillboardMgr = nullptr;
