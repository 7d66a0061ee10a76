// gApiNetwork, gApiReplication and gApiWiiDsComm: adaptors onto the network layer, the engine controller's
// replication layer and the absent handheld link.
#include "Engine/Libraries/H/Network/HKNetwork.h"
#include "Engine/Libraries/H/Network/HKReplicationHost.h"
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Network: every entry works on the layer's instance.
long CreateSocket(unsigned char type, unsigned long number, char* text)
{
    // The result passes back unchanged: the tests expect 0 for type 1 and -1 for types 0, 2, 3 and
    // 255.
    return hk::Network::GetInstance()->CreateSocket(type, number, text);
}
void DeleteSocket(unsigned long id)
{
    hk::Network::GetInstance()->DeleteSocket(id);
}
void SetSocketCallback(unsigned long id, void (*callback)(_sNetworkMessageParams*))
{
    hk::Network::GetInstance()->SetSocketCallback(id, callback);
}
long SendMsgTo(_sNetworkMessageParams* params, unsigned long value)
{
    return hk::Network::GetInstance()->SendMsgTo(params, value);
}
void GetClientInfo(_sNetworkClient** clients, unsigned long* count)
{
    hk::Network::GetInstance()->GetClientInfo(clients, count);
}
void RemoveClient(unsigned long id)
{
    hk::Network::GetInstance()->RemoveClient(id);
}

// Replication.
const int kNoLayer = 4;
// Must differ from kNoLayer. The layer's own done is 4, which here already means that no layer
// exists, so Result moves it to 5.
const int kDone = 5;
// A missing layer reads as the layer's error state, so a caller can't tell the two apart by state.
// The tests see 7 for it.
const int kStateNone = HKReplicationLayer::kStateError;
// One past kStateError, which is 7, so it can't collide with a state that State passes through.
const int kStateOther = 8;

// Looks the layer up afresh on each call instead of keeping a pointer, so a layer created or
// dropped between calls is noticed. Null means either no host or a host without a layer, and
// callers treat both alike.
HKReplicationLayer* Layer()
{
    HKReplicationHost* host = HKReplicationHost::Get();
    return host != nullptr ? host->GetReplicationLayer() : nullptr;
}
// The layer's 0 to 3 stand; its done (4), like any other value, becomes 5.
int Result(int layerResult)
{
    // A layer result of 3 returns 3, while 4 or -1 returns 5. Callers therefore see 0 to 3 or 5
    // from here, and 4 only from the kNoLayer branch.
    return layerResult >= 0 && layerResult <= HKReplicationLayer::kResultIdTaken ? layerResult : kDone;
}
int State(int state)
{
    // Both ends of the range pass: 7 stays 7, while 12 becomes 8.
    return state >= HKReplicationLayer::kStateIdle && state <= HKReplicationLayer::kStateError ? state : kStateOther;
}

void RequestReplicationService(int port, int retryMode)
{
    // Goes to the host and not through Layer(), because the layer is what this call asks for.
    // Without a host the request is dropped silently, and GetReplicationLayerState goes on
    // answering kStateNone.
    if (HKReplicationHost* host = HKReplicationHost::Get())
    {
        host->GenerateReplicationLayer(port, retryMode);
    }
}
int GetReplicationLayerState()
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? State(layer->GetState()) : kStateNone;
}
int GetInnerState(int* changed)
{
    HKReplicationLayer* layer = Layer();
    if (layer == nullptr)
    {
        // Leaves before the write below, so without a layer the caller's variable keeps its old
        // value.
        return kStateNone;
    }
    // The layer reports through this local, which lets the caller pass null when it doesn't want
    // the flag.
    int c = 0;
    const int state = layer->GetInnerState(c);
    if (changed != nullptr)
    {
        *changed = c;
    }
    return State(state);
}
int RegisterPairThingGhost(unsigned char id, void* thing, void* ghost, int size)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->RegisterPairThingGhost(id, thing, ghost, size)) : kNoLayer;
}
int InitiateSearch(int master)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->InitiateSearch(master)) : kNoLayer;
}
int DisconnectFromNetwork(int clearPairs)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->DisconnectFromNetwork(clearPairs)) : kNoLayer;
}
int ResetCommunicationPartner()
{
    HKReplicationLayer* layer = Layer();
    // The table speaks of a partner, the layer of a communication id; both mean this one call.
    return layer != nullptr ? Result(layer->ResetCommunicationId()) : kNoLayer;
}
int SetProgressId(int progressId)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->SetProgressId(progressId)) : kNoLayer;
}
int ConnectToMaster(int hostId)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->ConnectToMaster(hostId)) : kNoLayer;
}
int SetTiming(int attemptsLimit, float searchInterval, float maximumWait, float backoffFactor)
{
    HKReplicationLayer* layer = Layer();
    return layer != nullptr ? Result(layer->SetTiming(attemptsLimit, searchInterval, maximumWait, backoffFactor))
                            : kNoLayer;
}

// The handheld link is absent: nothing is kept, nothing is called.
long DsNothing()
{
    // Serves four slots, so 0 is at once the success code and the answer to
    // _GetAutomaticDisconnectState, even after a set to 1.
    return 0;
}
long DsSetGameId(unsigned long, char*)
{
    // Needs its own function because the slot's signature takes arguments that DsNothing lacks.
    return 0;
}
void DsSetConnectCallback(long (*)(unsigned char*, unsigned char*)) {}
void DsSetAutomaticDisconnect(long) {}
}  // namespace

void InitNetworkEntries()
{
    // A typed view of the slot array, so each assignment below is checked against its slot's
    // signature. Slots not assigned here keep what they held.
    ApiNetwork_& t = ApiTable<ApiNetwork_>(gApiNetwork);
    t.CreateSocket = CreateSocket;
    t.DeleteSocket = DeleteSocket;
    t.SetSocketCallback = SetSocketCallback;
    t.SendMsgTo = SendMsgTo;
    t.GetClientInfo = GetClientInfo;
    t.RemoveClient = RemoveClient;
}

void InitReplicationEntries()
{
    ApiReplication_& t = ApiTable<ApiReplication_>(gApiReplication);
    t.RequestReplicationService = RequestReplicationService;
    t.GetReplicationLayerState = GetReplicationLayerState;
    t.GetInnerState = GetInnerState;
    t.RegisterPairThingGhost = RegisterPairThingGhost;
    t.InitiateSearch = InitiateSearch;
    t.DisconnectFromNetwork = DisconnectFromNetwork;
    t.ResetCommunicationPartner = ResetCommunicationPartner;
    t.SetProgressId = SetProgressId;
    t.ConnectToMaster = ConnectToMaster;
    t.SetTiming = SetTiming;
}

void InitWiiDsCommEntries()
{
    ApiWiiDsComm_& t = ApiTable<ApiWiiDsComm_>(gApiWiiDsComm);
    t._InitWiiDsCommLayer = DsNothing;
    t._CloseWiiDsCommLayer = DsNothing;
    t._SendTestString = DsNothing;
    t._SetGameId = DsSetGameId;
    t._SetConnectCallback = DsSetConnectCallback;
    t._SetAutomaticDisconnect = DsSetAutomaticDisconnect;
    t._GetAutomaticDisconnectState = DsNothing;
}
