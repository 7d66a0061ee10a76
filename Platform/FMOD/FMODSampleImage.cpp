/*
 * Checks sample-bank images and converts between 16-bit frames and their ADPCM blocks.
 * ReadSubSound judges the header and one record and hands the record out only when its sizes fit.
 * DecodeAdpcmBlock turns one block into 14 samples, and EncodeAdpcm searches for blocks with the
 * same Predict and Clamp16, so its running history equals what the decoder will hold. No state is
 * kept here: the caller carries each channel's history from block to block, starting at 0.
 * BuildSampleImage writes a one-sound image in the layout that ReadSubSound accepts.
 */
#include "Platform/FMOD/FMODSampleImage.h"

#include <cstring>

#include "Platform/FMOD/FMODWorker.h"

namespace platform
{
namespace fmod
{
// Pairs (c1, c2) with 2048 standing for 1.0: the third pair predicts 2 * h1 - h2, so a history of
// 100 after 90 predicts 110.
const int16_t kDefaultAdpcmCoefs[16] = {
    0,    0,      // silence / white
    2048, 0,      // first order
    4096, -2048,  // second order, linear extrapolation
    3584, -1536,  //
    3072, -1024,  //
    3840, -1856,  //
    1024, 0,      //
    2560, -512,   //
};

bool ReadSubSound(const uint8_t* image, uint64_t size, uint32_t index, SubSoundRecord* out, uint32_t* count,
                  const char** reason)
{
    // Null means nothing is wrong so far; each later stage runs only while it stays null, so the
    // first failure gives the reason.
    const char* why = nullptr;
    SampleImageHeader head;
    if (image == nullptr || size < sizeof(head))
    {
        why = "shorter than its header";
    }
    else
    {
        // Copied out, since the bytes need not be aligned for the structure.
        std::memcpy(&head, image, sizeof(head));
        if (head.magic != kSampleImageMagic)
        {
            why = "not a sample-bank image";
        }
        else if (head.version != kSampleImageVersion)
        {
            why = "of another version";
        }
        else if (head.subSoundCount == 0 || head.subSoundCount > 4096 ||
                 head.headerBytes < sizeof(head) + uint64_t(head.subSoundCount) * sizeof(SubSoundRecord) ||
                 head.headerBytes > size)
        {
            // One record needs headerBytes of at least 16 + 64 = 80, and the whole table must lie
            // inside the image.
            why = "its sub-sound records do not fit";
        }
        else if (count != nullptr)
        {
            *count = head.subSoundCount;
        }
    }
    // The test of why comes first: head is filled in only when the image was long enough.
    if (why == nullptr && index >= head.subSoundCount)
    {
        why = "without that sub-sound";
    }
    SubSoundRecord rec;
    if (why == nullptr)
    {
        std::memcpy(&rec, image + sizeof(head) + uint64_t(index) * sizeof(rec), sizeof(rec));
        if (rec.format != 2 && rec.format != 6)
        {
            why = "of an unknown sample format";
        }
        else if (rec.channels == 0 || rec.channels > kMaxImageChannels)
        {
            why = "of an unsupported channel count";
        }
        else if (rec.frequency == 0 || rec.frequency > 192000)
        {
            why = "of an impossible frequency";
        }
        else if (rec.frames == 0 || uint64_t(rec.dataOffset) + rec.dataBytes > size ||
                 rec.dataOffset < head.headerBytes ||
                 SampleDataBytes(rec.format, rec.channels, rec.frames) > rec.dataBytes)
        {
            // The sum is taken in 64 bits, so an offset and length near 2^32 cannot wrap to a
            // small end; data may not overlap the records either.
            why = "its sample data does not fit";
        }
    }
    // On failure *out stays untouched, but *count may already be set, because the header passed
    // before the record failed.
    if (why != nullptr)
    {
        if (reason != nullptr)
        {
            *reason = why;
        }
        return false;
    }
    *out = rec;
    return true;
}

namespace
{
// A large scale or a steep prediction can leave the 16-bit range, so every sample is clamped
// before it becomes history.
FMOD_MIXER_CODE inline int16_t Clamp16(int32_t v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Adding 1024 before the shift by 11 rounds to nearest. Nibble 3, shift 4, c1 2048, c2 0, h1 100:
// (98304 + 204800 + 1024) >> 11 = 148. The scale is a product because the nibble may be negative.
FMOD_MIXER_CODE inline int32_t Predict(int32_t nibble, int shift, int32_t c1, int32_t c2, int32_t h1, int32_t h2)
{
    return ((nibble * (1 << shift)) * 2048 + c1 * h1 + c2 * h2 + 1024) >> 11;
}
}  // namespace

// The history passed in must be the one left by the channel's previous block, so blocks cannot be
// decoded out of order.
FMOD_MIXER_CODE void DecodeAdpcmBlock(const uint8_t* block, const int16_t coefs[16], int16_t* hist1, int16_t* hist2,
                      int16_t out[kAdpcmBlockSamples])
{
    // The mask keeps the pair index within the 16 coefficients; a first byte of 0x25 means pair 2
    // and shift 5.
    const int predictor = (block[0] >> 4) & 7;
    const int shift = block[0] & 0xF;
    const int32_t c1 = coefs[predictor * 2];
    const int32_t c2 = coefs[predictor * 2 + 1];
    int32_t h1 = *hist1;
    int32_t h2 = *hist2;
    for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i)
    {
        const uint8_t byte = block[1 + i / 2];
        int32_t nibble = (i & 1) ? (byte & 0xF) : (byte >> 4);
        // Sign-extends four bits: 7 stays 7, 8 becomes -8 and 15 becomes -1.
        nibble = nibble >= 8 ? nibble - 16 : nibble;
        const int16_t s = Clamp16(Predict(nibble, shift, c1, c2, h1, h2));
        out[i] = s;
        h2 = h1;
        h1 = s;
    }
    *hist1 = static_cast<int16_t>(h1);
    *hist2 = static_cast<int16_t>(h2);
}

// Tries all 8 x 13 pairs of predictor and shift for each block and goes on from the winner's
// history; it does not look ahead to later blocks.
void EncodeAdpcm(const int16_t* pcm, uint32_t channels, uint32_t frames, const int16_t coefs[16], uint8_t* out)
{
    // Rounds up: 15 frames take two blocks.
    const uint32_t blocks = (frames + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples;
    for (uint32_t c = 0; c < channels; ++c)
    {
        int32_t h1 = 0;
        int32_t h2 = 0;
        for (uint32_t b = 0; b < blocks; ++b)
        {
            int32_t target[kAdpcmBlockSamples];
            for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i)
            {
                const uint32_t f = b * kAdpcmBlockSamples + i;
                // Samples past the last frame are encoded as silence to fill the block.
                target[i] = f < frames ? pcm[uint64_t(f) * channels + c] : 0;
            }
            uint8_t best[kAdpcmBlockBytes] = {};
            // -1 marks that no trial has been kept yet; on equal errors the earlier trial stays.
            int64_t bestError = -1;
            int32_t bestH1 = 0, bestH2 = 0;
            for (int p = 0; p < 8; ++p)
            {
                const int32_t c1 = coefs[p * 2], c2 = coefs[p * 2 + 1];
                for (int shift = 0; shift <= 12; ++shift)
                {
                    uint8_t trial[kAdpcmBlockBytes] = {static_cast<uint8_t>(p << 4 | shift)};
                    int32_t t1 = h1, t2 = h2;
                    int64_t error = 0;
                    for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i)
                    {
                        const int32_t base = c1 * t1 + c2 * t2 + 1024;
                        const int64_t step = int64_t(1) << (shift + 11);
                        // Adding 1024 cancels the rounding term in base, leaving the distance from
                        // the prediction to the target in units of 1/2048.
                        const int64_t want = int64_t(target[i]) * 2048 - base + 1024;
                        // Nearest nibble, halves away from zero, then limited to the signed 4-bit
                        // range.
                        int64_t n = want >= 0 ? (want + step / 2) / step : -((-want + step / 2) / step);
                        n = n < -8 ? -8 : (n > 7 ? 7 : n);
                        const int16_t s = Clamp16(Predict(int32_t(n), shift, c1, c2, t1, t2));
                        // The error is measured on the decoded, clamped sample, so overshoot
                        // counts too.
                        const int64_t d = int64_t(s) - target[i];
                        error += d * d;
                        trial[1 + i / 2] |= static_cast<uint8_t>((n & 0xF) << ((i & 1) ? 0 : 4));
                        t2 = t1;
                        t1 = s;
                    }
                    if (bestError < 0 || error < bestError)
                    {
                        bestError = error;
                        std::memcpy(best, trial, sizeof(best));
                        bestH1 = t1;
                        bestH2 = t2;
                    }
                }
            }
            // Channels alternate block by block: with two channels, block 1 of channel 1 lands at
            // byte 24.
            std::memcpy(out + (uint64_t(b) * channels + c) * kAdpcmBlockBytes, best, sizeof(best));
            h1 = bestH1;
            h2 = bestH2;
        }
    }
}

std::vector<uint8_t> BuildSampleImage(const int16_t* pcm, uint32_t channels, uint32_t frames, uint32_t rate,
                                      uint32_t format)
{
    const uint32_t dataAt = 96;  // header (16) and one record (64), padded to 32
    const uint32_t dataBytes = static_cast<uint32_t>(SampleDataBytes(format, channels, frames));
    std::vector<uint8_t> image(dataAt + dataBytes, 0);
    // The header and record end at byte 80; the zero bytes up to 96 are padding that the record's
    // dataOffset skips.
    const SampleImageHeader head = {kSampleImageMagic, kSampleImageVersion, 1, 80};
    SubSoundRecord rec = {};
    rec.format = format;
    rec.channels = channels;
    rec.frequency = rate;
    rec.frames = frames;
    rec.dataOffset = dataAt;
    rec.dataBytes = dataBytes;
    std::memcpy(rec.coefs, kDefaultAdpcmCoefs, sizeof(rec.coefs));
    std::memcpy(image.data(), &head, sizeof(head));
    std::memcpy(image.data() + sizeof(head), &rec, sizeof(rec));
    if (format == 6)
    {
        EncodeAdpcm(pcm, channels, frames, rec.coefs, image.data() + dataAt);
    }
    else if (dataBytes != 0)
    {
        // PCM is stored in host byte order as it comes; with no data the source pointer is not
        // touched.
        std::memcpy(image.data() + dataAt, pcm, dataBytes);
    }
    return image;
}
}  // namespace fmod
}  // namespace platform
