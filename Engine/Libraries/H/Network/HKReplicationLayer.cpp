#include "Engine/Libraries/H/Network/HKReplicationLayer.h"

HKReplicationLayer::HKReplicationLayer(HKDatagramservice* service, int a, int b)
    : mpService(service), miA(a), miB(b), muiState(0), muiHostInformation(0)
{
}

HKReplicationLayer::~HKReplicationLayer() {}
