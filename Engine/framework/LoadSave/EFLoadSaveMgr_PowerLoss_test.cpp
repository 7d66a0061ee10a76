// A power loss in the middle of a save: a child process saves over and over and is killed at random
// moments; each time, the save that a restart reads must be a whole save, the old one or a newer one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

#include "Engine/framework/LoadSave/EFLoadSaveMgr_testutil.h"

using lsmtest::Record;

namespace
{
const uint32_t kMagic = 0x53415645u;

// {magic, sequence, payload size, payload, CRC-32 of everything before it}.
std::vector<uint8_t> MakeSave(uint32_t sequence)
{
    const uint32_t size = 1000 + (sequence * 7919u) % 40000u;
    std::vector<uint8_t> s(12 + size + 4);
    std::memcpy(&s[0], &kMagic, 4);
    std::memcpy(&s[4], &sequence, 4);
    std::memcpy(&s[8], &size, 4);
    for (uint32_t i = 0; i < size; ++i)
    {
        s[12 + i] = static_cast<uint8_t>(sequence + i * 31);
    }
    const uint32_t crc = crc32(0, s.data(), 12 + size);
    std::memcpy(&s[12 + size], &crc, 4);
    return s;
}

// The sequence of a whole save; -1 when the bytes are not one.
long long ParseSave(const std::vector<uint8_t>& b)
{
    uint32_t magic, sequence, size, crc;
    if (b.size() < 16)
    {
        return -1;
    }
    std::memcpy(&magic, &b[0], 4);
    std::memcpy(&sequence, &b[4], 4);
    std::memcpy(&size, &b[8], 4);
    if (magic != kMagic || size > b.size() - 16)
    {
        return -1;
    }
    std::memcpy(&crc, &b[12 + size], 4);
    return crc == crc32(0, b.data(), 12 + size) &&
                   MakeSave(sequence) == std::vector<uint8_t>(b.begin(), b.begin() + 16 + size)
               ? static_cast<long long>(sequence)
               : -1;
}

class LoadSavePowerLoss : public ::testing::Test, public lsmtest::SaveFixture
{
protected:
    // What a program starting now finds: the sequence of the save, -1 damaged, -2 none, -4 an empty file
    // (made, and cut before its first save was written: no save yet).
    long long ReadAtStart()
    {
        Record().calls.clear();
        Queue(kLSMRead, {W("save.dat"), 0, 0, 0, 0});
        if (RunQueue() == 0 || Record().calls.size() != 1)
        {
            return -3;
        }
        const lsmtest::Call& c = Record().calls[0];
        if (c.kind == 'e')
        {
            return c.error == NAND_RESULT_NOEXISTS ? -2 : -3;
        }
        return c.readBuffer.empty() ? -4 : ParseSave(c.readBuffer);
    }

    [[noreturn]] void SaveForever(uint32_t from, bool create)
    {
        for (uint32_t sequence = from;; ++sequence)
        {
            const std::vector<uint8_t> save = MakeSave(sequence);
            Queue(kLSMWrite, {W("save.dat"), W(save.data()), static_cast<uint32_t>(save.size()), 0,
                              create && sequence == from ? 515u : 0u, 0, 0});
            RunQueue();
        }
    }
};
}  // namespace

TEST_F(LoadSavePowerLoss, EveryRestartFindsTheOldOrTheNewSave)
{
    std::mt19937 rng(2026);
    long long last = 0;
    int kills = 0;
    while (last < 200)
    {
        const long long found = ReadAtStart();
        ASSERT_TRUE(found >= last || ((found == -2 || found == -4) && last == 0))
            << "found " << found << " after " << last;
        last = found < 0 ? 0 : found;
        const uint32_t from = static_cast<uint32_t>(last + 1);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            SaveForever(from, found == -2);
        }
        ::usleep(std::uniform_int_distribution<unsigned>(0, 15000)(rng));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ++kills;
    }
    const long long final = ReadAtStart();
    EXPECT_GE(final, 200);
    EXPECT_GE(kills, 10) << "the saves were cut often enough to mean something";
}
