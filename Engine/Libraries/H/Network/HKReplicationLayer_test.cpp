/*
 * Drives the replication layer one heartbeat at a time against a scripted datagram service, so
 * that both roles, the packet checks and the failure paths run without a socket or a second
 * process. A test queues what the partner would send, calls Heartbeat, then looks at the state,
 * the ghosts and the recorded sends. The order of calls matters: pairs are registered while idle,
 * InitiateSearch follows, the first heartbeat ends the presearch, and the partner's packets are
 * queued after that. Replies that depend on what the layer sends come from the mOnSend callback,
 * which runs inside the heartbeat under test.
 */
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Libraries/H/Network/HKScriptedDatagramservice_testutil.h"

using namespace hkreplication;
typedef HKReplicationLayer L;
typedef std::vector<uint8_t> Bytes;

namespace
{
// These peer names differ in their second character, which lies within the six bytes that HostId
// folds, so the two hosts get different ids.
const char* const kMaster = "0100007f:40000";
const char* const kOther = "0200007f:40000";
// The base port in both roles: a master opens 40000 and sends to 40001, a slave does the reverse.
const int kPort = 40000;

// The data packet a partner sends for a sequence number: its pairs 1 (4 bytes) and 7 (2 bytes).
Bytes Data(uint8_t sequence, uint32_t value, uint16_t small, size_t size = 68)
{
    // Type, sequence, id 1 with its four bytes at 3 to 6, then id 7 with its two bytes at 8 and 9
    // make 10 bytes. The vector starts with at least that many so that the writes below stay
    // inside it even when a test asks for 9.
    Bytes p(size < 10 ? 10 : size, 0);
    p[0] = kPacketData;
    p[1] = sequence;
    p[2] = 1;
    std::memcpy(&p[3], &value, 4);
    p[7] = 7;
    std::memcpy(&p[8], &small, 2);
    p.resize(size);  // a short one is the full packet cut
    return p;
}

// A second calculation of the host id, written apart from HostId so that the two can be compared.
// It reads six bytes without stopping at a zero, so the argument must have at least six readable
// bytes.
uint32_t IndependentHostId(const char* s)
{
    int64_t h = 0;
    for (int i = 0; i < 6; ++i)
    {
        // The sum is kept in 64 bits because a signed byte can make it negative; the mask then
        // wraps it to 32 bits as two's complement would.
        h = (h * 32 + static_cast<signed char>(s[i])) & 0xFFFFFFFFll;
    }
    // One more shift by five bits follows the last byte. For "ab" and four zeros, 97 * 32 + 98 =
    // 3202 is multiplied by 32 five times in all, and modulo 2^32 that leaves 67108864.
    return static_cast<uint32_t>((h * 32) & 0xFFFFFFFFll);
}

// Holds one layer in retry mode 0, where an unanswered frame ends in the error state, and the two
// pairs that Data() describes.
class ReplicationTest : public ::testing::Test
{
protected:
    ReplicationTest() : mLayer(&mService, kPort, 0) {}

    // Registers id 7 before id 1 on purpose of order: packets carry the pairs by rising id, so the
    // bytes must not follow the order of registration.
    void Register(L& layer)
    {
        ASSERT_EQ(layer.RegisterPairThingGhost(7, &mSmall, &mSmallGhost, 2), L::kResultDone);
        ASSERT_EQ(layer.RegisterPairThingGhost(1, &mValue, &mValueGhost, 4), L::kResultDone);
    }
    // Brings a slave layer to state 4 with kMaster as its partner.
    void ConnectSlave(L& layer)
    {
        // Pairs go in first, since registration is refused once a search has begun.
        Register(layer);
        layer.SetProgressId(9);
        ASSERT_EQ(layer.InitiateSearch(0), L::kResultDone);
        layer.Heartbeat();
        ASSERT_EQ(layer.GetState(), L::kStateSearching);
        // The host is chosen before its answer arrives. The next heartbeat can then match the
        // answer's sender against the chosen id and connect at once, without stopping in state 3.
        layer.ConnectToMaster(static_cast<int>(HostId(kMaster)));
        mService.Queue(kMaster, HKScriptedDatagramservice::Named(kPacketAnswer, 9, "boss"));
        layer.Heartbeat();
        ASSERT_EQ(layer.GetState(), L::kStateConnected);
        // Forgets the connect packet just sent, so that tests count sends from the first data
        // packet.
        mService.mSent.clear();
    }

