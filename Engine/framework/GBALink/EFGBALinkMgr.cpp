#include "Engine/framework/GBALink/EFGBALinkMgr.h"

EFGBALinkMgr* gpoGBALinkMgr = nullptr;
