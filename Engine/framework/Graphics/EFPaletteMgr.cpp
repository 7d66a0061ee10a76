#include "Engine/framework/Graphics/EFPaletteMgr.h"

EFPaletteMgr goPaletteMgr;
