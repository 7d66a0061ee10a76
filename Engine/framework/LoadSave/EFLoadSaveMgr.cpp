#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"

EFLoadSaveMgr goLoadSaveMgr;
