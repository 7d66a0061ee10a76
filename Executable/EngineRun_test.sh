#!/usr/bin/env bash
# Runs the engine executable on a private copy of the demo disc and checks one case:
#   EngineRun_test.sh <eitesmora_ret.elf> <demo disc folder> <case>
set -u
exe="$1"
disc="$2"
case="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -R "$disc"/. "$work"/
cd "$work"

fail() {
    echo "FAIL ($case): $*"
    echo "--- engine output ---"
    cat out.txt 2>/dev/null
    exit 1
}

# run <frame limit or empty> <args...>: exit status in $status, output in out.txt.
run() {
    local frames="$1"
    shift
    if [ -n "$frames" ]; then
        PLATFORM_POWER_AFTER_FRAMES="$frames" timeout 30 "$exe" "$@" >out.txt 2>&1
    else
        timeout 30 "$exe" "$@" >out.txt 2>&1
    fi
    status=$?
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
}

expect_output() {
    grep -q -- "$1" out.txt || fail "output lacks: $1"
}

frames_ran() {
    sed -n 's/.*: \([0-9][0-9]*\) frames ran.*/\1/p' out.txt | tail -n 1
}

without_setting() {
    grep -v -i "^$1" ENGINE.INI >ENGINE.tmp && mv ENGINE.tmp ENGINE.INI
}

case "$case" in
boot)
    # Names given in lower case on the command line pick the same game folder.
    run 30 -g demo -l start
    expect_status 0
    n="$(frames_ran)"
    [ -n "$n" ] || fail "no frame count printed"
    [ "$n" -eq 30 ] || fail "$n frames ran, expected 30"
    ;;
frame_limit_refused)
    for value in 0 -3 abc 12x ""; do
        PLATFORM_POWER_AFTER_FRAMES="$value" timeout 30 "$exe" >out.txt 2>&1
        status=$?
        [ "$status" -ne 0 ] || fail "PLATFORM_POWER_AFTER_FRAMES=\"$value\" was accepted"
        expect_output "PLATFORM_POWER_AFTER_FRAMES=\"$value\" is refused"
        ! grep -q "frames ran" out.txt || fail "frames ran with PLATFORM_POWER_AFTER_FRAMES=\"$value\""
    done
    ;;
deterministic)
    # Two headless runs draw the same: every frame's digest matches.
    PLATFORM_GX_REPORT=frame run 60
    expect_status 0
    grep "^GX frame" out.txt >first.txt
    PLATFORM_GX_REPORT=frame run 60
    expect_status 0
    grep "^GX frame" out.txt >second.txt
    [ "$(wc -l <first.txt)" -eq 60 ] || fail "$(wc -l <first.txt) frames reported, expected 60"
    cmp -s first.txt second.txt || fail "the two runs differ: $(diff first.txt second.txt | head -4)"
    ;;
sigint | sigterm)
    "$exe" >out.txt 2>&1 &
    pid=$!
    sleep 1
    sig="${case#sig}"
    kill -s "${sig^^}" "$pid"
    wait "$pid"
    status=$?
    expect_status 0
    [ -n "$(frames_ran)" ] || fail "no frame count printed"
    ;;
missing_g)
    without_setting StartingGameName
    run 5 -l START
    expect_status 255
    expect_output 'Missing required option "g"'
    ;;
missing_l)
    without_setting StartingLuName
    run 5 -g DEMO
    expect_status 255
    expect_output 'Missing required option "l"'
    ;;
no_stamp)
    rm -f RELTIMESTAMP.INI
    run 5
    [ "$status" -ne 0 ] || fail "the engine ran without a build stamp"
    expect_output "RELTIMESTAMP.INI is missing"
    ! grep -q "frames ran" out.txt || fail "frames ran without a build stamp"
    ;;
wrong_engine)
    sed -i 's/^LinkedAgainstEngine.*/LinkedAgainstEngine = other_engine.elf/' RELTIMESTAMP.INI
    run 5
    [ "$status" -ne 0 ] || fail "the engine accepted modules linked against another engine"
    expect_output "linked against OTHER_ENGINE.ELF"
    ;;
old_stamp)
    sed -i 's/^RelTimeStamp.*/RelTimeStamp = Mon Jan 01 00:00:00 2001/' RELTIMESTAMP.INI
    run 5
    [ "$status" -ne 0 ] || fail "the engine accepted modules older than itself"
    expect_output "are not newer than this engine"
    ;;
framework_failure)
    run 5 -g DEMO -l NOSUCH
    [ "$status" -ne 0 ] && [ "$status" -ne 255 ] || fail "exit status $status, expected a failure other than -1"
    expect_output "InitializeFramework: loading the starting load unit DEMO.NOSUCH failed"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
