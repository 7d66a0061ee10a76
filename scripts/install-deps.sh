#!/usr/bin/env bash
# Installs what the i386 host build needs on Debian 12. Changes nothing when all is present.
set -euo pipefail

need_pkgs=(
  build-essential cmake ninja-build pkg-config g++-multilib
  zlib1g-dev:i386 libbullet-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  libc6-dbg:i386 libboost-dev
  libmimalloc-dev:i386 libjemalloc-dev:i386  # the allocator benchmark's peers, opened with dlopen
  lib32asan8 lib32ubsan1  # the i386 sanitizer runtimes (SANITIZE=1)
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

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
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
