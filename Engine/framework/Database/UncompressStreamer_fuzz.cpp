// Fuzz target of the compressed form of an image, fed to the decoder in pieces as the streamer feeds it:
// each piece handed over when its read completes (and its buffer then overwritten, as the next read
// does: the decoder must not read it after the hand-over), the decoder asked between reads for what it
// holds, and once more at the end. The output buffer is exactly the room the decoder is given.
// What it decodes is compared with the builder's own decoder: the same bytes when both succeed, and a
// success wherever the builder's decoder succeeds within the piece size and the room.
//
// Input: a byte choosing the piece size, a byte choosing the room, a byte choosing how often the held
// blocks are decoded between reads, then the compressed bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/Database/UncompressStreamer.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "compressed-form fuzz: %s\n", what);
        std::abort();
    }
}

// Every block fits a piece of this size: its length word and its stream.
bool BlocksFit(const std::vector<uint8_t>& form, unsigned long piece)
{
    size_t at = 0;
    while (at < form.size())
    {
        uint32_t length = 0;
        if (form.size() - at < 4)
        {
            return false;
        }
        std::memcpy(&length, &form[at], 4);
        if (uint64_t(length) + 4 > piece || length > form.size() - at - 4)
        {
            return false;
        }
        at += 4 + length;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    static const unsigned long kPieces[4] = {256, 1024, 4096, 0x20000};
    const unsigned long piece = kPieces[input.Byte() & 3];
    const uint8_t roomChoice = input.Byte();
    const int decodesBetweenReads = input.Byte() % 3;
    const std::string rest = input.Rest();
    const std::vector<uint8_t> form(rest.begin(), rest.end());

    std::vector<uint8_t> reference;
    const bool referenceDecodes = lub::DecompressImage(form, &reference);
    // Room for all of the image, or a share of it.
    const unsigned long room =
        roomChoice == 0 ? (referenceDecodes ? reference.size() : 65536) : (unsigned long)(roomChoice)*97u;
    std::vector<char> output(room);
    std::vector<char> buffer(piece);
    unsigned long decoded = 0;
    {
        database::UncompressStreamer z(output.data(), room, 0, piece);
        for (size_t at = 0; at < form.size(); at += piece)
        {
            const size_t n = form.size() - at < piece ? form.size() - at : piece;
            std::memcpy(buffer.data(), &form[at], n);
            decoded += z.CopyReadDataInCompressedBuffer(buffer.data(), n);
            std::memset(buffer.data(), 0xA5, n);
            for (int i = 0; i < decodesBetweenReads; ++i)
            {
                decoded += z.Uncompress();
            }
        }
        decoded += z.Uncompress();
        Require(decoded <= room, "more bytes decoded than the room holds");
        const bool ok = !z.HasFailed() && !z.IsBlockCarried();
        if (ok)
        {
            Require(referenceDecodes && BlocksFit(form, piece), "a form the builder refuses was decoded");
            Require(decoded == reference.size() &&
                        (decoded == 0 || std::memcmp(output.data(), reference.data(), decoded) == 0),
                    "the decoded image differs from the builder's");
        }
        else if (referenceDecodes && BlocksFit(form, piece) && reference.size() <= room)
        {
            Require(false, "a sound form was refused");
        }
    }
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    lub::LoadUnitBuilder lu("LEVEL", 2);
    lu.AddSoundRefCounter("LEVEL");
    for (int i = 0; i < 40; ++i)
    {
        lu.AddItem(20 + i % 3, "item" + std::to_string(i), 64 + 16 * (i % 5)).SetU32(48, 0x1000u * i);
    }
    const std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
    // Small blocks, so that small pieces hold several and cut others.
    for (uint32_t chunk : {200u, 700u, 3000u})
    {
        const std::vector<uint8_t> form = lub::CompressImage(image, chunk);
        const char piece = chunk == 200 ? 0 : chunk == 700 ? 1 : 2;
        for (char decodes : {0, 1})
        {
            seeds.Add("chunk" + std::to_string(chunk) + "_" + std::to_string(decodes),
                      std::string{piece, 0, decodes} + std::string(form.begin(), form.end()));
        }
    }
    // Items that do not compress: a form of about 20 KB, so that pieces of every size cut its blocks.
    lub::LoadUnitBuilder noisy("NOISE", 3);
    noisy.AddSoundRefCounter("NOISE");
    uint32_t x = 12345;
    for (int i = 0; i < 20; ++i)
    {
        lub::Item& item = noisy.AddItem(20, "noise" + std::to_string(i), 1024);
        for (size_t at = 48; at + 4 <= item.GetSize(); at += 4)
        {
            x = x * 1664525u + 1013904223u;
            item.SetU32(at, x);
        }
    }
    const std::vector<uint8_t> noise = lub::CompressImage(noisy.BuildImage(lub::kGeneralImage), 1000);
    for (char piece : {1, 2})
    {
        seeds.Add("noise" + std::to_string(int(piece)),
                  std::string{piece, 0, 1} + std::string(noise.begin(), noise.end()));
    }
    const std::vector<uint8_t> whole = lub::CompressImage(image);
    seeds.Add("whole", std::string{3, 0, 1} + std::string(whole.begin(), whole.end()));
    seeds.Add("short_room", std::string{2, 3, 0} + std::string(whole.begin(), whole.end()));
}
