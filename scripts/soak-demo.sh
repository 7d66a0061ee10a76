#!/usr/bin/env bash
# Soaks the demo: two runs of FRAMES frames (default 100000) on virtual retraces, without pixels, each on
# a fresh copy of the demo disc, with the sound mixed to a WAV file, a digest line per frame
# (PLATFORM_GX_REPORT=frame) and the heaps' state every 10 s of game time (ENGINE_REPORT_MEMORY=600).
# Fails unless both runs end cleanly, their frame digests and sound are identical, and the heaps and the
# resident size stay flat: the most engine blocks and bytes held in the second half of the run are within
# a tenth of the most in the first (the first report left out), and the resident size grows by at most
# RESIDENT_SLACK_KB (1024) from the second report to the last.
# Builds the engine and the demo disc first (JOBS=N caps the build's parallel jobs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
[ -n "${SOAK_NO_BUILD:-}" ] || bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc
frames="${FRAMES:-100000}"
slack="${RESIDENT_SLACK_KB:-1024}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
  cp -R "$build/Executable/Demo" "$work/disc$run"
  rm -rf "$work/disc$run/NAND"
  start=$SECONDS
  status=0
  (cd "$work/disc$run" && PLATFORM_POWER_AFTER_FRAMES="$frames" PLATFORM_VI_RETRACE=virtual PLATFORM_GX_RASTER=off \
    PLATFORM_GX_REPORT=frame PLATFORM_AUDIO_OUT="$work/sound$run.wav" ENGINE_REPORT_MEMORY=600 \
    "$build/Executable/eitesmora_ret.elf" >"$work/out$run.txt" 2>&1) || status=$?
  echo "soak-demo.sh: run $run: status $status after $((SECONDS - start)) s; $(grep -E 'frames? ran' "$work/out$run.txt" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/out$run.txt"
    exit 1
  fi
  grep -E '^(GX frame|VI retrace)' "$work/out$run.txt" >"$work/digests$run.txt"
  grep '^Memory at frame' "$work/out$run.txt" >"$work/memory$run.txt"
done
failed=0
if ! cmp -s "$work/digests1.txt" "$work/digests2.txt"; then
  echo "soak-demo.sh: the two runs' frame digests differ, first at:"
  diff "$work/digests1.txt" "$work/digests2.txt" | head -n 4
  failed=1
fi
if ! cmp -s "$work/sound1.wav" "$work/sound2.wav"; then
  echo "soak-demo.sh: the two runs' sound differs"
  failed=1
fi
echo "soak-demo.sh: $(wc -l <"$work/digests1.txt") digest lines, $(stat -c %s "$work/sound1.wav") bytes of sound, identical: $([ "$failed" = 0 ] && echo yes || echo no)"
# Memory at frame F: heap A of B bytes free, C blocks (D bytes) held since the first frame, resident E kB
awk -v slack="$slack" '
  { frame[NR] = $4; blocks[NR] = $11; bytes[NR] = substr($13, 2); resident[NR] = $(NF - 1) }
  END {
    if (NR < 5) { print "soak-demo.sh: too few memory reports (" NR ")"; exit 1 }
    half = int((NR + 1) / 2)
    for (i = 2; i <= half; i++) { if (blocks[i] > b1) b1 = blocks[i]; if (bytes[i] > y1) y1 = bytes[i] }
    for (i = half + 1; i <= NR; i++) { if (blocks[i] > b2) b2 = blocks[i]; if (bytes[i] > y2) y2 = bytes[i] }
    printf "soak-demo.sh: %d memory reports; engine blocks held at most %d (%d bytes) in the first half, %d (%d bytes) in the second; resident %d kB -> %d kB\n", NR, b1, y1, b2, y2, resident[2], resident[NR]
    bad = 0
    if (b2 > b1 * 1.1 || y2 > y1 * 1.1) { print "soak-demo.sh: the heaps hold more in the second half"; bad = 1 }
    if (resident[NR] - resident[2] > slack) { print "soak-demo.sh: the resident size grew by more than " slack " kB"; bad = 1 }
    exit bad
  }' "$work/memory1.txt" || failed=1
exit "$failed"
