#!/usr/bin/env bash
# Runs the template game's disc folder for a few frames, on a private copy:
#   GameRun_test.sh <eitesmora_ret.elf> <disc folder> <lubuilder_cli>
set -u
exe="$1"
disc="$2"
builder="$3"
fail() {
    echo "FAIL: $*"
    [ ! -f "${work:-}/out.txt" ] || cat "$work/out.txt"
    exit 1
}
[ -x "$exe" ] || fail "no engine executable $exe"
[ -f "$disc/lusizes.tbl" ] || fail "no disc folder $disc"
work="$(mktemp -d)" || fail "cannot make a work folder"
trap 'rm -rf "$work"' EXIT
cp -R "$disc"/. "$work"/ || fail "cannot copy $disc"
cd "$work" || fail "cannot enter $work"
PLATFORM_POWER_AFTER_FRAMES=150 PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=frame \
    timeout -k 5 30 "$exe" >out.txt 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
for line in "template: logic module linked" "template: library constructed" "template: hero made" \
    "template: t=2s" "150 frames ran" "template: library destroyed"; do
    grep -q -- "$line" out.txt || fail "output lacks: $line"
done
# Its camera draws every frame (the clear at least).
[ "$(grep -c '^GX frame' out.txt)" -eq 150 ] || fail "not every frame was drawn"
! grep -q -i "refused\|failed\|has no" out.txt || fail "something was refused or missing: $(grep -i 'refused\|failed\|has no' out.txt | head -3)"
# The builder checks its logic module, and refuses one cut short.
"$builder" check TEMPLATE/START/START.REL >check.txt || fail "the builder refused START.REL: $(cat check.txt)"
grep -q "a logic module of this host" check.txt || fail "check said: $(cat check.txt)"
head -c 200 TEMPLATE/START/START.REL >CUT.REL || fail "cannot cut START.REL"
! "$builder" check CUT.REL >check.txt || fail "the builder took a cut module: $(cat check.txt)"
grep -q "not a logic module of this host" check.txt || fail "check said: $(cat check.txt)"
echo "ok"
