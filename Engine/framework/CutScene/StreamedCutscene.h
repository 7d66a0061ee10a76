// Streamed cut-scene items: type 16 (StreamedCutscene: its game objects resolved by name hash when its
// load unit is built, named by unique id in the frame records) and type 17 (StreamedCutsceneHash: its
// objects found through the database when needed, named by name hash in the frame records).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace database
{
class GameObjectInstance;

// One language of a cut-scene: its code and its sound track (< 0: the language has its own files).
struct StreamedCutsceneLanguage
{
    char mszCode[4];
    int32_t miTrack;
};
static_assert(sizeof(StreamedCutsceneLanguage) == 8, "a language entry is 8 bytes");

class StreamedCutsceneBase : public lip::ItemHead
{
public:
    static const uint32_t kPathSize = 128;
    static const uint32_t kLastFrameOffset = 212;

    explicit StreamedCutsceneBase(const lip::RelocationContext& ctx);
    virtual GameObjectInstance* GetGameObject(unsigned long index) = 0;
    // The frame record the scene ends on.
    virtual const uint8_t* GetLastFrame() const { return reinterpret_cast<const uint8_t*>(this) + kLastFrameOffset; }
    virtual unsigned long GetDataTypeId() const = 0;

    // A usable language argument: not null, at most 3 characters.
    const char* GetValidLanguage(const char* language) const;
    long GetAudioTrackIndex(const char* language) const;
    unsigned long GetRealNumberOfAudioTracksForLanguage(const char* language) const;
    const StreamedCutsceneLanguage* FindLanguage(const char* language) const;

    char mszPath[kPathSize];
    float mfDuration;
    uint32_t muiFrameRate;
    uint32_t muiBufferSize;
    uint32_t muiLanguageCount;
    uint32_t muiSoundMemorySize;
    uint32_t muiSoundBytesPerBuffer;
    StreamedCutsceneLanguage* mpLanguages;
    uint32_t muiObjectCount;
    void* mpObjects;

protected:
    // Null when the record fits `available` bytes: a terminated path, tables inside, a last frame that
    // reads inside (entry bytes: 4 for type 16, 8 for type 17).
    static const char* Check(const uint8_t* item, unsigned long available, uint32_t objectEntryBytes);
    static uint32_t OwnedRanges(const uint8_t* item, uint32_t (*ranges)[2], uint32_t room, uint32_t objectEntryBytes);
};
static_assert(sizeof(StreamedCutsceneBase) == 212, "the record before its last frame is 212 bytes");
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, mszPath, 48)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, mfDuration, 176)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, muiBufferSize, 184)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, muiSoundBytesPerBuffer, 196)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, mpLanguages, 200)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, muiObjectCount, 204)
LIP_STATIC_ASSERT_OFFSET(StreamedCutsceneBase, mpObjects, 208)

class StreamedCutscene : public StreamedCutsceneBase
{
public:
    explicit StreamedCutscene(const lip::RelocationContext& ctx);
    GameObjectInstance* GetGameObject(unsigned long index) override;
    unsigned long GetDataTypeId() const override { return 16; }
    static const char* CheckLipItem(const uint8_t* item, unsigned long available)
    {
        return Check(item, available, 4);
    }
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2], uint32_t room)
    {
        return OwnedRanges(item, ranges, room, 4);
    }
};

class StreamedCutsceneHash : public StreamedCutsceneBase
{
public:
    struct Entry
    {
        uint32_t muiCreation;
        uint32_t muiHash;
    };
    explicit StreamedCutsceneHash(const lip::RelocationContext& ctx);
    GameObjectInstance* GetGameObject(unsigned long index) override;
    unsigned long GetDataTypeId() const override { return 17; }
    static const char* CheckLipItem(const uint8_t* item, unsigned long available)
    {
        return Check(item, available, 8);
    }
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2], uint32_t room)
    {
        return OwnedRanges(item, ranges, room, 8);
    }
};

// Registers both item classes (types 16 and 17).
void RegisterCutSceneTypes();

// Byte length of one frame record at `record`, read within `available` bytes: its header, then every
// object block whose tracks this engine can measure (joint, camera and kinds without payload). 0 when the
// record does not fit or holds a track whose length is only known to another reader (morph).
uint32_t MeasureCutSceneFrame(const uint8_t* record, uint32_t available);
// The same for one joint or camera payload at `p`; 0 when it does not fit.
uint32_t MeasureCutSceneJointPayload(const uint8_t* p, uint32_t available);
uint32_t MeasureCutSceneCameraPayload(const uint8_t* p, uint32_t available);
}  // namespace database
