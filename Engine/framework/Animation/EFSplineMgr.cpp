#include "Engine/framework/Animation/EFSplineMgr.h"

EFSplineMgr* gpoSplineMgr = nullptr;
