/*
 * Joins two machines over a datagram service and exchanges the registered memory blocks between
 * them in numbered packets. Heartbeat drives a state machine: it opens the socket and buffers,
 * finds a partner through search, answer and connect packets, and then swaps one data packet per
 * call, waiting for the partner's packet of the same number. Pairs can be registered only while
 * idle, because their sizes fix the length of the packets. The master listens on the base port and
 * the slave on the one above.
 */
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"

#include <cstring>

#include "Engine/Libraries/H/Kernel/SERVICES/HKServices.h"
#include "Engine/Libraries/H/Network/HKReplicationHost.h"

using namespace hkreplication;

HKReplicationHost* HKReplicationHost::spHost = nullptr;

namespace
{
// Used when no service is given, so mpService is never null and is called without a test.
HKDatagramservice gNullService("");

// A poll whose clock does not move still ends: this many reads count as a timed-out wait.
const uint32_t kMaxPollsPerAttempt = 1u << 22;

float Clamp(float value, float high)
{
    // Written as a negated test so that a NaN also becomes 0; value <= 0 would let it through.
    if (!(value > 0.0f))
    {
        return 0.0f;
    }
    return value > high ? high : value;
}
}  // namespace

HKReplicationLayer::HKReplicationLayer(HKDatagramservice* service, int port, int retryMode)
    : miAttemptsLimit(7),
      mfSearchInterval(2.0f),
      mfMaximumWait(0.7f),
      mfBackoffFactor(1.2f),
      miPairCount(0),
      miTotalSize(0),
      miHighestId(-1),
      muiSelectedHostId(0),
      mpReceiveBuffer(nullptr),
      miBufferSize(0),
      miSequenceNumber(0),
      miPort(port),
      miSocket(-1),
      miState(kStateIdle),
      miLastReportedState(kStateIdle),
      miRetryMode(retryMode),
      mfWaitTime(0.1f),
      mfLastExchangeTime(0.0f),
      mpService(service != nullptr ? service : &gNullService),
      mbMaster(0),
      miProgressId(0),
      mfLastSearchTime(0.0f),
      mbResendPending(false),
      moDrops{0, 0, 0}
{
    std::memset(maPairs, 0, sizeof(maPairs));
    mapSendBuffers[0] = mapSendBuffers[1] = nullptr;
    std::memset(mszPartnerName, 0, sizeof(mszPartnerName));
    std::memset(mszPartnerNickname, 0, sizeof(mszPartnerNickname));
    std::memset(mszSender, 0, sizeof(mszSender));
    ClearHostInformation();
    mpService->InitializeService();
}

HKReplicationLayer::~HKReplicationLayer()
{
    // Closes the socket and frees the buffers. The service itself is not deleted, so it has to
    // outlive this layer.
    DisconnectFromNetwork(1);
}

int HKReplicationLayer::SetTiming(int attemptsLimit, float searchInterval, float maximumWait, float backoffFactor)
{
    miAttemptsLimit = attemptsLimit;
    mfSearchInterval = searchInterval;
    mfMaximumWait = maximumWait;
    mfBackoffFactor = backoffFactor;
    return kResultDone;
}

int HKReplicationLayer::GetInnerState(int& changed)
{
    // Compares with the state at the previous call of this method, so a second caller would take
    // the change away from the first, and states passed through between calls are not seen.
    changed = miState != miLastReportedState ? 1 : 0;
    miLastReportedState = miState;
    return miState;
}

int HKReplicationLayer::RegisterPairThingGhost(unsigned char id, void* thing, void* ghost, int size)
{
    // Buffers are sized from the pairs when the socket opens, so the set must not change after
    // that.
    if (miState != kStateIdle)
    {
        return kResultRefused;
    }
    if (maPairs[id].thing != nullptr)
    {
        return kResultIdTaken;
    }
    // A pair without its own block, or of no sensible size, could never be sent: refused.
    if (thing == nullptr || size < 0 || size > 0x100000 - miTotalSize)
    {
        // All sizes together may reach 0x100000 bytes. The limit is tested by subtraction so that
        // no sum can overflow: with 0xFFF00 registered, 0x100 more still fits and 0x101 is
        // refused.
        return kResultFailed;
    }
    maPairs[id].size = size;
    maPairs[id].thing = thing;
    maPairs[id].ghost = ghost;
    if (id > miHighestId)
    {
        miHighestId = id;
    }
    ++miPairCount;
    miTotalSize += size;
    return kResultDone;
}

