/*
 * Defines the one global material manager that the header declares extern.
 */
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"

HGMaterialMgr goHGMaterialMgr;
