#!/usr/bin/env bash
# Runs the demo under valgrind's memcheck: FRAMES=N frames (default 600) on virtual retraces, without
# pixels, on a copy of the demo disc (so no save is left behind). Fails on any memcheck error or any block
# definitely lost, and prints memcheck's summary. Builds the engine and the demo disc first (JOBS=N caps
# the build's parallel jobs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc
frames="${FRAMES:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -R "$build/Executable/Demo" "$work/disc"
rm -rf "$work/disc/NAND"
cd "$work/disc"
status=0
PLATFORM_POWER_AFTER_FRAMES="$frames" PLATFORM_VI_RETRACE=virtual PLATFORM_GX_RASTER=off \
  valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=9 \
  "$build/Executable/eitesmora_ret.elf" >"$work/out.txt" 2>&1 || status=$?
grep -E 'frames? ran|ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|total heap usage' "$work/out.txt" || true
if [ "$status" -ne 0 ]; then
  echo "memcheck-demo.sh: the run failed (status $status):"
  tail -n 60 "$work/out.txt"
fi
exit "$status"
