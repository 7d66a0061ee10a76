// The frame of a fuzz target (`*_fuzz.cpp`, one target per file). The file defines
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);   // one input, returns 0
//     void WriteFuzzSeeds(testutil::FuzzSeeds& seeds);                             // the starting inputs
//     int FuzzSeedsReplayed();            // optional: 0 when the seeds reached what they are meant to
// and includes this header once. In the fuzz build (clang's libFuzzer, ENGINE_FUZZ_LIBFUZZER) the header
// adds the initialiser that writes the seeds into the folder named by $ENGINE_FUZZ_SEEDS and ends the
// process; libFuzzer then starts from that folder. In every other build it adds a main that replays
// the seeds (no arguments) or the given input files through the target, so each target is compiled
// with the rest of the tree and its seeds run as a test.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace testutil
{
class FuzzSeeds
{
public:
    void Add(const std::string& name, const std::string& bytes) { mSeeds.emplace_back(name, bytes); }
    void Add(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        mSeeds.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    }
    const std::vector<std::pair<std::string, std::string>>& All() const { return mSeeds; }

private:
    std::vector<std::pair<std::string, std::string>> mSeeds;
};

// Reads a whole input file; false when it cannot be read.
inline bool ReadFuzzFile(const char* path, std::string* bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) != 0)
    {
        bytes->append(buffer, got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Splits an input into the pieces a target feeds separately: each piece but the last is preceded by a
// 32-bit length (host order), cut to what is left; the last piece is the rest.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    size_t Left() const { return mSize - mAt; }
    // The next length-prefixed piece.
    std::string Piece()
    {
        uint32_t length = 0;
        if (Left() >= 4)
        {
            std::memcpy(&length, mpData + mAt, 4);
            mAt += 4;
        }
        const size_t n = length < Left() ? length : Left();
        std::string piece(reinterpret_cast<const char*>(mpData + mAt), n);
        mAt += n;
        return piece;
    }
    std::string Rest()
    {
        std::string rest(reinterpret_cast<const char*>(mpData + mAt), Left());
        mAt = mSize;
        return rest;
    }
    uint8_t Byte() { return Left() != 0 ? mpData[mAt++] : 0; }
    // Four bytes, the first the lowest (zeros past the end), and the same as a float's bits.
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
        {
            w |= uint32_t(Byte()) << (8 * i);
        }
        return w;
    }
    float Float()
    {
        const uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

// A command line from the input: the program's name, then the input's bytes cut at each zero byte, at
// most kMaxArguments of them (the option parser's vectors grow by one element, so its work grows with
// the square of the arguments: a long line only slows the search).
class FuzzArguments
{
public:
    static constexpr size_t kMaxArguments = 64;

    FuzzArguments(const char* program, const std::string& line)
    {
        mArguments.push_back(program);
        size_t start = 0;
        for (size_t i = 0; i <= line.size() && mArguments.size() <= kMaxArguments; ++i)
        {
            if (i == line.size() || line[i] == '\0')
            {
                mArguments.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        }
        for (std::string& a : mArguments)
        {
            mArgv.push_back(&a[0]);
        }
        mArgv.push_back(nullptr);
    }
    FuzzArguments(const FuzzArguments&) = delete;
    FuzzArguments& operator=(const FuzzArguments&) = delete;
    unsigned long Count() const { return static_cast<unsigned long>(mArguments.size()); }
    char** Argv() { return mArgv.data(); }

private:
    std::vector<std::string> mArguments;
    std::vector<char*> mArgv;
};

// A report sink for the targets: whatever the input, a report holds printable text only (binary input
// is shown escaped), so a raw byte in one stops the run as a finding.
inline void RequirePrintableReport(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\n' && (c < 0x20 || c >= 0x7F))
        {
            std::fprintf(stderr, "fuzz: a report holds the raw byte 0x%02X: %s\n", c, text);
            std::abort();
        }
    }
}

// The inverse of FuzzInput::Piece, for seeds.
inline std::string FuzzPiece(const std::string& bytes)
{
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    std::string out(4, '\0');
    std::memcpy(&out[0], &length, 4);
    return out + bytes;
}

// What the load holds an item's parts to (the {begin, end} ranges its class says construction rewrites,
// from ownedRanges(ranges, room), which returns their count): past the item's record of recordSize bytes
// and over no other part. A target that builds an item from its bytes checks this before it builds.
template <class OwnedRanges>
bool PartsLieApart(OwnedRanges ownedRanges, uint32_t recordSize)
{
    std::vector<std::array<uint32_t, 2>> parts(ownedRanges(nullptr, 0));
    ownedRanges(reinterpret_cast<uint32_t(*)[2]>(parts.data()), static_cast<uint32_t>(parts.size()));
    std::sort(parts.begin(), parts.end());
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (parts[i][0] < parts[i][1] && (parts[i][0] < recordSize || (i > 0 && parts[i][0] < parts[i - 1][1])))
        {
            return false;
        }
    }
    return true;
}
}  // namespace testutil

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds);
// Optional: after a replay of the seeds, the target checks what they reached; non-zero fails the replay.
int FuzzSeedsReplayed() __attribute__((weak));

#if defined(ENGINE_FUZZ_LIBFUZZER)

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("ENGINE_FUZZ_SEEDS");
    if (folder == nullptr || folder[0] == '\0')
    {
        return 0;
    }
    testutil::FuzzSeeds seeds;
    WriteFuzzSeeds(seeds);
    for (const auto& seed : seeds.All())
    {
        const std::string path = std::string(folder) + "/" + seed.first;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr ||
            std::fwrite(seed.second.data(), 1, seed.second.size(), file) != seed.second.size())
        {
            std::fprintf(stderr, "fuzz seeds: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fclose(file);
    }
    std::exit(0);
}

#else

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    if (argc > 1)
    {
        for (int i = 1; i < argc; ++i)
        {
            std::string bytes;
            if (!testutil::ReadFuzzFile(argv[i], &bytes))
            {
                std::fprintf(stderr, "fuzz replay: cannot read %s\n", argv[i]);
                return 1;
            }
            inputs.emplace_back(argv[i], bytes);
        }
    }
    else
    {
        testutil::FuzzSeeds seeds;
        WriteFuzzSeeds(seeds);
        inputs = seeds.All();
    }
    for (const auto& input : inputs)
    {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.second.data()), input.second.size());
    }
    std::printf("fuzz replay: %u inputs ran\n", static_cast<unsigned>(inputs.size()));
    if (inputs.empty())
    {
        return 1;
    }
    return argc == 1 && FuzzSeedsReplayed != nullptr ? FuzzSeedsReplayed() : 0;
}

#endif
