#!/usr/bin/env bash
# Runs two demo engines on this machine that find each other and replicate over loopback UDP: each on a
# copy of the demo disc whose ENGINE.INI turns the datagram service on ("DatagramProductID") and names it
# ("DatagramNickname" first, second). The first starts alone and becomes the master; the second, started
# SECONDS later (6 by default: the first becomes the master after 5 s alone), finds it and becomes its slave; each prints once a second the partner's
# drone count and clock. The second runs FRAMES frames (900 by default: 15 seconds), the first as long
# again as the delay; their output goes to
# standard output, each line marked with its engine. JOBS=N caps the build's parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc
engine="$build/Executable/eitesmora_ret.elf"
frames="${FRAMES:-900}"
delay="${SECONDS_APART:-6}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
for who in first second; do
  cp -R "$build/Executable/Demo" "$work/$who"
  printf 'DatagramProductID = DEMO\nDatagramNickname = %s\n' "$who" >> "$work/$who/ENGINE.INI"
done
# start <who> <frames>
start() {
  (cd "$work/$1" && PLATFORM_POWER_AFTER_FRAMES="$2" exec timeout -k 5 120 "$engine" 2>&1 | sed -u "s/^/[$1] /") &
  pids+=($!)
}
echo "run-demo-pair.sh: two demo engines, $frames frames each, the second $delay s after the first"
# The first runs the second's frames longer by the delay (at 60 frames a second), so both end together.
start first $((frames + delay * 60))
sleep "$delay"
start second "$frames"
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