// Only chooses the role and asks the service for a network; the socket is opened by a later
// heartbeat, once the network is reported as created.
int HKReplicationLayer::InitiateSearch(int master)
{
    if (miState != kStateIdle)
    {
        return kResultRefused;
    }
    mbMaster = master;
    const int result = mpService->CreateNetwork();
    if (result == 6)
    {
        miState = kStateServiceCondition;
        return kResultServiceCondition;
    }
    if (result == 0 || result == 1)
    {
        miState = kStatePresearch;
        return kResultDone;
    }
    miState = kStateError;
    return kResultFailed;
}

int HKReplicationLayer::ConnectToMaster(int hostId)
{
    // Only records the choice. SearchAsSlave connects when an answer from this host next arrives;
    // with 0 it goes on reporting the hosts it finds.
    muiSelectedHostId = static_cast<uint32_t>(hostId);
    return kResultDone;
}

int HKReplicationLayer::ResetCommunicationId()
{
    if (miState != kStateIdle && miState != kStateError)
    {
        return kResultRefused;
    }
    // The partner's name outlives DisconnectFromNetwork, and while it is set a search accepts only
    // that partner. Clearing it opens the search to anyone again.
    std::memset(mszPartnerName, 0, sizeof(mszPartnerName));
    muiSelectedHostId = 0;
    return kResultDone;
}

int HKReplicationLayer::SetProgressId(int progressId)
{
    miProgressId = progressId;
    return kResultDone;
}

int HKReplicationLayer::DisconnectFromNetwork(int clearPairs)
{
    if (miSocket != -1)
    {
        mpService->DestroySocket(miSocket);
    }
    miSocket = -1;
    mpService->DisconnectFromNetwork();
    ReleaseBuffers();
    if (clearPairs != 0)
    {
        // Runs before miHighestId is reset, since that bounds the loop. With clearPairs 0 the
        // registrations survive for another search.
        for (int id = 0; id <= miHighestId; ++id)
        {
            std::memset(&maPairs[id], 0, sizeof(maPairs[id]));
        }
        miHighestId = -1;
        miPairCount = 0;
        miTotalSize = 0;
    }
    mbResendPending = false;
    miState = kStateIdle;
    return kResultDone;
}

int HKReplicationLayer::Heartbeat()
{
    if (miState >= kStatePresearch && miState <= kStateExchanging)
    {
        // The service's condition is checked before any packet work, so a lost network is not
        // mistaken for a silent partner.
        const int condition = mpService->GetErrorStateOfNetwork();
        if (condition == 6)
        {
            miState = kStateServiceCondition;
            return kResultServiceCondition;
        }
        if (condition == 7)
        {
            miState = kStateError;
            return kResultFailed;
        }
    }
    switch (miState)
    {
    case kStatePresearch:
        return Presearch();
    case kStateSearching:
        return mbMaster ? SearchAsMaster() : SearchAsSlave();
    case kStateHostKnown:
        return SearchAsSlave();
    case kStateConnected:
    case kStateExchanging:
        return Exchange();
    case kStateError:
        // The cleanup comes one heartbeat after the error, which lets GetInnerState report the
        // error state before it turns idle. The pairs are kept.
        DisconnectFromNetwork(0);
        return kResultDone;
    default:
        return kResultDone;
    }
}

int HKReplicationLayer::Presearch()
{
    mfWaitTime = 0.1f;
    int created = 0;
    if (mpService->IsNetworkCreated(created) != 0)
    {
        miState = kStateError;
        return kResultFailed;
    }
    if (created == 0)
    {
        // Not an error: the state stays the same and the next heartbeat asks again.
        return kResultDone;
    }
    int socket = -1;
    if (mpService->CreateSocket(mbMaster ? miPort : miPort + 1, kSocketSize, socket) != 0)
    {
        miState = kStateError;
        return kResultFailed;
    }
    miSocket = socket;
    ReleaseBuffers();
    // Every packet is sent at this one length, whatever its type, so both sides need matching
    // registrations.
    miBufferSize = BufferSize(Pairs());
    mapSendBuffers[0] = new uint8_t[miBufferSize]();
    mapSendBuffers[1] = new uint8_t[miBufferSize]();
    // One byte more than a packet: a longer datagram shows as oversized instead of passing cut short.
    mpReceiveBuffer = new uint8_t[miBufferSize + 1]();
    miState = kStateSearching;
    // With the default interval of 2 seconds, a slave's first search goes out once the service's
    // clock has passed 2.
    mfLastSearchTime = 0.0f;
    return kResultDone;
}

