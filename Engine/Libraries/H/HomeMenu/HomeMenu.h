// The HOME-button menu (the global goHomeMenu). The engine controller asks for it when HOME is pressed
// and calls Update every frame: while open the menu runs frames of its own (the game's frame loop stands
// still) with the engine's sound, the cut-scene sound track, the video and the 30 Hz lock paused, and
// answers how it was closed. HOME pressed while the menu is not allowed shows the prohibit icon instead,
// which RenderProhibitIcon fades in, holds and fades out over the frame.
#pragma once

#include <cstdint>

class DTIniFile;

// What the menu asks of the engine above it (the framework installs it): the engine's sound pause, the
// audio manager's update while the game stands still, the video's pause. Without one: nothing.
class HomeMenuEngineServices
{
public:
    virtual void PushSoundPause() = 0;
    virtual void PopSoundPause() = 0;
    virtual void UpdateAudio() = 0;  // the audio manager's update with time 0.0
    virtual bool HasVideo() const = 0;
    virtual uint32_t IsVideoPaused() const = 0;
    virtual void PauseVideo(uint32_t paused) = 0;
    // All movies of the user-interface module paused or resumed, when the module is loaded.
    virtual void PauseUserInterface(bool paused) = 0;

protected:
    ~HomeMenuEngineServices() = default;
};

class HomeMenu
{
public:
    static const uint32_t kOptionHomeButton2 = 0x01;
    static const uint32_t kOptionHomeButton3 = 0x02;
    static const uint32_t kOptionClassicController = 0x04;
    static const uint32_t kOptionEnginePaused = 0x10;
    static const uint32_t kWorkMemorySize = 0x80000;
    static const uint32_t kSoundBufferSize = 100096;

    // Phases of the prohibit icon.
    enum IconPhase
    {
        ICON_IDLE = 0,
        ICON_FADE_IN = 1,
        ICON_HOLD = 2,
        ICON_FADE_OUT = 3,
    };

    HomeMenu();
    ~HomeMenu();
    // Loads the menu's files for the console language (end of the engine's start-up).
    void Init();
    // -1 when the menu did not open; else how it was closed: 0 back to the game, 1 the console's menu,
    // 2 restart.
    int Update();
    long CheckDisk() { ++muiDiskChecks; return 0; }
    void PauseEngineSoundAndVideo();
    void ResumeEngineSoundAndVideo();
    // Draws the prohibit icon over the frame while it is asked for and allowed (every frame).
    void RenderProhibitIcon();
    // Logic's choices: Classic Controller support (0x4) and the menu variant (0x1 or 0x2, one of them).
    void SetClassicControllerSupport(bool on)
    {
        muiOptions = on ? (muiOptions | kOptionClassicController) : (muiOptions & ~kOptionClassicController);
    }
    void UseHomeButton2() { muiOptions = (muiOptions | kOptionHomeButton2) & ~kOptionHomeButton3; }
    void UseHomeButton3() { muiOptions = (muiOptions | kOptionHomeButton3) & ~kOptionHomeButton2; }

    static void InstallEngineServices(HomeMenuEngineServices* services) { mspServices = services; }
    // The settings read (null: the engine's store).
    static void UseSettings(const DTIniFile* settings) { mspSettings = settings; }
    static const DTIniFile* GetSettings() { return mspSettings; }

    // Tests: the icon's showing ends at once (nothing requested, allowed again).
    void EndProhibitIcon()
    {
        mbProhibitIconShowing = false;
        mbRequestProhibitIcon = 0;
        meIconPhase = ICON_IDLE;
        muiIconAlpha = 0;
    }
    // Tests: the next Update answers result once without opening (the menu was closed that way).
    void ScriptUpdateResult(int result) { miScriptedResult = result; }
    uint32_t GetDiskCheckCount() const { return muiDiskChecks; }
    uint32_t GetResumeCount() const { return muiResumes; }
    IconPhase GetIconPhase() const { return meIconPhase; }
    uint32_t GetIconAlpha() const { return muiIconAlpha; }
    bool IsIconShowing() const { return mbProhibitIconShowing; }
    // The library's data record as Init filled it (64 bytes).
    const void* GetInfo() const { return maInfo; }

    uint32_t muiOptions;
    uint8_t mbMenuAllowed;        // open requested: HOME was pressed while the menu is allowed
    uint8_t mbShowProhibitIcon;   // the icon is allowed
    uint8_t mbRequestProhibitIcon;

private:
    // Platform parts: the data record, the menu's own frames, the icon's quad.
    void InitHomeButtonInfo();
    int RunMenu();
    void DrawBanIcon(uint32_t alpha);
    void* LoadFile(const char* name, uint32_t* size);

    bool mbProhibitIconShowing;
    float mfSavedCutSceneSpeed;
    bool mbSaved30HzLock;
    bool mbLibraryCreated;
    uint32_t muiSavedVideoPause;
    float mfLastPointerX, mfLastPointerY;
    IconPhase meIconPhase;
    int64_t mlIconClock;
    uint32_t muiIconAlpha;
    bool mbIconClockStarted;
    uint32_t maInfo[16];
    void* mapFiles[8];
    int miScriptedResult;
    uint32_t muiDiskChecks;
    uint32_t muiResumes;

    static HomeMenuEngineServices* mspServices;
    static const DTIniFile* mspSettings;
};

extern HomeMenu goHomeMenu;
