// gApiNetwork, gApiReplication (without a replication layer) and gApiWiiDsComm through their tables, as
// logic calls them. The replication entries over a running layer are tested with the engine controller.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Network/HKNetwork.h"
#include "Engine/Libraries/H/Network/HKReplicationHost.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Views the raw slot array through the same struct that InitNetworkEntries fills, so the tests
// take the route logic takes. The const reference allows calls but no reassignment of slots.
const ApiNetwork_& Net()
{
    return *reinterpret_cast<const ApiNetwork_*>(gApiNetwork);
}
const ApiReplication_& Rep()
{
    return *reinterpret_cast<const ApiReplication_*>(gApiReplication);
}
const ApiWiiDsComm_& Ds()
{
    return *reinterpret_cast<const ApiWiiDsComm_*>(gApiWiiDsComm);
}

class ApiNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tables must be filled before a test calls through them, and the network initialized
        // before sockets or clients are used.
        Init_network();
        Init_replication();
        InitWiiDsComm();
        hk::Network::GetInstance()->Initialize();
    }
    void TearDown() override
    {
        // Dropping the instance keeps sockets and clients of one test out of the next.
        hk::Network::DestroyInstance();
        HKAssembly_BC::Terminate();
    }
};

// Shared by both callbacks and not reset in SetUp; tests expect 0, so one stray call would also
// fail later tests in the same run.
int gCalls = 0;
void Count(_sNetworkMessageParams*)
{
    ++gCalls;
}
long NeverCalled(unsigned char*, unsigned char*)
{
    ++gCalls;
    return 0;
}
}  // namespace

TEST_F(ApiNetworkTest, SocketsOpenAsTheConsolesDoAndUnknownIdsDoNothing)
{
    hk::Network* network = hk::Network::GetInstance();
    // Both sockets end up under identifier 0, which the callback and delete steps below depend on.
    EXPECT_EQ(Net().CreateSocket(1, 5, nullptr), 0);
    EXPECT_EQ(Net().CreateSocket(1, 6, const_cast<char*>("x")), 0);
    for (unsigned char type : {0, 2, 3, 255})
    {
        EXPECT_EQ(Net().CreateSocket(type, 0, nullptr), -1) << int(type);
    }
    hk::ManagedSocket* first = network->GetSockets().GetHead();
    hk::ManagedSocket* second = network->GetSockets().GetTail();
    // With a single socket in the list, head and tail would be the same node and the later checks
    // would prove nothing.
    ASSERT_NE(first, second);
    // Identifier 0 matches both sockets, yet only the first gets the callback.
    Net().SetSocketCallback(0, Count);
    EXPECT_EQ(first->mpCallback, &Count);
    EXPECT_EQ(second->mpCallback, nullptr);
    Net().SetSocketCallback(9, Count);
    // Zeroing the struct leaves socketIdentifier at 0, so the first send names an existing socket;
    // 9 then names none. Both return 0, as does a null message.
    _sNetworkMessageParams params = {0};
    EXPECT_EQ(Net().SendMsgTo(&params, 1), 0);
    params.socketIdentifier = 9;
    EXPECT_EQ(Net().SendMsgTo(&params, 1), 0);
    EXPECT_EQ(Net().SendMsgTo(nullptr, 1), 0);
    network->Update();
    EXPECT_EQ(gCalls, 0);
    // The first socket of an identifier goes first.
    Net().DeleteSocket(0);
    // Head and tail both being the second socket means exactly one is left, so the refused types
    // added nothing.
    EXPECT_EQ(network->GetSockets().GetHead(), second);
    EXPECT_EQ(network->GetSockets().GetTail(), second);
    Net().DeleteSocket(9);
    // The same identifier again now reaches the second socket, since the first is gone.
    Net().DeleteSocket(0);
    EXPECT_TRUE(network->GetSockets().IsEmpty());
}

