// Stand-in for the console's sound library: the calls and records the audio library uses, over a mixer of
// our own. It really mixes: 16-bit PCM and the console's 4-bit ADPCM from sample-bank images (memory or
// disc streams read in pieces through the disc stand-in), linear-interpolation resampling, volume and pan,
// 3D attenuation from custom roll-off points, cones, Doppler, per-speaker levels and one global reverb.
//
// Threads: every call comes from the engine's main thread. The mixer runs on a thread of its own (the
// console library had one); it reads only what System::update last committed, so parameter changes take
// effect at the next update, and the state a query reports (playing, position) is that of the last
// update: completions arrive at a later poll, never inside the call that caused them.
//
// Output (PLATFORM_AUDIO_OUT): unset or "none" mixes into nothing in step with the engine's clock;
// "FILE.wav" (any other value) writes the mix as a 16-bit stereo WAV file, also in step with the engine's
// clock, so two runs on the same clock write the same bytes; "device" plays it through the host's sound
// device in real time.
#pragma once

#include <cstdint>

extern "C"
{
    typedef enum
    {
        FMOD_OK = 0,
        FMOD_ERR_CHANNEL_STOLEN = 3,
        FMOD_ERR_FILE_BAD = 13,
        FMOD_ERR_FILE_NOTFOUND = 18,
        FMOD_ERR_FILE_DISKEJECTED = 21,
        FMOD_ERR_FORMAT = 25,
        FMOD_ERR_INITIALIZED = 30,
        FMOD_ERR_INVALID_HANDLE = 36,
        FMOD_ERR_INVALID_PARAM = 37,
        FMOD_ERR_MEMORY = 43,
        FMOD_ERR_NOTREADY = 52,
        FMOD_ERR_UNINITIALIZED = 70,
    } FMOD_RESULT;

    typedef uint32_t FMOD_MODE;
    // Mode bits of createSound.
    enum : uint32_t
    {
        FMOD_LOOP_OFF = 0x00000001,
        FMOD_LOOP_NORMAL = 0x00000002,
        FMOD_2D = 0x00000008,
        FMOD_3D = 0x00000010,
        FMOD_HARDWARE = 0x00000020,
        FMOD_CREATESTREAM = 0x00000080,
        FMOD_CREATESAMPLE = 0x00000100,
        FMOD_CREATECOMPRESSEDSAMPLE = 0x00000200,
        FMOD_NONBLOCKING = 0x00010000,
        FMOD_3D_CUSTOMROLLOFF = 0x04000000,
        FMOD_LOWMEM = 0x08000000,
        FMOD_OPENMEMORY_POINT = 0x10000000,
    };

    typedef enum
    {
        FMOD_SOUND_TYPE_UNKNOWN = 0,
        FMOD_SOUND_TYPE_FSB = 8,
    } FMOD_SOUND_TYPE;

    typedef enum
    {
        FMOD_SOUND_FORMAT_NONE = 0,
        FMOD_SOUND_FORMAT_PCM16 = 2,
        FMOD_SOUND_FORMAT_GCADPCM = 6,
    } FMOD_SOUND_FORMAT;

    typedef enum
    {
        FMOD_OPENSTATE_READY = 0,
        FMOD_OPENSTATE_LOADING = 1,
        FMOD_OPENSTATE_ERROR = 2,
        FMOD_OPENSTATE_BUFFERING = 4,
    } FMOD_OPENSTATE;

    enum : uint32_t
    {
        FMOD_TIMEUNIT_MS = 0x1,
        FMOD_TIMEUNIT_PCM = 0x2,
        FMOD_TIMEUNIT_PCMBYTES = 0x4,
    };

    typedef enum
    {
        FMOD_SPEAKERMODE_RAW = 0,
        FMOD_SPEAKERMODE_MONO = 1,
        FMOD_SPEAKERMODE_STEREO = 2,
        FMOD_SPEAKERMODE_PROLOGIC = 7,
    } FMOD_SPEAKERMODE;

    typedef enum
    {
        FMOD_SPEAKER_FRONT_LEFT = 0,
        FMOD_SPEAKER_FRONT_RIGHT = 1,
    } FMOD_SPEAKER;

    typedef enum
    {
        FMOD_CHANNEL_FREE = -1,
    } FMOD_CHANNELINDEX;

    typedef enum
    {
        FMOD_DSP_FFT_WINDOW_RECT = 0,
        FMOD_DSP_FFT_WINDOW_TRIANGLE = 1,
        FMOD_DSP_FFT_WINDOW_HAMMING = 2,
        FMOD_DSP_FFT_WINDOW_HANNING = 3,
        FMOD_DSP_FFT_WINDOW_BLACKMAN = 4,
        FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
    } FMOD_DSP_FFT_WINDOW;

    enum : uint32_t
    {
        FMOD_INIT_3D_RIGHTHANDED = 0x2,
    };

    typedef struct
    {
        float x, y, z;
    } FMOD_VECTOR;

    // The creation record (112 bytes). Only the fields the audio library fills are read.
    typedef struct
    {
        int32_t cbsize;  // 112
        uint32_t length;
        uint32_t fileoffset;
        int32_t numchannels;
        int32_t defaultfrequency;
        int32_t format;  // FMOD_SOUND_FORMAT
        uint32_t decodebuffersize;
        uint8_t unused[84];
    } FMOD_CREATESOUNDEXINFO;
    static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 112, "the creation record is 112 bytes");

    // The global reverb (124 bytes, 31 words). The mixer reads Room, DecayTime, EnvDiffusion, Reflections,
    // ReflectionsDelay and ReverbDelay; Room at -10000 mB or below switches the reverb off.
    typedef struct
    {
        int32_t Instance;
        int32_t Environment;
        float EnvSize;
        float EnvDiffusion;
        int32_t Room;
        int32_t RoomHF;
        int32_t RoomLF;
        float DecayTime;
        float DecayHFRatio;
        float DecayLFRatio;
        int32_t Reflections;
        float ReflectionsDelay;
        float ReflectionsPan[3];
        int32_t Reverb;
        float ReverbDelay;
        float ReverbPan[3];
        float EchoTime;
        float EchoDepth;
        float ModulationTime;
        float ModulationDepth;
        float AirAbsorptionHF;
        float HFReference;
        float LFReference;
        float RoomRolloffFactor;
        float Diffusion;
        float Density;
        uint32_t Flags;
    } FMOD_REVERB_PROPERTIES;
    static_assert(sizeof(FMOD_REVERB_PROPERTIES) == 124, "the reverb record is 31 words");

    // A channel's send to the global reverb: Room in millibels (-10000 = none).
    typedef struct
    {
        int32_t Direct;
        int32_t Room;
        uint32_t Flags;
        void* ConnectionPoint;
    } FMOD_REVERB_CHANNELPROPERTIES;

    typedef enum
    {
        FMOD_CHANNEL_CALLBACKTYPE_END = 0,
    } FMOD_CHANNEL_CALLBACKTYPE;
    typedef enum
    {
        FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
    } FMOD_SYSTEM_CALLBACKTYPE;

    struct FMOD_CHANNEL;
    struct FMOD_SYSTEM;
    typedef FMOD_RESULT (*FMOD_CHANNEL_CALLBACK)(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type,
                                                 void* commanddata1, void* commanddata2);
    typedef FMOD_RESULT (*FMOD_SYSTEM_CALLBACK)(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type,
                                                void* commanddata1, void* commanddata2);
    typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, unsigned int type);
    typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, unsigned int type);
    typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, unsigned int type);

    // The mixer takes nothing from the pool (it is recorded); a pool of size 0 is refused.
    FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                       FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                       FMOD_MEMORY_FREECALLBACK userfree, uint32_t memtypeflags);
    // Routes a channel to the controller speakers of the mask (recorded; the host has no such speakers).
    FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD_CHANNEL* channel, uint32_t speakermask);
}

