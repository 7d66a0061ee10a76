#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-ins of the package tools (first on PATH) and checks that it
# waits while another install holds the package manager's lock, gives up on any other failure, and
# gives up on the lock too once its wait is over.
set -u
script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/install-deps.sh"
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

fail() {
    echo "FAIL: $*"
    [ -f "$work/out.txt" ] && sed 's/^/  | /' "$work/out.txt"
    exit 1
}

# The stand-ins: i386 is known, one package is missing, and apt-get fails for the first $LOCKED calls
# with the message apt gives when another install runs (or with another error when FAIL_OTHER is set).
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo 0
EOF
cat >"$work/bin/dpkg" <<'EOF'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && echo i386
exit 0
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && exit 1
printf 'install ok installed'
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
n=$(cat "$CALLS" 2>/dev/null || echo 0)
echo $((n + 1)) >"$CALLS"
echo "apt-get $*" >>"$LOG"
if [ -n "${FAIL_OTHER:-}" ]; then
    echo "E: Unable to locate package cmake" >&2
    exit 100
fi
if [ "$n" -lt "$LOCKED" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
exit 0
EOF
chmod +x "$work/bin/"*

# run <locked calls> [VAR=value...]: status in $status.
run() {
    local locked="$1"
    shift
    rm -f "$work/calls" "$work/log"
    env PATH="$work/bin:$PATH" CALLS="$work/calls" LOG="$work/log" LOCKED="$locked" \
        INSTALL_DEPS_LOCK_POLL=0.05 "$@" bash "$script" >"$work/out.txt" 2>&1
    status=$?
}

run 3
[ "$status" -eq 0 ] || fail "a held lock ended the install (status $status)"
grep -q "waiting for it to finish" "$work/out.txt" || fail "the wait was not announced"
[ "$(cat "$work/calls")" -eq 5 ] || fail "apt-get ran $(cat "$work/calls") times, expected 3 refused + update + install"
grep -q "install .*cmake" "$work/log" || fail "the missing package was not installed"
grep -q "DPkg::Lock::Timeout" "$work/log" || fail "apt-get is not told to wait for dpkg's lock"

run 0 FAIL_OTHER=1
[ "$status" -ne 0 ] || fail "another failure was taken for success"
[ "$(cat "$work/calls")" -eq 1 ] || fail "another failure was retried"
grep -q "Unable to locate package" "$work/out.txt" || fail "the failure's message was not shown"

run 1000 INSTALL_DEPS_LOCK_WAIT=1
[ "$status" -ne 0 ] || fail "a lock held for ever was waited out as a success"
echo "ok"