// Empties the receive queue. A fitting connect packet ends the search at once; otherwise the last
// searcher seen gets one answer after the queue is empty, and others have to search again.
int HKReplicationLayer::SearchAsMaster()
{
    // Also set while searching, so that the first Exchange measures one heartbeat's gap and not
    // the whole search.
    mfLastExchangeTime = Now();
    bool searcher = false;
    char lastSearcher[kSenderSize];
    for (;;)
    {
        int size = 0;
        bool dropped = false;
        const int result = Read(size, dropped);
        if (result == 1)
        {
            return kResultDone;
        }
        if (result == 6 || result == 7)
        {
            return LeaveOnCondition(result);
        }
        if (dropped)
        {
            continue;
        }
        if (size <= 0)
        {
            break;
        }
        const uint8_t type = mpReceiveBuffer[0];
        // The progress ids must agree, and a partner remembered from an earlier connection is the
        // only one let back in.
        if (type == kPacketConnect && ReadProgressId(mpReceiveBuffer) == static_cast<uint32_t>(miProgressId) &&
            (mszPartnerName[0] == '\0' || FromPartner()))
        {
            TakePartner();
            return kResultDone;
        }
        if (type == kPacketSearch)
        {
            // Copied because the next Read clears mszSender.
            std::memcpy(lastSearcher, mszSender, kSenderSize);
            searcher = true;
        }
    }
    if (!searcher)
    {
        return kResultDone;
    }
    return SendNickname(kPacketAnswer, lastSearcher, miPort + 1);
}

int HKReplicationLayer::SearchAsSlave()
{
    const float now = Now();
    mfLastExchangeTime = now;
    // Host information lasts for one heartbeat only, and is filled again when another answer is
    // read.
    ClearHostInformation();
    for (;;)
    {
        int size = 0;
        bool dropped = false;
        const int result = Read(size, dropped);
        if (result == 1)
        {
            return kResultDone;
        }
        if (result == 2)
        {
            return kResultFailed;
        }
        if (result == 6 || result == 7)
        {
            return LeaveOnCondition(result);
        }
        if (dropped)
        {
            continue;
        }
        if (size <= 0)
        {
            break;
        }
        if (mpReceiveBuffer[0] != kPacketAnswer || ReadProgressId(mpReceiveBuffer) != static_cast<uint32_t>(miProgressId) ||
            (mszPartnerName[0] != '\0' && !FromPartner()))
        {
            continue;
        }
        const uint32_t h = HostId(mszSender);
        // No host is chosen yet, so the first answer is reported and the rest of the queue waits
        // for the next heartbeat.
        if (muiSelectedHostId == 0)
        {
            std::memcpy(mszHostName, mszSender, kSenderSize);
            std::memcpy(mszHostNickname, mpReceiveBuffer + kNicknameOffset, kNicknameSize);
            mszHostNickname[kNicknameSize] = '\0';
            moHostInformation.id = h;
            moHostInformation.name = mszHostName;
            moHostInformation.nickname = mszHostNickname;
            miState = kStateHostKnown;
            return kResultDone;
        }
        if (h == muiSelectedHostId)
        {
            // Must come before the send, because it fills in the partner name used as the
            // receiver. It also resets the sequence number to 0.
            TakePartner();
            return SendNickname(kPacketConnect, mszPartnerName, miPort);
        }
        return kResultDone;
    }
    // A clock that went back restarts the interval.
    if (now > mfLastSearchTime + mfSearchInterval || now < mfLastSearchTime)
    {
        mfLastSearchTime = now;
        mapSendBuffers[0][0] = kPacketSearch;
        if (mpService->BroadcastData(miSocket, miPort, mapSendBuffers[0], miBufferSize) != 0)
        {
            return kResultFailed;
        }
    }
    return kResultDone;
}

