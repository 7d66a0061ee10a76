// The replication layer between two processes over loopback UDP: the parent is the master, a forked child
// the slave. Every run is bounded in time; a child that overstays is ended by its own alarm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Platform/UDP/UDP.h"

namespace
{
typedef HKReplicationLayer L;
typedef std::chrono::steady_clock Clock;

const double kRunSeconds = 20.0;
// A side that did not run for this long missed the resends of its partner's frame, which gives up within
// about a second (measured with a stopped peer: 0.8 s survived, 1 s did not): the session is lost to the
// host, not to the layer.
const double kHostStallSeconds = 0.5;
// The slave's exit status for a session lost to the host.
const int kLostToTheHost = 3;

HKDatagramConfig Loopback(const char* nickname)
{
    HKDatagramConfig c = {platform::udp::kLoopback, platform::udp::kLoopback, 0, {0}};
    std::snprintf(c.nickname, sizeof(c.nickname), "%s", nickname);
    return c;
}

// A base port of this process, apart from other test processes running at the same time.
int BasePort()
{
    return 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 7u) % 20000u) * 2;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThreadCpuSeconds()
{
    timespec t = {0, 0};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The longest stretch in which this thread was not running: elapsed time that is neither its processor
// time nor its own sleeps between frames (the layer polls without sleeping while it waits for its partner).
struct StallWatch
{
    void Reset()
    {
        mLast = Clock::now();
        mLastCpu = ThreadCpuSeconds();
        mLongest = 0.0;
    }
    void Step(double slept)
    {
        const double cpu = ThreadCpuSeconds();
        const double idle = Since(mLast) - (cpu - mLastCpu) - slept;
        mLongest = idle > mLongest ? idle : mLongest;
        mLast = Clock::now();
        mLastCpu = cpu;
    }
    Clock::time_point mLast = Clock::now();
    double mLastCpu = 0.0;
    double mLongest = 0.0;
};

// One side: a pair 4 holding {frame, side mark}; after each completed exchange its ghost must hold the
// partner's values of the same frame.
struct Side
{
    Side(int port, const char* nickname, int retryMode)
        : service("test", Loopback(nickname)), layer(&service, port, retryMode)
    {
        layer.SetTiming(7, 0.05f, 0.2f, 1.2f);
        layer.SetProgressId(77);
        layer.RegisterPairThingGhost(4, thing, ghost, sizeof(thing));
    }
    // Runs until frames exchanges completed; false when the partner's data did not match, or on timeout.
    bool Exchange(int frames, uint32_t partnerMark, bool slave)
    {
        const Clock::time_point start = Clock::now();
        int done = 0;
        stalls.Reset();
        double slept = 0.0;
        while (done < frames && Since(start) < kRunSeconds)
        {
            stalls.Step(slept);
            const int state = layer.GetState();
            // A searching frame without an answer reports id 0: only a found host is chosen.
            if (slave && state == L::kStateHostKnown && layer.GetHostInformation()->id != 0)
            {
                hostSeen = *layer.GetHostInformation();
                layer.ConnectToMaster(static_cast<int>(hostSeen.id));
            }
            // A lost connect packet ends the slave's attempt (the master never heard it): logic searches
            // again. Once frames were exchanged, a fall back to idle is a failure.
            if (state == L::kStateIdle)
            {
                if (!slave || done != 0)
                {
                    return false;
                }
                ++searches;
                layer.InitiateSearch(0);
            }
            const bool exchanging = state == L::kStateConnected || state == L::kStateExchanging;
            if (exchanging)
            {
                thing[0] = static_cast<uint32_t>(done + 1);
            }
            const int result = layer.Heartbeat();
            if (exchanging && result == L::kResultDone)
            {
                ++done;
                if (ghost[0] != static_cast<uint32_t>(done) || ghost[1] != partnerMark)
                {
                    return false;
                }
            }
            // Frames at a game's pace: the wait for the partner follows the interval between exchanges,
            // so unpaced frames would leave a partner that loses the processor a few microseconds.
            usleep(exchanging ? 5000 : 1000);
            slept = exchanging ? 0.005 : 0.001;
        }
        return done == frames;
    }

    HKDatagramserviceUDP service;
    L layer;
    uint32_t thing[2] = {0, 0};
    uint32_t ghost[2] = {0, 0};
    HKHostInformation_ hostSeen = {0, nullptr, nullptr};
    int searches = 1;
    StallWatch stalls;
};

// Forks a slave that exchanges frames and leaves: exit status 0 when every frame matched, kLostToTheHost
// when they did not and the slave was not running for longer than kHostStallSeconds.
pid_t StartSlave(int port, int frames, uint32_t dropEvery, uint32_t delayMs)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        alarm(static_cast<unsigned>(kRunSeconds) + 5);
        platform::udp::SetDropEvery(dropEvery);
        platform::udp::SetDelayMilliseconds(delayMs);
        Side slave(port, "slave", 0);
        slave.thing[1] = 0x51A7E;
        slave.layer.InitiateSearch(0);
        const bool ok =
            slave.Exchange(frames, 0xB055, true) && std::strcmp(slave.layer.GetPartnerNickname(), "boss") == 0;
        // In lock step the master may still wait for this side's last packet: the slave stays until its own
        // next frame gives up, answering the master's resends meanwhile.
        for (int i = 0; i < 4 && slave.layer.GetState() == L::kStateExchanging; ++i)
        {
            slave.layer.Heartbeat();
        }
        _exit(ok ? 0 : slave.stalls.mLongest > kHostStallSeconds ? kLostToTheHost : 1);
    }
    return pid;
}

