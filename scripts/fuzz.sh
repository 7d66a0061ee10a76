#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer and runs it for a number of seconds:
#   bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   bash scripts/fuzz.sh --list      the targets' names (one per *_fuzz.cpp file of the tree)
# The fuzz build has its own folder, build-fuzz/ ($FUZZ_BUILD_DIR to use another). The target's corpus
# grows in build-fuzz/corpus/TARGET, starting from the seeds the target writes (with the load-unit
# builder, where it reads load units). A finding (crash, sanitizer report, leak, timeout) is saved in
# build-fuzz/findings/TARGET/ and the script fails; `build-fuzz/fuzz_TARGET <file>` replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

targets() {
  (cd "$root" && git ls-files -co --exclude-standard '*_fuzz.cpp' 2>/dev/null ||
    find . -name '*_fuzz.cpp' -not -path './build*') | sed 's|.*/||; s|_fuzz\.cpp$||' | sort -u
}

if [ "${1:-}" = --list ]; then
  targets
  exit 0
fi
if [ "$#" -lt 2 ]; then
  echo "usage: bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]"
  echo "targets:"
  targets | sed 's/^/  /'
  exit 2
fi
target="$1"
seconds="$2"
shift 2
if ! targets | grep -qx -- "$target"; then
  echo "fuzz.sh: no fuzz target \"$target\"; the targets are: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
case "$seconds" in
'' | *[!0-9]*)
  echo "fuzz.sh: SECONDS must be a whole number, not \"$seconds\"" >&2
  exit 2
  ;;
esac

bash "$root/scripts/install-deps.sh" fuzz
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i386-clang.cmake" -DENGINE_FUZZ=ON \
    -DENGINE_BUILD_TESTS=OFF -DENGINE_BUILD_BENCHMARKS=OFF -DENGINE_WERROR=OFF
fi
cmake --build "$build" --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "fuzz_$target"

exe="$build/fuzz_$target"
seeds="$build/seeds/$target"
corpus="$build/corpus/$target"
findings="$build/findings/$target"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$findings"
ENGINE_FUZZ_SEEDS="$seeds" "$exe"

# A report stops the run (UndefinedBehaviorSanitizer too); leaks count as findings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# Whatever libFuzzer writes beside its findings (the logs of -jobs) goes to the build folder.
cd "$build"
"$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: $target found a fault; the input is in $findings/" >&2
  ls -l "$findings" >&2 || true
fi
exit "$status"