int HKReplicationLayer::Exchange()
{
    // In retry mode 2 an unanswered packet is sent again by the next heartbeat, under the same number.
    if (!mbResendPending)
    {
        // The number wraps from 255 to 0, and its lowest bit picks the buffer. Packet 5 goes into
        // buffer 1 while buffer 0 still holds packet 4, in case the partner missed it.
        miSequenceNumber = (miSequenceNumber + 1) & 0xFF;
        WriteDataPacket(mapSendBuffers[miSequenceNumber & 1], static_cast<uint8_t>(miSequenceNumber), Pairs());
    }
    mbResendPending = false;
    uint8_t* current = mapSendBuffers[miSequenceNumber & 1];
    uint8_t* other = mapSendBuffers[(miSequenceNumber + 1) & 1];

    const float now = Now();
    // The wait follows the time between exchanges and settles near twice that gap: a steady 0.02
    // seconds leads to about 0.04, since 0.05 * wait = 0.1 * gap. The clamp also catches a clock
    // that went back.
    mfWaitTime = Clamp(0.95f * mfWaitTime + 0.1f * (now - mfLastExchangeTime), mfMaximumWait);
    mfLastExchangeTime = now;
    int attempts = 0;
    for (;;)
    {
        if (Send(mszPartnerName, PartnerPort(), current) != 0)
        {
            return kResultFailed;
        }
        ++attempts;
        const float start = Now();
        for (uint32_t polls = 0;; ++polls)
        {
            // The service is kept running during the wait, since this loop holds up the caller's
            // frame.
            mpService->Heartbeat();
            int size = 0;
            bool dropped = false;
            for (;;)
            {
                if (Read(size, dropped) != 0)
                {
                    return kResultFailed;
                }
                if (dropped)
                {
                    continue;
                }
                if (size <= 0)
                {
                    break;
                }
                if (!FromPartner())
                {
                    ++moDrops.forged;
                    continue;
                }
                const uint8_t type = mpReceiveBuffer[0];
                if (type == kPacketAnswer && miState == kStateConnected)
                {
                    // At number 1 the other buffer is buffer 0, where SendNickname left the
                    // connect packet, so a slave that still gets answers from the master repeats
                    // its connect.
                    if (Send(mszPartnerName, PartnerPort(), other) != 0)
                    {
                        return kResultFailed;
                    }
                }
                else if (type == kPacketData && ((mpReceiveBuffer[1] + 1) & 0xFF) == miSequenceNumber)
                {
                    // The partner is one number behind, so our previous packet did not reach it.
                    // At number 6 an incoming 5 makes packet 5 go out again; the mask makes 255
                    // count as the one before 0.
                    if (Send(mszPartnerName, PartnerPort(), other) != 0)
                    {
                        return kResultFailed;
                    }
                }
                else if (type == kPacketData && mpReceiveBuffer[1] == miSequenceNumber)
                {
                    // Equal numbers mean both sides are at the same step, which completes the
                    // exchange. Anything still queued is left for the next heartbeat.
                    ReadDataPacket(mpReceiveBuffer, Pairs());
                    miState = kStateExchanging;
                    return kResultDone;
                }
            }
            const float elapsed = Now() - start;
            // A clock that runs backwards ends the wait at once, and the poll limit ends it when
            // the clock stands still.
            if (elapsed >= 0.0f && elapsed < mfWaitTime && polls < kMaxPollsPerAttempt)
            {
                continue;
            }
            break;
        }
        // Each timeout lengthens the wait: by default 0.1 becomes 0.12, then 0.144, up to 0.7
        // seconds.
        mfWaitTime = Clamp(mfWaitTime * mfBackoffFactor, mfMaximumWait);
        // The first send counts as an attempt, and the test allows equality, so the default limit
        // of 7 gives eight sends in all.
        if (attempts <= miAttemptsLimit)
        {
            continue;
        }
        if (miRetryMode == kRetryForever)
        {
            // The partner may come back: the connection stays and the frame goes on.
            mbResendPending = true;
            return kResultFailed;
        }
        mpService->DisconnectFromNetwork();
        // The socket and buffers stay until the next heartbeat handles the error state.
        miState = kStateError;
        return kResultFailed;
    }
}