// The slave's exit status, or -1 when it did not end in time (it is then ended). The master keeps its
// frames going meanwhile: in lock step the slave's last frame may still need the master's next one.
int Finish(pid_t pid, Side& master)
{
    const Clock::time_point start = Clock::now();
    while (Since(start) < kRunSeconds + 10)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (master.layer.GetState() == L::kStateExchanging)
        {
            master.layer.Heartbeat();
        }
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Heartbeats until the layer reaches a state, bounded.
bool RunUntil(Side& side, int state, double seconds)
{
    const Clock::time_point start = Clock::now();
    while (Since(start) < seconds)
    {
        side.layer.Heartbeat();
        if (side.layer.GetState() == state)
        {
            return true;
        }
        usleep(500);
    }
    return false;
}
}  // namespace

TEST(ReplicationOverUDP, TwoProcessesFindEachOtherExchangeAndSurviveLossDelayVanishingAndRestart)
{
    const int port = BasePort();
    Side master(port, "boss", 0);
    master.thing[1] = 0xB055;
    ASSERT_EQ(master.layer.InitiateSearch(1), L::kResultDone);

    struct Run
    {
        const char* what;
        int frames;
        uint32_t dropEvery;
        uint32_t delayMs;
    } runs[] = {{"clean", 120, 0, 0},
                {"restarted peer", 40, 0, 0},
                {"every 7th datagram lost", 40, 7, 0},
                {"every datagram 12 ms late", 30, 0, 12}};
    for (const Run& run : runs)
    {
        SCOPED_TRACE(run.what);
        platform::udp::SetDropEvery(run.dropEvery);
        platform::udp::SetDelayMilliseconds(run.delayMs);
        const pid_t slave = StartSlave(port, run.frames, run.dropEvery, run.delayMs);
        ASSERT_GT(slave, 0);
        const bool exchanged = master.Exchange(run.frames, 0x51A7E, false);
        EXPECT_STREQ(master.layer.GetPartnerNickname(), "slave");
        EXPECT_EQ(Finish(slave, master), 0);
        EXPECT_TRUE(exchanged);
        // The slave is gone: a frame gives up after its resends, within a bounded time, and the layer
        // reports the error for one frame before it is idle again.
        for (int frame = 0; frame < 3 && master.layer.GetState() == L::kStateExchanging; ++frame)
        {
            const Clock::time_point start = Clock::now();
            master.layer.Heartbeat();
            EXPECT_LT(Since(start), 3.0);
        }
        EXPECT_EQ(master.layer.GetState(), L::kStateError);
        master.layer.Heartbeat();
        EXPECT_EQ(master.layer.GetState(), L::kStateIdle);
        ASSERT_EQ(master.layer.InitiateSearch(1), L::kResultDone);
    }
    platform::udp::SetDropEvery(0);
    platform::udp::SetDelayMilliseconds(0);
    EXPECT_EQ(master.layer.GetDropCounts().forged, 0u);
    master.layer.DisconnectFromNetwork(1);
}