    // Declared before the layer, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the service outlives the layer.
    HKScriptedDatagramservice mService;
    L mLayer;
    uint32_t mValue = 0x11223344, mValueGhost = 0;
    uint16_t mSmall = 0x5566, mSmallGhost = 0;
};
}  // namespace

TEST(ReplicationNullService, SearchFailsThenFallsBackToIdleKeepingPairs)
{
    HKDatagramservice null("");
    L layer(&null, kPort, 0);
    uint32_t thing = 0, ghost = 0;
    ASSERT_EQ(layer.RegisterPairThingGhost(3, &thing, &ghost, 4), L::kResultDone);
    // Starting succeeds even on the null service; the failure shows in the first heartbeat, which
    // does the presearch.
    EXPECT_EQ(layer.InitiateSearch(1), L::kResultDone);
    EXPECT_EQ(layer.GetState(), L::kStatePresearch);
    EXPECT_EQ(layer.Heartbeat(), L::kResultFailed);
    int changed = 0;
    EXPECT_EQ(layer.GetInnerState(changed), L::kStateError);
    EXPECT_EQ(changed, 1);
    // The error state lasts until the next heartbeat, which returns to idle and reports success.
    // Logic that wants to see the error has to ask between the two.
    EXPECT_EQ(layer.Heartbeat(), L::kResultDone);
    EXPECT_EQ(layer.GetInnerState(changed), L::kStateIdle);
    EXPECT_EQ(layer.GetInnerState(changed), L::kStateIdle);
    // GetInnerState remembers the state it last reported, so a second call with no heartbeat in
    // between finds no change.
    EXPECT_EQ(changed, 0);
    // The pair survived: registering its id again is refused as taken.
    EXPECT_EQ(layer.RegisterPairThingGhost(3, &thing, &ghost, 4), L::kResultIdTaken);
    // No layer given at all behaves as the null service.
    L none(nullptr, kPort, 0);
    EXPECT_EQ(none.InitiateSearch(0), L::kResultDone);
    EXPECT_EQ(none.Heartbeat(), L::kResultFailed);
}

TEST_F(ReplicationTest, RegistrationOnlyWhenIdleAndOncePerId)
{
    uint32_t a = 1, b = 2, g = 0;
    EXPECT_EQ(mLayer.RegisterPairThingGhost(5, &a, &g, 4), L::kResultDone);
    // The size differs from the first registration, but the id alone decides.
    EXPECT_EQ(mLayer.RegisterPairThingGhost(5, &b, &g, 2), L::kResultIdTaken);
    EXPECT_EQ(mLayer.RegisterPairThingGhost(6, nullptr, &g, 4), L::kResultFailed);
    EXPECT_EQ(mLayer.RegisterPairThingGhost(6, &b, &g, -1), L::kResultFailed);
    ASSERT_EQ(mLayer.InitiateSearch(1), L::kResultDone);
    EXPECT_EQ(mLayer.RegisterPairThingGhost(8, &b, &g, 4), L::kResultRefused);
    EXPECT_EQ(mLayer.ResetCommunicationId(), L::kResultRefused);
    EXPECT_EQ(mLayer.InitiateSearch(1), L::kResultRefused);
    mLayer.Heartbeat();
    // The first registration stands: one pair of 4 bytes gives the minimum buffer.
    EXPECT_EQ(mLayer.GetBufferSize(), 68);
    // The argument 1 drops the pairs as well, which frees id 5 for the smaller block registered
    // next.
    EXPECT_EQ(mLayer.DisconnectFromNetwork(1), L::kResultDone);
    EXPECT_EQ(mLayer.RegisterPairThingGhost(5, &b, &g, 2), L::kResultDone);
}

