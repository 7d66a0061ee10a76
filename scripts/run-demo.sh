#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine on the demo game.
# The engine boots from the build's demo disc folder (Demo/ completed by the build) and ends after
# PLATFORM_POWER_AFTER_FRAMES frames (default 600), or at Ctrl-C, as a press of the POWER button.
# Frames are paced by the video stand-in's retraces (PLATFORM_VI_RETRACE=immediate runs them unpaced); the
# graphics stand-in prints a line per second with the frame rate and the last frame's command count and
# digest (PLATFORM_GX_REPORT: none, second, frame or log).
# Extra arguments go to the engine (e.g. -g DEMO -l START).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
engine="$build/Executable/eitesmora_ret.elf"
disc="$build/Executable/Demo"
export PLATFORM_POWER_AFTER_FRAMES="${PLATFORM_POWER_AFTER_FRAMES:-600}"
export PLATFORM_GX_REPORT="${PLATFORM_GX_REPORT:-second}"
cd "$disc"
exec "$engine" "$@"
