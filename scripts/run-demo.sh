#!/usr/bin/env bash
# Installs what is missing, builds the engine and the demo disc (only those), and runs the engine on the
# demo game. The engine boots from the build's demo disc folder (Demo/ completed by the build) and runs
# until Ctrl-C or SIGTERM, a press of the POWER button, or for PLATFORM_POWER_AFTER_FRAMES frames.
# Frames are paced by the video stand-in's retraces (PLATFORM_VI_RETRACE=immediate runs them unpaced); the
# graphics stand-in prints a line per second with the frame rate and the last frame's command count and
# digest (PLATFORM_GX_REPORT: none, second, frame or log). Everything goes to standard output.
# Extra arguments go to the engine (e.g. -g DEMO -l START; -h lists them). JOBS=N caps the build's
# parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/install-deps.sh"
echo "run-demo.sh: building the engine and the demo disc in $build (the first build takes some minutes)..."
bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc
engine="$build/Executable/eitesmora_ret.elf"
disc="$build/Executable/Demo"
export PLATFORM_GX_REPORT="${PLATFORM_GX_REPORT:-second}"
echo "run-demo.sh: running the engine in $disc; Ctrl-C ends it"
cd "$disc"
exec "$engine" "$@" 2>&1
