// The video player of the hardware layer: one video file played frame by frame into an RGBA8 texture
// named "videostream" (each decoded frame drawn into the embedded frame buffer and copied into it), with
// its sound tracks, volume and pause. graphics::VideoPlayer owns the one player.
#pragma once

#include <cstdint>

class HGTexture;
struct BINK;

class HVPlayer_BC
{
public:
    static const uint32_t kFlagTrueColour = 0x4;
    static const uint32_t kFlagLoop = 0x8;

    explicit HVPlayer_BC(unsigned long flags);
    virtual ~HVPlayer_BC();
    virtual void Pause(unsigned long paused) { muiPaused = static_cast<uint32_t>(paused); }
    virtual void GotoFrame(unsigned long frame);

    HGTexture* GetCurrentTexture() const { return mpCurrentTexture; }
    unsigned long GetTextureUid() const { return muiTextureUid; }
    void SetTextureUid(unsigned long uid) { muiTextureUid = static_cast<uint32_t>(uid); }
    unsigned long GetFlags() const { return muiFlags; }
    unsigned long IsPaused() const { return muiPaused; }
    bool IsVideoLoaded() const { return mpBink != nullptr; }
    bool IsEndOfVideo() const;
    unsigned long GetCurrentFrameNb() const;
    unsigned long GetTotalFrameNb() const;
    float GetFrameRate() const;
    // The texture coordinates of two opposite corners of the frame: the whole texture.
    void GetUVs(float* uv) const
    {
        uv[0] = 0.0f;
        uv[1] = 0.0f;
        uv[2] = 1.0f;
        uv[3] = 1.0f;
    }
    // Every selected track at 32768 x volume, or 0 (off); the library's sound switched.
    void SwitchVolume(bool on);
    long SetupBinkVolume(float volume);
    void SetupBinkAudioLanguage();
    float GetVolume() const { return mfVolume; }
    bool IsSoundOn() const { return mbSoundOn; }
    uint32_t GetTrackCount() const { return muiTrackCount; }
    const uint32_t* GetTracks() const { return mauiTracks; }

protected:
    BINK* mpBink;
    HGTexture* mpCurrentTexture;
    uint32_t muiTextureUid;
    uint32_t muiFlags;
    uint32_t muiPaused;
    uint32_t muiLastGotoFrame;
    uint32_t muiTrackMask;
    uint32_t mauiTracks[32];
    uint32_t muiTrackCount;
    float mfVolume;
    bool mbSoundOn;
};

class HVPlayer_SP : public HVPlayer_BC
{
public:
    explicit HVPlayer_SP(unsigned long flags);
    ~HVPlayer_SP() override;
    void Pause(unsigned long paused) override;
    // 0 when the file is open and its first frame is in the texture; 1 otherwise.
    long Begin(const char* name, float volume, unsigned long trackMask);
    // 0 while the video goes on or is paused; 1 when it has ended or is not open.
    long Update();
    float GetCopyWidth() const { return mfCopyWidth; }
    float GetCopyHeight() const { return mfCopyHeight; }

private:
    bool Open();
    bool Reopen();
    void DrawAndCopy();

    float mfCopyWidth, mfCopyHeight;
    char* mpPath;
    uint8_t* mpSource;  // the decoded frame as a GX texture, drawn into the frame buffer
    uint32_t muiSourceBytes;
    [[maybe_unused]] uint32_t muiPixelFormat;
};

class HVPlayer : public HVPlayer_SP
{
public:
    explicit HVPlayer(unsigned long flags) : HVPlayer_SP(flags) {}
    ~HVPlayer() override;
    void Pause(unsigned long paused) override { HVPlayer_SP::Pause(paused); }
};
