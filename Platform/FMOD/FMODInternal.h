// Inside of the sound-library stand-in: sounds, channels, the mixer and the output. Not for the engine.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"

namespace platform
{
namespace fmod
{
class SystemImpl;

// A disc stream: pieces of the file are read through the disc stand-in on the main thread (in update)
// and decoded into a ring of 16-bit frames that the mixer takes from.
struct StreamFile
{
    DVDFileInfo info;  // first: the read callback finds the record from it
    int32_t result;
    bool done;
};

struct StreamState
{
    std::string path;
    uint32_t fileOffset = 0;
    uint32_t length = 0;  // bytes of the image in the file (0: to the file's end)
    StreamFile file = {};
    bool open = false;
    bool readInFlight = false;
    bool headerRead = false;
    bool ended = false;         // every byte of the data has been read (no loop)
    FMOD_RESULT fault = FMOD_OK;  // a read failed or the file is lost
    uint8_t* piece = nullptr;     // 32-byte aligned read buffer
    uint32_t pieceBytes = 0;
    uint32_t readFileOffset = 0;  // of the piece in flight
    uint32_t readLength = 0;
    uint32_t nextDataByte = 0;  // next byte of the sample data to read, from the data's start
    std::vector<uint8_t> pending;  // read bytes not yet decoded (less than one ADPCM block row)
    int16_t hist1[kMaxImageChannels] = {};
    int16_t hist2[kMaxImageChannels] = {};
    // Ring of decoded frames: frames [ringStart, ringEnd) of the stream's running frame count.
    std::vector<int16_t> ring;
    uint32_t ringFrames = 0;
    uint64_t ringStart = 0;
    uint64_t ringEnd = 0;
    uint64_t decodedInLoop = 0;  // frames decoded since the data's start (this pass)
};

// A memory ADPCM sound decoded for all its voices: interleaved 16-bit frames in the C library's heap (host
// memory: the engine's heaps and their layout stay as they are). Made by Commit when a voice first plays
// the sound (kNoRoomToDecode when there was no room: the voices then decode block by block themselves),
// then filled by the mixer's thread as far as a voice has read, which alone touches it until the sound
// goes.
struct DecodedSamples
{
    uint32_t blocks;  // decoded so far
    int16_t hist1[kMaxImageChannels];
    int16_t hist2[kMaxImageChannels];
    // The frames x channels samples follow the record.
    int16_t* Samples() { return reinterpret_cast<int16_t*>(this + 1); }
};
extern DecodedSamples* const kNoRoomToDecode;
void ReleaseDecoded(DecodedSamples* d);

struct SoundImpl : public FMOD::Sound
{
    SystemImpl* system = nullptr;
    FMOD_MODE mode = 0;
    bool isImage = false;  // a sample-bank image (the parent of its sub-sounds)
    SoundImpl* parent = nullptr;
    std::vector<SoundImpl*> subSounds;
    const uint8_t* image = nullptr;
    uint64_t imageBytes = 0;
    uint32_t subSoundCount = 0;
    SubSoundRecord rec = {};  // of a playable sound
    bool playable = false;
    FMOD_OPENSTATE openState = FMOD_OPENSTATE_READY;
    FMOD_RESULT openResult = FMOD_OK;
    StreamState* stream = nullptr;  // a disc stream (itself its sub-sound 0 once open)
    int playingChannels = 0;
    bool released = false;
    // A memory ADPCM sound's samples decoded once for all its voices (null until a voice first plays it).
    DecodedSamples* decoded = nullptr;

    SoundImpl() = default;
    SoundImpl(const SoundImpl&) = delete;
    SoundImpl& operator=(const SoundImpl&) = delete;
    ~SoundImpl() { ReleaseDecoded(decoded); }

