#!/usr/bin/env bash
# A peer that lies, at length: the replication layer's hostile-peer test for DURATION seconds (default 600)
# of seeded random, truncated, oversized and forged datagrams from a second process, on the sanitizer build
# (SANITIZE=0 runs it on the plain build). SEED=N picks the packets, RATE=N the datagrams a second (2000).
# Prints what the liar sent and what each layer dropped; fails when a packet got through, an honest peer
# could not pair, or the sanitizer reported. Builds only the network tests (JOBS=N caps the build's jobs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export SANITIZE="${SANITIZE:-1}"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/build.sh" --target test_Engine_Libraries_H_Network
HOSTILE_PEER_SECONDS="${DURATION:-600}" HOSTILE_PEER_SEED="${SEED:-42}" \
  HOSTILE_PEER_RATE="${RATE:-2000}" \
  "$build/test_Engine_Libraries_H_Network" \
  --gtest_filter='ReplicationOverUDP.APeerThatLiesIsDroppedWithCountsAndHonestPeersStillPair'
