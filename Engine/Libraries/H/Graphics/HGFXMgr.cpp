#include "Engine/Libraries/H/Graphics/HGFXMgr.h"

uint32_t HGFXMgr_BC::msuiPasses = 0;
uint32_t HGFXMgr_BC::msuiDofFocusUpdates = 0;
float HGFXMgr_BC::msafLastHDR[3] = {};
float HGFXMgr_BC::msafLastDofFocus[4] = {};
HGFXMgr_BC::sHGFXBlurData HGFXMgr_BC::msLastBlur = {};
HGFXMgr_BC::sHGFXDofData HGFXMgr_BC::msLastDof = {};
HGFXMgr_BC::sHGFXWrapData HGFXMgr_BC::msLastWrap = {};
HGFXMgr_BC::sHGFXPaintData HGFXMgr_BC::msLastPaint = {};
