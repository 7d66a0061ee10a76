/*
 * Keeps a running frame count and stores it in a small checked file. Start hooks up the per-frame
 * counter and both load/save callbacks, then asks for the old record, whose outcome is handled in
 * OnComplete or OnError. gState allows one request at a time: an accepted read or write leaves
 * kIdle, and either callback returns to it. Saving is thus held back until the read has ended, so
 * the old count is not overwritten before it is added.
 */
#include "DemoSave.h"

#include <cstdio>

namespace
{
const char kFile[] = "demo.sav";
const uint32_t kMagic = 0x56415344u;  // "DSAV"
const uint32_t kVersion = 1;
const int kOpenCreate = 515;
const long kNoSuchFile = -12;

// The save: magic, version, frames, and the CRC-32 of the three words before it.
struct DemoSaveRecord
{
    uint32_t magic;
    uint32_t version;
    uint32_t frames;
    uint32_t crc;
};

EFApiSlot* gCons = nullptr;
enum State
{
    kReading,
    kIdle,
    kSaving,
};
State gState = kIdle;
// Set once a read or write has completed, which shows that the file exists; until then a write
// passes kOpenCreate.
bool gFileMade = false;
uint32_t gFrames = 0;
// Static because a write may still be using it after the call that started it returns; it is
// refilled only in kIdle.
DemoSaveRecord gOut;

const ApiCons_& Cons()
{
    return *reinterpret_cast<const ApiCons_*>(gCons);
}
const ApiLoadSave_& Save()
{
    return *reinterpret_cast<const ApiLoadSave_*>(Cons().GetApiLoadSave());
}
const ApiExtraTimers_& Timers()
{
    return *reinterpret_cast<const ApiExtraTimers_*>(Cons().GetApiExtra() + kApiExtraTimerSlot);
}

// Bitwise CRC-32, lowest bit first, starting from all ones and inverted at the end. Reader and
// writer both pass the first 12 of the record's 16 bytes, leaving out the crc field itself.
uint32_t Crc32(const void* data, unsigned long size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned long i = 0; i < size; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
        {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// The text is itself the printf format, so it has to hold one conversion for a long-sized value.
void Say(const char* text, unsigned long value)
{
    std::printf(text, value);
    std::fflush(stdout);
}

long OnComplete(void*)
{
    if (gState == kReading)
    {
        gFileMade = true;
        const DemoSaveRecord* in = static_cast<const DemoSaveRecord*>(Save().GetReadBuffer());
        if (in != nullptr && in->magic == kMagic && in->version == kVersion &&
            in->crc == Crc32(in, sizeof(*in) - sizeof(in->crc)))
        {
            // Added, not assigned, because frames are counted while the read is under way: 1000
            // saved and 3 counted since give 1003.
            gFrames += in->frames;
            Say("demo: the last run saved %lu frames; counting on from there\n", in->frames);
        }
        else
        {
            Say("demo: the save is damaged (%lu); it is not loaded and the count starts afresh\n", 0);
        }
    }
    else if (gState == kSaving)
    {
        gFileMade = true;
        Say("demo: saved %lu frames\n", gOut.frames);
    }
    gState = kIdle;
    return 0;
}

long OnError(void* data)
{
    const EFLoadSaveCallbackData* d = static_cast<const EFLoadSaveCallbackData*>(data);
    if (gState == kReading && d->miErrorCode == kNoSuchFile)
    {
        Say("demo: no save yet (%lu frames before this run)\n", 0);
    }
    else
    {
        Say(gState == kReading ? "demo: the save could not be read (error %ld)\n"
                               : "demo: the save could not be written (error %ld)\n",
            static_cast<unsigned long>(d->miErrorCode));
    }
    // Idle again after a failure too, so the next once-a-second call tries a save.
    gState = kIdle;
    return 0;
}

long CountFrame(void*)
{
    ++gFrames;
    return 0;  // stay registered
}
}  // namespace

void DemoSaveStart(EFApiSlot* cons, unsigned long callbackIndex)
{
    gCons = cons;
    Cons().SetExternalFunction(callbackIndex, CountFrame);
    const unsigned long timer = Timers().TimerCreate();
    Timers().TimerSetFrequency(timer, 0.0f);
    Timers().TimerRegisterNotify(kHandleSelf, timer, callbackIndex);
    Save().SetCompleteCallBack(OnComplete);
    Save().SetErrorCallBack(OnError);
    // Exactly the record's size: a shorter file gives zeros after it, which do not pass the check.
    if (Save().Read(kFile, sizeof(DemoSaveRecord), 0) == 1)
    {
        gState = kReading;
    }
}

void DemoSaveEverySecond()
{
    if (gCons == nullptr || gState != kIdle)
    {
        return;
    }
    gOut = DemoSaveRecord{kMagic, kVersion, gFrames, 0};
    gOut.crc = Crc32(&gOut, sizeof(gOut) - sizeof(gOut.crc));
    if (Save().Write(kFile, &gOut, sizeof(gOut), 0, gFileMade ? 0 : kOpenCreate) == 1)
    {
        gState = kSaving;
    }
}
