// The demo's replication: two demo engines on one machine (scripts/run-demo-pair.sh) find each other
// through the replication layer and keep each other's drone count and clock. Each starts as a searching
// slave; one that has heard no master after five seconds becomes the master. Without a datagram service
// (no "DatagramProductID" setting) nothing is heard and nothing printed.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor: the service, the pair and the search; notification 28 (a master
// heard) goes to the director's function at callbackIndex.
void DemoReplicationStart(EFApiSlot* cons, unsigned long callbackIndex);
// The director's function for notification 28: data is the host record.
long DemoReplicationHostHeard(void* host);
// Once a second: becomes the master when no master was heard, publishes the drone count and clock, and
// prints the partner's.
void DemoReplicationEverySecond(unsigned second, unsigned drones);
