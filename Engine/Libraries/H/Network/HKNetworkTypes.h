// The network records that cross to logic code; their layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// A network client as logic reads it.
struct _sNetworkClient
{
    char name[40];
    uint32_t identifier;
};
static_assert(sizeof(_sNetworkClient) == 44 && offsetof(_sNetworkClient, identifier) == 40, "client record");

// The parameters of a message; the network layer reads only the socket identifier, the rest belongs to
// the socket.
struct _sNetworkMessageParams
{
    uint32_t socketIdentifier;
};

// The host a searching slave found: the data of notification 28. The texts stay valid until the next
// frame's heartbeat.
struct HKHostInformation_
{
    uint32_t id;
    const char* name;
    const char* nickname;
};
static_assert(sizeof(HKHostInformation_) == 12 && offsetof(HKHostInformation_, nickname) == 8, "host record");
