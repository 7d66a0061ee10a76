#!/usr/bin/env bash
# Configures and builds the i386 host build in build/ (or $BUILD_DIR); with SANITIZE=1 the
# AddressSanitizer and UndefinedBehaviorSanitizer build in build-sanitize/. Arguments go to the build
# (--target <name>... builds only those); JOBS=N caps the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -qx "ENGINE_SANITIZE:BOOL=$sanitize" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE="$sanitize"
fi
cmake --build "$build" --parallel "$jobs" "$@"
