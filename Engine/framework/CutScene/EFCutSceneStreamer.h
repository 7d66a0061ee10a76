// The streamed cut-scene player (the global object EFCutSceneStreamer::mInstance).
#pragma once

class EFCutSceneStreamer
{
public:
    // Releases the set-up data of every cut scene (end of a game, reset).
    void DeleteCutScenesSetupData() {}
    // Advances the cut-scene by the unscaled frame time (s).
    void Update(float realFrameTime) { (void)realFrameTime; }

    static EFCutSceneStreamer mInstance;
};
