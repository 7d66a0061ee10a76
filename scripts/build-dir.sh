# Sourced by the other scripts: sets build to the build folder ($BUILD_DIR, else build/, or
# build-sanitize/ when SANITIZE=1), sanitize to the matching CMake switch and jobs to JOBS.
if [ "${SANITIZE:-0}" = 1 ]; then
  build="${BUILD_DIR:-$root/build-sanitize}"
  sanitize=ON
else
  build="${BUILD_DIR:-$root/build}"
  sanitize=OFF
fi
# jobs: the parallel jobs of builds and test runs, JOBS when set (a positive number), else every core.
jobs="${JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS=\"$jobs\" is refused: give a positive number of parallel jobs" >&2
  exit 1
fi
