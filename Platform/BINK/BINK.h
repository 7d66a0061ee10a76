// Stand-in of the console's video library: plays Theora video in Ogg files of the disc (libtheora,
// libogg), with the calls the video player makes. Frames are numbered from 1; BinkDoFrame decodes the
// current frame, BinkNextFrame moves on (after the last frame back to 1), BinkGoto jumps.
//
// Sound: every Vorbis stream of the file is a sound track (numbered from 0 in the order the file starts
// them), decoded whole at the open. The tracks of the list BinkSetSoundTrack gave last play through the
// sound stand-in (the FMOD system BinkSetSoundSystem gave), each from the time of the frame shown:
// a jump, a loop and a reopen put the sound at the frame. While sound plays the video follows its clock
// (the engine's): BinkWait says whether the next frame is due. Without a sound system, without tracks, or
// with the sound off or paused, the video moves a frame per BinkNextFrame and BinkWait always says due.
#pragma once

#include <cstdint>
#include <cstddef>

extern "C" {
typedef struct BINK
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;
    uint32_t FrameNum;  // the current frame, from 1
    uint32_t FrameRate;
    uint32_t FrameRateDiv;
    uint32_t Paused;
    uint32_t SoundOn;
    void* Impl;
} BINK;
typedef BINK* HBINK;

// The sound output of the next opens: BinkOpenAX with the sound stand-in's system (an FMOD::System*) as
// the parameter; a null system plays no sound.
typedef int32_t (*BINKSNDSYSOPEN)(uintptr_t param);
int32_t BinkOpenAX(uintptr_t param);
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);

// Null when the file is missing or not a Theora video, when a sound track does not decode, or when the
// file has sound and lacks a track the list asks for (BinkGetError says why).
HBINK BinkOpen(const char* name, uint32_t flags);
void BinkClose(HBINK bink);
const char* BinkGetError(void);
// Decodes the current frame: 0, or -1 when its data are damaged (the last good picture stays).
int32_t BinkDoFrame(HBINK bink);
void BinkNextFrame(HBINK bink);
// 0: the next frame is due; 1: not yet (only while sound plays, see above).
int32_t BinkWait(HBINK bink);
int32_t BinkShouldSkip(HBINK bink);
// flags 1: exact, 2: from the next key frame; both land on `frame` here.
void BinkGoto(HBINK bink, uint32_t frame, int32_t flags);
int32_t BinkPause(HBINK bink, int32_t pause);
void BinkSetSoundOnOff(HBINK bink, int32_t on);
void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks);
void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume);
void BinkSetPan(HBINK bink, uint32_t track, int32_t pan);
// The decoded picture in RGBA8 (rows top to bottom, alpha 255) at dest, rows `pitch` bytes apart, at most
// width x height pixels of it.
void BinkCopyToBufferRGBA(HBINK bink, void* dest, uint32_t pitch, uint32_t width, uint32_t height);
}

namespace platform
{
namespace bink
{
// What the sound calls were last told: the track list given to the next open, a track's volume.
uint32_t GetSoundTrackCount();
const uint32_t* GetSoundTracks();
int32_t GetTrackVolume(HBINK bink, uint32_t track);
// Frames decoded since the program started (skipped frames are not).
uint32_t GetDecodeCount();
// Sound tracks of the open file, and how many of them play through the sound system.
uint32_t GetFileTrackCount(HBINK bink);
uint32_t GetPlayingTrackCount(HBINK bink);
}  // namespace bink
}  // namespace platform