namespace FMOD
{
class System;
class Sound;
class Channel;
}  // namespace FMOD

extern "C" FMOD_RESULT FMOD_System_Create(FMOD::System** system);

namespace FMOD
{
class System
{
public:
    FMOD_RESULT getVersion(unsigned int* version);
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE mode);
    FMOD_RESULT init(int maxchannels, uint32_t flags, void* extradriverdata);
    FMOD_RESULT close();
    // Closes and frees the system.
    FMOD_RESULT release();
    // Commits every parameter change to the mixer, takes back what it played (positions, ended channels),
    // advances disc streams, and lets the mixer produce the samples due by the engine's clock.
    FMOD_RESULT update();
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback);
    FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize, uint32_t filebuffersizetype);
    FMOD_RESULT getStreamBufferSize(unsigned int* filebuffersize, uint32_t* filebuffersizetype);
    // From memory (FMOD_OPENMEMORY_POINT: name_or_data is a sample-bank image of exinfo->length bytes,
    // used in place) or from a file of the disc (FMOD_CREATESTREAM: streamed from exinfo->fileoffset).
    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            Sound** sound);
    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
    FMOD_RESULT set3DNumListeners(int numlisteners);
    FMOD_RESULT get3DNumListeners(int* numlisteners);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    // numvalues magnitudes (a power of two, 64-8192) of the last 2 * numvalues output samples of the
    // speaker channeloffset (0 left, 1 right), 0-1.
    FMOD_RESULT getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                            FMOD_DSP_FFT_WINDOW windowtype);

