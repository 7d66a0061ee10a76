#include "Engine/framework/CutScene/EFCutSceneStreamer.h"

EFCutSceneStreamer EFCutSceneStreamer::mInstance;
