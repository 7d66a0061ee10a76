/*
 * Exercises the datagram transport with two real sockets on loopback, one sending and one
 * receiving. The sockets do not block, so the tests poll Receive until something arrives or a
 * limit is reached. Loss and delay are process-wide settings, which the fixture's destructor
 * switches off again.
 */
#include "Platform/UDP/UDP.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace
{
// Two sockets on loopback ports of this process.
struct Pair
{
    Pair()
    {
        // Both ports must be free, so when either Open fails both sockets are closed and the next
        // pair is tried. On the first pass both are -1, which Close ignores.
        for (int attempt = 0; attempt < 50 && (a < 0 || b < 0); ++attempt)
        {
            platform::udp::Close(a);
            platform::udp::Close(b);
            // Deriving the port from the process id keeps parallel runs apart in most cases.
            // Process 1000 starts with ports 33000 and 33001, and its second attempt uses 33101
            // and 33102.
            port = static_cast<uint16_t>(30000 + (getpid() * 3 + attempt * 101) % 20000);
            a = platform::udp::Open(platform::udp::kLoopback, port);
            b = platform::udp::Open(platform::udp::kLoopback, static_cast<uint16_t>(port + 1));
        }
    }
    ~Pair()
    {
        platform::udp::SetDropEvery(0);
        platform::udp::SetDelayMilliseconds(0);
        platform::udp::Close(a);
        platform::udp::Close(b);
    }
    // Reads b until a datagram comes or the time is up: its length, or -1.
    int ReadB(uint8_t* buffer, int capacity, double seconds = 1.0)
    {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds)
        {
            const int n = platform::udp::Receive(b, buffer, capacity, nullptr, nullptr);
            // A failure (-2) also ends the wait, so that it is not mistaken for silence.
            if (n != -1)
            {
                return n;
            }
        }
        return -1;
    }
    int a = -1, b = -1;
    uint16_t port = 0;
};
}  // namespace

TEST(UDP, DatagramsCarryTheirSenderAndLongOnesShowTheirLength)
{
    Pair p;
    ASSERT_GE(p.a, 0);
    ASSERT_GE(p.b, 0);
    EXPECT_EQ(platform::udp::Open(platform::udp::kLoopback, p.port), -1);  // the port is taken
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(platform::udp::SendTo(p.a, platform::udp::kLoopback, static_cast<uint16_t>(p.port + 1), data, 10), 0);
    uint8_t got[4] = {};
    uint32_t address = 0;
    uint16_t from = 0;
    int n = -1;
    for (int i = 0; i < 1000000 && n == -1; ++i)
    {
        n = platform::udp::Receive(p.b, got, 4, &address, &from);
    }
    // The length is the full 10 although only 4 bytes fit the buffer.
    EXPECT_EQ(n, 10);
    EXPECT_EQ(got[3], 4);
    EXPECT_EQ(address, platform::udp::kLoopback);
    EXPECT_EQ(from, p.port);
    // The cut-off rest is gone and does not arrive as a second datagram.
    EXPECT_EQ(platform::udp::Receive(p.b, got, 4, nullptr, nullptr), -1);
    EXPECT_EQ(platform::udp::Receive(-1, got, 4, nullptr, nullptr), -2);
    EXPECT_EQ(platform::udp::SendTo(-1, platform::udp::kLoopback, 1, data, 1), -1);
    uint32_t parsed = 0;
    EXPECT_TRUE(platform::udp::ParseAddress("127.0.0.2", &parsed));
    EXPECT_EQ(parsed, 0x7F000002u);
    EXPECT_FALSE(platform::udp::ParseAddress("127.0.0", &parsed));
}

TEST(UDP, InjectedLossAndDelay)
{
    Pair p;
    ASSERT_GE(p.a, 0);
    const uint16_t to = static_cast<uint16_t>(p.port + 1);
    platform::udp::SetDropEvery(2);
    uint8_t bytes[1];
    for (uint8_t i = 1; i <= 4; ++i)
    {
        bytes[0] = i;
        // Dropped datagrams return 0 as well, so all four sends must succeed.
        ASSERT_EQ(platform::udp::SendTo(p.a, platform::udp::kLoopback, to, bytes, 1), 0);
    }
    // With every 2nd dropped, datagrams 2 and 4 are lost, and 1 and 3 arrive below.
    EXPECT_EQ(platform::udp::GetDroppedCount(), 2u);
    uint8_t got = 0;
    ASSERT_EQ(p.ReadB(&got, 1), 1);
    EXPECT_EQ(got, 1);
    ASSERT_EQ(p.ReadB(&got, 1), 1);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(p.ReadB(&got, 1, 0.05), -1);

    platform::udp::SetDropEvery(0);
    platform::udp::SetDelayMilliseconds(40);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(platform::udp::SendTo(p.a, platform::udp::kLoopback, to, bytes, 1), 0);
    // The polling itself makes the held datagram leave, because Receive releases what is due
    // before it reads.
    ASSERT_EQ(p.ReadB(&got, 1), 1);
    // The limit is 1 ms below the 40 ms delay, which leaves room for rounding.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.039);
}
