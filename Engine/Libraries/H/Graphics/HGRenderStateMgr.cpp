/*
 * Gives storage to the one shared manager that the header declares.
 */
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"

HGRenderStateMgr goHGRenderStateMgr;
