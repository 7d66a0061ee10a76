// Replicated updates between two processes over loopback UDP (a forked partner), against a minimal UDP
// echo loop between the same two processes: one lock-step exchange of the replication layer (a data
// packet each way, 64 bytes of pairs) per iteration, and one 68-byte round trip of the echo per iteration.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Platform/UDP/UDP.h"

namespace
{
typedef HKReplicationLayer L;

int BasePort()
{
    return 50000 + static_cast<int>((static_cast<unsigned>(getpid()) * 5u) % 5000u) * 2;
}

HKDatagramConfig Loopback()
{
    HKDatagramConfig c = {platform::udp::kLoopback, platform::udp::kLoopback, 0, {0}};
    return c;
}

struct Side
{
    Side(int port, bool master) : service("bench", Loopback()), layer(&service, port, L::kRetryForever)
    {
        layer.SetTiming(7, 0.01f, 0.2f, 1.2f);
        for (unsigned char id = 0; id < 4; ++id)
        {
            layer.RegisterPairThingGhost(id, things[id], ghosts[id], sizeof(things[id]));
        }
        layer.InitiateSearch(master ? 1 : 0);
    }
    // Heartbeats until the pair exchanges; false after a bounded number of tries.
    bool Connect()
    {
        for (int i = 0; i < 20000; ++i)
        {
            const int state = layer.GetState();
            if (state == L::kStateHostKnown && layer.GetHostInformation()->id != 0)
            {
                layer.ConnectToMaster(static_cast<int>(layer.GetHostInformation()->id));
            }
            layer.Heartbeat();
            if (layer.GetState() == L::kStateExchanging)
            {
                return true;
            }
            usleep(state >= L::kStateConnected ? 0 : 500);
        }
        return false;
    }
    HKDatagramserviceUDP service;
    L layer;
    uint32_t things[4][4] = {};
    uint32_t ghosts[4][4] = {};
};

void Stop(pid_t child)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

void BM_ReplicatedUpdatesBetweenTwoProcesses(benchmark::State& state)
{
    const int port = BasePort();
    const pid_t child = fork();
    if (child == 0)
    {
        alarm(120);
        Side slave(port, false);
        if (!slave.Connect())
        {
            _exit(1);
        }
        for (;;)
        {
            slave.layer.Heartbeat();
            ++slave.things[0][0];
            if (slave.layer.GetState() < L::kStateConnected)
            {
                usleep(200);
            }
        }
    }
    Side master(port, true);
    if (!master.Connect())
    {
        Stop(child);
        state.SkipWithError("the partner process was not found");
        return;
    }
    // Unpaced frames shrink the wait to about twice the last interval: a partner that loses the processor
    // for longer makes a frame time out, and in retry mode 2 the next heartbeat resends it. Only completed
    // exchanges count.
    int64_t completed = 0;
    for (auto _ : state)
    {
        ++master.things[0][0];
        completed += master.layer.Heartbeat() == L::kResultDone ? 1 : 0;
        benchmark::DoNotOptimize(master.ghosts[0][0]);
    }
    state.SetItemsProcessed(completed);
    state.counters["timed_out_frames"] = static_cast<double>(state.iterations() - completed);
    Stop(child);
}
BENCHMARK(BM_ReplicatedUpdatesBetweenTwoProcesses)->UseRealTime();

void BM_MinimalUdpEchoBetweenTwoProcesses(benchmark::State& state)
{
    const int port = BasePort() + 1;
    const pid_t child = fork();
    if (child == 0)
    {
        alarm(120);
        const int s = platform::udp::Open(platform::udp::kLoopback, static_cast<uint16_t>(port));
        uint8_t buffer[128];
        for (;;)
        {
            uint32_t address = 0;
            uint16_t from = 0;
            const int n = platform::udp::Receive(s, buffer, sizeof(buffer), &address, &from);
            if (n >= 0)
            {
                platform::udp::SendTo(s, address, from, buffer, n);
            }
        }
    }
    const int s = platform::udp::Open(platform::udp::kLoopback, static_cast<uint16_t>(port + 1000));
    uint8_t packet[68] = {3};
    uint8_t reply[128];
    usleep(50000);
    for (auto _ : state)
    {
        platform::udp::SendTo(s, platform::udp::kLoopback, static_cast<uint16_t>(port), packet, sizeof(packet));
        int n = -1;
        for (long spin = 0; spin < 100000000L && n < 0; ++spin)
        {
            n = platform::udp::Receive(s, reply, sizeof(reply), nullptr, nullptr);
        }
        if (n < 0)
        {
            state.SkipWithError("no echo");
            break;
        }
        ++packet[1];
    }
    state.SetItemsProcessed(state.iterations());
    platform::udp::Close(s);
    Stop(child);
}
BENCHMARK(BM_MinimalUdpEchoBetweenTwoProcesses)->UseRealTime();
}  // namespace
