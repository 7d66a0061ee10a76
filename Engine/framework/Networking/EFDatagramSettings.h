// The datagram service's settings: "DatagramAddress" (the local address, loopback by default),
// "DatagramBroadcastAddress" (where searches go; the local address by default), "DatagramPortOffset"
// (added to every port, 0 by default) and "DatagramNickname" (the product identification by default).
#pragma once

#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"

class DTIniFile;

// A bad value is reported and its default kept.
HKDatagramConfig DatagramConfigFromSettings(const DTIniFile& settings);