int HKReplicationLayer::LeaveOnCondition(int result)
{
    miState = result == 6 ? kStateServiceCondition : kStateError;
    mpService->DisconnectFromNetwork();
    return result == 6 ? kResultServiceCondition : kResultFailed;
}

void HKReplicationLayer::TakePartner()
{
    // Copies the full field, zero bytes included, because FromPartner compares all of it. Must run
    // before the next Read overwrites the sender and the packet.
    std::memcpy(mszPartnerName, mszSender, kSenderSize);
    std::memcpy(mszPartnerNickname, mpReceiveBuffer + kNicknameOffset, kNicknameSize);
    mszPartnerNickname[kNicknameSize] = '\0';
    // Exchange raises the number before its first packet, so both sides start at 1.
    miSequenceNumber = 0;
    mbResendPending = false;
    miState = kStateConnected;
}

// Reads one datagram and checks it. Size 0 with dropped false means the queue is empty; dropped
// true means a bad packet was discarded and counted, and the caller should read on.
int HKReplicationLayer::Read(int& size, bool& dropped)
{
    dropped = false;
    std::memset(mszSender, 0, sizeof(mszSender));
    size = miBufferSize + 1;
    const int result = mpService->ReadData(miSocket, mpReceiveBuffer, size, mszSender, kSenderSize);
    mszSender[kSenderSize - 1] = '\0';
    if (size <= 0)
    {
        size = 0;
        return result;
    }
    switch (CheckPacket(mpReceiveBuffer, size, miBufferSize, Pairs()))
    {
    case kPacketOk:
        return result;
    case kPacketTruncated:
        ++moDrops.truncated;
        break;
    case kPacketOversized:
        ++moDrops.oversized;
        break;
    case kPacketForged:
        ++moDrops.forged;
        break;
    }
    dropped = true;
    size = 0;
    return result;
}

int HKReplicationLayer::SendNickname(hkreplication::PacketType type, const char* receiver, int port)
{
    // Reuses buffer 0, which Exchange does not fill before number 2, so the packet stays available
    // for a repeat during the first exchange.
    uint8_t* packet = mapSendBuffers[0];
    packet[0] = type;
    WriteProgressId(packet, static_cast<uint32_t>(miProgressId));
    if (mpService->GetLocalNickname(reinterpret_cast<char*>(packet + kNicknameOffset), kNicknameSize) != 0)
    {
        return kResultFailed;
    }
    return Send(receiver, port, packet) != 0 ? kResultFailed : kResultDone;
}

int HKReplicationLayer::Send(const char* receiver, int port, uint8_t* buffer)
{
    return mpService->SendData(miSocket, receiver, port, buffer, miBufferSize);
}

bool HKReplicationLayer::FromPartner() const
{
    return std::memcmp(mszSender, mszPartnerName, kSenderSize) == 0;
}

void HKReplicationLayer::ClearHostInformation()
{
    std::memset(mszHostName, 0, sizeof(mszHostName));
    std::memset(mszHostNickname, 0, sizeof(mszHostNickname));
    moHostInformation.id = 0;
    moHostInformation.name = nullptr;
    moHostInformation.nickname = nullptr;
}

void HKReplicationLayer::ReleaseBuffers()
{
    delete[] mapSendBuffers[0];
    delete[] mapSendBuffers[1];
    delete[] mpReceiveBuffer;
    mapSendBuffers[0] = mapSendBuffers[1] = nullptr;
    mpReceiveBuffer = nullptr;
    // The zero size goes with the null pointers, and makes a second release harmless.
    miBufferSize = 0;
}

float HKReplicationLayer::Now()
{
    // Stays 0 if the service does not write a time.
    float seconds = 0.0f;
    mpService->GetPhysicalTime(seconds);
    return seconds;
}

PairTable HKReplicationLayer::Pairs() const
{
    PairTable t;
    // Points at the layer's own records rather than copying them, so the table must not outlive
    // the layer; the counts are those of this moment.
    t.records = maPairs;
    t.highestId = miHighestId;
    t.pairCount = miPairCount;
    t.totalSize = miTotalSize;
    return t;
}
