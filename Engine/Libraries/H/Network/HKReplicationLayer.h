// The replication layer over the datagram service.
#pragma once

#include <cstdint>

class HKDatagramservice;

class HKReplicationLayer
{
public:
    static const uint32_t kStateHostKnown = 3;  // the frame loop tells logic about the host

    HKReplicationLayer(HKDatagramservice* service, int a, int b);
    ~HKReplicationLayer();

    // Runs the state machine once per running frame.
    void Heartbeat() {}
    uint32_t GetState() const { return muiState; }
    void* GetHostInformation() { return &muiHostInformation; }

    int GetParamA() const { return miA; }
    int GetParamB() const { return miB; }

private:
    HKDatagramservice* mpService;
    int miA;
    int miB;
    uint32_t muiState;
    uint32_t muiHostInformation;
};
