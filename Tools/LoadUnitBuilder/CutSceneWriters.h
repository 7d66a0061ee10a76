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

// The payload of a joint track (kind 0): one entry per key, no events. Flags: 0x1 Euler rotation, 0x2
// translation, 0x4 scale, 0x800 switch (above 0.5: shown), 0x400 the inverse of the parent's scale.
struct CutSceneJointKey
{
    uint16_t mJoint = 0;
    uint16_t mFlags = 0;
    float mEuler[3] = {0.0f, 0.0f, 0.0f};
    float mTranslation[3] = {0.0f, 0.0f, 0.0f};
    float mScale[3] = {1.0f, 1.0f, 1.0f};
    float mSwitch = 1.0f;
};
std::vector<uint8_t> CutSceneJointPayload(const std::vector<CutSceneJointKey>& keys);

// A dynamic surface's stream data: a skipped word, then per mesh a word (0: no data) and, with data, the
// scale and three s16 per vertex (offset = scale x value / 32767), padded to 4 bytes.
struct CutSceneMeshOffsets
{
    bool mHasData = false;
    float mScale = 1.0f;
    std::vector<int16_t> mValues;  // x, y, z per vertex
};
std::vector<uint8_t> CutSceneStreamData(const std::vector<CutSceneMeshOffsets>& meshes);
// The payload of a morph track (kind 2): the model's level, then per entry its kind (0: the level's first
// rigid item, else its skinned item of rank index), index and stream data.
struct CutSceneMorphEntry
{
    uint16_t mKind = 0;
    uint16_t mIndex = 0;
    std::vector<uint8_t> mStreamData;
};
std::vector<uint8_t> CutSceneMorphPayload(uint16_t level, const std::vector<CutSceneMorphEntry>& entries);

// A frame record of object blocks, each with its tracks (kind and payload as they stand); next 0.
struct CutSceneTrack
{
    uint32_t mKind = 0;
    std::vector<uint8_t> mPayload;
};
struct CutSceneObjectBlock
{
    uint32_t mReference = 0;  // the object's unique id (items of type 16) or name hash (type 17)
    std::vector<CutSceneTrack> mTracks;
};
std::vector<uint8_t> CutSceneRecord(int16_t frame, const std::vector<CutSceneObjectBlock>& objects);
// Records back to back in one buffer, each one's next offset set to point at the following one.
std::vector<uint8_t> ChainCutSceneRecords(const std::vector<std::vector<uint8_t>>& records);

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
