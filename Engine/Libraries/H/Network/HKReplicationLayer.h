// The replication layer: keeps registered blocks of game data equal on two consoles. Each side registers
// pairs of a thing (its own block, sent to the partner) and a ghost (where the partner's copy lands), finds
// the partner over the datagram service, then exchanges every thing once per frame in lock step. The master
// answers searches on the base port P; the slave searches from P + 1, reports the hosts it finds and
// connects to the one that logic chooses.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Network/HKNetworkTypes.h"
#include "Engine/Libraries/H/Network/HKReplicationPacket.h"

class HKDatagramservice;

class HKReplicationLayer
{
public:
    enum State
    {
        kStateIdle = 0,
        kStatePresearch = 1,
        kStateSearching = 2,
        kStateHostKnown = 3,  // the frame loop tells logic about the host
        kStateConnected = 4,
        kStateExchanging = 5,
        kStateServiceCondition = 6,
        kStateError = 7,
    };
    enum Result
    {
        kResultRefused = 0,
        kResultServiceCondition = 1,
        kResultFailed = 2,
        kResultIdTaken = 3,
        kResultDone = 4,
    };
    static const int kRetryForever = 2;
    static const int kSocketSize = 20480;

    // Packets dropped before use, by why.
    struct DropCounts
    {
        uint32_t truncated;
        uint32_t oversized;
        uint32_t forged;
    };

    // A null service stands for the null datagram service.
    HKReplicationLayer(HKDatagramservice* service, int port, int retryMode);
    ~HKReplicationLayer();
    HKReplicationLayer(const HKReplicationLayer&) = delete;
    HKReplicationLayer& operator=(const HKReplicationLayer&) = delete;

    int SetTiming(int attemptsLimit, float searchInterval, float maximumWait, float backoffFactor);
    int GetInnerState(int& changed);
    int RegisterPairThingGhost(unsigned char id, void* thing, void* ghost, int size);
    int InitiateSearch(int master);
    int ConnectToMaster(int hostId);
    int ResetCommunicationId();
    int SetProgressId(int progressId);
    HKHostInformation_* GetHostInformation() { return &moHostInformation; }
    int DisconnectFromNetwork(int clearPairs);
    // One step of the state machine, once per running frame.
    int Heartbeat();

    int GetState() const { return miState; }
    int GetPort() const { return miPort; }
    int GetRetryMode() const { return miRetryMode; }
    int GetSequenceNumber() const { return miSequenceNumber; }
    int GetBufferSize() const { return miBufferSize; }
    float GetWaitTime() const { return mfWaitTime; }
    const char* GetPartnerName() const { return mszPartnerName; }
    const char* GetPartnerNickname() const { return mszPartnerNickname; }
    const DropCounts& GetDropCounts() const { return moDrops; }

private:
    int Presearch();
    int SearchAsMaster();
    int SearchAsSlave();
    int Exchange();
    // One read into the receive buffer: the service's result; size 0 when nothing came. A packet that
    // fails its checks is counted and reported as size 0 with *dropped set.
    int Read(int& size, bool& dropped);
    // Conditions 6 and 7 of the service during a search: the state they lead to, and its result.
    int LeaveOnCondition(int result);
    // The sender of the packet just read becomes the partner: state 4, sequence 0.
    void TakePartner();
    int SendNickname(hkreplication::PacketType type, const char* receiver, int port);
    int Send(const char* receiver, int port, uint8_t* buffer);
    bool FromPartner() const;
    void ClearHostInformation();
    void ReleaseBuffers();
    float Now();
    hkreplication::PairTable Pairs() const;
    int PartnerPort() const { return mbMaster ? miPort + 1 : miPort; }

    int miAttemptsLimit;
    float mfSearchInterval;
    float mfMaximumWait;
    float mfBackoffFactor;
    hkreplication::PairRecord maPairs[hkreplication::kPairCount];
    int miPairCount;
    int miTotalSize;
    int miHighestId;
    uint32_t muiSelectedHostId;
    HKHostInformation_ moHostInformation;
    uint8_t* mapSendBuffers[2];
    uint8_t* mpReceiveBuffer;
    int miBufferSize;
    int miSequenceNumber;
    int miPort;
    int miSocket;
    int miState;
    int miLastReportedState;
    int miRetryMode;
    float mfWaitTime;
    float mfLastExchangeTime;
    HKDatagramservice* mpService;
    int mbMaster;
    char mszPartnerName[hkreplication::kSenderSize];
    char mszPartnerNickname[hkreplication::kSenderSize];
    int miProgressId;
    float mfLastSearchTime;

    // The sender of the last read, and the host found by a slave, kept for the host record.
    char mszSender[hkreplication::kSenderSize];
    char mszHostName[hkreplication::kSenderSize];
    char mszHostNickname[hkreplication::kSenderSize];
    // Set when a frame's packet went unanswered in retry mode 2: the next heartbeat resends it.
    bool mbResendPending;
    DropCounts moDrops;
};
