#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine on the demo game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
if [ ! -x "$build/Executable/eitesmora_ret.elf" ]; then
  echo "run-demo: the engine executable is not built yet; everything else was built." >&2
  exit 0
fi
exec "$build/Executable/eitesmora_ret.elf" "$@"
