// The library's calls over the mixer (FMODSystem.cpp) and the host's sound device.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include "Platform/FMOD/FMODInternal.h"

using platform::fmod::ChannelSlot;
using platform::fmod::SoundImpl;
using platform::fmod::SystemImpl;

namespace
{
// Unchecked downcast. It holds because FMOD_System_Create hands out only SystemImpl objects, and
// the protected constructor keeps callers from making a bare System.
SystemImpl* Impl(FMOD::System* s)
{
    return static_cast<SystemImpl*>(s);
}
SoundImpl* Impl(FMOD::Sound* s)
{
    return static_cast<SoundImpl*>(s);
}
// Every Channel method goes through here. A null handle and a handle with no system both give
// null, which the callers turn into FMOD_ERR_INVALID_HANDLE; otherwise the system decides whether
// the handle still has a slot.
ChannelSlot* SlotOf(FMOD::Channel* c)
{
    if (c == nullptr)
    {
        return nullptr;
    }
    const platform::fmod::ChannelHandle* h = static_cast<const platform::fmod::ChannelHandle*>(c);
    return h->system != nullptr ? h->system->Slot(c) : nullptr;
}

// Runs on SDL's audio thread, so the system's lock is held for the whole Mix call. Whoever holds
// that lock for long delays the sound output.
void DeviceCallback(void* user, Uint8* stream, int len)
{
    SystemImpl* s = static_cast<SystemImpl*>(user);
    pthread_mutex_lock(&s->lock);
    // SDL gives the length in bytes and Mix takes frames. A frame is two 16-bit samples, 4 bytes,
    // so the 512 frames asked for in OpenDevice arrive as 2048 bytes.
    s->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
    pthread_mutex_unlock(&s->lock);
}

// In-place forward radix-2 transform. The size must be a power of two, which getSpectrum ensures
// by checking numvalues and doubling it. The result is unscaled; getSpectrum divides by the sum of
// the window.
void Fft(std::vector<double>& re, std::vector<double>& im)
{
    const size_t n = re.size();
    // Puts the input in bit-reversed order, which the in-place stages below need. j is a counter
    // that carries from the top bit downwards: with n = 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
        {
            j ^= bit;
        }
        j ^= bit;
        // Each pair comes up twice, once from either side. Swapping only when i < j keeps the
        // second visit from undoing the first.
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Each stage joins neighbouring transforms of len / 2 values into one of len, so after the
    // stage with len == n the whole array is one transform.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double a = -2.0 * M_PI / static_cast<double>(len);
        for (size_t i = 0; i < n; i += len)
        {
            for (size_t k = 0; k < len / 2; ++k)
            {
                const double wr = std::cos(a * k), wi = std::sin(a * k);
                const double xr = re[i + k + len / 2] * wr - im[i + k + len / 2] * wi;
                const double xi = re[i + k + len / 2] * wi + im[i + k + len / 2] * wr;
                // The upper half is written first because it needs the old value of re[i + k] and
                // im[i + k], which the two lines after it overwrite. xr and xi already hold the
                // rotated upper input.
                re[i + k + len / 2] = re[i + k] - xr;
                im[i + k + len / 2] = im[i + k] - xi;
                re[i + k] += xr;
                im[i + k] += xi;
            }
        }
    }
}
}  // namespace

namespace platform
{
namespace fmod
{
// On failure the audio subsystem is shut down again if it was started, so each successful open is
// matched by exactly one SDL_QuitSubSystem, here or in CloseDevice.
bool OpenDevice(SystemImpl* system)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        return false;
    }
    SDL_AudioSpec want = {}, have = {};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = DeviceCallback;
    want.userdata = system;
    // The last argument allows no change of format, so SDL converts for the hardware if it must
    // and DeviceCallback can rely on 16-bit stereo at kOutputRate.
    system->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (system->device == 0)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens a device paused. The callback starts to run only from here, after the device id
    // has been stored.
    SDL_PauseAudioDevice(system->device, 0);
    return true;
}