TEST_F(ReplicationTest, ServiceConditionsMoveTheState)
{
    const struct
    {
        // A nonzero createNetwork makes InitiateSearch itself fail; otherwise errorState is raised
        // after the start and the first heartbeat meets it.
        int createNetwork, errorState, wantResult, wantState;
    } cases[] = {
        {6, 0, L::kResultServiceCondition, L::kStateServiceCondition},
        {3, 0, L::kResultFailed, L::kStateError},
        {0, 6, L::kResultServiceCondition, L::kStateServiceCondition},
        {0, 7, L::kResultFailed, L::kStateError},
    };
    for (const auto& c : cases)
    {
        HKScriptedDatagramservice service;
        L layer(&service, kPort, 0);
        service.mCreateNetwork = c.createNetwork;
        const int started = layer.InitiateSearch(1);
        service.mErrorState = c.errorState;
        // Takes the result from the call that meets the condition: the start for the first two
        // cases, the heartbeat for the others.
        const int result = c.createNetwork != 0 ? started : layer.Heartbeat();
        EXPECT_EQ(result, c.wantResult);
        EXPECT_EQ(layer.GetState(), c.wantState);
        // Condition 6 holds until a disconnection.
        layer.Heartbeat();
        EXPECT_EQ(layer.GetState(), c.wantState == L::kStateError ? L::kStateIdle : L::kStateServiceCondition);
    }
}

TEST(ReplicationPacket, ChecksEveryFieldBeforeUse)
{
    PairRecord records[kPairCount] = {};
    uint32_t a = 0;
    uint16_t b = 0;
    records[1] = {4, &a, &a};
    records[7] = {2, &b, &b};
    // Highest id 7, two pairs, 6 bytes of blocks. With two header bytes and one id byte per pair a
    // data packet needs 10 bytes, which BufferSize raises to its minimum of 68.
    const PairTable pairs = {records, 7, 2, 6};
    ASSERT_EQ(BufferSize(pairs), 68);
    Bytes wrongId = Data(1, 0, 0);
    // Byte 7 holds the id of the second pair, and 6 is not registered.
    wrongId[7] = 6;
    Bytes swapped = Data(1, 0, 0);
    // Id 7 is registered but stands where id 1 is due, so a known id in the wrong place is refused
    // too.
    swapped[2] = 7;
    const struct
    {
        Bytes packet;
        PacketCheck want;
    } cases[] = {
        {Bytes{}, kPacketTruncated},
        {Bytes{kPacketSearch}, kPacketOk},
        {Bytes(67, kPacketAnswer), kPacketTruncated},
        {HKScriptedDatagramservice::Named(kPacketConnect, 1, "x"), kPacketOk},
        {Bytes(69, kPacketSearch), kPacketOversized},
        {Bytes(68, 4), kPacketForged},
        {Bytes(68, 0xFF), kPacketForged},
        {Bytes{kPacketData}, kPacketTruncated},
        {Data(1, 0, 0, 9), kPacketTruncated},
        {Data(1, 0, 0, 10), kPacketOk},
        {Data(1, 0, 0), kPacketOk},
        {wrongId, kPacketForged},
        {swapped, kPacketForged},
    };
    // The needed length depends on the type: a search passes with its type byte alone, an answer
    // needs the full 68 bytes, and data needs the 10 that its pairs fill. Above 68 even a search
    // is refused.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Bytes& p = cases[i].packet;
        // The empty packet goes in as a null pointer with size 0, so CheckPacket has to judge the
        // size before it reads the type byte.
        EXPECT_EQ(CheckPacket(p.empty() ? nullptr : p.data(), static_cast<int>(p.size()), 68, pairs), cases[i].want)
            << "case " << i;
    }
    // No pairs: a data packet is its two header bytes in a 68-byte buffer.
    const PairTable none = {records, -1, 0, 0};
    EXPECT_EQ(BufferSize(none), 68);
    EXPECT_EQ(CheckPacket(Bytes{kPacketData, 0}.data(), 2, 68, none), kPacketOk);
}

