// The manager over the sound library: its start-up from the settings, the creation record, listeners.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HWFMOD_SP.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"

namespace HALibrary
{
namespace
{
constexpr uint32_t kBinkBufferBytes = 204800;

// A missing key or a value of another type gives the fallback. Zero and negative numbers pass
// through, so callers that need a positive value check for it themselves.
int32_t IntSetting(const char* key, int32_t fallback)
{
    const IniListNode* node = DTIniFile::GetInstance().FindEntry(key);
    return node != nullptr && node->GetType() == DTConfigDataType_Integer ? node->GetIntValue() : fallback;
}

// A negative GetBoolValue selects the fallback, as a missing key does; otherwise 1 is true and
// other values are false.
bool BoolSetting(const char* key, bool fallback)
{
    const IniListNode* node = DTIniFile::GetInstance().FindEntry(key);
    return node != nullptr && node->GetBoolValue() >= 0 ? node->GetBoolValue() == 1 : fallback;
}

FMOD_RESULT SystemCallback(FMOD_SYSTEM*, FMOD_SYSTEM_CALLBACKTYPE, void*, void*)
{
    return FMOD_OK;
}
}  // namespace

// The initial values already describe a silent manager: no system, no streams. With audio off the
// body returns at once and the other methods meet a null mpSystem.
HAMgr_SP::HAMgr_SP()
    : muiAudioRamAllocation(0),
      mpBinkBuffer(nullptr),
      mbLocalStream(false),
      mpSystem(nullptr),
      mpCreationRecord(nullptr),
      muiNextSoundMode(0),
      mbSamplesCompressed(false),
      muiPoolSize(0x100000),
      muiDecodeBufferSize(16384),
      muiStreamsInUse(0),
      muiStreamLimit(0),
      muiPeakStreams(0),
      maDriverRecord{0, 1, 0},
      mpPool(nullptr)
{
    if (audio_::gbDisableAudio)
    {
        return;
    }
    if (BoolSetting("UseBinkAudioBuffer", true))
    {
        mpBinkBuffer = std::calloc(1, kBinkBufferBytes);
    }
    mbLocalStream = BoolSetting("LocalStream", false);
    mbSamplesCompressed = BoolSetting("FMODSamplesCompressed", false);
    const int32_t pool = IntSetting("FMODPoolSize", 0x100000);
    muiPoolSize = pool > 0 ? static_cast<uint32_t>(pool) : 0x100000;
    // Comes last because it allocates the pool with the size settled just above.
    InitializeFMOD();
}

// Runs before the base destructor, so the slot tree and audio RAM are still there while voices and
// the sound system shut down.
HAMgr_SP::~HAMgr_SP()
{
    // Voices still taken hold sounds of the library: they go before it.
    for (uint32_t i = 0; i < mVoicePool.GetCapacity(); ++i)
    {
        if (mVoicePool.IsInUse(i))
        {
            ReleaseVoice(mVoicePool.At(i));
        }
    }
    std::free(mpCreationRecord);
    mpCreationRecord = nullptr;
    if (mpSystem != nullptr)
    {
        mpSystem->close();
        mpSystem->release();
        mpSystem = nullptr;
    }
    std::free(mpBinkBuffer);
    std::free(mpPool);
}

// Either failure, creating the system or starting it, leaves mpSystem null. The rest of the class
// takes that as the sign to stay silent, so no error is passed on.
void HAMgr_SP::InitializeFMOD()
{
    if (audio_::gbDisableAudio)
    {
        return;
    }
    // The pool is recorded by the mixer, which takes its memory from the host.
    mpPool = std::malloc(muiPoolSize);
    // The library accepts its memory setup only before the first system is created.
    FMOD_Memory_Initialize(mpPool, static_cast<int>(muiPoolSize), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
    if (FMOD_System_Create(&mpSystem) != FMOD_OK || mpSystem == nullptr)
    {
        OSReport("HAMgr: the sound library does not start; the game runs silent\n");
        mpSystem = nullptr;
        return;
    }
    unsigned int version = 0;
    mpSystem->getVersion(&version);
    const uint32_t mode = SCGetSoundMode();
    // The speaker mode has to be chosen before init. Mode 0 gives mono, 2 gives Pro Logic, and any
    // other value falls to stereo.
    mpSystem->setSpeakerMode(mode == 0 ? FMOD_SPEAKERMODE_MONO
                                       : (mode == 2 ? FMOD_SPEAKERMODE_PROLOGIC : FMOD_SPEAKERMODE_STEREO));
    const int32_t streams = IntSetting("WiiMaxNumStreamChannels", 0);
    const int32_t voices = IntSetting("WiiMaxNumVoices", 40);
    muiStreamLimit = streams > 0 ? static_cast<uint32_t>(streams) : 0;
    // A video's sound tracks play through the same system on channels of their own (the console's video
    // library had its own sound output): they never take a voice's channel.
    const int kVideoSoundChannels = 2;
    // With the defaults this is 0 + 40 + 2 = 42 channels. With 8 streams and a voice setting of -1
    // it is 8 + 40 + 2 = 50, as a voice count that is not positive falls back to 40.
    int channels = (streams > 0 ? streams : 0) + (voices > 0 ? voices : 40) + kVideoSoundChannels;
    if (mpSystem->init(channels, FMOD_INIT_3D_RIGHTHANDED, maDriverRecord) != FMOD_OK)
    {
        OSReport("HAMgr: the sound library refuses %d channels; the game runs silent\n", channels);
        mpSystem->release();
        mpSystem = nullptr;
        return;
    }
    mpSystem->setReverbProperties(&HWFMOD_OFF());
    mpSystem->setCallback(SystemCallback);
    const int32_t streamBuffer = IntSetting("FMODStreamBufferSize", 0);
    // With 0 the library keeps its own stream buffer size.
    if (streamBuffer != 0)
    {
        mpSystem->setStreamBufferSize(static_cast<unsigned>(streamBuffer), 8);
    }
    unsigned int size = 0;
    uint32_t unit = 0;
    mpSystem->getStreamBufferSize(&size, &unit);
    const int32_t decode = IntSetting("FMODDecodeBufferSize", 16384);
    // SetFMODSndInfo copies this into each creation record; zero or a negative setting gives
    // 16384.
    muiDecodeBufferSize = decode > 0 ? static_cast<uint32_t>(decode) : 16384;
}

void HAMgr_SP::Update(float seconds)
{
    if (audio_::gbDisableAudio)
    {
        return;
    }
    // Bank loads advance even when the sound library did not start; only its own update depends on
    // mpSystem.
    HAMgr_BC::Update(seconds);
    if (mpSystem != nullptr)
    {
        mpSystem->update();
    }
}

// Success here does not mean memory was handed out: the pointer is set to null, so a caller must
// test the pointer and not just the result.
bool HAMgr_SP::PrepareReservedMemoryForExternalUse(void** memory)
{
    if (memory != nullptr)
    {
        *memory = nullptr;
    }
    return true;
}

void HAMgr_SP::SetFMODSndInfo(unsigned long length, unsigned long frequency, unsigned long channels,
                              unsigned long offset)
{
    // One record is allocated on first use and reused until the destructor frees it. Each call
    // wipes it, so values from an earlier sound do not carry over, and pointers from
    // GetCreationRecord see the newest values.
    if (mpCreationRecord == nullptr)
    {
        mpCreationRecord = std::calloc(1, sizeof(FMOD_CREATESOUNDEXINFO));
    }
    FMOD_CREATESOUNDEXINFO* r = static_cast<FMOD_CREATESOUNDEXINFO*>(mpCreationRecord);
    std::memset(r, 0, sizeof(*r));
    // The library uses this size to recognise the structure, so it must be set again after the
    // wipe.
    r->cbsize = sizeof(*r);
    r->length = static_cast<uint32_t>(length);
    r->fileoffset = static_cast<uint32_t>(offset);
    r->numchannels = static_cast<int32_t>(channels);
    r->defaultfrequency = static_cast<int32_t>(frequency);
    r->format = FMOD_SOUND_FORMAT_GCADPCM;
    r->decodebuffersize = muiDecodeBufferSize;
}

void HAMgr_SP::ReleaseBinkBuffer()
{
    if (audio_::gbDisableAudio || mpBinkBuffer == nullptr)
    {
        return;
    }
    std::free(mpBinkBuffer);
    // Nulling the pointer makes a second call do nothing and keeps the destructor from freeing the
    // buffer twice.
    mpBinkBuffer = nullptr;
}

// Returns 1 for success and 0 for failure. With audio off it reports success, so callers need no
// special case for a silent game.
unsigned long HAMgr_SP::Set3DNumListeners(unsigned long count)
{
    if (audio_::gbDisableAudio)
    {
        return 1;
    }
    if (count > 4 || mpSystem == nullptr)
    {
        return 0;
    }
    return mpSystem->set3DNumListeners(static_cast<int>(count)) == FMOD_OK ? 1 : 0;
}

unsigned long HAMgr_SP::Get3DNumListeners()
{
    int n = 0;
    if (audio_::gbDisableAudio || mpSystem == nullptr || mpSystem->get3DNumListeners(&n) != FMOD_OK)
    {
        // This value marks failure and is not a count; check for it before looping over listeners.
        return 0xFFFFFFFFu;
    }
    return static_cast<unsigned long>(n);
}

unsigned long HAMgr_SP::Set3DListenerAttributes(unsigned long index, DTVector3d* position, DTVector3d* velocity,
                                                DTVector3d* forward, DTVector3d* up)
{
    if (audio_::gbDisableAudio)
    {
        return 1;
    }
    // The index must also be below the current listener count: with 2 listeners, index 2 is
    // refused although it is under 4.
    if (mpSystem == nullptr || index >= 4 || index >= Get3DNumListeners())
    {
        return 0;
    }
    // The caller's own forward and up vectors are scaled to length 1 in place. For (0, 3, 4) the
    // length is 5 and the result (0, 0.6, 0.8). A zero vector is left alone, which avoids a
    // division by zero.
    for (DTVector3d* v : {forward, up})
    {
        if (v != nullptr)
        {
            const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
            if (length > 0.0f)
            {
                const float inv = 1.0f / length;
                v->x *= inv;
                v->y *= inv;
                v->z *= inv;
            }
        }
    }
    // A null input stays null, which tells the library to keep that attribute unchanged. Otherwise
    // the result points at the caller's out variable, so p, vel, f and u must live until the
    // library call returns.
    auto conv = [](const DTVector3d* v, FMOD_VECTOR* out) -> const FMOD_VECTOR* {
        if (v == nullptr)
        {
            return nullptr;
        }
        *out = {v->x, v->y, v->z};
        return out;
    };
    FMOD_VECTOR p, vel, f, u;
    return mpSystem->set3DListenerAttributes(static_cast<int>(index), conv(position, &p), conv(velocity, &vel),
                                             conv(forward, &f), conv(up, &u)) == FMOD_OK
               ? 1
               : 0;
}

long HAMgr_SP::GetSpectrum(float* values, int count, int channelOffset, int window)
{
    // This also covers audio being off, since no system is created then.
    if (mpSystem == nullptr)
    {
        return FMOD_ERR_UNINITIALIZED;
    }
    return mpSystem->getSpectrum(values, count, channelOffset, static_cast<FMOD_DSP_FFT_WINDOW>(window));
}

unsigned long HAMgr_SP::GetConsoleSoundMode()
{
    // Asks the console directly, so it answers without a running sound library. The cases match
    // the speaker choice in InitializeFMOD: 0 and 2 pass through, anything else becomes 1.
    const uint32_t mode = SCGetSoundMode();
    return mode == 0 ? 0 : (mode == 2 ? 2 : 1);
}
}  // namespace HALibrary
