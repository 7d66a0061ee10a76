#!/usr/bin/env bash
# The sound mixer's share of one processor while the demo runs paced (real-time retraces: the mixer mixes
# each second of sound in a second): the processor time of the mixer's thread (named "mixer"), read from
# /proc while the engine runs, over the time the thread has lived. A job the thread had not taken when
# the engine needed its output is mixed on the engine's thread and is not counted here. FRAMES=N frames (default 1200, 20 s);
# the stand-ins' settings pass through (PLATFORM_GX_RASTER=off leaves the pixels out). Builds the engine
# and the demo disc first (as run-demo.sh; JOBS=N caps the build's parallel jobs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc >/dev/null
frames="${FRAMES:-1200}"
cd "$build/Executable/Demo"
hz="$(getconf CLK_TCK)"
PLATFORM_POWER_AFTER_FRAMES="$frames" PLATFORM_GX_REPORT="${PLATFORM_GX_REPORT:-none}" \
  ../eitesmora_ret.elf >/dev/null 2>&1 &
pid=$!
last=""
while kill -0 "$pid" 2>/dev/null; do
  for task in /proc/"$pid"/task/*; do
    if [[ "$(cat "$task/comm" 2>/dev/null)" == mixer ]]; then
      # Fields after the command's closing parenthesis: utime and stime are 14 and 15, starttime 22.
      stat="$(sed 's/^.*) //' "$task/stat" 2>/dev/null)" || continue
      read -r uptime _ </proc/uptime
      last="$(awk -v up="$uptime" -v hz="$hz" '{ cpu = ($12 + $13) / hz; lived = up - $20 / hz;
        if (lived > 0) printf "%.2f s of processor over %.2f s: %.1f%% of a core", cpu, lived, 100 * cpu / lived }' \
        <<<"$stat")"
    fi
  done
  sleep 0.5
done
wait "$pid" || { echo "mixer-share: the engine ended with status $?" >&2; exit 1; }
rm -rf NAND
if [[ -z "$last" ]]; then
  echo "mixer-share: no mixer thread seen (silent output mixes on a thread only while sounds play)" >&2
  exit 1
fi
echo "mixer: $last ($frames frames)"