TEST(ReplicationPacket, HostIdFoldsSixSignedBytesAndProgressIdIsBigEndian)
{
    // The third string has its six folded bytes before the dash, so its tail has no effect on the
    // id. The last one spells out its zeros to supply six bytes.
    for (const char* s : {kMaster, kOther, "\xff\x80zzzz-tail", "ab\0\0\0\0"})
    {
        EXPECT_EQ(HostId(s), IndependentHostId(s)) << s;
    }
    EXPECT_NE(HostId(kMaster), HostId(kOther));
    uint8_t p[5] = {};
    WriteProgressId(p, 0x01020304u);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[4], 4);
    EXPECT_EQ(ReadProgressId(p), 0x01020304u);
}

TEST_F(ReplicationTest, MasterAnswersTheLastSearcherAndPairsOnTheRightProgressId)
{
    Register(mLayer);
    mLayer.SetProgressId(0x0A0B0C0D);
    mService.mNickname = "master-nick";
    ASSERT_EQ(mLayer.InitiateSearch(1), L::kResultDone);
    mLayer.Heartbeat();
    EXPECT_EQ(mService.mSocketPort, kPort);
    mService.Queue("s1", Bytes(68, kPacketSearch));
    mService.Queue("s2", Bytes(68, kPacketSearch));
    // One heartbeat reads both searches and then sends a single answer, so s1 gets none.
    EXPECT_EQ(mLayer.Heartbeat(), L::kResultDone);
    ASSERT_EQ(mService.mSent.size(), 1u);
    const HKScriptedDatagramservice::Packet& answer = mService.mSent[0];
    EXPECT_EQ(answer.peer, "s2");
    EXPECT_EQ(answer.port, kPort + 1);
    ASSERT_EQ(answer.bytes.size(), 68u);
    EXPECT_EQ(answer.bytes[0], kPacketAnswer);
    EXPECT_EQ(ReadProgressId(answer.bytes.data()), 0x0A0B0C0Du);
    // The nickname starts at byte 5, behind the type byte and the four bytes of the progress id.
    EXPECT_STREQ(reinterpret_cast<const char*>(&answer.bytes[5]), "master-nick");

    // The sender is the one just answered, so the progress id is the sole reason for this refusal.
    mService.Queue("s2", HKScriptedDatagramservice::Named(kPacketConnect, 1, "wrong"));
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateSearching);
    mService.Queue("s2", HKScriptedDatagramservice::Named(kPacketConnect, 0x0A0B0C0D, "slave-nick"));
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateConnected);
    EXPECT_STREQ(mLayer.GetPartnerName(), "s2");
    EXPECT_STREQ(mLayer.GetPartnerNickname(), "slave-nick");

    // Back to searching, the known partner is the only one accepted until the id is reset.
    mLayer.DisconnectFromNetwork(0);
    ASSERT_EQ(mLayer.InitiateSearch(1), L::kResultDone);
    mLayer.Heartbeat();
    mService.Queue("s3", HKScriptedDatagramservice::Named(kPacketConnect, 0x0A0B0C0D, "other"));
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateSearching);
    // ResetCommunicationId is refused outside idle, so the disconnection has to come first. By
    // itself it keeps both the pairs and the known partner.
    mLayer.DisconnectFromNetwork(0);
    EXPECT_EQ(mLayer.ResetCommunicationId(), L::kResultDone);
    ASSERT_EQ(mLayer.InitiateSearch(1), L::kResultDone);
    mLayer.Heartbeat();
    mService.Queue("s3", HKScriptedDatagramservice::Named(kPacketConnect, 0x0A0B0C0D, "other"));
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateConnected);
    EXPECT_STREQ(mLayer.GetPartnerName(), "s3");
}

