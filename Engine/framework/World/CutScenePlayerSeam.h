// What the world asks of the cut-scene player: its frame, and giving its objects back when the world
// terminates. The player installs itself (null: no player, nothing happens).
#pragma once

namespace world
{
class CutScenePlayerSeam
{
public:
    // Advances the playing cut-scene by the unscaled frame time (s).
    virtual void Update(float realFrameTime) = 0;
    // Every object of the current cut-scene is shown, told and leaves cut-scene control.
    virtual void ResetAllGameObjects() = 0;

    static void Install(CutScenePlayerSeam* player) { mspPlayer = player; }
    static CutScenePlayerSeam* Get() { return mspPlayer; }

protected:
    ~CutScenePlayerSeam() = default;

private:
    static CutScenePlayerSeam* mspPlayer;
};
}  // namespace world
