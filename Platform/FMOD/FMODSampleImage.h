// The sample-bank image the mixer plays (in memory, or streamed from a file of the disc): a header, one
// record per sub-sound, then the sample data. Host byte order, like every file of this build. The
// load-unit builder writes these images; the mixer checks them before use.
//
// Sample data: FMOD_SOUND_FORMAT_PCM16 holds interleaved 16-bit frames. FMOD_SOUND_FORMAT_GCADPCM holds
// the console's 4-bit ADPCM in 8-byte blocks of 14 samples, one block per channel in turn (block b of
// channel c at dataOffset + (b * channels + c) * 8); each block starts with a byte whose high nibble picks
// one of the 8 predictor pairs of the sub-sound and whose low nibble is the scale's exponent, then 7 bytes
// of two signed nibbles each, high nibble first. Sample = clamp16((nibble << scale << 11) + c1 * h1 +
// c2 * h2 + 1024 >> 11), h1 and h2 the channel's last two samples (0 at the start and at each loop).
#pragma once

#include <cstdint>
#include <vector>

namespace platform
{
namespace fmod
{
constexpr uint32_t kSampleImageMagic = 0x4D494253u;  // "SBIM"
constexpr uint32_t kSampleImageVersion = 1;
constexpr uint32_t kMaxImageChannels = 6;
constexpr uint32_t kAdpcmBlockBytes = 8;
constexpr uint32_t kAdpcmBlockSamples = 14;

struct SampleImageHeader
{
    uint32_t magic;
    uint32_t version;
    uint32_t subSoundCount;
    uint32_t headerBytes;  // header and sub-sound records
};
static_assert(sizeof(SampleImageHeader) == 16, "the image header is 16 bytes");

struct SubSoundRecord
{
    uint32_t format;      // FMOD_SOUND_FORMAT_PCM16 or FMOD_SOUND_FORMAT_GCADPCM
    uint32_t channels;    // 1 to kMaxImageChannels
    uint32_t frequency;   // Hz
    uint32_t frames;      // sample frames
    uint32_t loop;        // 1: the image's own loop flag (informative; the mode bits decide)
    uint32_t dataOffset;  // from the image's start
    uint32_t dataBytes;
    int16_t coefs[16];  // ADPCM predictor pairs (4.11 fixed point)
    uint32_t reserved;
};
static_assert(sizeof(SubSoundRecord) == 64, "a sub-sound record is 64 bytes");

// Bytes of sample data that a sub-sound of this shape needs.
inline uint64_t SampleDataBytes(uint32_t format, uint32_t channels, uint32_t frames)
{
    if (format == 6)
    {
        return (static_cast<uint64_t>(frames) + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples * channels *
               kAdpcmBlockBytes;
    }
    return static_cast<uint64_t>(frames) * channels * 2;
}

// Reads record `index` of an image of `size` bytes. False with a reason when the image is damaged: wrong
// magic or version, records or data outside the image, an unknown format, 0 or too many channels, a
// frequency outside 1-192000 Hz, data shorter than the frames need.
bool ReadSubSound(const uint8_t* image, uint64_t size, uint32_t index, SubSoundRecord* out, uint32_t* count,
                  const char** reason);

// ADPCM: decodes one block of one channel (14 samples), updating the channel's history.
void DecodeAdpcmBlock(const uint8_t* block, const int16_t coefs[16], int16_t* hist1, int16_t* hist2,
                      int16_t out[kAdpcmBlockSamples]);
// The predictor pairs the builder writes into every ADPCM sub-sound.
extern const int16_t kDefaultAdpcmCoefs[16];
// Encodes frames of interleaved 16-bit samples; out receives SampleDataBytes(6, channels, frames) bytes.
// Each block takes the predictor and scale with the smallest squared error.
void EncodeAdpcm(const int16_t* pcm, uint32_t channels, uint32_t frames, const int16_t coefs[16], uint8_t* out);
// A whole image of one sub-sound from interleaved 16-bit frames: the header, its record (the default
// predictor pairs) and the data at offset 96, as 16-bit PCM or ADPCM (format 2 or 6).
std::vector<uint8_t> BuildSampleImage(const int16_t* pcm, uint32_t channels, uint32_t frames, uint32_t rate,
                                      uint32_t format);
}  // namespace fmod
}  // namespace platform
