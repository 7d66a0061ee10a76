// Test helper (tests only): a temporary folder that plays the disc for the lifetime of the object.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDTransfer.h"
#include "Testing/TempFolder.h"

namespace platform
{
namespace dvd
{
class TestDisc
{
public:
    TestDisc() : mFolder("disc_"), mRoot(mFolder.Path())
    {
        Reset();
        SetRootFolder(mRoot.c_str());
    }
    ~TestDisc()
    {
        Reset();
        SetRootFolder(nullptr);
    }
    TestDisc(const TestDisc&) = delete;
    TestDisc& operator=(const TestDisc&) = delete;

    const std::string& Root() const { return mRoot; }

    // Writes a file below the root, creating its folders.
    void Write(const std::string& path, const std::string& bytes) const
    {
        std::string full = mRoot + "/" + path;
        for (size_t i = mRoot.size() + 1; i < full.size(); ++i)
        {
            if (full[i] == '/')
            {
                ::mkdir(full.substr(0, i).c_str(), 0755);
            }
        }
        FILE* f = std::fopen(full.c_str(), "wb");
        ASSERT_NE(f, nullptr) << full;
        if (!bytes.empty())
        {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }

    // Deterministic content: byte i of a file of the given seed.
    static uint8_t PatternByte(uint32_t i, uint32_t seed = 0)
    {
        uint32_t x = (i + seed) * 2654435761u;
        return static_cast<uint8_t>((x >> 24) ^ (i >> 8) ^ seed);
    }
    static std::string Pattern(size_t size, uint32_t seed = 0)
    {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; ++i)
        {
            s[i] = static_cast<char>(PatternByte(static_cast<uint32_t>(i), seed));
        }
        return s;
    }

private:
    testutil::TempFolder mFolder;
    std::string mRoot;
};

// Holds the transfers' worker at `point` (after it takes a piece, or inside its read), as a worker kept from
// a processor, for the object's lifetime or until `seconds` have passed: a timer signal then lets it go (the
// program stays single-threaded), so a caller that waited for the worker comes back that late instead of
// never.
class HeldWorker
{
public:
    explicit HeldWorker(int seconds, HoldPoint point = kHoldPieceTaken)
    {
        struct sigaction act;
        std::memset(&act, 0, sizeof(act));
        act.sa_handler = [](int) { HoldWorker(false); };
        sigaction(SIGALRM, &act, &mOld);
        const itimerval timer = {{0, 0}, {seconds, 0}};
        setitimer(ITIMER_REAL, &timer, nullptr);
        HoldWorkerAt(point);
    }
    ~HeldWorker()
    {
        const itimerval off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &mOld, nullptr);
        HoldWorker(false);
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

private:
    struct sigaction mOld;
};
}  // namespace dvd
}  // namespace platform