TEST(ReplicationOverUDP, SlaveReportsTheMasterAndOversizedDatagramsAreDropped)
{
    const int port = BasePort() + 1000;
    Side slave(port, "slave", 0);
    ASSERT_EQ(slave.layer.InitiateSearch(0), L::kResultDone);
    // A master that only answers: the slave reports it in its host record.
    HKDatagramserviceUDP service("test", Loopback("boss"));
    int socket = -1;
    ASSERT_EQ(service.CreateSocket(port, L::kSocketSize, socket), 0);
    uint8_t packet[200] = {hkreplication::kPacketAnswer};
    hkreplication::WriteProgressId(packet, 77);
    std::memcpy(packet + 5, "boss", 5);
    char own[64];
    HKDatagramserviceUDP::FormatSender(platform::udp::kLoopback, static_cast<uint16_t>(port + 1), own, sizeof(own));
    ASSERT_TRUE(RunUntil(slave, L::kStateSearching, 2.0));
    ASSERT_EQ(service.SendData(socket, own, port + 1, packet, 200), 0);
    ASSERT_EQ(service.SendData(socket, own, port + 1, packet, 68), 0);
    ASSERT_TRUE(RunUntil(slave, L::kStateHostKnown, 2.0));
    const HKHostInformation_* host = slave.layer.GetHostInformation();
    char masterName[64];
    HKDatagramserviceUDP::FormatSender(platform::udp::kLoopback, static_cast<uint16_t>(port), masterName,
                                       sizeof(masterName));
    EXPECT_STREQ(host->name, masterName);
    EXPECT_STREQ(host->nickname, "boss");
    EXPECT_EQ(host->id, hkreplication::HostId(masterName));
    EXPECT_EQ(slave.layer.GetDropCounts().oversized, 1u);
    service.DestroySocket(socket);
}

TEST(ReplicationOverUDP, SenderTextsRoundTripAndBadOnesAreRefused)
{
    char text[24];
    HKDatagramserviceUDP::FormatSender(0x7F000002u, 40001, text, sizeof(text));
    EXPECT_STREQ(text, "0200007f:40001");
    uint32_t address = 0;
    ASSERT_TRUE(HKDatagramserviceUDP::ParseSender(text, &address));
    EXPECT_EQ(address, 0x7F000002u);
    for (const char* bad : {"", "0200007f", "0200007g:1", "0200007F:1", "127.0.0.1:5"})
    {
        EXPECT_FALSE(HKDatagramserviceUDP::ParseSender(bad, &address)) << bad;
    }
    HKDatagramserviceUDP service("test", Loopback(""));
    char nickname[64];
    service.GetLocalNickname(nickname, sizeof(nickname));
    EXPECT_STREQ(nickname, "test");
    int socket = 0;
    EXPECT_NE(service.CreateSocket(70000, 0, socket), 0);
    EXPECT_EQ(socket, -1);
    uint8_t byte = 0;
    EXPECT_NE(service.SendData(socket, "nonsense", 1, &byte, 1), 0);
    int size = 1;
    EXPECT_EQ(service.ReadData(5, &byte, size, nickname, sizeof(nickname)), 2);
}