TEST_F(ApiNetworkTest, ClientArraysAreHandedOutUntilTheNextCall)
{
    hk::NetworkClientMgr* clients = hk::Network::GetInstance()->GetClientMgr();
    ASSERT_NE(clients, nullptr);
    _sNetworkClient* array = nullptr;
    // Starts at 7 so that the 0 expected below must have been written by the call.
    unsigned long count = 7;
    Net().GetClientInfo(&array, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(array, nullptr);
    // The register is filled by a transport; none exists here, so the test adds two.
    const char* names[] = {"alpha", "a-name-of-exactly-forty-characters-xxxxx"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        hk::sHKNetworkClient* c = new hk::sHKNetworkClient();
        // "alpha" has 5 characters, so 6 bytes are copied, terminator included. The second name
        // has 40, so 40 bytes go in without a terminator, and the array handed out must show it
        // cut to 39.
        std::memcpy(c->name, names[i], std::strlen(names[i]) < 39 ? std::strlen(names[i]) + 1 : 40);
        c->identifier = 10 + i;
        clients->AddClient(c);
    }
    Net().GetClientInfo(&array, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(array[0].name, "alpha");
    EXPECT_EQ(array[0].identifier, 10u);
    EXPECT_EQ(std::strlen(array[1].name), 39u);
    EXPECT_EQ(array[1].identifier, 11u);
    Net().RemoveClient(10);
    Net().RemoveClient(99);
    // Either output may be null: here only the count is fetched, below only the array. Removing 10
    // leaves one client, and the unknown 99 changes nothing.
    Net().GetClientInfo(nullptr, &count);
    EXPECT_EQ(count, 1u);
    Net().GetClientInfo(&array, nullptr);
    // Client 11 has moved from index 1 to 0, so an index isn't a lasting handle on a client.
    EXPECT_EQ(array[0].identifier, 11u);
}

TEST_F(ApiNetworkTest, ReplicationEntriesWithoutALayerAnswerNoLayer)
{
    // Everything below relies on there being no host, which makes Layer() return null.
    ASSERT_EQ(HKReplicationHost::Get(), nullptr);
    Rep().RequestReplicationService(4000, 0);  // no controller: nothing to create it
    EXPECT_EQ(Rep().GetReplicationLayerState(), 7);
    int changed = 3;
    EXPECT_EQ(Rep().GetInnerState(&changed), 7);
    // The 3 survives because GetInnerState returns before it writes.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(Rep().GetInnerState(nullptr), 7);
    uint32_t thing = 0;
    // Thing and ghost may share an address here, since without a layer neither pointer is passed
    // on.
    EXPECT_EQ(Rep().RegisterPairThingGhost(1, &thing, &thing, 4), 4);
    EXPECT_EQ(Rep().InitiateSearch(1), 4);
    EXPECT_EQ(Rep().DisconnectFromNetwork(1), 4);
    EXPECT_EQ(Rep().ResetCommunicationPartner(), 4);
    EXPECT_EQ(Rep().SetProgressId(3), 4);
    EXPECT_EQ(Rep().ConnectToMaster(3), 4);
    EXPECT_EQ(Rep().SetTiming(1, 1.0f, 1.0f, 1.0f), 4);
    // Slot 5 and the spares keep the group's stub.
    EXPECT_EQ(gApiReplication[5], gApiReplication[26]);
}

TEST_F(ApiNetworkTest, HandheldLinkEntriesDoNothingAndSucceed)
{
    EXPECT_EQ(Ds()._InitWiiDsCommLayer(), 0);
    EXPECT_EQ(Ds()._CloseWiiDsCommLayer(), 0);
    // Opening again after a close gives the same 0, as no state is kept between calls.
    EXPECT_EQ(Ds()._InitWiiDsCommLayer(), 0);
    EXPECT_EQ(Ds()._SendTestString(), 0);
    EXPECT_EQ(Ds()._SetGameId(5, nullptr), 0);
    Ds()._SetConnectCallback(NeverCalled);
    Ds()._SetAutomaticDisconnect(1);
    // Still 0 after the set to 1 above, because the setter stores nothing.
    EXPECT_EQ(Ds()._GetAutomaticDisconnectState(), 0);
    EXPECT_EQ(gCalls, 0);
    // The table is also reachable by name, and the lookup must yield the very array the calls
    // above went through.
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gApiWiiDsComm"), static_cast<void*>(gApiWiiDsComm));
    EXPECT_EQ(gApiWiiDsComm[7], gApiWiiDsComm[22]);
}
