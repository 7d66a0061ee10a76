#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (SANITIZE=1: in the sanitizer build);
# JOBS=N caps the parallel jobs of the build and the test run.
# The tests get a temporary folder of their own, which must be empty again when they are done.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ "$sanitize" = ON ]; then
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$build"
status=0
TMPDIR="$tmp" TEST_TMPDIR="$tmp" ctest --output-on-failure --parallel "$jobs" --timeout 600 || status=$?
if [ -n "$(ls -A "$tmp")" ]; then
  echo "test.sh: the tests left files in their temporary folder:"
  find "$tmp" -mindepth 1 | head -n 20
  status=1
fi
exit "$status"
