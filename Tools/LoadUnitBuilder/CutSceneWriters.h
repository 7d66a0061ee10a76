// Streamed cut-scenes: the animation data file (header block with the size table, then the buffers),
// frame records with camera tracks, and the cut-scene items (16 by unique id, 17 by name hash).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
// The data file: the 98,304-byte header block (table byte size, entries, padding), then the buffers.
std::vector<uint8_t> CutSceneDataFile(const std::vector<std::vector<uint8_t>>& buffers);

// One camera key of a frame record: frame number at 60 per second, Euler angles and position.
struct CutSceneCameraKey
{
    int16_t mFrame = 0;
    float mEuler[3] = {0.0f, 0.0f, 0.0f};
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
};
// A frame record with one object block holding one camera track (flags 0x1 | 0x2); next is the byte
// offset to the following record of the buffer (0 for the last).
std::vector<uint8_t> CutSceneCameraRecord(const CutSceneCameraKey& key, uint16_t next);
// Records back to back in one buffer, each one's next offset pointing at the following one.
std::vector<uint8_t> CutSceneBuffer(const std::vector<CutSceneCameraKey>& keys);

struct StreamedCutsceneDesc
{
    std::string mPath;  // relative to the disc, with backslashes: "CUTS\\INTRO.CSD"
    float mDuration = 1.0f;
    uint32_t mFrameRate = 60;
    uint32_t mBufferSize = 0x8000;
    uint32_t mSoundBytesPerBuffer = 4096;
    struct Language
    {
        std::string mCode;
        int32_t mTrack;
    };
    std::vector<Language> mLanguages = {{"EN", 0}};
    std::vector<std::string> mObjects;  // names of game-object instances (type 16: by name hash)
    std::vector<uint8_t> mLastFrame;    // a frame record; empty: a record without objects
};
// Type 16 (byHash false) or 17.
Item& AddStreamedCutscene(LoadUnitBuilder& lu, const std::string& name, const StreamedCutsceneDesc& desc,
                          bool byHash = false);
}  // namespace lub