TEST_F(ReplicationTest, SlaveReportsHostsThenConnectsToTheChosenOne)
{
    Register(mLayer);
    mLayer.SetProgressId(9);
    ASSERT_EQ(mLayer.InitiateSearch(0), L::kResultDone);
    mLayer.Heartbeat();
    EXPECT_EQ(mService.mSocketPort, kPort + 1);
    // A search goes to the base port once the search interval has passed.
    mLayer.Heartbeat();
    EXPECT_TRUE(mService.mSent.empty());
    mService.mTime = 2.5f;
    mLayer.Heartbeat();
    // The two heartbeats after the clock jump send one search between them, as the interval starts
    // again with the send.
    mLayer.Heartbeat();
    ASSERT_EQ(mService.mSent.size(), 1u);
    EXPECT_EQ(mService.mSent[0].peer, "*");
    EXPECT_EQ(mService.mSent[0].port, kPort);
    EXPECT_EQ(mService.mSent[0].bytes[0], kPacketSearch);

    // Progress id 8 does not match 9, so this answer is passed over and the same heartbeat goes on
    // to the next one.
    mService.Queue(kOther, HKScriptedDatagramservice::Named(kPacketAnswer, 8, "stale"));
    mService.Queue(kMaster, HKScriptedDatagramservice::Named(kPacketAnswer, 9, "boss"));
    mLayer.Heartbeat();
    ASSERT_EQ(mLayer.GetState(), L::kStateHostKnown);
    const HKHostInformation_* host = mLayer.GetHostInformation();
    EXPECT_EQ(host->id, HostId(kMaster));
    EXPECT_STREQ(host->name, kMaster);
    EXPECT_STREQ(host->nickname, "boss");
    // A heartbeat without an answer clears the record.
    mLayer.Heartbeat();
    // Id 0 stands for no host. Logic therefore has to take the id from the record before the next
    // heartbeat.
    EXPECT_EQ(mLayer.GetHostInformation()->id, 0u);

    // The record is already empty here; the choice is kept as an id and compared with the senders
    // of later answers.
    mLayer.ConnectToMaster(static_cast<int>(HostId(kMaster)));
    mService.mSent.clear();
    mService.Queue(kOther, HKScriptedDatagramservice::Named(kPacketAnswer, 9, "other"));
    mService.Queue(kMaster, HKScriptedDatagramservice::Named(kPacketAnswer, 9, "boss"));
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateHostKnown);  // the other host's answer ends this heartbeat
    mLayer.Heartbeat();
    ASSERT_EQ(mLayer.GetState(), L::kStateConnected);
    EXPECT_STREQ(mLayer.GetPartnerName(), kMaster);
    ASSERT_FALSE(mService.mSent.empty());
    const HKScriptedDatagramservice::Packet& connect = mService.mSent.back();
    EXPECT_EQ(connect.peer, kMaster);
    EXPECT_EQ(connect.port, kPort);
    EXPECT_EQ(connect.bytes[0], kPacketConnect);
    EXPECT_EQ(ReadProgressId(connect.bytes.data()), 9u);
}

TEST_F(ReplicationTest, ExchangeFillsGhostsAndAnswersAPartnerOneBehind)
{
    ConnectSlave(mLayer);
    // Frame 1: the partner first shows it still waits for packet 0, then sends its packet 1.
    mService.mOnSend = [&](const HKScriptedDatagramservice::Packet& sent)
    {
        // The sent packet is recorded before this callback runs, so a size of 1 means the first
        // data packet. The resend that follows queues nothing more.
        if (sent.bytes[0] == kPacketData && mService.mSent.size() == 1)
        {
            // Sequence 0 is one behind the layer's own 1: the partner lacks the previous packet,
            // so that one is sent again and the reading goes on.
            mService.Queue(kMaster, Data(0, 1, 1));
            mService.Queue(kMaster, Data(1, 0xCAFEF00D, 0xBEEF));
        }
    };
    EXPECT_EQ(mLayer.Heartbeat(), L::kResultDone);
    EXPECT_EQ(mLayer.GetState(), L::kStateExchanging);
    EXPECT_EQ(mValueGhost, 0xCAFEF00Du);
    EXPECT_EQ(mSmallGhost, 0xBEEF);
    ASSERT_EQ(mService.mSent.size(), 2u);
    const Bytes& own = mService.mSent[0].bytes;
    EXPECT_EQ(mService.mSent[0].port, kPort);
    ASSERT_EQ(own.size(), 68u);
    // Connecting sets the sequence to 0 and a new frame raises it before sending, so the first
    // data packet carries 1.
    EXPECT_EQ(own[1], 1);
    EXPECT_EQ(own[2], 1);
    uint32_t sentValue;
    // The value starts at offset 3, which is not aligned for a 32-bit read, hence the copy.
    std::memcpy(&sentValue, &own[3], 4);
    EXPECT_EQ(sentValue, mValue);
    EXPECT_EQ(own[7], 7);
    // The resend is the other buffer: the connect packet.
    EXPECT_EQ(mService.mSent[1].bytes[0], kPacketConnect);
}