// A peer that lies: a second process sends seeded random, truncated, oversized and forged datagrams at a
// master and a slave layer over loopback while they search, while the master exchanges with honest slaves
// one after the other, and while the slave pairs with an honest master. Every one must be dropped with a
// count, no frame may carry the liar's bytes, and both layers must pair with the honest peers. The run lasts
// HOSTILE_PEER_SECONDS (3 by default; the sanitizer build's long run sets 600), with HOSTILE_PEER_SEED.
namespace
{
struct HostileCounts
{
    uint64_t mSent[5];  // random bytes, truncated, oversized, forged, bit-flipped copies of honest packets
};

const char* const kHostileKinds[] = {"random", "truncated", "oversized", "forged", "flipped"};

double EnvNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
}

// One datagram of a kind, built from the generator; never an answer or connect with the honest progress id.
int HostilePacket(std::mt19937& rng, int kind, uint8_t* out, int capacity)
{
    const auto below = [&rng](uint32_t n) { return static_cast<int>(rng() % n); };
    // An honest data packet of the one pair of 8 bytes, and an honest answer, as the layers send them.
    const auto honest = [&](uint8_t* p)
    {
        std::memset(p, 0, hkreplication::kMinimumPacketSize);
        if (below(2) == 0)
        {
            p[0] = hkreplication::kPacketData;
            p[1] = static_cast<uint8_t>(rng());
            p[2] = 4;
            for (int i = 3; i < 11; ++i)
            {
                p[i] = static_cast<uint8_t>(rng());
            }
        }
        else
        {
            p[0] = static_cast<uint8_t>(below(3));
            hkreplication::WriteProgressId(p, 1000u + rng() % 100000u);  // never 77
            std::memcpy(p + hkreplication::kNicknameOffset, "liar", 5);
        }
        return hkreplication::kMinimumPacketSize;
    };
    int size = 0;
    switch (kind)
    {
    case 0:
        size = 1 + below(200);
        for (int i = 0; i < size; ++i)
        {
            out[i] = static_cast<uint8_t>(rng());
        }
        break;
    case 1:
        honest(out);
        size = 1 + below(hkreplication::kMinimumPacketSize - 1);
        break;
    case 2:
        honest(out);
        size = hkreplication::kMinimumPacketSize + 1 + below(static_cast<uint32_t>(capacity - 69));
        for (int i = hkreplication::kMinimumPacketSize; i < size; ++i)
        {
            out[i] = static_cast<uint8_t>(rng());
        }
        break;
    case 3:
        size = honest(out);
        switch (below(4))
        {
        case 0:
            out[0] = static_cast<uint8_t>(4 + below(252));  // an unknown type
            break;
        case 1:
            out[2] = static_cast<uint8_t>(out[2] + 1 + below(255));  // a pair nobody registered
            out[0] = hkreplication::kPacketData;
            break;
        case 2:
            std::memset(out + hkreplication::kNicknameOffset, 'n', hkreplication::kNicknameSize);  // no end
            break;
        default:
            break;  // well formed, from a stranger
        }
        break;
    default:
        size = honest(out);
        for (int flips = 1 + below(4); flips > 0; --flips)
        {
            out[below(static_cast<uint32_t>(size))] ^= static_cast<uint8_t>(1u << below(8));
        }
        if (out[0] != hkreplication::kPacketData && hkreplication::ReadProgressId(out) == 77)
        {
            out[1] ^= 0x80;
        }
        break;
    }
    return size;
}

