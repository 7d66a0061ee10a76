// The texture fader of the graphics manager: model instances cross-fading some of their materials from the
// texture they show to another one, driven by two values that run linearly from a start to an end value
// over a duration (seconds). One entry per request; the engine advances them once a frame, and the model's
// effect draw fetches each entry's record for the level it draws, then ends the finished fades. Main thread.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LogicTypes.h"

struct EFDeltaTime;
struct sHGMaterial;
class EF3dObj;
class HGTexture;
class HGTexture_BC;


// What drawing receives per entry: flags (bit 0 fade by alpha), material, source and target, two values.
struct sEFTexFaderMaterialData
{
    uint32_t muiFlags;
    sHGMaterial* mpMaterial;
    HGTexture* mpSource;
    HGTexture* mpTarget;
    float mfValueA, mfValueB;
};
static_assert(sizeof(sEFTexFaderMaterialData) == 24, "a fade record is 6 words");

class EFTexFader
{
public:
    // Request flags.
    static constexpr uint32_t kNotifyAtEnd = 0x1;   // notification 19 at each EndFade once finished
    static constexpr uint32_t kKeepTarget = 0x2;    // once finished: the target stays, the entry goes
    static constexpr uint32_t kFadeByAlpha = 0x4;   // bit 0 of the records
    static constexpr uint32_t kPausable = 0x8;      // stands still while the world's pause flag 16 is set
    static constexpr uint32_t kLevels = 5;
    // The records one draw has room for (the model's effect draw holds them on its stack).
    static constexpr uint32_t kMaxRecords = 512;

    struct Entry
    {
        Entry* mpNext;
        Entry* mpPrevious;
        uint32_t muiFlags;
        EF3dObj* mpModel;
        uint32_t muiCurrentLevel;
        sHGMaterial* mapMaterials[kLevels];
        HGTexture* mapSources[kLevels];
        HGTexture* mapTargets[kLevels];
        float mfValueA, mfValueB;
        float mfRateA, mfRateB;
        float mfEndA, mfEndB;
        float mfDuration;
        float mfElapsed;
        uint32_t muiNotificationValue;
    };

    EFTexFader() : mpHead(nullptr), mbReportedRoom(false) {}
    ~EFTexFader() { Terminate(); }
    EFTexFader(const EFTexFader&) = delete;
    EFTexFader& operator=(const EFTexFader&) = delete;

    // Starts a fade, or restarts the model's entry whose slot-0 material shows the request's first texture.
    // A model without levels, a request naming no texture, or a duration that is negative or not a
    // number is refused with a message (false).
    bool FadeTo(EF3dObj* model, const _sTexFaderParams* params);
    // Advances every running entry by the frame's time (scaled for owners on scaled time).
    bool Update(const EFDeltaTime& dt);
    // One record per entry of the model for that level (at most `capacity`; more are left out with a
    // message once), the values clamped to [0, 1] and stored so.
    void BeginFade(EF3dObj* model, unsigned long level, sEFTexFaderMaterialData* records, unsigned long* count,
                   unsigned long capacity = kMaxRecords);
    // Ends the model's finished fades: the target made permanent and the entry removed (flag 2), and
    // notification 19 to the owner (flag 1).
    void EndFade(EF3dObj* model, unsigned long level);
    // Frees every entry of the model (its destruction).
    void DestroyEntry(EF3dObj* model);
    // Forgets every entry that fades to or from the texture (the texture is going): the materials show
    // what they showed before the fade.
    void ForgetTexture(const HGTexture_BC* texture);
    // The first material of the model's levels, in order, whose layer-0 texture has that dictionary id.
    static sHGMaterial* FindMaterial(EF3dObj* model, unsigned long textureId);
    void Terminate();

    const Entry* GetHead() const { return mpHead; }
    uint32_t GetEntryCount(const EF3dObj* model) const;

private:
    void Unlink(Entry* e);

    Entry* mpHead;
    bool mbReportedRoom;
};
