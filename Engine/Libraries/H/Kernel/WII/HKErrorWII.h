// The console's standard disc and storage error screens: a message in the console's language drawn with
// the console's built-in font straight into the first external frame buffer, on black (centred; for
// Japanese, left-aligned with automatic line breaks). The drive watch shows the disc messages while it
// waits for the drive; the save-data manager shows the internal-memory ones and stays on them.
#pragma once

#include <cstdint>

struct OSFontHeader;

// What the screens need of the graphics manager; the graphics library installs it.
class HKErrorScreenDisplay
{
public:
    virtual bool IsStarted() const = 0;
    // Starts it as the screens need: no 30 Hz lock, a FIFO of 1 MiB, no anti-aliasing, frame buffers in
    // the second memory bank.
    virtual void StartForErrorScreen() = 0;
    virtual bool IsFirstFrame() const = 0;
    virtual void SetFirstFrame(bool first) = 0;
    virtual float GetSoftwareAspectRatio() const = 0;
    virtual void Flush() = 0;
    // The external frame buffers (YCbCr 4:2:2, two bytes a pixel); the second may be null.
    virtual uint8_t* GetXFB(uint32_t index) const = 0;
    virtual uint32_t GetFrameBufferWidth() const = 0;
    virtual uint32_t GetXFBHeight() const = 0;
    // 1 for the European television formats (PAL, EuRGB60), 0 otherwise.
    virtual uint32_t GetHardwareDisplayMode() const = 0;

    static void Install(HKErrorScreenDisplay* display) { mspDisplay = display; }
    static HKErrorScreenDisplay* Get() { return mspDisplay; }

protected:
    ~HKErrorScreenDisplay() = default;

private:
    static HKErrorScreenDisplay* mspDisplay;
};

class HKErrorWII
{
public:
    enum enError
    {
        InsertDisc,
        Reading,
        InsertGame,
        ReadError,
        GeneralError,
        Nand08,
        Nand11,
        Nand12,
        kNone = 9,
    };
    static const uint32_t kMessageCount = 8;
    static const uint32_t kLanguageCount = 7;
    static const uint32_t kTitleBytes = 51;

    // Sets muiLanguage from the console's language.
    static void AutoDetectLanguage();
    // The formatted text (in messageBuffer).
    static const char* GetLocalizedMessage(enError kind);
    // True when drawn, false when the text is empty.
    static bool DisplayMessageWithRomFont(enError kind);
    static bool DisplayMessage(OSFontHeader* font, const char* text, float verticalCentre, bool wide);
    // Whether a line may be broken before the (Shift-JIS) character at `character`.
    static bool CanBreak(const char* character);

    static const char* const KEY_MESSAGES[kMessageCount];
    static const char* const KEY_LANGUAGES_PREFIX[kLanguageCount];
    static uint32_t muiLanguage;
    // The game's titles, one per language; for the European television formats the second set.
    static char gGameName[kLanguageCount][kTitleBytes];
    static char gGameNameEur[kLanguageCount][kTitleBytes];
    static char messageBuffer[1024];
};