TEST_F(ReplicationTest, SequenceNumbersWrapAndHostilePacketsAreCountedNotUsed)
{
    ConnectSlave(mLayer);
    uint8_t partnerSequence = 0;
    bool hostile = false;
    mService.mOnSend = [&](const HKScriptedDatagramservice::Packet& sent)
    {
        if (sent.bytes[0] != kPacketData)
        {
            return;
        }
        if (hostile)
        {
            // These four packets carry the current sequence number, so what stops them is their
            // length, a bad pair id or the wrong sender, not their age.
            Bytes shortData = Data(sent.bytes[1], 0xBAD, 0xBAD, 9);
            Bytes forged = Data(sent.bytes[1], 0xBAD, 0xBAD);
            forged[7] = 200;
            mService.Queue(kMaster, shortData);
            mService.Queue(kMaster, Data(sent.bytes[1], 0xBAD, 0xBAD, 69));
            mService.Queue(kMaster, forged);
            mService.Queue("stranger:1", Data(sent.bytes[1], 0xBAD, 0xBAD));
        }
        // Queued last, so the layer has to get through the bad packets and still complete the
        // frame in the same heartbeat.
        mService.Queue(kMaster, Data(partnerSequence, partnerSequence, 0));
    };
    for (int frame = 1; frame <= 300; ++frame)
    {
        partnerSequence = static_cast<uint8_t>(frame & 0xFF);
        // Frame 256 is where the sequence goes from 255 back to 0. The ghost must then read 0, so
        // a stray 0xBAD would show.
        hostile = frame == 256;
        ASSERT_EQ(mLayer.Heartbeat(), L::kResultDone) << frame;
        ASSERT_EQ(mValueGhost, partnerSequence) << frame;
    }
    EXPECT_EQ(mLayer.GetSequenceNumber(), 300 & 0xFF);
    EXPECT_EQ(mLayer.GetDropCounts().truncated, 1u);
    EXPECT_EQ(mLayer.GetDropCounts().oversized, 1u);
    // One for the pair id 200 and one for the well-formed packet from a stranger, which is counted
    // as forged as well.
    EXPECT_EQ(mLayer.GetDropCounts().forged, 2u);
}

TEST_F(ReplicationTest, AnUnansweredFrameGivesUpAfterTheAttemptsLimit)
{
    ConnectSlave(mLayer);
    EXPECT_EQ(mLayer.Heartbeat(), L::kResultFailed);
    // One first send and seven repeats: the attempts limit is 7 when SetTiming is not called.
    EXPECT_EQ(mService.mSent.size(), 8u);
    EXPECT_EQ(mLayer.GetState(), L::kStateError);
    // The wait grew by the backoff factor after every timeout, never past the maximum wait.
    EXPECT_LE(mLayer.GetWaitTime(), 0.7f);
    EXPECT_GT(mLayer.GetWaitTime(), 0.1f);
    mLayer.Heartbeat();
    EXPECT_EQ(mLayer.GetState(), L::kStateIdle);

    // A shorter limit set by SetTiming: limit + 1 sends.
    HKScriptedDatagramservice service;
    L layer(&service, kPort, 0);
    layer.SetTiming(2, 2.0f, 0.05f, 2.0f);
    service.mStep = 0.01f;
    uint32_t t = 0;
    layer.RegisterPairThingGhost(0, &t, nullptr, 4);
    layer.InitiateSearch(1);
    layer.Heartbeat();
    // No progress id was set on this layer, and the 0 in the packet matches that.
    service.Queue("p", HKScriptedDatagramservice::Named(kPacketConnect, 0, "p"));
    layer.Heartbeat();
    ASSERT_EQ(layer.GetState(), L::kStateConnected);
    service.mSent.clear();
    EXPECT_EQ(layer.Heartbeat(), L::kResultFailed);
    EXPECT_EQ(service.mSent.size(), 3u);
    EXPECT_EQ(service.mSent[0].port, kPort + 1);
    // With a factor of 2 the wait reaches the maximum of 0.05 and is held there.
    EXPECT_FLOAT_EQ(layer.GetWaitTime(), 0.05f);
}