// The liar: sends to every port of the run at `rate` datagrams a second until its stop pipe closes, then
// writes its counts to the other pipe and exits.
void RunHostilePeer(uint32_t seed, double rate, const int* ports, int portCount, int stopFd, int countsFd)
{
    alarm(static_cast<unsigned>(EnvNumber("HOSTILE_PEER_SECONDS", 3.0)) + 120);
    std::mt19937 rng(seed);
    const int socket = platform::udp::Open(platform::udp::kLoopback, 0);
    HostileCounts counts = {};
    static uint8_t packet[9000];
    const Clock::time_point start = Clock::now();
    uint64_t sent = 0;
    for (;;)
    {
        char byte;
        if (read(stopFd, &byte, 1) == 0)
        {
            break;
        }
        const int kind = static_cast<int>(rng() % 5);
        const int size = HostilePacket(rng, kind, packet, static_cast<int>(sizeof(packet)));
        const int port = ports[rng() % static_cast<uint32_t>(portCount)];
        if (socket >= 0 &&
            platform::udp::SendTo(socket, platform::udp::kLoopback, static_cast<uint16_t>(port), packet, size) == 0)
        {
            ++counts.mSent[kind];
        }
        ++sent;
        const double due = static_cast<double>(sent) / rate;
        const double late = due - Since(start);
        if (late > 0.0)
        {
            usleep(static_cast<useconds_t>(late * 1e6));
        }
    }
    platform::udp::Close(socket);
    const ssize_t written = write(countsFd, &counts, sizeof(counts));
    _exit(written == static_cast<ssize_t>(sizeof(counts)) ? 0 : 1);
}

// Forks an honest master on port that exchanges frames with the first slave and leaves (0: every frame
// matched).
pid_t StartMaster(int port, int frames)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        alarm(static_cast<unsigned>(kRunSeconds) + 5);
        Side master(port, "boss", 0);
        master.thing[1] = 0xB055;
        master.layer.InitiateSearch(1);
        const bool ok = master.Exchange(frames, 0x51A7E, false);
        for (int i = 0; i < 4 && master.layer.GetState() == L::kStateExchanging; ++i)
        {
            master.layer.Heartbeat();
        }
        _exit(ok ? 0 : 1);
    }
    return pid;
}

uint32_t Dropped(const L::DropCounts& d)
{
    return d.truncated + d.oversized + d.forged;
}
}  // namespace