// Does nothing when no device is open, so a second call is harmless. SDL waits for a running
// callback to finish while closing, and that callback takes system->lock, so the caller must not
// hold the lock.
void CloseDevice(SystemImpl* system)
{
    if (system->device != 0)
    {
        SDL_CloseAudioDevice(system->device);
        system->device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}
}  // namespace fmod
}  // namespace platform

// Only checks that there is a pool with a positive size. The callbacks and the type flags are
// ignored.
extern "C" FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK,
                                              FMOD_MEMORY_REALLOCCALLBACK, FMOD_MEMORY_FREECALLBACK, uint32_t)
{
    return poolmem != nullptr && poollen > 0 ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

extern "C" FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD_CHANNEL* channel, uint32_t speakermask)
{
    // FMOD_CHANNEL is declared but never defined in the header: it is the C name for the same
    // pointer that playSound returns as an FMOD::Channel.
    ChannelSlot* c = SlotOf(reinterpret_cast<FMOD::Channel*>(channel));
    if (c == nullptr)
    {
        return FMOD_ERR_INVALID_HANDLE;
    }
    c->speakerMask = speakermask;
    return FMOD_OK;
}

// The caller owns the new system and gives it back with System::release. While one exists, a
// second request is refused and sets the caller's pointer to null.
extern "C" FMOD_RESULT FMOD_System_Create(FMOD::System** system)
{
    if (system == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    // One system exists at a time, as the mixer's output is one.
    if (platform::fmod::CurrentSystem() != nullptr)
    {
        *system = nullptr;
        return FMOD_ERR_INITIALIZED;
    }
    *system = new SystemImpl();
    return FMOD_OK;
}

namespace FMOD
{
FMOD_RESULT System::getVersion(unsigned int* version)
{
    if (version != nullptr)
    {
        *version = 0x00043004;
    }
    return FMOD_OK;
}
// The mode itself is ignored, as the mixer's output is stereo. Only the order of calls is checked:
// this must come before init.
FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE)
{
    return Impl(this)->initialised ? FMOD_ERR_INITIALIZED : FMOD_OK;
}
FMOD_RESULT System::init(int maxchannels, uint32_t, void*)
{
    return Impl(this)->Init(maxchannels);
}
FMOD_RESULT System::close()
{
    Impl(this)->Close();
    return FMOD_OK;
}
FMOD_RESULT System::release()
{
    // The delete goes through SystemImpl because System's destructor is protected and not virtual.
    // The caller's pointer is dead afterwards.
    delete Impl(this);
    return FMOD_OK;
}
FMOD_RESULT System::update()
{
    return Impl(this)->Update();
}
FMOD_RESULT System::setReverbProperties(const FMOD_REVERB_PROPERTIES* prop)
{
    if (prop == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    SystemImpl* s = Impl(this);
    // The whole record is copied, so the caller's may be a temporary. getReverbProperties returns
    // this copy at once, even before the mixer has taken it.
    s->reverbProps = *prop;  // the mixer takes it at the next update
    s->reverbDirty = true;
    return FMOD_OK;
}
FMOD_RESULT System::getReverbProperties(FMOD_REVERB_PROPERTIES* prop)
{
    if (prop == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *prop = Impl(this)->reverbProps;
    return FMOD_OK;
}
FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    Impl(this)->callback = callback;
    return FMOD_OK;
}
// Sizes under 256 are refused, while sizes over 1048576 are lowered without an error: setting
// 2097152 reads back as 1048576. The unit passed in is ignored.
FMOD_RESULT System::setStreamBufferSize(unsigned int filebuffersize, uint32_t)
{
    if (filebuffersize < 256)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    Impl(this)->streamBufferSize = filebuffersize > (1u << 20) ? (1u << 20) : filebuffersize;
    return FMOD_OK;
}
FMOD_RESULT System::getStreamBufferSize(unsigned int* filebuffersize, uint32_t* filebuffersizetype)
{
    if (filebuffersize != nullptr)
    {
        *filebuffersize = Impl(this)->streamBufferSize;
    }
    if (filebuffersizetype != nullptr)
    {
        *filebuffersizetype = 8;
    }
    return FMOD_OK;
}
FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    return Impl(this)->CreateSound(name_or_data, mode, exinfo, sound);
}
// The channel index is not passed on, so a caller cannot ask for a particular slot.
FMOD_RESULT System::playSound(FMOD_CHANNELINDEX, Sound* sound, bool paused, Channel** channel)
{
    return Impl(this)->PlaySound(static_cast<SoundImpl*>(sound), paused, channel);
}
// The count also bounds the index that set3DListenerAttributes accepts, so raise it before setting
// a further listener: with a count of 2, only 0 and 1 are valid.
FMOD_RESULT System::set3DNumListeners(int numlisteners)
{
    if (numlisteners < 1 || numlisteners > 4)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    Impl(this)->listenerCount = numlisteners;
    return FMOD_OK;
}
FMOD_RESULT System::get3DNumListeners(int* numlisteners)
{
    if (numlisteners == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *numlisteners = Impl(this)->listenerCount;
    return FMOD_OK;
}
// A null vector leaves that attribute as it was, so a caller can move a listener without touching
// its orientation.
FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    SystemImpl* s = Impl(this);
    if (listener < 0 || listener >= s->listenerCount)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    platform::fmod::Listener& l = s->listeners[listener];
    if (pos != nullptr)
    {
        l.position = *pos;
    }
    if (vel != nullptr)
    {
        l.velocity = *vel;
    }
    if (forward != nullptr)
    {
        l.forward = *forward;
    }
    if (up != nullptr)
    {
        l.up = *up;
    }
    return FMOD_OK;
}
// Takes the last 2 * numvalues samples of one speaker, applies the window, transforms them and
// scales the magnitudes. Bad arguments are refused before the output array is touched.
FMOD_RESULT System::getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                                FMOD_DSP_FFT_WINDOW windowtype)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, 96 & 95 is
    // 64 and is refused.
    if (spectrumarray == nullptr || numvalues < 64 || numvalues > 8192 || (numvalues & (numvalues - 1)) != 0 ||
        channeloffset < 0 || channeloffset > 1 || windowtype < 0 || windowtype > 5)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    SystemImpl* s = Impl(this);
    const size_t n = static_cast<size_t>(numvalues) * 2;
    std::vector<double> re(n), im(n, 0.0);
    // Only the copy out of the history is made between Enter and Leave. The window and the
    // transform work on the private copy, so their cost does not fall inside that section.
    s->Enter();
    const std::vector<float>& h = s->history[channeloffset];
    for (size_t i = 0; i < n; ++i)
    {
        // The history is a ring and historyAt is the place of the next write. Adding the ring's
        // size before subtracting n keeps the unsigned sum from wrapping, provided the ring holds
        // at least n samples. With a ring of 16384, historyAt 100 and n 128, reading starts at
        // 16356 and ends at 99, the newest sample.
        re[i] = h[(s->historyAt + h.size() - n + i) % h.size()];
    }
    s->Leave();
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // x runs from 0 to 1 with both ends included, which makes the windows symmetric. n is at
        // least 128, so the divisor is never 0.
        const double x = static_cast<double>(i) / static_cast<double>(n - 1);
        double w = 1.0;
        switch (windowtype)
        {
            case FMOD_DSP_FFT_WINDOW_TRIANGLE: w = 1.0 - std::fabs(2.0 * x - 1.0); break;
            case FMOD_DSP_FFT_WINDOW_HAMMING: w = 0.54 - 0.46 * std::cos(2.0 * M_PI * x); break;
            case FMOD_DSP_FFT_WINDOW_HANNING: w = 0.5 - 0.5 * std::cos(2.0 * M_PI * x); break;
            case FMOD_DSP_FFT_WINDOW_BLACKMAN:
                w = 0.42 - 0.5 * std::cos(2.0 * M_PI * x) + 0.08 * std::cos(4.0 * M_PI * x);
                break;
            case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
                w = 0.35875 - 0.48829 * std::cos(2.0 * M_PI * x) + 0.14128 * std::cos(4.0 * M_PI * x) -
                    0.01168 * std::cos(6.0 * M_PI * x);
                break;
            default: break;
        }
        re[i] *= w;
        // The sum of the weights is what the window leaves of a constant signal. Dividing by it
        // below keeps levels comparable between window types.
        sum += w;
    }
    Fft(re, im);
    // The input is real, so the upper half of the bins mirrors the lower and is left out. Bin i
    // lies at i * kOutputRate / n: with 64 values, n is 128 and the bins are 250 Hz apart.
    for (int i = 0; i < numvalues; ++i)
    {
        // The factor 2 makes up for the half of the energy in the mirrored bins. A sine of
        // amplitude 1 centred on a bin, with n = 128 and no window, has magnitude 64 and gives 2 *
        // 64 / 128 = 1. A constant 1 would give 2, hence the limit on the next line.
        const double m = 2.0 * std::sqrt(re[i] * re[i] + im[i] * im[i]) / (sum > 0.0 ? sum : 1.0);
        spectrumarray[i] = static_cast<float>(m > 1.0 ? 1.0 : m);
    }
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------------------

