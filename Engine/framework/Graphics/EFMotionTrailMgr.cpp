#include "Engine/framework/Graphics/EFMotionTrailMgr.h"

EFMotionTrailMgr goMotionTrailMgr;
