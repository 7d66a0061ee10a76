/*
 * Plays sounds on channels and mixes them to 16-bit stereo for a WAV file, a device, a recording
 * or nowhere. Calls on the main thread change ChannelSlots; Update takes back what the mixer
 * reached, advances the disc streams, turns slots into MixVoices through Commit, and posts jobs
 * for the frames the clock owes. Mix runs those jobs and works from the voices, not the slots.
 * Whatever both sides touch is changed between Enter and Leave: with a device they hold a lock,
 * otherwise Enter waits for the posted job and hands its frames on.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "Platform/FMOD/FMODInternal.h"
#include "Platform/FMOD/FMODWorker.h"
#include "Platform/OS/OS.h"

namespace platform
{
namespace fmod
{
namespace
{
// The system constructed last; its destructor clears the pointer.
SystemImpl* gSystem = nullptr;
std::string gOutputSetting;
// Kept apart from the text, so that an empty setting still overrides the environment variable.
bool gOutputSet = false;
bool gRecord = false;
// Interleaved stereo, appended by Drain while recording is on.
std::vector<int16_t> gRecorded;
// PlaySound hands out these records in turn, so a channel pointer names its own play until 4096
// further plays have reused the record.
constexpr uint32_t kHandleRing = 4096;
// Bounds the mixer's stack arrays; each voice is mixed for up to 256 frames before the next one's
// turn.
constexpr uint32_t kMixChunk = 256;
constexpr uint64_t kMaxFramesPerUpdate = kOutputRate;  // one second
// Jobs shorter than this (2 ms; a 60 Hz frame asks for 533 frames) are mixed by the updating thread.
constexpr uint64_t kSmallJobFrames = kOutputRate / 500;

inline float Dot(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline FMOD_VECTOR Sub(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline FMOD_VECTOR Cross(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const FMOD_VECTOR& a)
{
    return std::sqrt(Dot(a, a));
}

// The cast holds because info is the first member of StreamFile. The result is stored before done,
// as AdvanceStream reads it once done is set.
void StreamReadDone(int32_t result, DVDFileInfo* info)
{
    StreamFile* f = reinterpret_cast<StreamFile*>(info);
    f->result = result;
    f->done = true;
}

}  // namespace

namespace
{
// Only the address matters: it marks a sound whose buffer could not be allocated, so that
// PrepareDecoded does not try again.
DecodedSamples gNoRoomToDecode;
}  // namespace
DecodedSamples* const kNoRoomToDecode = &gNoRoomToDecode;

// The marker is a static object and must not reach free; null may, as free ignores it.
void ReleaseDecoded(DecodedSamples* d)
{
    if (d != kNoRoomToDecode)
    {
        std::free(d);
    }
}

SystemImpl* CurrentSystem()
{
    return gSystem;
}

// Init reads the setting, so a change counts from the next Init. Null gives the choice back to the
// environment.
void SetOutput(const char* output)
{
    gOutputSet = output != nullptr;
    gOutputSetting = output != nullptr ? output : "";
}

// Switching either way drops the frames recorded so far and their memory.
void RecordOutput(bool record)
{
    gRecord = record;
    gRecorded.clear();
    gRecorded.shrink_to_fit();
}

// The pointer goes stale as soon as Drain appends more frames or RecordOutput clears them.
const int16_t* RecordedFrames(uint32_t* frameCount)
{
    if (gSystem != nullptr && gSystem->initialised)
    {
        gSystem->Enter();  // the job in flight lands first
        gSystem->Leave();
    }
    *frameCount = static_cast<uint32_t>(gRecorded.size() / 2);
    return gRecorded.data();
}

uint64_t MixedFrames()
{
    if (gSystem != nullptr && gSystem->initialised)
    {
        // The job in flight still adds to mixedFrames, so it is waited for before the count is
        // read.
        gSystem->Enter();
        gSystem->Leave();
    }
    return gSystem != nullptr ? gSystem->mixedFrames : 0;
}

// Counts the main-thread slots: paused channels are included, and one whose sound ran out counts
// until the next Update notices.
int PlayingChannels()
{
    int n = 0;
    if (gSystem != nullptr)
    {
        for (const ChannelSlot& s : gSystem->slots)
        {
            n += s.inUse ? 1 : 0;
        }
    }
    return n;
}

// Rewrites the 44 header bytes in place and returns to where the file was being written, so it can
// be called in the middle of a mix.
void WriteWavHeader(FILE* f, uint64_t frames)
{
    // Four bytes a frame, capped so that adding 36 below still fits in 32 bits: 0xFFFFFFD0 + 36 =
    // 0xFFFFFFF4.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4 > 0xFFFFFFD0u ? 0xFFFFFFD0u : frames * 4);
    const uint32_t rate = kOutputRate;
    uint8_t h[44];
    // Both helpers store host byte order, which matches RIFF on a little-endian host.
    auto put32 = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    auto put16 = [&](int at, uint16_t v) { std::memcpy(h + at, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    const long at = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof(h), f);
    // On a new file the position is 0 and writing simply goes on behind the header; otherwise it
    // jumps back to the end of the frames.
    if (at > 44)
    {
        std::fseek(f, at, SEEK_SET);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reverb

void Reverb::Configure(const FMOD_REVERB_PROPERTIES& p)
{
    // Unequal lengths, in frames, keep the echoes of the delay lines from falling together.
    static const uint32_t kComb[4] = {810, 862, 927, 984};
    static const uint32_t kAllpass[2] = {405, 163};
    on = p.Room > -10000;
    // The lines are allocated once. Later calls change only the gains and the delay, so a ringing
    // tail goes on and the cursors stay in range.
    if (comb[0].empty())
    {
        for (int i = 0; i < 4; ++i)
        {
            comb[i].assign(kComb[i], 0.0f);
        }
        for (int i = 0; i < 2; ++i)
        {
            allpass[i].assign(kAllpass[i], 0.0f);
        }
        // One cell more than a tenth of a second: the longest pre-delay then reads the oldest
        // cell, not the one just written.
        preDelay.assign(kOutputRate / 10 + 1, 0.0f);
    }
    const float decay = p.DecayTime < 0.1f ? 0.1f : (p.DecayTime > 20.0f ? 20.0f : p.DecayTime);
    for (int i = 0; i < 4; ++i)
    {
        // A sound passes a comb of L frames decay * rate / L times within the decay time; this
        // gain, raised to that count, gives 10^-3, a fall of 60 dB.
        combFeedback[i] = static_cast<float>(std::pow(10.0, -3.0 * kComb[i] / (decay * kOutputRate)));
    }
    float delay = p.ReverbDelay < 0.0f ? 0.0f : (p.ReverbDelay > 0.1f ? 0.1f : p.ReverbDelay);
    preDelayFrames = static_cast<uint32_t>(delay * kOutputRate);
    // Room counts hundredths of a decibel: 0 gives 0.25 and -2000 gives 0.025. The quarter
    // averages the four combs.
    wet = on ? static_cast<float>(0.25 * std::pow(10.0, p.Room / 2000.0)) : 0.0f;
}

FMOD_MIXER_CODE float Reverb::Process(float in)
{
    float x = in;
    if (preDelayFrames != 0)
    {
        // n is added before the delay is subtracted, so the unsigned index cannot drop below 0.
        const uint32_t n = static_cast<uint32_t>(preDelay.size());
        preDelay[preDelayAt] = in;
        x = preDelay[(preDelayAt + n - preDelayFrames) % n];
        preDelayAt = (preDelayAt + 1) % n;
    }
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        float& cell = comb[i][combAt[i]];
        // The old value leaves the comb and feeds back into the same cell, so every echo returns
        // one line length later and weaker.
        const float y = cell;
        cell = x + y * combFeedback[i];
        combAt[i] = (combAt[i] + 1) % static_cast<uint32_t>(comb[i].size());
        sum += y;
    }
    for (int i = 0; i < 2; ++i)
    {
        float& cell = allpass[i][allpassAt[i]];
        const float buffered = cell;
        // The cell must be written from the incoming sum before the next line replaces sum with
        // the all-pass output.
        cell = sum + buffered * 0.5f;
        sum = buffered - sum;
        allpassAt[i] = (allpassAt[i] + 1) % static_cast<uint32_t>(allpass[i].size());
    }
    return sum * wet;
}

// ---------------------------------------------------------------------------------------------------------
// System

SystemImpl::SystemImpl()
{
    gSystem = this;
    pthread_mutex_init(&lock, nullptr);
    // Room for the longest job, two samples a frame; Update never asks for more than kJobFrames at
    // once.
    outRing.assign(kJobFrames * 2, 0);
    history[0].assign(16384, 0.0f);
    history[1].assign(16384, 0.0f);
}

SystemImpl::~SystemImpl()
{
    // Must come first: it waits for the job in flight, which still reads the sounds deleted below.
    Close();
    for (SoundImpl* s : sounds)
    {
        if (s->stream != nullptr)
        {
            std::free(s->stream->piece);
        }
        delete s->stream;
        for (SoundImpl* sub : s->subSounds)
        {
            delete sub;
        }
        delete s;
    }
    pthread_mutex_destroy(&lock);
    if (gSystem == this)
    {
        gSystem = nullptr;
    }
}

FMOD_RESULT SystemImpl::Init(int maxchannels)
{
    if (initialised)
    {
        return FMOD_ERR_INITIALIZED;
    }
    if (maxchannels < 1 || maxchannels > 4093)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    slots.assign(static_cast<size_t>(maxchannels), ChannelSlot());
    voices.assign(static_cast<size_t>(maxchannels), MixVoice());
    // Sized once, so the addresses handed out as channels do not move while the system runs.
    handles.assign(kHandleRing, ChannelHandle());
    for (ChannelHandle& h : handles)
    {
        h.system = this;
    }
    // SetOutput wins over the environment; with neither the text is empty and the output silent.
    std::string out = gOutputSet ? gOutputSetting : (std::getenv("PLATFORM_AUDIO_OUT") != nullptr
                                                          ? std::getenv("PLATFORM_AUDIO_OUT")
                                                          : "");
    outputKind = 0;
    if (out == "device")
    {
        outputKind = 2;
    }
    else if (!out.empty() && out != "none")
    {
        // Text other than "device" and "none" is the path of a WAV file.
        wav = std::fopen(out.c_str(), "wb");
        if (wav == nullptr)
        {
            OSReport("FMOD: cannot write the mix to \"%s\"; the output stays silent\n", out.c_str());
        }
        else
        {
            wavPath = out;
            outputKind = 1;
            // A header for 0 frames holds the place; Update and Close rewrite it with the real
            // count.
            WriteWavHeader(wav, 0);
        }
    }
    if (gRecord)
    {
        gRecorded.clear();
    }
    reverb.Configure(reverbProps);
    // The frames due are counted from this time.
    startTime = OSGetTime();
    lastUpdateTime = startTime;
    firstUpdate = true;
    mixedFrames = 0;
    jobFrames = 0;
    jobPosted = false;
    initialised = true;
    // The device opens last, because its callback may ask for frames at once and needs the voices,
    // the reverb and the counters in place.
    if (outputKind == 2 && !OpenDevice(this))
    {
        OSReport("FMOD: the sound device cannot be opened; the output stays silent\n");
        outputKind = 0;
    }
    return FMOD_OK;
}

void SystemImpl::Close()
{
    if (!initialised)
    {
        return;
    }
    if (outputKind == 2)
    {
        // The device stops before the file and the streams are closed.
        CloseDevice(this);
    }
    // What the last update asked for is mixed first: the output does not depend on the thread's timing.
    Enter();
    Leave();
    if (wav != nullptr)
    {
        // wavFrames is final here, as the Enter above drained the last job.
        WriteWavHeader(wav, wavFrames);
        std::fclose(wav);
        wav = nullptr;
    }
    for (SoundImpl* s : sounds)
    {
        if (s->stream != nullptr && s->stream->open)
        {
            if (s->stream->readInFlight)
            {
                // Cancel and pump come before the close, because a read in flight still refers to
                // the stream's buffer and file record.
                DVDCancel(&s->stream->file.info.cb);
                platform::dvd::Pump();
            }
            DVDClose(&s->stream->file.info);
            s->stream->open = false;
        }
    }
    initialised = false;
}

// Turns a handle into its slot, or null once that play is over. A play with generation 5 that ends
// leaves the slot at 6, so the old handle no longer matches, even after the slot is used again.
ChannelSlot* SystemImpl::Slot(const FMOD::Channel* channel)
{
    if (channel == nullptr)
    {
        return nullptr;
    }
    const ChannelHandle* h = static_cast<const ChannelHandle*>(channel);
    if (h->system != this || h->slot >= slots.size() || slots[h->slot].generation != h->generation ||
        !slots[h->slot].inUse)
    {
        return nullptr;
    }
    return &slots[h->slot];
}

FMOD_RESULT SystemImpl::CreateSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                    FMOD::Sound** out)
{
    if (out == nullptr || nameOrData == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *out = nullptr;
    if (!initialised)
    {
        return FMOD_ERR_UNINITIALIZED;
    }
    SoundImpl* s = new SoundImpl();
    s->system = this;
    s->mode = mode;
    s->isImage = true;
    if (mode & FMOD_OPENMEMORY_POINT)
    {
        // Without the extra information the size is 0, and the image is refused as empty.
        const uint64_t size = exinfo != nullptr ? exinfo->length : 0;
        const char* reason = "empty";
        SubSoundRecord rec;
        uint32_t count = 0;
        // Checks the header and record 0 and takes the count; the other records are not looked at
        // here.
        if (size == 0 || !ReadSubSound(reinterpret_cast<const uint8_t*>(nameOrData), size, 0, &rec, &count,
                                       &reason))
        {
            OSReport("FMOD: sample-bank image at %p (%u bytes) refused: %s\n", static_cast<const void*>(nameOrData),
                     static_cast<unsigned>(size), reason);
            delete s;
            return FMOD_ERR_FORMAT;
        }
        // The image is used where it lies, so the caller's memory must outlive the sound.
        s->image = reinterpret_cast<const uint8_t*>(nameOrData);
        s->imageBytes = size;
        s->subSoundCount = count;
    }
    else if (mode & FMOD_CREATESTREAM)
    {
        // Only notes what to open: AdvanceStream opens the file and reads the header, called from
        // Update or, for a blocking open, from the loop below.
        s->stream = new StreamState();
        s->stream->path = nameOrData;
        s->stream->fileOffset = exinfo != nullptr ? exinfo->fileoffset : 0;
        s->stream->length = exinfo != nullptr ? exinfo->length : 0;
        s->openState = FMOD_OPENSTATE_LOADING;
        if (!(mode & FMOD_NONBLOCKING))
        {
            // A blocking open: read until the stream is ready or has failed.
            for (int i = 0; i < 100000 && s->openState == FMOD_OPENSTATE_LOADING; ++i)
            {
                AdvanceStream(s);
            }
            if (s->openState != FMOD_OPENSTATE_READY)
            {
                // When the turns ran out without a failure, openResult is still FMOD_OK and the
                // caller gets FMOD_ERR_FILE_BAD.
                const FMOD_RESULT r = s->openResult != FMOD_OK ? s->openResult : FMOD_ERR_FILE_BAD;
                delete s->stream;
                delete s;
                return r;
            }
        }
    }
    else
    {
        delete s;
        return FMOD_ERR_INVALID_PARAM;
    }
    sounds.push_back(s);  // the mixer never reads the list
    *out = s;
    return FMOD_OK;
}

// Frees a top-level sound with its sub-sounds and stops the channels playing them. No end callback
// is called for those channels.
void SystemImpl::ReleaseSound(SoundImpl* sound)
{
    SoundImpl* top = sound->parent != nullptr ? sound->parent : sound;
    if (sound->parent != nullptr)
    {
        // A sub-sound goes with its image.
        return;
    }
    // No job may run while the voices lose their sounds.
    Enter();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        ChannelSlot& c = slots[i];
        if (c.inUse && c.sound != nullptr && (c.sound == top || c.sound->parent == top))
        {
            c.inUse = false;
            // Makes the handles of the stopped play stale.
            ++c.generation;
            voices[i].active = false;
            voices[i].sound = nullptr;
        }
    }
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (sounds[i] == top)
        {
            sounds.erase(sounds.begin() + static_cast<long>(i));
            break;
        }
    }
    // A slot may already have been given to another sound while its voice still holds this one
    // until the next Commit; such voices are cleared here, or they would point at freed memory.
    for (MixVoice& v : voices)
    {
        if (v.sound != nullptr && (v.sound == top || v.sound->parent == top))
        {
            v.active = false;
            v.sound = nullptr;
        }
    }
    // From here on no voice or slot in use refers to the sound, so the rest runs outside the
    // exclusive part.
    Leave();
    if (top->stream != nullptr)
    {
        if (top->stream->readInFlight)
        {
            DVDCancel(&top->stream->file.info.cb);
            platform::dvd::Pump();
        }
        if (top->stream->open)
        {
            DVDClose(&top->stream->file.info);
        }
        std::free(top->stream->piece);
        delete top->stream;
    }
    for (SoundImpl* sub : top->subSounds)
    {
        delete sub;
    }
    delete top;
}

// Fills a free slot and touches no voice, so it need not wait for the mixer; the sound is heard
// once the next Update has committed the slot.
FMOD_RESULT SystemImpl::PlaySound(SoundImpl* sound, bool paused, FMOD::Channel** out)
{
    if (out == nullptr || sound == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *out = nullptr;
    if (!sound->playable)
    {
        return FMOD_ERR_FORMAT;
    }
    // A stream that failed reports its stored error to each later play.
    if (sound->stream != nullptr && sound->stream->fault != FMOD_OK)
    {
        return sound->stream->fault;
    }
    if (sound->stream != nullptr)
    {
        // The stream has one ring and one read position, which two channels would pull apart.
        for (const ChannelSlot& c : slots)
        {
            if (c.inUse && c.sound == sound)
            {
                return FMOD_ERR_NOTREADY;  // a stream plays on one channel at a time
            }
        }
    }
    for (uint32_t i = 0; i < slots.size(); ++i)
    {
        ChannelSlot& c = slots[i];
        if (c.inUse)
        {
            continue;
        }
        // Kept across the reset of the slot: starting again from 0 could make an old handle match.
        const uint32_t generation = c.generation + 1;
        c = ChannelSlot();
        c.generation = generation;
        c.inUse = true;
        c.paused = paused;
        c.sound = sound;
        c.frequency = static_cast<float>(sound->rec.frequency);
        c.is3D = (sound->mode & FMOD_3D) != 0;
        // Makes Commit build a new voice even when the slot last played the same sound.
        c.restart = true;
        ChannelHandle& h = handles[nextHandle];
        nextHandle = (nextHandle + 1) % kHandleRing;
        h.slot = i;
        h.generation = generation;
        *out = &h;
        return FMOD_OK;
    }
    // With every slot in use the call fails; a playing channel is never taken over.
    return FMOD_ERR_CHANNEL_STOLEN;
}

namespace
{
// The buffer a memory ADPCM sound is decoded into (the mixer fills it); tried once per sound.
void PrepareDecoded(SoundImpl* s)
{
    // A pointer that is not null may also be the marker of an earlier failure, so allocation is
    // tried once in a sound's life.
    if (s->decoded != nullptr || s->stream != nullptr || s->rec.format != FMOD_SOUND_FORMAT_GCADPCM)
    {
        return;
    }
    // One allocation holds the record and the samples after it: 1000 stereo frames add 4000 bytes.
    const uint64_t bytes = sizeof(DecodedSamples) + uint64_t(s->rec.frames) * s->rec.channels * 2;
    void* block = bytes <= SIZE_MAX ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
    if (block == nullptr)
    {
        // Not an error: the voices then decode block by block with their own cursors.
        s->decoded = kNoRoomToDecode;
        return;
    }
    s->decoded = static_cast<DecodedSamples*>(block);
    // The samples stay unset after malloc; blocks says how far they may be read.
    s->decoded->blocks = 0;
    for (uint32_t c = 0; c < kMaxImageChannels; ++c)
    {
        s->decoded->hist1[c] = s->decoded->hist2[c] = 0;
    }
}

// Decodes blocks of the sound until frame f (below the frame count) is in its buffer. Mixer's thread.
FMOD_MIXER_CODE void DecodeThrough(const SoundImpl* s, uint32_t f)
{
    const SubSoundRecord& rec = s->rec;
    const uint32_t channels = rec.channels;
    const uint8_t* data = s->image + rec.dataOffset;
    DecodedSamples& d = *s->decoded;
    int16_t block[kAdpcmBlockSamples];
    // blocks counts the finished ones: with 2 done, frames 0 to 27 are there, and f = 28 decodes
    // the third.
    while (d.blocks * kAdpcmBlockSamples <= f)
    {
        const uint32_t first = d.blocks * kAdpcmBlockSamples;
        // The last block is cut to the frames the sound has, because the buffer ends there: of 30
        // frames the third block stores 2.
        const uint32_t count = rec.frames - first < kAdpcmBlockSamples ? rec.frames - first : kAdpcmBlockSamples;
        for (uint32_t c = 0; c < channels; ++c)
        {
            // Every channel has its own history, carried in the shared record from one call to the
            // next.
            DecodeAdpcmBlock(data + (static_cast<uint64_t>(d.blocks) * channels + c) * kAdpcmBlockBytes,
                             rec.coefs, &d.hist1[c], &d.hist2[c], block);
            int16_t* out = d.Samples() + static_cast<size_t>(first) * channels + c;
            for (uint32_t i = 0; i < count; ++i)
            {
                out[i * channels] = block[i];
            }
        }
        ++d.blocks;
    }
}

// Whether the sound's voices read its decoded buffer.
inline bool HasDecoded(const SoundImpl* s)
{
    return s->decoded != nullptr && s->decoded != kNoRoomToDecode;
}

// Sample of frame f (below the frame count), channel ch, of a sound with a decoded buffer.
FMOD_MIXER_INLINE float DecodedSample(const SoundImpl* s, uint32_t f, uint32_t ch)
{
    // A frame not reached yet is decoded on demand, with all blocks before it.
    if (f >= s->decoded->blocks * kAdpcmBlockSamples)
    {
        DecodeThrough(s, f);
    }
    return s->decoded->Samples()[static_cast<size_t>(f) * s->rec.channels + ch];
}
}  // namespace

// Turns each slot into what the mixer needs: gains for both sides, a step and a reverb send.
// Update calls it between Enter and Leave. A voice that plays on keeps its position and decoding
// cursor; only the derived values are replaced.
void SystemImpl::Commit(float dt)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        ChannelSlot& c = slots[i];
        MixVoice& v = voices[i];
        if (!c.inUse)
        {
            // Dropping the sound here keeps an idle voice from holding a pointer to a sound that
            // may be released.
            v.active = false;
            v.sound = nullptr;
            continue;
        }
        if (c.restart || v.sound != c.sound || !v.active)
        {
            // A fresh voice resets the position, the ended mark and the decoding history together.
            v = MixVoice();
            v.sound = c.sound;
            v.active = true;
            // A stream's position is its running frame count, so it starts at the oldest frame
            // still in the ring, not at 0.
            v.position = c.sound->stream != nullptr ? static_cast<double>(c.sound->stream->ringStart) : 0.0;
            c.restart = false;
            // Allocated here while the mixer stands still; the mixer only fills it.
            PrepareDecoded(c.sound);
        }
        const SoundImpl* s = c.sound;
        v.paused = c.paused;
        v.loop = s->Loops();
        float gain = c.volume;
        float pan = c.pan;
        float pitch = 1.0f;
        if (c.is3D)
        {
            FMOD_VECTOR velocity = c.velocity;
            if (!c.velocityGiven)
            {
                // Without a given velocity it comes from the movement since the last update: 0.5
                // units in 0.05 s are 10 units a second. The first update of a play has no earlier
                // position and gets 0.
                velocity = {0, 0, 0};
                if (c.hasLastPosition && dt > 0.0f)
                {
                    const FMOD_VECTOR d = Sub(c.position, c.lastPosition);
                    velocity = {d.x / dt, d.y / dt, d.z / dt};
                }
            }
            c.lastPosition = c.position;
            c.hasLastPosition = true;
            // The nearest listener sets the distance; listener 0 the direction.
            float nearest = -1.0f;
            for (int l = 0; l < listenerCount; ++l)
            {
                const float d = Length(Sub(c.position, listeners[l].position));
                // The negative start value means no distance yet.
                nearest = nearest < 0.0f || d < nearest ? d : nearest;
            }
            float distanceGain = 1.0f;
            // The points are (distance, gain) and are expected in order of distance. Between (1,
            // 1.0) and (11, 0.5), a distance of 6 gives t = 0.5 and a gain of 0.75; outside the
            // curve the end points hold.
            if (c.rolloffCount > 0)
            {
                const FMOD_VECTOR* p = c.rolloff;
                if (nearest <= p[0].x)
                {
                    distanceGain = p[0].y;
                }
                else if (nearest >= p[c.rolloffCount - 1].x)
                {
                    distanceGain = p[c.rolloffCount - 1].y;
                }
                else
                {
                    for (int k = 1; k < c.rolloffCount; ++k)
                    {
                        if (nearest <= p[k].x)
                        {
                            const float span = p[k].x - p[k - 1].x;
                            // Two points at the same distance would divide by 0; the later one is
                            // taken.
                            const float t = span > 0.0f ? (nearest - p[k - 1].x) / span : 1.0f;
                            distanceGain = p[k - 1].y + (p[k].y - p[k - 1].y) * t;
                            break;
                        }
                    }
                }
            }
            const Listener& L = listeners[0];
            const FMOD_VECTOR toSource = Sub(c.position, L.position);
            const float dist = Length(toSource);
            pan = 0.0f;
            float coneGain = 1.0f;
            // A source at the listener has no direction, so it keeps the centre, full cone gain
            // and normal pitch.
            if (dist > 1e-6f)
            {
                const FMOD_VECTOR u = {toSource.x / dist, toSource.y / dist, toSource.z / dist};
                // Forward x up: (0, 0, -1) and (0, 1, 0) give (1, 0, 0), so a source towards +x
                // pans right.
                FMOD_VECTOR right = Cross(L.forward, L.up);
                const float rl = Length(right);
                if (rl > 1e-6f)
                {
                    // Divided by the length of right, because the listener's vectors need not be
                    // of unit length.
                    pan = Dot(u, right) / rl;
                }
                const float ol = Length(c.coneOrientation);
                if (ol > 1e-6f && c.coneInside < 360.0f)
                {
                    // Angle between the source's facing and the direction to the listener.
                    const float cosA = -Dot(u, c.coneOrientation) / ol;
                    // Doubled because the cone angles are full widths: 30 degrees off the axis
                    // compares as 60. The cosine is limited first, as rounding past 1 would make
                    // acos give NaN.
                    const float a = std::acos(cosA < -1.0f ? -1.0f : (cosA > 1.0f ? 1.0f : cosA)) * 2.0f *
                                    57.29577951308232f;
                    if (a <= c.coneInside)
                    {
                        coneGain = 1.0f;
                    }
                    else if (a >= c.coneOutside || c.coneOutside <= c.coneInside)
                    {
                        // The second test also keeps the division below from a zero or negative
                        // width.
                        coneGain = c.coneOutsideVolume;
                    }
                    else
                    {
                        // Inside 60, outside 120 and an outside volume of 0: an angle of 90 gives
                        // t = 0.5 and a gain of 0.5.
                        const float t = (a - c.coneInside) / (c.coneOutside - c.coneInside);
                        coneGain = 1.0f + (c.coneOutsideVolume - 1.0f) * t;
                    }
                }
                if (c.dopplerLevel != 0.0f)
                {
                    const float vs = Dot(velocity, u);      // > 0: the source moves away
                    const float vl = Dot(L.velocity, u);    // > 0: the listener moves towards it
                    // A source moving away at a tenth of the speed of sound gives 1 / 1.1, a pitch
                    // of about 0.91.
                    float ratio = (kSpeedOfSound + c.dopplerLevel * vl) / (kSpeedOfSound + c.dopplerLevel * vs);
                    // Limited to two octaves either way. NaN, and the negative ratio of a source
                    // approaching faster than sound, take the lower limit.
                    ratio = ratio < 0.25f || !(ratio == ratio) ? 0.25f : (ratio > 4.0f ? 4.0f : ratio);
                    pitch = ratio;
                }
            }
            gain *= distanceGain * coneGain;
        }
        pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
        // Pan only lowers the far side: 0 leaves both at full gain, and 0.25 gives left 0.75 and
        // right 1.
        const float left = pan > 0.0f ? 1.0f - pan : 1.0f;
        const float right = pan < 0.0f ? 1.0f + pan : 1.0f;
        const uint32_t channels = s->rec.channels;
        // All entries are cleared, since below a stereo voice writes only one side of each
        // channel.
        for (uint32_t k = 0; k < kMaxImageChannels; ++k)
        {
            v.gainL[k] = 0.0f;
            v.gainR[k] = 0.0f;
        }
        for (uint32_t k = 0; k < channels; ++k)
        {
            if (c.speakerLevelsSet)
            {
                // Given speaker levels replace the pan but are still scaled by volume, distance
                // and cone.
                v.gainL[k] = gain * c.levels[0][k];
                v.gainR[k] = gain * c.levels[1][k];
            }
            else if (channels == 1)
            {
                v.gainL[0] = gain * left;
                v.gainR[0] = gain * right;
            }
            else if ((k & 1) == 0)
            {
                // Even channels go to the left and odd ones to the right; pan weakens a side but
                // moves nothing across.
                v.gainL[k] = gain * left;
            }
            else
            {
                v.gainR[k] = gain * right;
            }
        }
        // Source frames per output frame: a sound at half the mix's rate and normal pitch moves
        // 0.5.
        v.step = static_cast<double>(c.frequency) * pitch / kOutputRate;
        // Nothing plays backwards; a negative frequency holds the voice where it is.
        v.step = v.step < 0.0 ? 0.0 : v.step;
        // Hundredths of a decibel again: -2000 sends a tenth. At -10000 and below the send is
        // exactly 0, which lets the mixer skip it.
        v.reverbSend = c.reverbRoom <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, c.reverbRoom / 2000.0));
    }
}

namespace
{
// Sample of frame f, channel ch of a memory sound (f below the frame count, which is 32 bits wide: the
// arithmetic stays in 32 bits, where a 64-bit division would be a library call per sample here).
FMOD_MIXER_INLINE float MemorySample(MixVoice& v, const SubSoundRecord& rec, const uint8_t* data, uint32_t f, uint32_t ch)
{
    if (rec.format == FMOD_SOUND_FORMAT_PCM16)
    {
        const uint8_t* p = data + (static_cast<size_t>(f) * rec.channels + ch) * 2;
        // Put together byte by byte, so the data needs no alignment.
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
    if (HasDecoded(v.sound))
    {
        return DecodedSample(v.sound, f, ch);
    }
    const int64_t block = static_cast<int64_t>(f / kAdpcmBlockSamples);
    const uint32_t within = f % kAdpcmBlockSamples;
    // The cursor keeps the last two blocks because interpolation goes back and forth over a
    // block's edge: frame 13, then 14, then 13 again for the next channel. Anything older needs a
    // restart, as ADPCM cannot be decoded backwards.
    if (block < v.block - 1 || v.block < 0)
    {
        // Back at the start (a loop): decode from the first block again.
        v.block = -1;
        for (uint32_t c = 0; c < kMaxImageChannels; ++c)
        {
            v.hist1[c] = v.hist2[c] = 0;
        }
    }
    // Blocks that a large step jumps over are decoded too, because each one's history comes from
    // the one before.
    while (v.block < block)
    {
        ++v.block;
        for (uint32_t c = 0; c < rec.channels; ++c)
        {
            for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i)
            {
                // The newer block moves to the first half before the next is decoded into the
                // second.
                v.decoded[c][i] = v.decoded[c][kAdpcmBlockSamples + i];
            }
            DecodeAdpcmBlock(data + (static_cast<uint64_t>(v.block) * rec.channels + c) * kAdpcmBlockBytes,
                             rec.coefs, &v.hist1[c], &v.hist2[c], v.decoded[c] + kAdpcmBlockSamples);
        }
    }
    // After the loop the wanted block is either the last one decoded or the one before it.
    return block == v.block ? v.decoded[ch][kAdpcmBlockSamples + within] : v.decoded[ch][within];
}
}  // namespace

namespace
{
FMOD_MIXER_INLINE int16_t Round16(float x)
{
    // The limits are tested before the conversion, which is undefined for a float outside the
    // integer's range.
    if (x >= 32767.0f)
    {
        return 32767;
    }
    if (x <= -32768.0f)
    {
        return -32768;
    }
    // Half away from zero: no call into the C library on the mixer's thread.
    return static_cast<int16_t>(static_cast<int32_t>(x >= 0.0f ? x + 0.5f : x - 0.5f));
}
}  // namespace

namespace
{
// Moves a memory voice's position one output frame on: false once a sound that does not loop has run out;
// at a loop's wrap the decoding cursor `block` starts again.
FMOD_MIXER_INLINE bool StepOn(MixVoice& v, double& pos, double step, double end, int64_t& block)
{
    // On the end of a sound that does not loop, the position stays at or past its end.
    pos += step;
    if (pos >= end)
    {
        if (!v.loop)
        {
            v.ended = true;
            return false;
        }
        // Subtracting keeps the fraction, so 100.5 in a sound of 100 frames goes on at 0.5; the
        // loop serves steps longer than the whole sound.
        while (pos >= end)
        {
            pos -= end;
        }
        block = -1;
    }
    return true;
}

// One chunk of a mono voice from memory, its hot values in locals: each output frame interpolated between
// two samples of the sampler, weighted left and right and added to the sums (the reverb's only when the
// voice sends to it: adding 0 would leave it as it is); at a loop's wrap the sampler's decoding cursor
// `block` starts again.
template <bool kSends, bool kSmall, class Sample>
FMOD_MIXER_INLINE void MixMonoLoop(MixVoice& v, uint64_t total, uint32_t n, float* acc, float* send,
                                                       Sample&& sample, int64_t& block, const int16_t* pcm)
{
    double pos = v.position;
    const double step = v.step;
    // The send is the average of both sides, hence the half.
    const float gl = v.gainL[0], gr = v.gainR[0], sendGain = 0.5f * v.reverbSend;
    const double end = static_cast<double>(total);
    const uint32_t frames = static_cast<uint32_t>(total);  // a memory sound's count is 32 bits wide
    uint32_t i = 0;
    if (kSmall && frames > 1)
    {
        // Four output frames at a time while all four lie before the sound's last frame (no wrap, and
        // each has a next sample): the positions added one by one as below, the rest of the arithmetic
        // four lanes wide, the same operations on each lane, so the same sums.
        const double last = static_cast<double>(frames - 1);
        // Each value in four equal lanes, one for each output frame.
        const __m128 vgl = _mm_set1_ps(gl), vgr = _mm_set1_ps(gr), vsend = _mm_set1_ps(sendGain);
        for (; i + 4 <= n; i += 4)
        {
            const double p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
            // Steps are never negative, so p3 before the last frame covers the other three.
            // Written with ! so that a NaN also leaves for the loop below.
            if (!(p3 < last) || !(pos >= 0.0))
            {
                break;
            }
            // _mm_set_pd takes the high lane first, so pos ends up in lane 0.
            const __m128d pa = _mm_set_pd(p1, pos), pb = _mm_set_pd(p3, p2);
            // Cutting towards zero is the floor here, as the positions are not negative, and below
            // 2^31 the result fits a signed lane.
            const __m128i ia = _mm_cvttpd_epi32(pa), ib = _mm_cvttpd_epi32(pb);
            // The fractions are taken in double and only then narrowed, as in the single-frame
            // loop.
            const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(pa, _mm_cvtepi32_pd(ia))),
                                              _mm_cvtpd_ps(_mm_sub_pd(pb, _mm_cvtepi32_pd(ib))));
            const uint32_t f[4] = {static_cast<uint32_t>(_mm_cvtsi128_si32(ia)),
                                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(ia, 4))),
                                   static_cast<uint32_t>(_mm_cvtsi128_si32(ib)),
                                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(ib, 4)))};
            __m128 s0, s1;
            if (pcm != nullptr)
            {
                // Decoded samples: each frame's two samples are one 32-bit word, split into lanes.
                uint32_t w[4];
                for (uint32_t k = 0; k < 4; ++k)
                {
                    // Reads pcm[f] and pcm[f + 1] together; the check against last guarantees the
                    // second one. On a little-endian host the first is the low half.
                    std::memcpy(&w[k], pcm + f[k], 4);
                }
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
                // Shifting up and back down extends the sign of the low half: 0x0005FFFE gives s0
                // = -2 and s1 = 5.
                s0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16));
                s1 = _mm_cvtepi32_ps(_mm_srai_epi32(words, 16));
            }
            else
            {
                float a[4], b[4];
                for (uint32_t k = 0; k < 4; ++k)
                {
                    // The frames are asked for in rising order, never more than one block back, so
                    // a decoding sampler need not restart.
                    a[k] = sample(f[k]);
                    b[k] = sample(f[k] + 1);
                }
                s0 = _mm_loadu_ps(a), s1 = _mm_loadu_ps(b);
            }
            const __m128 smp = _mm_add_ps(s0, _mm_mul_ps(_mm_sub_ps(s1, s0), frac));
            const __m128 l = _mm_mul_ps(smp, vgl), r = _mm_mul_ps(smp, vgr);
            float* out = acc + i * 2;
            // Unpacking turns the separate sides into left, right pairs: the low half holds frames
            // 0 and 1, the high half frames 2 and 3.
            _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
            _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
            if (kSends)
            {
                _mm_storeu_ps(send + i, _mm_add_ps(_mm_loadu_ps(send + i), _mm_mul_ps(_mm_add_ps(l, r), vsend)));
            }
            // Three of the four steps are already in p3; StepOn takes the fourth, the only one
            // that can reach the end.
            pos = p3;
            if (!StepOn(v, pos, step, end, block))
            {
                v.position = pos;
                return;
            }
        }
    }
    // Handles the frames left over, the last frame of the sound and the wraps, one output frame at
    // a time.
    for (; i < n; ++i)
    {
        // pos < the 32-bit frame count; below 2^31 (kSmall) it converts as a signed number, one instruction
        // each way where an unsigned one takes a dozen, to the same values.
        const uint32_t f0 = kSmall ? static_cast<uint32_t>(static_cast<int32_t>(pos)) : static_cast<uint32_t>(pos);
        const float frac = static_cast<float>(
            pos - (kSmall ? static_cast<double>(static_cast<int32_t>(f0)) : static_cast<double>(f0)));
        const float s0 = sample(f0);
        // The sound's last frame has no next sample and is interpolated towards 0.
        const float s1 = f0 + 1 < frames ? sample(f0 + 1) : 0.0f;
        const float smp = s0 + (s1 - s0) * frac;
        const float l = smp * gl, r = smp * gr;
        acc[i * 2] += l;
        acc[i * 2 + 1] += r;
        if (kSends)
        {
            send[i] += (l + r) * sendGain;
        }
        if (!StepOn(v, pos, step, end, block))
        {
            break;
        }
    }
    v.position = pos;
}

// MixMonoLoop where the voice moves one frame per output frame from a whole frame (a sound at the mix's
// rate, not pitched): every position is then a whole number and each interpolation gives its first sample
// exactly (s0 + (s1 - s0) * 0), so the frame counts on as an integer and only that sample is read.
template <bool kSends, class Sample>
FMOD_MIXER_INLINE void MixMonoUnitLoop(MixVoice& v, uint32_t frames, uint32_t n, float* acc,
                                                           float* send, Sample&& sample, int64_t& block)
{
    // MixMonoRun has checked that the position is a whole number within the sound, so the
    // conversion loses nothing.
    uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(v.position));
    const float gl = v.gainL[0], gr = v.gainR[0], sendGain = 0.5f * v.reverbSend;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float smp = sample(f);
        const float l = smp * gl, r = smp * gr;
        acc[i * 2] += l;
        acc[i * 2 + 1] += r;
        if (kSends)
        {
            send[i] += (l + r) * sendGain;
        }
        // The count moves after the frame is added, so a finished voice stops with its position
        // equal to the frame count.
        if (++f >= frames)
        {
            if (!v.loop)
            {
                v.ended = true;
                break;  // at the end, as StepOn leaves it
            }
            f = 0;
            block = -1;
        }
    }
    v.position = static_cast<double>(f);
}

// pcm: the sound's decoded samples when sample reads them (its little-endian 16-bit samples), else null.
template <class Sample>
FMOD_MIXER_INLINE void MixMonoRun(MixVoice& v, uint64_t total, uint32_t n, float* acc, float* send,
                                                      Sample&& sample, int64_t& block, const int16_t* pcm = nullptr)
{
    const bool small = total < 0x80000000u;  // every sound that fits in memory
    // The range tests stand before the conversion to int32_t, which is defined only for values
    // that fit.
    if (small && v.step == 1.0 && v.position >= 0.0 && v.position < static_cast<double>(total) &&
        v.position == static_cast<double>(static_cast<int32_t>(v.position)))
    {
        if (v.reverbSend != 0.0f)
        {
            MixMonoUnitLoop<true>(v, static_cast<uint32_t>(total), n, acc, send, sample, block);
        }
        else
        {
            MixMonoUnitLoop<false>(v, static_cast<uint32_t>(total), n, acc, send, sample, block);
        }
        return;
    }
    // The choices that hold for the whole chunk become template arguments, so the loops do not
    // test them for each frame.
    if (v.reverbSend != 0.0f)
    {
        if (small)
        {
            MixMonoLoop<true, true>(v, total, n, acc, send, sample, block, pcm);
        }
        else
        {
            MixMonoLoop<true, false>(v, total, n, acc, send, sample, block, pcm);
        }
    }
    else if (small)
    {
        MixMonoLoop<false, true>(v, total, n, acc, send, sample, block, pcm);
    }
    else
    {
        MixMonoLoop<false, false>(v, total, n, acc, send, sample, block, pcm);
    }
}
}  // namespace

namespace
{
// A voice that adds nothing to either side (every gain 0; its reverb send is then 0 too).
inline bool IsSilent(const MixVoice& v, uint32_t channels)
{
    for (uint32_t c = 0; c < channels; ++c)
    {
        if (v.gainL[c] != 0.0f || v.gainR[c] != 0.0f)
        {
            return false;
        }
    }
    return true;
}

// A silent memory voice moves on exactly as MixMonoRun moves it (the same additions, the same wraps), so
// that it is heard again from where it would have been.
inline void AdvanceSilent(MixVoice& v, uint64_t total, uint32_t n)
{
    // The position moves by repeated addition, not n * step, whose rounding could differ. For a
    // voice with its own decoding cursor the skipped blocks are decoded when it is heard again.
    double pos = v.position;
    const double step = v.step;
    const double end = static_cast<double>(total);
    for (uint32_t i = 0; i < n && StepOn(v, pos, step, end, v.block); ++i)
    {
    }
    v.position = pos;
}
}  // namespace

FMOD_MIXER_CODE void SystemImpl::Mix(int16_t* out, uint32_t frames)
{
    // Left and right sums in turn, at 16-bit scale; they may pass that range until Round16 limits
    // them.
    float acc[kMixChunk * 2];
    float send[kMixChunk];
    float* historyL = history[0].data();
    float* historyR = history[1].data();
    const uint32_t historySize = static_cast<uint32_t>(history[0].size());
    for (uint32_t done = 0; done < frames;)
    {
        // A job of 533 frames is mixed as 256, 256 and 21.
        const uint32_t n = frames - done < kMixChunk ? frames - done : kMixChunk;
        for (uint32_t i = 0; i < n; ++i)
        {
            acc[i * 2] = acc[i * 2 + 1] = send[i] = 0.0f;
        }
        MixVoice* voiceArray = voices.data();
        const size_t voiceCount = voices.size();
        for (size_t vi = 0; vi < voiceCount; ++vi)
        {
            MixVoice& v = voiceArray[vi];
            // An ended voice stays silent here until Update frees its channel.
            if (!v.active || v.paused || v.ended || v.sound == nullptr)
            {
                continue;
            }
            const SubSoundRecord& rec = v.sound->rec;
            const uint32_t channels = rec.channels;
            StreamState* st = v.sound->stream;
            const uint8_t* data = st == nullptr ? v.sound->image + rec.dataOffset : nullptr;
            const uint64_t total = rec.frames;
            // Streams are left out: their position may move only as far as the ring has frames.
            if (st == nullptr && IsSilent(v, channels))
            {
                AdvanceSilent(v, total, n);
                continue;
            }
            if (st == nullptr && channels == 1 && HasDecoded(v.sound))
            {
                // Mono ADPCM from memory, the commonest voice: from the sound's decoded samples, decoded
                // first as far as this chunk can read (its steps from the position, and a margin for their
                // rounding; a loop's wrap reads frames decoded before).
                const SoundImpl* sound = v.sound;
                // From position 0 at step 1, a chunk of 256 frames is decoded through frame 260.
                const double reach = v.position + (static_cast<double>(n) + 2.0) * v.step + 2.0;
                // Compared as a double before the cast, and limited to the last frame, since
                // DecodeThrough expects a frame within the sound.
                DecodeThrough(sound, reach < static_cast<double>(total - 1) ? static_cast<uint32_t>(reach)
                                                                            : static_cast<uint32_t>(total - 1));
                const int16_t* pcm = sound->decoded->Samples();
                // The plain read needs no check for each sample, because everything this chunk can
                // reach has been decoded.
                MixMonoRun(v, total, n, acc, send, [pcm](uint32_t f) { return static_cast<float>(pcm[f]); }, v.block,
                           pcm);
                continue;
            }
            if (st == nullptr && channels == 1 && rec.format != FMOD_SOUND_FORMAT_PCM16)
            {
                // Mono ADPCM from memory, the commonest voice: its decoding cursor in locals too, so that
                // the stores into the sums (any store may alias here) leave it in registers.
                int64_t block = v.block;
                int16_t h1 = v.hist1[0], h2 = v.hist2[0];
                int16_t decoded[kAdpcmBlockSamples * 2];
                // Both kept blocks are copied, since the first frame of this chunk may still lie
                // in the older one.
                std::memcpy(decoded, v.decoded[0], sizeof(decoded));
                auto sample = [&](uint32_t f) -> float {
                    const int64_t b = static_cast<int64_t>(f / kAdpcmBlockSamples);
                    const uint32_t within = f % kAdpcmBlockSamples;
                    // The same rule as in MemorySample: one block back is still held, anything
                    // older starts over with zero history.
                    if (b < block - 1 || block < 0)
                    {
                        block = -1;  // back at the start (a loop): from the first block again
                        h1 = h2 = 0;
                    }
                    while (block < b)
                    {
                        ++block;
                        std::memcpy(decoded, decoded + kAdpcmBlockSamples, kAdpcmBlockSamples * sizeof(int16_t));
                        DecodeAdpcmBlock(data + static_cast<uint64_t>(block) * kAdpcmBlockBytes, rec.coefs, &h1, &h2,
                                         decoded + kAdpcmBlockSamples);
                    }
                    return b == block ? decoded[kAdpcmBlockSamples + within] : decoded[within];
                };
                // The local block goes by reference: a wrap in the loop resets it, and the next
                // sample then starts decoding again.
                MixMonoRun(v, total, n, acc, send, sample, block);
                // Written back so that the next chunk goes on from the same block and history.
                v.block = block;
                v.hist1[0] = h1;
                v.hist2[0] = h2;
                std::memcpy(v.decoded[0], decoded, sizeof(decoded));
                continue;
            }
            if (st == nullptr && channels == 1)
            {
                // Mono 16-bit PCM from memory.
                MixMonoRun(v, total, n, acc, send, [&](uint32_t f) { return MemorySample(v, rec, data, f, 0); },
                           v.block);
                continue;
            }
            // The general path: streams, and memory sounds of more than one channel.
            for (uint32_t i = 0; i < n; ++i)
            {
                const uint64_t f0 = static_cast<uint64_t>(v.position);
                const float frac = static_cast<float>(v.position - static_cast<double>(f0));
                float l = 0.0f, r = 0.0f;
                if (st != nullptr)
                {
                    // Streams count frames on from pass to pass; the ring holds the ones due.
                    const uint64_t passStart = f0 / total * total;
                    // With 100 frames to a pass, frame 250 belongs to the pass from 200, and frame
                    // 299 is its last.
                    const bool lastFrame = f0 + 1 - passStart >= total;
                    if (f0 < st->ringStart || f0 >= st->ringEnd ||
                        (f0 + 1 >= st->ringEnd && !(lastFrame && !v.loop)))
                    {
                        // Running past the sound's end is the end; otherwise the position stays,
                        // and the voice goes on from here when more frames arrive.
                        if (!v.loop && f0 >= total)
                        {
                            v.ended = true;
                        }
                        break;  // starving: wait for the next pieces
                    }
                    // The ring slots of f0 and f0 + 1 (one 64-bit division per frame, not one per sample).
                    const uint32_t at0 = static_cast<uint32_t>(f0 % st->ringFrames);
                    const uint32_t at1 = at0 + 1 == st->ringFrames ? 0 : at0 + 1;
                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        const float s0 = st->ring[at0 * channels + c];
                        // In a looping stream the frame after the last is the first of the next
                        // pass, which the ring already holds behind it.
                        const float s1 = (lastFrame && !v.loop) ? 0.0f : static_cast<float>(st->ring[at1 * channels + c]);
                        const float s = s0 + (s1 - s0) * frac;
                        l += s * v.gainL[c];
                        r += s * v.gainR[c];
                    }
                }
                else
                {
                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        const float s0 = MemorySample(v, rec, data, static_cast<uint32_t>(f0), c);
                        float s1 = 0.0f;
                        if (f0 + 1 < total)
                        {
                            // Asked for after f0, so the decoding cursor moves forward at most
                            // into the next block.
                            s1 = MemorySample(v, rec, data, static_cast<uint32_t>(f0 + 1), c);
                        }
                        const float s = s0 + (s1 - s0) * frac;
                        l += s * v.gainL[c];
                        r += s * v.gainR[c];
                    }
                }
                acc[i * 2] += l;
                acc[i * 2 + 1] += r;
                send[i] += (l + r) * 0.5f * v.reverbSend;
                v.position += v.step;
                // Only memory positions wrap; a looping stream's count runs on.
                if (st == nullptr && v.position >= static_cast<double>(total))
                {
                    if (v.loop)
                    {
                        while (v.position >= static_cast<double>(total))
                        {
                            v.position -= static_cast<double>(total);
                        }
                        v.block = -1;  // the ADPCM cursor starts again from the first block
                    }
                    else
                    {
                        v.ended = true;
                        break;
                    }
                }
                else if (st != nullptr && !v.loop && v.position >= static_cast<double>(total))
                {
                    v.ended = true;
                    break;
                }
            }
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            float l = acc[i * 2];
            float r = acc[i * 2 + 1];
            if (reverb.on)
            {
                // Run for every output frame, even with no voice playing, so that the tail rings
                // out.
                const float w = reverb.Process(send[i]);
                l += w;
                r += w;
            }
            out[(done + i) * 2] = Round16(l);
            out[(done + i) * 2 + 1] = Round16(r);
            // Taken after the reverb and before the limit, with 1.0 as full scale, so loud
            // passages may exceed it.
            historyL[historyAt] = l / 32768.0f;
            historyR[historyAt] = r / 32768.0f;
            historyAt = historyAt + 1 >= historySize ? 0 : historyAt + 1;
        }
        done += n;
        // Counted by chunk; Update compares it with the frames due once the job is finished.
        mixedFrames += n;
    }
}

// Decodes a piece into the ring. It does not check for room: AdvanceStream starts a read only when
// a whole piece will fit.
void SystemImpl::FillStreamRing(SoundImpl* sound, const uint8_t* bytes, uint32_t count)
{
    StreamState* st = sound->stream;
    const SubSoundRecord& rec = sound->rec;
    const uint32_t ch = rec.channels;
    st->pending.insert(st->pending.end(), bytes, bytes + count);
    // The least that can be decoded, one frame of PCM or one block of each channel: 16 bytes for
    // stereo ADPCM.
    const uint32_t unit = rec.format == FMOD_SOUND_FORMAT_PCM16 ? ch * 2 : ch * kAdpcmBlockBytes;
    size_t at = 0;
    while (st->pending.size() - at >= unit && st->decodedInLoop < rec.frames)
    {
        if (rec.format == FMOD_SOUND_FORMAT_PCM16)
        {
            // ringEnd counts on without wrapping; the remainder gives the place in the ring.
            int16_t* dst = &st->ring[(st->ringEnd % st->ringFrames) * ch];
            std::memcpy(dst, st->pending.data() + at, unit);
            ++st->ringEnd;
            ++st->decodedInLoop;
        }
        else
        {
            int16_t samples[kMaxImageChannels][kAdpcmBlockSamples];
            for (uint32_t c = 0; c < ch; ++c)
            {
                // All channels of the row are decoded before any frame is written, because frames
                // are interleaved and blocks are not.
                DecodeAdpcmBlock(st->pending.data() + at + c * kAdpcmBlockBytes, rec.coefs, &st->hist1[c],
                                 &st->hist2[c], samples[c]);
            }
            // The filler samples of a pass's last block are dropped, so each pass adds exactly
            // rec.frames frames.
            for (uint32_t i = 0; i < kAdpcmBlockSamples && st->decodedInLoop < rec.frames; ++i)
            {
                int16_t* dst = &st->ring[(st->ringEnd % st->ringFrames) * ch];
                for (uint32_t c = 0; c < ch; ++c)
                {
                    dst[c] = samples[c][i];
                }
                ++st->ringEnd;
                ++st->decodedInLoop;
            }
        }
        at += unit;
    }
    // The bytes of an unfinished row wait for the next piece: of 20 stereo ADPCM bytes, 16 are
    // used and 4 kept.
    st->pending.erase(st->pending.begin(), st->pending.begin() + static_cast<long>(at));
}

// Takes a stream one step on: open the file, read the header, then read data while the ring has
// room. At most one read is in flight. It changes the ring, so it runs between Enter and Leave, or
// in a blocking open before anything can play the sound.
void SystemImpl::AdvanceStream(SoundImpl* sound)
{
    StreamState* st = sound->stream;
    if (st == nullptr || st->fault != FMOD_OK)
    {
        return;
    }
    // The stored fault stops every later call at the top, and Update ends the voice that plays the
    // stream.
    auto fail = [&](FMOD_RESULT r, const char* what) {
        st->fault = r;
        sound->openState = FMOD_OPENSTATE_ERROR;
        sound->openResult = r;
        OSReport("FMOD: stream \"%s\" stopped: %s\n", st->path.c_str(), what);
    };
    if (!st->open)
    {
        if (!DVDOpen(st->path.c_str(), &st->file.info))
        {
            fail(FMOD_ERR_FILE_NOTFOUND, "the file cannot be opened");
            return;
        }
        st->open = true;
        // At least 4096 bytes and a multiple of 32 for the aligned buffer: 5000 becomes 4992.
        st->pieceBytes = (streamBufferSize < 4096 ? 4096 : streamBufferSize) & ~31u;
        std::free(st->piece);  // a stream opened again (played anew) had one already
        st->piece = static_cast<uint8_t*>(std::aligned_alloc(32, st->pieceBytes));
        if ((st->fileOffset & 3) != 0)
        {
            fail(FMOD_ERR_FORMAT, "its offset in the file is not a multiple of 4");
            return;
        }
    }
    if (st->readInFlight)
    {
        DVDGetFileInfoStatus(&st->file.info);
        if (!st->file.done)
        {
            return;
        }
        // The piece belongs to this function again and may be read and refilled.
        st->readInFlight = false;
        if (st->file.result < 0)
        {
            fail(FMOD_ERR_FILE_BAD, "a read from the disc failed");
            return;
        }
        // The first read to finish brings the header. Sample bytes behind it in the piece are not
        // used; the next read starts at the data.
        if (!st->headerRead)
        {
            const uint64_t fileBytes = DVDGetLength(&st->file.info);
            uint64_t imageBytes = st->length != 0 ? st->length : (fileBytes > st->fileOffset ? fileBytes - st->fileOffset : 0);
            if (uint64_t(st->fileOffset) + imageBytes > fileBytes)
            {
                // A length past the file's end is cut: offset 1000 and length 5000 in a file of
                // 4000 bytes leave 3000.
                imageBytes = fileBytes > st->fileOffset ? fileBytes - st->fileOffset : 0;
            }
            SampleImageHeader head;
            // The header's size is checked against the piece first, because ReadSubSound is given
            // the image's size, while only one piece of it is in memory.
            std::memcpy(&head, st->piece, sizeof(head));
            const char* reason = "its header does not fit the first piece";
            uint32_t count = 0;
            if (head.headerBytes > st->pieceBytes ||
                !ReadSubSound(st->piece, imageBytes, 0, &sound->rec, &count, &reason))
            {
                fail(FMOD_ERR_FORMAT, reason);
                return;
            }
            // With the file offset a multiple of 4 too, every data read then starts on such a
            // multiple.
            if ((sound->rec.dataOffset & 3) != 0)
            {
                fail(FMOD_ERR_FORMAT, "its sample data is not aligned");
                return;
            }
            sound->subSoundCount = count;
            st->headerRead = true;
            const uint32_t unitFrames = sound->rec.format == FMOD_SOUND_FORMAT_PCM16 ? 1 : kAdpcmBlockSamples;
            const uint32_t unitBytes = sound->rec.format == FMOD_SOUND_FORMAT_PCM16 ? sound->rec.channels * 2
                                                                                    : sound->rec.channels * kAdpcmBlockBytes;
            // The most frames one piece can add, with a block's worth to spare for bytes still
            // pending: 16384 bytes of stereo PCM give 4096 + 14 = 4110.
            const uint32_t pieceFrames = st->pieceBytes / unitBytes * unitFrames + kAdpcmBlockSamples;
            // Two seconds of sound or three pieces, whichever is more.
            st->ringFrames = sound->rec.frequency * 2 > pieceFrames * 3 ? sound->rec.frequency * 2 : pieceFrames * 3;
            st->ring.assign(static_cast<size_t>(st->ringFrames) * sound->rec.channels, 0);
        }
        else
        {
            const uint64_t need = SampleDataBytes(sound->rec.format, sound->rec.channels, sound->rec.frames);
            // Cuts the last piece at the end of the samples, so that what follows them in the file
            // is not decoded.
            const uint64_t left = need - st->nextDataByte;
            const uint32_t useful = static_cast<uint32_t>(left < st->readLength ? left : st->readLength);
            FillStreamRing(sound, st->piece, useful);
            st->nextDataByte += useful;
            if (st->nextDataByte >= need)
            {
                if (sound->Loops())
                {
                    // The next pass reads from the data's start with zero history, while ringEnd
                    // counts on, so its frames join the last ones without a gap.
                    st->nextDataByte = 0;
                    st->decodedInLoop = 0;
                    st->pending.clear();
                    for (uint32_t c = 0; c < kMaxImageChannels; ++c)
                    {
                        st->hist1[c] = st->hist2[c] = 0;
                    }
                }
                else
                {
                    // No more reads start; the voice plays out what the ring holds.
                    st->ended = true;
                }
            }
        }
    }
    if (st->headerRead && sound->openState == FMOD_OPENSTATE_LOADING)
    {
        const uint64_t buffered = st->ringEnd - st->ringStart;
        // Ready with half the ring filled. The other tests serve sounds too short for that: one
        // that does not loop has ended, and a looping one has a whole pass buffered.
        if (st->ended || buffered >= st->ringFrames / 2 || buffered >= sound->rec.frames)
        {
            sound->openState = FMOD_OPENSTATE_READY;
        }
    }
    if (st->readInFlight || st->ended)
    {
        return;
    }
    uint32_t offset = st->fileOffset;
    if (st->headerRead)
    {
        const uint32_t unitFrames = sound->rec.format == FMOD_SOUND_FORMAT_PCM16 ? 1 : kAdpcmBlockSamples;
        const uint32_t unitBytes = sound->rec.format == FMOD_SOUND_FORMAT_PCM16 ? sound->rec.channels * 2
                                                                                : sound->rec.channels * kAdpcmBlockBytes;
        const uint64_t pieceFrames = st->pieceBytes / unitBytes * unitFrames + kAdpcmBlockSamples;
        // Checked before the read, because a finished piece is decoded whole. Room appears when
        // Update moves ringStart past the frames played.
        if (st->ringEnd - st->ringStart + pieceFrames > st->ringFrames)
        {
            return;  // the ring is full
        }
        offset = st->fileOffset + sound->rec.dataOffset + st->nextDataByte;
    }
    // Cleared before the read starts, since its callback sets them.
    st->file.done = false;
    st->file.result = 0;
    st->readLength = st->pieceBytes;
    st->readFileOffset = offset;
    if (!DVDReadAsyncPrio(&st->file.info, st->piece, static_cast<int32_t>(st->pieceBytes),
                          static_cast<int32_t>(offset), StreamReadDone, 2))
    {
        fail(FMOD_ERR_FILE_BAD, "the read cannot start");
        return;
    }
    st->readInFlight = true;
}

// Reads its length from jobFrames, which must be set before the job is posted and left alone until
// it is finished.
void SystemImpl::RunJob(void* arg)
{
    SystemImpl* s = static_cast<SystemImpl*>(arg);
    s->Mix(s->outRing.data(), s->jobFrames);
}

void SystemImpl::Enter()
{
    if (outputKind == 2)
    {
        pthread_mutex_lock(&lock);
        return;
    }
    // Waiting, clearing the flag and draining go together, so the frames of one job are handed on
    // exactly once.
    if (jobPosted)
    {
        WaitMixJob();
        jobPosted = false;
        Drain();
    }
}

// Without a device there is nothing to undo: the mixer stays idle until Update posts the next job.
void SystemImpl::Leave()
{
    if (outputKind == 2)
    {
        pthread_mutex_unlock(&lock);
    }
}

// Must run after the job is finished and before the next one overwrites outRing.
void SystemImpl::Drain()
{
    if (wav != nullptr)
    {
        std::fwrite(outRing.data(), sizeof(int16_t) * 2, jobFrames, wav);
        wavFrames += jobFrames;
    }
    if (gRecord)
    {
        gRecorded.insert(gRecorded.end(), outRing.data(), outRing.data() + jobFrames * 2);
    }
    jobFrames = 0;
}

// The order matters: first take back positions and ends, then refill the streams with the room
// this frees, then commit the voices, and only then post the next job.
FMOD_RESULT SystemImpl::Update()
{
    if (!initialised)
    {
        return FMOD_ERR_UNINITIALIZED;
    }
    // Gathered here and called after Leave: with a device the lock is held until then, and a
    // callback that entered again would wait for itself.
    std::vector<std::pair<ChannelHandle*, FMOD_CHANNEL_CALLBACK>> ended;
    Enter();
    const int64_t now = OSGetTime();
    // A clock set back (a test's clock started again) is no time passed, and the mix goes on from there: the
    // frames already mixed are taken as played by now.
    if (now < startTime)
    {
        // With half a second mixed, the start moves to half a second before now, so the frames due
        // equal those already mixed.
        startTime = now - static_cast<int64_t>(static_cast<double>(mixedFrames) * OS_TIMER_CLOCK / kOutputRate);
    }
    const float dt = firstUpdate || now < lastUpdateTime
                         ? 0.0f
                         : static_cast<float>(static_cast<double>(now - lastUpdateTime) / OS_TIMER_CLOCK);
    firstUpdate = false;
    lastUpdateTime = now;
    // What the mixer played: positions and ends.
    for (size_t i = 0; i < slots.size(); ++i)
    {
        ChannelSlot& c = slots[i];
        MixVoice& v = voices[i];
        // A slot waiting for its restart is skipped, because its voice still tells of the play
        // before.
        if (!c.inUse || !v.active || v.sound != c.sound || c.restart)
        {
            continue;
        }
        c.position_ = v.position;
        if (v.sound->stream != nullptr)
        {
            StreamState* st = v.sound->stream;
            const uint64_t at = static_cast<uint64_t>(v.position);
            // Frees the frames the mixer has passed. The start never moves back, nor beyond
            // ringEnd when the position has run ahead.
            st->ringStart = at > st->ringStart ? (at < st->ringEnd ? at : st->ringEnd) : st->ringStart;
            if (st->fault != FMOD_OK)
            {
                // A failed stream ends at once, even with frames left in its ring.
                v.ended = true;
            }
        }
        if (v.ended)
        {
            c.inUse = false;
            // From here on the handle of this play finds no slot.
            ++c.generation;
            v.active = false;
            if (c.callback != nullptr)
            {
                ended.push_back({nullptr, c.callback});
            }
        }
    }
    for (SoundImpl* s : sounds)
    {
        if (s->stream != nullptr)
        {
            AdvanceStream(s);
        }
    }
    Commit(dt);
    // The reverb is changed only here and in Init, where no job is reading it.
    if (reverbDirty)
    {
        reverb.Configure(reverbProps);
        reverbDirty = false;
    }
    if (wav != nullptr && wavFrames >= wavHeaderFrames + kOutputRate)
    {
        // Keep the header true about once a second, so an interrupted run leaves a playable file.
        WriteWavHeader(wav, wavFrames);
        wavHeaderFrames = wavFrames;
    }
    // A device asks for its frames itself, so only the other outputs are driven by the clock.
    if (outputKind != 2)
    {
        // The frames due by the engine's clock; the last part is mixed while the engine runs its frame.
        uint64_t due = static_cast<uint64_t>(static_cast<double>(now - startTime) * kOutputRate / OS_TIMER_CLOCK);
        if (due > mixedFrames + kMaxFramesPerUpdate)
        {
            // A clock that jumps (a debugger, a test's clock) is a gap in the output, not a second mixed
            // for each second skipped.
            startTime += static_cast<int64_t>(static_cast<double>(due - mixedFrames - kMaxFramesPerUpdate) *
                                              OS_TIMER_CLOCK / kOutputRate);
            // If three seconds are due, the start moves two seconds on and one second is mixed.
            due = mixedFrames + kMaxFramesPerUpdate;
        }
        while (due > mixedFrames)
        {
            const uint64_t left = due - mixedFrames;
            // A longer backlog is split into jobs that fit outRing.
            jobFrames = left < kJobFrames ? static_cast<uint32_t>(left) : kJobFrames;
            // Set for both kinds of job, so that the next Enter drains this one too.
            jobPosted = true;
            if (left < kSmallJobFrames)
            {
                // The same job, on this thread: updates much closer together than frames (a load pumping
                // the sound on every step) would otherwise wake the mixer's thread for a few samples each.
                RunJob(this);
            }
            else
            {
                PostMixJob(RunJob, this);
            }
            if (left <= kJobFrames)
            {
                // The last job is left running; the next Enter collects it.
                break;
            }
            // Collects the job before outRing is used again; mixedFrames has then moved on, which
            // brings the loop to its end.
            Enter();
        }
    }
    Leave();
    for (auto& e : ended)
    {
        e.second(nullptr, FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    }
    return FMOD_OK;
}
}  // namespace fmod
}  // namespace platform