FMOD_RESULT Sound::release()
{
    SoundImpl* s = Impl(this);
    s->system->ReleaseSound(s);
    return FMOD_OK;
}
FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    SoundImpl* s = Impl(this);
    // A stream opened at top level has no format until its header has been read. A sub-sound has a
    // parent and is let through, as it got its record when it was made.
    if (s->stream != nullptr && s->parent == nullptr && !s->stream->headerRead)
    {
        if (type != nullptr)
        {
            *type = FMOD_SOUND_TYPE_UNKNOWN;
        }
        return FMOD_ERR_NOTREADY;
    }
    if (type != nullptr)
    {
        *type = s->isImage ? FMOD_SOUND_TYPE_FSB : FMOD_SOUND_TYPE_UNKNOWN;
    }
    // Works on a copy, so that looking into a memory image below leaves the sound's own record
    // alone. Such an image is described by its first sub-sound.
    platform::fmod::SubSoundRecord rec = s->rec;
    if (s->isImage && s->stream == nullptr)
    {
        const char* reason = nullptr;
        platform::fmod::ReadSubSound(s->image, s->imageBytes, 0, &rec, nullptr, &reason);
    }
    if (format != nullptr)
    {
        *format = static_cast<FMOD_SOUND_FORMAT>(rec.format);
    }
    if (channels != nullptr)
    {
        *channels = static_cast<int>(rec.channels);
    }
    if (bits != nullptr)
    {
        *bits = rec.format == FMOD_SOUND_FORMAT_PCM16 ? 16 : 4;
    }
    return FMOD_OK;
}
FMOD_RESULT Sound::getNumSubSounds(int* numsubsounds)
{
    SoundImpl* s = Impl(this);
    if (numsubsounds == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    if (s->stream != nullptr && s->parent == nullptr && !s->stream->headerRead)
    {
        return FMOD_ERR_NOTREADY;
    }
    *numsubsounds = s->isImage ? static_cast<int>(s->subSoundCount) : 0;
    return FMOD_OK;
}
// Sub-sounds are made on first request and kept in the parent's list, so asking for the same index
// again returns the same object.
FMOD_RESULT Sound::getSubSound(int index, Sound** subsound)
{
    SoundImpl* s = Impl(this);
    if (subsound == nullptr || !s->isImage || index < 0 || static_cast<uint32_t>(index) >= s->subSoundCount)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *subsound = nullptr;
    if (s->stream != nullptr && index != 0)
    {
        return FMOD_ERR_FORMAT;  // a stream plays its first sub-sound
    }
    for (SoundImpl* sub : s->subSounds)
    {
        // In a sub-sound this field holds its index within the image, not a count.
        if (sub->subSoundCount == static_cast<uint32_t>(index))
        {
            *subsound = sub;
            return FMOD_OK;
        }
    }
    SoundImpl* sub = new SoundImpl();
    sub->system = s->system;
    sub->mode = s->mode;
    sub->parent = s;
    sub->subSoundCount = static_cast<uint32_t>(index);  // its index within the image
    sub->stream = s->stream;
    // A stream's record is already in the parent, so it is copied; a memory image is parsed for
    // the index asked for.
    if (s->stream != nullptr)
    {
        sub->rec = s->rec;
    }
    else
    {
        const char* reason = nullptr;
        if (!platform::fmod::ReadSubSound(s->image, s->imageBytes, static_cast<uint32_t>(index), &sub->rec,
                                          nullptr, &reason))
        {
            // The new object is not in the parent's list yet, so deleting it is all the cleanup
            // needed. The caller's pointer is already null.
            delete sub;
            return FMOD_ERR_FORMAT;
        }
        // The sub-sound points into the same image and copies nothing, so the image memory must
        // stay valid as long as the sub-sound is used.
        sub->image = s->image;
        sub->imageBytes = s->imageBytes;
    }
    sub->playable = true;
    s->subSounds.push_back(sub);
    *subsound = sub;
    return FMOD_OK;
}
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving)
{
    SoundImpl* s = Impl(this);
    // Only the top-level sound tracks opening, so a sub-sound reports its parent's state.
    SoundImpl* top = s->parent != nullptr ? s->parent : s;
    if (openstate != nullptr)
    {
        *openstate = top->openState;
    }
    if (percentbuffered != nullptr)
    {
        *percentbuffered = top->openState == FMOD_OPENSTATE_READY ? 100 : 0;
    }
    if (starving != nullptr)
    {
        *starving = false;
    }
    // The outputs are filled by now, so a caller gets the state along with the disc error. A
    // failed open skips this check and reports its own result, even with the cover open. Sounds in
    // memory do not depend on the drive.
    if (top->stream != nullptr && top->openState != FMOD_OPENSTATE_ERROR)
    {
        const int32_t drive = DVDGetDriveStatus();
        if (drive == DVD_STATE_COVER_OPEN || drive == DVD_STATE_NO_DISK || drive == DVD_STATE_WRONG_DISK)
        {
            return FMOD_ERR_FILE_DISKEJECTED;
        }
    }
    return top->openState == FMOD_OPENSTATE_ERROR ? top->openResult : FMOD_OK;
}
FMOD_RESULT Sound::getLength(unsigned int* length, uint32_t lengthtype)
{
    SoundImpl* s = Impl(this);
    if (length == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    platform::fmod::SubSoundRecord rec = s->rec;
    // Only a top-level memory image has to look up its first sub-sound; a sub-sound already has
    // its own record.
    if (s->isImage && s->stream == nullptr && s->parent == nullptr)
    {
        const char* reason = nullptr;
        platform::fmod::ReadSubSound(s->image, s->imageBytes, 0, &rec, nullptr, &reason);
    }
    // A rate of 0 means no record has been filled in yet. Leaving here also protects the division
    // by the rate below.
    if (rec.frequency == 0)
    {
        *length = 0;
        return FMOD_ERR_NOTREADY;
    }
    switch (lengthtype)
    {
        // The product needs 64 bits: 5000000 frames * 1000 passes the 32-bit limit. At 32000 Hz
        // that length is 156250 ms.
        case FMOD_TIMEUNIT_MS: *length = static_cast<unsigned>(uint64_t(rec.frames) * 1000 / rec.frequency); break;
        case FMOD_TIMEUNIT_PCM: *length = rec.frames; break;
        // Counts decoded 16-bit samples, also for ADPCM: 1000 stereo frames are 4000 bytes,
        // whatever the stored size.
        case FMOD_TIMEUNIT_PCMBYTES: *length = rec.frames * rec.channels * 2; break;
        default: return FMOD_ERR_INVALID_PARAM;
    }
    return FMOD_OK;
}
FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SoundImpl* s = Impl(this);
    if (frequency != nullptr)
    {
        *frequency = static_cast<float>(s->rec.frequency);
    }
    if (volume != nullptr)
    {
        *volume = 1.0f;
    }
    if (pan != nullptr)
    {
        *pan = 0.0f;
    }
    if (priority != nullptr)
    {
        *priority = 128;
    }
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------------------

#define CHANNEL_OR_FAIL                       \
    ChannelSlot* c = SlotOf(this);            \
    if (c == nullptr)                         \
    {                                         \
        return FMOD_ERR_INVALID_HANDLE;       \
    }

FMOD_RESULT Channel::stop()
{
    CHANNEL_OR_FAIL
    c->inUse = false;
    // The generation moves on with each stop, so this use of the slot can be told from the next.
    // The end callback is not called from here.
    ++c->generation;
    return FMOD_OK;
}
FMOD_RESULT Channel::setPaused(bool paused)
{
    CHANNEL_OR_FAIL
    c->paused = paused;
    return FMOD_OK;
}
FMOD_RESULT Channel::getPaused(bool* paused)
{
    CHANNEL_OR_FAIL
    if (paused != nullptr)
    {
        *paused = c->paused;
    }
    return FMOD_OK;
}
// Out-of-range values are limited without an error, so getVolume can return something other than
// what was set: 1.5 reads back as 1.
FMOD_RESULT Channel::setVolume(float volume)
{
    CHANNEL_OR_FAIL
    c->volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return FMOD_OK;
}
FMOD_RESULT Channel::getVolume(float* volume)
{
    CHANNEL_OR_FAIL
    if (volume != nullptr)
    {
        *volume = c->volume;
    }
    return FMOD_OK;
}
FMOD_RESULT Channel::setPan(float pan)
{
    CHANNEL_OR_FAIL
    c->pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
    return FMOD_OK;
}
// NaN is the one value not equal to itself, so the second test turns it into 0, as with negative
// rates. Rates above 768000 are lowered to that.
FMOD_RESULT Channel::setFrequency(float frequency)
{
    CHANNEL_OR_FAIL
    c->frequency = frequency < 0.0f || !(frequency == frequency) ? 0.0f : (frequency > 768000.0f ? 768000.0f : frequency);
    return FMOD_OK;
}
FMOD_RESULT Channel::getFrequency(float* frequency)
{
    CHANNEL_OR_FAIL
    if (frequency != nullptr)
    {
        *frequency = c->frequency;
    }
    return FMOD_OK;
}
// Replaces the whole row of levels for one output speaker and leaves the other speaker's row as it
// was, so a full routing takes two calls.
FMOD_RESULT Channel::setSpeakerLevels(FMOD_SPEAKER speaker, float* levels, int numlevels)
{
    CHANNEL_OR_FAIL
    if ((speaker != FMOD_SPEAKER_FRONT_LEFT && speaker != FMOD_SPEAKER_FRONT_RIGHT) || levels == nullptr ||
        numlevels < 0)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    for (uint32_t k = 0; k < platform::fmod::kMaxImageChannels; ++k)
    {
        // Levels the caller did not give become 0 and do not keep an earlier value: with numlevels
        // 1, only entry 0 can be non-zero.
        c->levels[speaker][k] = static_cast<int>(k) < numlevels ? levels[k] : 0.0f;
    }
    c->speakerLevelsSet = true;
    return FMOD_OK;
}
FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    CHANNEL_OR_FAIL
    if (!c->is3D)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    if (pos != nullptr)
    {
        c->position = *pos;
    }
    // A null velocity withdraws an earlier one: the old vector stays stored but no longer counts
    // as given. A null position, in contrast, just keeps the last one.
    c->velocityGiven = vel != nullptr;
    if (vel != nullptr)
    {
        c->velocity = *vel;
    }
    return FMOD_OK;
}
FMOD_RESULT Channel::set3DCustomRolloff(FMOD_VECTOR* points, int numpoints)
{
    CHANNEL_OR_FAIL
    if (numpoints < 0 || numpoints > 16 || (numpoints > 0 && points == nullptr))
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    for (int i = 1; i < numpoints; ++i)
    {
        // Equal distances are allowed, so a curve can have a step: 0, 10, 10, 50 passes and 0, 10,
        // 5 is refused. The check runs before the copy, so a refused curve leaves the old one in
        // place.
        if (points[i].x < points[i - 1].x)
        {
            return FMOD_ERR_INVALID_PARAM;
        }
    }
    // The points are copied, so the caller's array is free for reuse after the call. A count of 0
    // removes the curve.
    std::memcpy(c->rolloff, points, sizeof(FMOD_VECTOR) * static_cast<size_t>(numpoints));
    c->rolloffCount = numpoints;
    return FMOD_OK;
}
FMOD_RESULT Channel::set3DDopplerLevel(float level)
{
    CHANNEL_OR_FAIL
    c->dopplerLevel = level < 0.0f ? 0.0f : (level > 5.0f ? 5.0f : level);
    return FMOD_OK;
}
FMOD_RESULT Channel::set3DConeOrientation(FMOD_VECTOR* orientation)
{
    CHANNEL_OR_FAIL
    if (orientation == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    c->coneOrientation = *orientation;
    return FMOD_OK;
}
// The angles must satisfy 0 <= inside <= outside <= 360, so 90 and 60 are refused and nothing
// changes. The outside volume is limited to 0-1 instead of being refused.
FMOD_RESULT Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    CHANNEL_OR_FAIL
    if (insideconeangle < 0.0f || outsideconeangle < insideconeangle || outsideconeangle > 360.0f)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    c->coneInside = insideconeangle;
    c->coneOutside = outsideconeangle;
    c->coneOutsideVolume = outsidevolume < 0.0f ? 0.0f : (outsidevolume > 1.0f ? 1.0f : outsidevolume);
    return FMOD_OK;
}
FMOD_RESULT Channel::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    CHANNEL_OR_FAIL
    if (prop == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    // Only Room is used of the record. It is kept between -10000 and 1000 mB, so 2000 becomes
    // 1000, which is +10 dB.
    c->reverbRoom = prop->Room < -10000 ? -10000 : (prop->Room > 1000 ? 1000 : prop->Room);
    return FMOD_OK;
}
FMOD_RESULT Channel::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    CHANNEL_OR_FAIL
    c->callback = callback;
    return FMOD_OK;
}
// The unit is ignored because 0 means the start in all of them.
FMOD_RESULT Channel::setPosition(unsigned int position, uint32_t)
{
    CHANNEL_OR_FAIL
    if (position != 0)
    {
        return FMOD_ERR_INVALID_PARAM;  // only the start is asked for
    }
    c->restart = true;
    // Cleared here as well, so getPosition reports the start at once and does not wait for the
    // next update.
    c->position_ = 0.0;
    return FMOD_OK;
}
FMOD_RESULT Channel::getPosition(unsigned int* position, uint32_t postype)
{
    CHANNEL_OR_FAIL
    if (position == nullptr || c->sound == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    const platform::fmod::SubSoundRecord& rec = c->sound->rec;
    uint64_t frame = static_cast<uint64_t>(c->position_);
    if (rec.frames != 0)
    {
        // Brings a position past the end back into the sound: frame 2500 of a 1000-frame loop is
        // reported as 500. A position exactly at the end reads as 0.
        frame %= rec.frames;
    }
    switch (postype)
    {
        // Multiplying before dividing keeps the milliseconds exact, and frame is 64 bits wide, so
        // there is room for it. A rate of 0 is replaced by 1 to avoid dividing by zero.
        case FMOD_TIMEUNIT_MS: *position = static_cast<unsigned>(frame * 1000 / (rec.frequency ? rec.frequency : 1)); break;
        case FMOD_TIMEUNIT_PCM: *position = static_cast<unsigned>(frame); break;
        case FMOD_TIMEUNIT_PCMBYTES: *position = static_cast<unsigned>(frame * rec.channels * 2); break;
        default: return FMOD_ERR_INVALID_PARAM;
    }
    return FMOD_OK;
}
FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    if (isplaying == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *isplaying = SlotOf(this) != nullptr;
    // A channel that has ended gives both false and an error code, so a caller should treat
    // FMOD_ERR_INVALID_HANDLE here as a normal answer.
    return *isplaying ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}
}  // namespace FMOD
