// What a disc error and the console's clean-up do to the media that run beside the game: the cut-scene
// sound track, the video and the user-interface module. The engine controller's disc-error hooks call
// these at the drive watch's outermost depth.
#pragma once

namespace EFDiscErrorMedia
{
// The cut-scene track stops (its speed remembered), the video's sound goes off (the video switches it
// back on at its next update) and the user-interface module's movies pause.
void Freeze();
// The cut-scene track goes on at the speed it had, the user-interface module's movies go on.
void Resume();
// Before the console leaves the program: the cut-scene track stops and a playing video is stopped.
void CleanUp();
}  // namespace EFDiscErrorMedia