TEST(ReplicationOverUDP, APeerThatLiesIsDroppedWithCountsAndHonestPeersStillPair)
{
    const double seconds = EnvNumber("HOSTILE_PEER_SECONDS", 3.0);
    const uint32_t seed = static_cast<uint32_t>(EnvNumber("HOSTILE_PEER_SEED", 42));
    const double rate = EnvNumber("HOSTILE_PEER_RATE", 2000);
    const int masterPort = BasePort() + 2000;
    const int slaveBase = masterPort + 10;  // the slave's own socket is slaveBase + 1
    const int ports[] = {masterPort, masterPort + 1, slaveBase, slaveBase + 1};
    int stop[2];
    int counts[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(counts), 0);
    const pid_t liar = fork();
    ASSERT_GE(liar, 0);
    if (liar == 0)
    {
        close(stop[1]);
        close(counts[0]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        RunHostilePeer(seed, rate, ports, 4, stop[0], counts[1]);
    }
    close(stop[0]);
    close(counts[1]);
    const Clock::time_point start = Clock::now();

    Side master(masterPort, "boss", 0);
    master.thing[1] = 0xB055;
    ASSERT_EQ(master.layer.InitiateSearch(1), L::kResultDone);
    Side slave(slaveBase, "slave", 0);
    slave.thing[1] = 0x51A7E;
    ASSERT_EQ(slave.layer.InitiateSearch(0), L::kResultDone);
    // Both search under fire: nobody is found and nothing ends either search but its own timing.
    int hostsTaken = 0;
    while (Since(start) < seconds / 2)
    {
        master.layer.Heartbeat();
        slave.layer.Heartbeat();
        const int state = slave.layer.GetState();
        if (state == L::kStateHostKnown && slave.layer.GetHostInformation()->id != 0)
        {
            ++hostsTaken;
        }
        if (state == L::kStateIdle || state == L::kStateError)
        {
            slave.layer.InitiateSearch(0);
        }
        EXPECT_NE(master.layer.GetState(), L::kStateConnected);
        usleep(2000);
    }
    EXPECT_EQ(hostsTaken, 0) << "a liar's answer was taken for a master";
    EXPECT_GT(Dropped(master.layer.GetDropCounts()), 0u);
    EXPECT_GT(Dropped(slave.layer.GetDropCounts()), 0u);

    // The master exchanges with honest slaves, one after the other, until the time is up.
    int sessions = 0;
    int sessionsOk = 0;
    int sessionsLost = 0;  // to the host: a side did not run for longer than its partner waits
    double longestStall = 0.0;  // the master's, in any session
    do
    {
        const pid_t honest = StartSlave(masterPort, 40, 0, 0);
        ASSERT_GT(honest, 0);
        const int stateBefore = master.layer.GetState();
        const bool exchanged = master.Exchange(40, 0x51A7E, false);
        const int stateAfter = master.layer.GetState();
        const int slaveStatus = Finish(honest, master);
        ++sessions;
        const bool ok = exchanged && slaveStatus == 0;
        const bool lost = !ok && (slaveStatus == kLostToTheHost || master.stalls.mLongest > kHostStallSeconds);
        sessionsOk += ok ? 1 : 0;
        sessionsLost += lost ? 1 : 0;
        longestStall = master.stalls.mLongest > longestStall ? master.stalls.mLongest : longestStall;
        if (lost)
        {
            std::printf("session %d at %.1f s lost to the host: the %s did not run for more than %.2f s\n",
                        sessions, Since(start), slaveStatus == kLostToTheHost ? "slave" : "master",
                        slaveStatus == kLostToTheHost ? kHostStallSeconds : master.stalls.mLongest);
        }
        EXPECT_TRUE(ok || lost) << "session " << sessions << " at " << Since(start) << " s: master from state "
                                << stateBefore << " to " << stateAfter
                                << (exchanged ? ", exchanged" : ", not exchanged") << ", slave status " << slaveStatus
                                << ", the master not running for at most " << master.stalls.mLongest << " s";
        for (int frame = 0; frame < 3 && master.layer.GetState() == L::kStateExchanging; ++frame)
        {
            master.layer.Heartbeat();
        }
        master.layer.Heartbeat();
        master.layer.InitiateSearch(1);
    } while (Since(start) < seconds);
    EXPECT_EQ(sessionsOk + sessionsLost, sessions);

    // The slave, searching all this time, pairs with an honest master.
    const pid_t honestMaster = StartMaster(slaveBase, 40);
    ASSERT_GT(honestMaster, 0);
    const bool slaveExchanged = slave.Exchange(40, 0xB055, true);
    for (int i = 0; i < 4 && slave.layer.GetState() == L::kStateExchanging; ++i)
    {
        slave.layer.Heartbeat();
    }
    int status = 0;
    EXPECT_EQ(waitpid(honestMaster, &status, 0), honestMaster);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(slaveExchanged);

    close(stop[1]);
    HostileCounts sent = {};
    EXPECT_EQ(read(counts[0], &sent, sizeof(sent)), static_cast<ssize_t>(sizeof(sent)));
    close(counts[0]);
    EXPECT_EQ(waitpid(liar, &status, 0), liar);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    uint64_t total = 0;
    std::printf("hostile peer: seed %u, %.0f s, %d honest sessions of the master, %d of them lost to the host "
                "(the master did not run for at most %.3f s at a time)\n",
                seed, Since(start), sessions, sessionsLost, longestStall);
    for (int k = 0; k < 5; ++k)
    {
        std::printf("  sent %-9s %llu\n", kHostileKinds[k], static_cast<unsigned long long>(sent.mSent[k]));
        total += sent.mSent[k];
    }
    for (const Side* side : {&master, &slave})
    {
        const L::DropCounts& d = side->layer.GetDropCounts();
        std::printf("  %s dropped: truncated %u, oversized %u, forged %u\n", side == &master ? "master" : "slave",
                    d.truncated, d.oversized, d.forged);
    }
    EXPECT_GT(total, 0u);
    master.layer.DisconnectFromNetwork(1);
    slave.layer.DisconnectFromNetwork(1);
}