TEST(ReplicationRetryForever, KeepsTheConnectionAndResendsTheSamePacketNextFrame)
{
    HKScriptedDatagramservice service;
    L layer(&service, kPort, L::kRetryForever);
    uint32_t value = 5, ghost = 0;
    layer.RegisterPairThingGhost(0, &value, &ghost, 4);
    layer.InitiateSearch(1);
    layer.Heartbeat();
    service.Queue("p", HKScriptedDatagramservice::Named(kPacketConnect, 0, "p"));
    layer.Heartbeat();
    service.mSent.clear();
    // Each heartbeat returns after the attempts limit: the frame loop is never held for good.
    for (int frame = 0; frame < 3; ++frame)
    {
        // The result is a failure although the connection stands, so in this mode the caller tells
        // a lost partner from the result and not from the state.
        EXPECT_EQ(layer.Heartbeat(), L::kResultFailed);
        EXPECT_EQ(layer.GetState(), L::kStateConnected);
        EXPECT_EQ(layer.GetSequenceNumber(), 1);
    }
    // Three heartbeats of eight sends each; the attempts limit holds within one heartbeat and
    // starts afresh in the next.
    EXPECT_EQ(service.mSent.size(), 24u);
    for (const auto& sent : service.mSent)
    {
        EXPECT_EQ(sent.bytes[1], 1);
    }
    // The partner comes back: the pending packet completes and the next frame moves on.
    service.mOnSend = [&](const HKScriptedDatagramservice::Packet& sent)
    {
        Bytes reply(68, 0);
        reply[0] = kPacketData;
        reply[1] = sent.bytes[1];
        reply[2] = 0;
        // The first of the block's four bytes; the ghost reads 42 from it on a little-endian
        // machine.
        reply[3] = 42;
        service.Queue("p", reply);
    };
    EXPECT_EQ(layer.Heartbeat(), L::kResultDone);
    EXPECT_EQ(layer.GetState(), L::kStateExchanging);
    EXPECT_EQ(ghost, 42u);
    EXPECT_EQ(layer.Heartbeat(), L::kResultDone);
    // The completed resend kept sequence 1, so this is the first heartbeat to build a new packet.
    EXPECT_EQ(layer.GetSequenceNumber(), 2);
}

TEST_F(ReplicationTest, ReadAndSendFailuresReturnFailedWithoutChangingTheState)
{
    ConnectSlave(mLayer);
    // A failing send differs from a missing answer: even in retry mode 0 it leaves the state at
    // connected, so the result alone reports it.
    mService.mSendResult = 2;
    EXPECT_EQ(mLayer.Heartbeat(), L::kResultFailed);
    EXPECT_EQ(mLayer.GetState(), L::kStateConnected);
    // Sending works again before reading is made to fail, so that the second failure comes from
    // the read.
    mService.mSendResult = 0;
    mService.mReadResult = 2;
    EXPECT_EQ(mLayer.Heartbeat(), L::kResultFailed);
    EXPECT_EQ(mLayer.GetState(), L::kStateConnected);
    EXPECT_EQ(mLayer.DisconnectFromNetwork(0), L::kResultDone);
    EXPECT_EQ(mLayer.GetState(), L::kStateIdle);
}
