/*
 * Pairs two engines so that each can print the other's drone count and clock. Start hands both
 * arrays to the replication layer and begins a search; from then on gRole decides what happens. A
 * heard host turns a searching engine into the slave, a search without result turns it into the
 * master, and neither callback changes the role after that. The once-a-second call fills gThing
 * and prints gGhost, which this code itself never writes.
 */
#include "DemoReplication.h"

#include <cstdint>
#include <cstdio>

namespace
{
EFApiSlot* gCons = nullptr;
const int kPort = 4040;
const unsigned kSearchSeconds = 5;  // the layer broadcasts its search every 2 s: two chances to be answered
const int kStateSearching = 2, kStateConnected = 4, kStateExchanging = 5;
const int kDone = 5;

// The record of notification 28 as the engine sends it.
struct HostRecord
{
    uint32_t id;
    const char* name;
    const char* nickname;
};

enum Role
{
    kOff,
    kSearching,
    kSlave,
    kMaster,
};
Role gRole = kOff;
uint32_t gThing[2] = {0, 0};  // this engine's drones and seconds
uint32_t gGhost[2] = {0, 0};  // the partner's
bool gReported = false;

const ApiReplication_& Rep()
{
    const ApiCons_& cons = *reinterpret_cast<const ApiCons_*>(gCons);
    return *reinterpret_cast<const ApiReplication_*>(cons.GetApiReplication());
}
}  // namespace

void DemoReplicationStart(EFApiSlot* cons, unsigned long callbackIndex)
{
    gCons = cons;
    const ApiCons_& c = *reinterpret_cast<const ApiCons_*>(cons);
    Rep().RequestReplicationService(kPort, 0);
    // Both calls must succeed before the role leaves kOff. While it is kOff, the once-a-second
    // call returns at once and heard hosts are ignored.
    if (Rep().RegisterPairThingGhost(1, gThing, gGhost, sizeof(gThing)) != kDone || Rep().InitiateSearch(0) != kDone)
    {
        return;  // no datagram service: the demo runs alone
    }
    gRole = kSearching;
    const ApiGameObj_& obj = *reinterpret_cast<const ApiGameObj_*>(c.GetApiGameObj());
    obj.RegisterNotify(kHandleSelf, kHandleSelf, 28, callbackIndex);
}

long DemoReplicationHostHeard(void* data)
{
    const HostRecord* host = static_cast<const HostRecord*>(data);
    // Only a searching engine follows a host; once it is slave or master, later notifications
    // change nothing.
    if (gRole != kSearching || host == nullptr || host->id == 0)
    {
        return 0;
    }
    if (Rep().ConnectToMaster(static_cast<int>(host->id)) == kDone)
    {
        gRole = kSlave;
        std::printf("demo: replication: found the master \"%s\"; this engine is its slave\n",
                    host->nickname != nullptr ? host->nickname : "");
        std::fflush(stdout);
    }
    return 0;
}

void DemoReplicationEverySecond(unsigned second, unsigned drones)
{
    if (gRole == kOff)
    {
        return;
    }
    const int state = Rep().GetReplicationLayerState();
    // The state must be no further than searching, so an engine already connected (4) is not cut
    // off. With the state still 2, second 4 waits and second 5 starts a new search with argument
    // 1.
    if (gRole == kSearching && second >= kSearchSeconds && state <= kStateSearching)
    {
        Rep().DisconnectFromNetwork(0);
        if (Rep().InitiateSearch(1) == kDone)
        {
            gRole = kMaster;  // said once a slave connects: alone, the demo stays quiet
        }
    }
    gThing[0] = drones;
    gThing[1] = second;
    if (state == kStateConnected || state == kStateExchanging)
    {
        std::printf("demo: t=%us replication (%s): partner has %u drones at its t=%us\n", second,
                    gRole == kMaster ? "master" : "slave", gGhost[0], gGhost[1]);
        // Remembered so that the loss of the partner is printed once, and not at all if none was
        // ever connected.
        gReported = true;
    }
    else if (gReported)
    {
        std::printf("demo: t=%us replication: the partner is gone (state %d)\n", second, state);
        gReported = false;
    }
    std::fflush(stdout);
}
