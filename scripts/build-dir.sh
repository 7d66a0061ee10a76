# Sourced by the other scripts: sets build to the build folder ($BUILD_DIR, else build/, or
# build-sanitize/ when SANITIZE=1) and sanitize to the matching CMake switch.
if [ "${SANITIZE:-0}" = 1 ]; then
  build="${BUILD_DIR:-$root/build-sanitize}"
  sanitize=ON
else
  build="${BUILD_DIR:-$root/build}"
  sanitize=OFF
fi