protected:
    System() = default;
    ~System() = default;
};

class Sound
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits);
    FMOD_RESULT getNumSubSounds(int* numsubsounds);
    FMOD_RESULT getSubSound(int index, Sound** subsound);
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving);
    FMOD_RESULT getLength(unsigned int* length, uint32_t lengthtype);
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);

protected:
    Sound() = default;
    ~Sound() = default;
};

class Channel
{
public:
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // -1 full left, 0 centre, +1 full right.
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT setFrequency(float frequency);
    FMOD_RESULT getFrequency(float* frequency);
    FMOD_RESULT setSpeakerLevels(FMOD_SPEAKER speaker, float* levels, int numlevels);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
    // Points (distance, volume, 0) in rising distance, at most 16.
    FMOD_RESULT set3DCustomRolloff(FMOD_VECTOR* points, int numpoints);
    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT set3DConeOrientation(FMOD_VECTOR* orientation);
    FMOD_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
    FMOD_RESULT setPosition(unsigned int position, uint32_t postype);
    FMOD_RESULT getPosition(unsigned int* position, uint32_t postype);
    FMOD_RESULT isPlaying(bool* isplaying);

protected:
    Channel() = default;
    ~Channel() = default;
};
}  // namespace FMOD

// Test hooks (host only).
namespace platform
{
namespace fmod
{
// Output rate of the mixer (stereo, 16 bits).
constexpr int kOutputRate = 32000;
// Speed of sound of the Doppler shift, units per second.
constexpr float kSpeedOfSound = 340.0f;

// The output as PLATFORM_AUDIO_OUT would choose it, set before a system is created: nullptr or "none"
// silent, "device" the sound device, anything else a WAV file path.
void SetOutput(const char* output);
// Everything the mixer has produced since the system was created (silent and WAV output), when recording
// was asked for before System::init; cleared by the next init.
void RecordOutput(bool record);
const int16_t* RecordedFrames(uint32_t* frameCount);
// Frames mixed since the system was created.
uint64_t MixedFrames();
// Channels playing after the last update.
int PlayingChannels();
}  // namespace fmod
}  // namespace platform