    bool Loops() const { return (mode & FMOD_LOOP_NORMAL) != 0; }
};

// What the mixer plays on one channel: written by update (committed), read by the mixer.
struct MixVoice
{
    SoundImpl* sound = nullptr;
    bool active = false;
    bool paused = false;
    bool loop = false;
    double position = 0.0;  // frames of the sound (running count for streams)
    double step = 0.0;      // source frames per output frame
    float gainL[kMaxImageChannels] = {};
    float gainR[kMaxImageChannels] = {};
    float reverbSend = 0.0f;
    bool ended = false;  // set by the mixer when a non-looping sound ran out
    // ADPCM decoding cursor per channel: the block decoded last and the history after it.
    int64_t block = -1;
    int16_t hist1[kMaxImageChannels] = {};
    int16_t hist2[kMaxImageChannels] = {};
    int16_t decoded[kMaxImageChannels][kAdpcmBlockSamples * 2] = {};  // two blocks: the last and the one before
};

struct ChannelSlot;

struct ChannelHandle : public FMOD::Channel
{
    SystemImpl* system = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0;
};

// Main-thread state of a channel.
struct ChannelSlot
{
    uint32_t generation = 0;
    bool inUse = false;     // a play that has not ended
    bool paused = false;
    float volume = 1.0f;
    float pan = 0.0f;
    float frequency = 0.0f;
    bool speakerLevelsSet = false;
    float levels[2][kMaxImageChannels] = {};
    bool is3D = false;
    FMOD_VECTOR position = {0, 0, 0};
    FMOD_VECTOR velocity = {0, 0, 0};
    bool velocityGiven = false;
    FMOD_VECTOR lastPosition = {0, 0, 0};
    bool hasLastPosition = false;
    FMOD_VECTOR rolloff[16] = {};
    int rolloffCount = 0;
    float dopplerLevel = 1.0f;
    FMOD_VECTOR coneOrientation = {0, 0, 1};
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    int32_t reverbRoom = -10000;
    FMOD_CHANNEL_CALLBACK callback = nullptr;
    uint32_t speakerMask = 0;
    SoundImpl* sound = nullptr;
    double position_ = 0.0;  // as of the last update
    bool restart = false;    // setPosition asked for the start
};

struct Listener
{
    FMOD_VECTOR position = {0, 0, 0};
    FMOD_VECTOR velocity = {0, 0, 0};
    FMOD_VECTOR forward = {0, 0, -1};
    FMOD_VECTOR up = {0, 1, 0};
};

// The reverb: four feedback combs and two all-passes over the mono sum of the sends.
struct Reverb
{
    std::vector<float> comb[4];
    uint32_t combAt[4] = {};
    float combFeedback[4] = {};
    std::vector<float> allpass[2];
    uint32_t allpassAt[2] = {};
    std::vector<float> preDelay;
    uint32_t preDelayAt = 0;
    uint32_t preDelayFrames = 0;
    float wet = 0.0f;
    bool on = false;
    void Configure(const FMOD_REVERB_PROPERTIES& p);
    float Process(float in);
};

class SystemImpl : public FMOD::System
{
public:
    SystemImpl();
    ~SystemImpl();

    FMOD_RESULT Init(int maxchannels);
    void Close();
    FMOD_RESULT Update();
    FMOD_RESULT CreateSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            FMOD::Sound** out);
    FMOD_RESULT PlaySound(SoundImpl* sound, bool paused, FMOD::Channel** out);
    ChannelSlot* Slot(const FMOD::Channel* channel);
    void ReleaseSound(SoundImpl* sound);
    // Mixes frames of stereo output (under the lock).
    void Mix(int16_t* out, uint32_t frames);

    // Exclusive use of what the mixer reads (voices, stream rings, the reverb, the history): waits for
    // the mixer's job (file and silent output) or takes the device's lock.
    void Enter();
    void Leave();
    // Hands the frames of the last job to the WAV file and the recording.
    void Drain();
    static void RunJob(void* arg);

    pthread_mutex_t lock;  // the device output's callback against the main thread
    std::vector<int16_t> outRing;  // the frames of one job
    uint32_t jobFrames = 0;
    bool jobPosted = false;
    uint64_t mixedFrames = 0;

    bool initialised = false;
    int outputKind = 0;  // 0 silent, 1 WAV file, 2 device
    std::string wavPath;
    FILE* wav = nullptr;
    uint64_t wavFrames = 0;
    uint64_t wavHeaderFrames = 0;
    uint32_t device = 0;
    int64_t startTime = 0;
    int64_t lastUpdateTime = 0;
    bool firstUpdate = true;

    std::vector<ChannelSlot> slots;
    std::vector<MixVoice> voices;  // the mixer's side, one per slot
    std::vector<ChannelHandle> handles;
    uint32_t nextHandle = 0;
    std::vector<SoundImpl*> sounds;  // live sounds (streams are advanced in update)
    Listener listeners[4];
    int listenerCount = 1;
    FMOD_REVERB_PROPERTIES reverbProps = {};
    bool reverbDirty = true;
    Reverb reverb;
    FMOD_SYSTEM_CALLBACK callback = nullptr;
    unsigned int streamBufferSize = 16384;
    // The last output frames, for the spectrum.
    std::vector<float> history[2];
    uint32_t historyAt = 0;

private:
    void Commit(float dt);
    void AdvanceStream(SoundImpl* sound);
    void FillStreamRing(SoundImpl* sound, const uint8_t* bytes, uint32_t count);
};

constexpr uint32_t kJobFrames = 32768;
SystemImpl* CurrentSystem();
void WriteWavHeader(FILE* f, uint64_t frames);
bool OpenDevice(SystemImpl* system);
void CloseDevice(SystemImpl* system);
}  // namespace fmod
}  // namespace platform
