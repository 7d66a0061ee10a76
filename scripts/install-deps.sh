#!/usr/bin/env bash
# Installs what the i386 host build needs on Debian 12. Changes nothing when all is present.
#   bash scripts/install-deps.sh         the GCC build, its tests and the sanitizer build
#   bash scripts/install-deps.sh fuzz    and clang with libFuzzer, for the fuzz build (scripts/fuzz.sh)
# When another program is installing packages (the package manager's lock is held), it waits for it,
# up to INSTALL_DEPS_LOCK_WAIT seconds (default 1200), instead of failing.
set -euo pipefail

need_pkgs=(
  build-essential cmake ninja-build pkg-config g++-multilib
  zlib1g-dev:i386 libbullet-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  libc6-dbg:i386 libboost-dev
  libmimalloc-dev:i386 libjemalloc-dev:i386  # the allocator benchmark's peers, opened with dlopen
  lib32asan8 lib32ubsan1  # the i386 sanitizer runtimes (SANITIZE=1)
  libfreetype-dev:i386 fonts-dejavu-core  # the builder rasterises fonts from TrueType files
  fonts-ipafont-gothic  # the console font's Japanese glyphs (the OS stand-in draws them with FreeType)
  libpng-dev:i386 libsdl2-dev:i386  # the video stand-in's PNG frames and window, the mixer's device output
  xvfb  # a display for the window's test
  python3  # the damaged-disc and POWER campaigns (scripts/damage-disc.py, scripts/power-runs.py)
  valgrind  # scripts/profile-demo.sh and scripts/memcheck-demo.sh
  libtheora-dev:i386 libogg-dev:i386 libvorbis-dev:i386  # the video library's stand-in decodes Theora and Vorbis in Ogg
)
if [ "${1:-}" = fuzz ]; then
  # clang 14 and its run-time libraries, among them libFuzzer and the sanitizers for i386.
  need_pkgs+=(clang-14 libclang-rt-14-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

lock_wait="${INSTALL_DEPS_LOCK_WAIT:-1200}"
lock_poll="${INSTALL_DEPS_LOCK_POLL:-5}"

# Runs a package-manager command, its output shown as it comes; while it fails only because another one
# holds the lock, tries again. apt-get itself waits for dpkg's lock (DPkg::Lock::Timeout), but not for
# the lock of its package lists.
with_lock_wait() {
  local deadline=$((SECONDS + lock_wait)) log status announced=0
  log="$(mktemp)"
  while :; do
    status=0
    "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ]; then
      rm -f "$log"
      return 0
    fi
    if grep -q -i -E "could not get lock|unable to (acquire|lock)|lock.*held by|frontend lock" "$log" &&
      [ "$SECONDS" -lt "$deadline" ]; then
      if [ "$announced" -eq 0 ]; then
        echo "install-deps: another program is installing packages; waiting for it to finish"
        announced=1
      fi
      sleep "$lock_poll"
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}

missing=()
have_i386=0
if dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386; then
  have_i386=1
fi
for p in "${need_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "$have_i386" -eq 1 ] && [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]:-i386 architecture}"
if [ "$have_i386" -eq 0 ]; then
  with_lock_wait $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt_lock=(-o "DPkg::Lock::Timeout=$lock_wait")
with_lock_wait $SUDO apt-get "${apt_lock[@]}" update -qq
if [ "${#missing[@]}" -ne 0 ]; then
  with_lock_wait $SUDO apt-get "${apt_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
