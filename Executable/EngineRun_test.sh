#!/usr/bin/env bash
# Runs the engine executable on a private copy of the demo disc and checks one case:
#   EngineRun_test.sh <eitesmora_ret.elf> <demo disc folder> <case>
# Every engine run is bounded in time, and every step that prepares a case is checked.
set -u
exe="$1"
disc="$2"
case="$3"
limit="${ENGINE_RUN_SECONDS:-30}"  # seconds that one engine run may take

fail() {
    echo "FAIL ($case): $*"
    if [ -f out.txt ]; then
        echo "--- engine output ---"
        cat out.txt
    fi
    exit 1
}

[ -x "$exe" ] || fail "no engine executable $exe"
[ -d "$disc" ] || fail "no demo disc $disc"
exe="$(realpath "$exe")" || fail "cannot resolve $exe"
work="$(mktemp -d)" || fail "cannot make a work folder"
trap 'rm -rf "$work"' EXIT
cp -R "$disc"/. "$work"/ || fail "cannot copy the demo disc $disc"
# Every case starts without a save: a run of the demo in the build's disc folder leaves its own there.
rm -rf "$work/NAND" || fail "cannot remove the copied save folder"
cd "$work" || fail "cannot enter $work"

# bounded <args...>: one engine run, exit status in $status, output in out.txt.
bounded() {
    timeout -k 5 "$limit" "$exe" "$@" >out.txt 2>&1
    status=$?
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "the engine did not end within ${limit}s"
}

# run <frame limit or empty> <args...>: as bounded, ending after that many frames.
run() {
    local frames="$1"
    shift
    if [ -n "$frames" ]; then
        PLATFORM_POWER_AFTER_FRAMES="$frames" bounded "$@"
    else
        bounded "$@"
    fi
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
}

expect_output() {
    grep -q -- "$1" out.txt || fail "output lacks: $1"
}

frames_ran() {
    sed -n 's/.*: \([0-9][0-9]*\) frames\{0,1\} ran.*/\1/p' out.txt | tail -n 1
}

# expect_frames <n>: the run ended after its n frames. A quit waits for the queued commands (the demo
# loads and unloads a load unit in its first frames), so on a loaded machine a few more frames may run.
expect_frames() {
    local n
    n="$(frames_ran)"
    [ -n "$n" ] || fail "no frame count printed"
    [ "$n" -ge "$1" ] && [ "$n" -le $(($1 + 30)) ] || fail "$n frames ran, expected $1 (up to 30 more)"
}

# without_setting <key>: removes the key's lines from ENGINE.INI.
without_setting() {
    grep -q -i "^$1" ENGINE.INI || fail "ENGINE.INI has no $1 to remove"
    grep -v -i "^$1" ENGINE.INI >ENGINE.tmp || fail "cannot filter ENGINE.INI"
    mv ENGINE.tmp ENGINE.INI || fail "cannot rewrite ENGINE.INI"
    ! grep -q -i "^$1" ENGINE.INI || fail "$1 is still in ENGINE.INI"
}

# set_stamp <key> <value>: gives the build stamp's key another value.
set_stamp() {
    grep -q "^$1 " RELTIMESTAMP.INI || fail "RELTIMESTAMP.INI has no $1"
    sed -i "s/^$1 .*/$1 = $2/" RELTIMESTAMP.INI || fail "cannot rewrite RELTIMESTAMP.INI"
    grep -qx "$1 = $2" RELTIMESTAMP.INI || fail "RELTIMESTAMP.INI does not hold $1 = $2"
}

# alive <pid>: the process runs (a process that has ended but is not yet waited for does not).
alive() {
    local state
    state="$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null)"
    [ -n "$state" ] && [ "$state" != Z ]
}

# catches <pid> <signal number>: the process has a handler installed for the signal.
catches() {
    local mask
    mask="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)"
    [ -n "$mask" ] && (((0x$mask >> ($2 - 1)) & 1))
}

# until_within <seconds> <command...>: true as soon as the command is, false when time runs out first.
until_within() {
    local steps=$(($1 * 20)) i
    shift
    for ((i = 0; i < steps; ++i)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# is_engine <pid>: the process runs the engine. A child started with `&` runs a copy of this test's shell
# until it execs, and that shell may catch signals too: neither its handlers nor the process may be
# taken for the engine's.
is_engine() {
    [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$exe" ]
}

ended() { ! alive "$1"; }
ready_for() { { is_engine "$1" && catches "$1" "$2"; } || ended "$1"; }

case "$case" in
replication)
    # Two demo engines on loopback (the datagram service on, a nickname each): the first becomes the
    # master, the second finds it and becomes its slave, and each prints the drone count and clock of the
    # other, replicated; the slave's frame limit ends it, SIGTERM ends the master, both cleanly.
    mkdir second && cp -R "$disc"/. second/ || fail "cannot copy the demo disc for the second engine"
    # A port offset of this run's own, apart from other runs at the same time.
    offset=$((20000 + ($$ % 2000) * 2))
    printf 'DatagramProductID = DEMO\nDatagramNickname = first\nDatagramPortOffset = %d\n' "$offset" >> ENGINE.INI
    printf 'DatagramProductID = DEMO\nDatagramNickname = second\nDatagramPortOffset = %d\n' "$offset" >> second/ENGINE.INI
    "$exe" >out.txt 2>&1 &
    pid=$!
    # Five seconds of game time without a master make it the master.
    until_within "$limit" grep -q "demo: t=6s live" out.txt || { kill -KILL "$pid"; fail "the first engine did not run"; }
    # Paced: its search must outlast the master's answers, a few frames of real time.
    (cd second && PLATFORM_VI_RETRACE=realtime PLATFORM_POWER_AFTER_FRAMES=540 timeout -k 5 "$limit" "$exe" >out.txt 2>&1)
    second_status=$?
    until_within "$limit" grep -q "replication (master): partner has" out.txt || { kill -KILL "$pid"; fail "the master heard no partner"; }
    kill -s TERM "$pid" || fail "cannot send SIGTERM"
    until_within "$limit" ended "$pid" || { kill -KILL "$pid"; fail "the master did not end"; }
    wait "$pid"
    status=$?
    expect_status 0
    [ "$second_status" -eq 0 ] || { cat second/out.txt; fail "the slave ended with status $second_status"; }
    grep -q 'found the master "FIRST"; this engine is its slave' second/out.txt || { cat second/out.txt; fail "the slave found no master"; }
    grep -q "replication (slave): partner has [0-9]* drones at its t=[0-9]*s" second/out.txt ||
        { cat second/out.txt; fail "the slave shows no replicated data"; }
    ;;
boot)
    # Names given in lower case on the command line pick the same game folder.
    run 30 -g demo -l start
    expect_status 0
    expect_frames 30
    # The starting load unit's logic module is linked from the bytes read, and its library registered and
    # constructed.
    expect_output "demo: logic module linked"
    expect_output "demo: library constructed"
    ;;
cutscene_power)
    # POWER during the start-up cut-scene: the engine ends cleanly (a sanitizer build also checks that the
    # clean-up reads nothing of the unloaded cut-scene).
    run 3
    expect_status 0
    expect_output 'demo: cut-scene "flyover" started'
    ! grep -q "cut-scene over" out.txt || fail "the cut-scene was over before the third frame"
    expect_output "demo: logic destroyed"
    ;;
frame_limit_refused)
    for value in 0 -3 abc 12x ""; do
        PLATFORM_POWER_AFTER_FRAMES="$value" bounded
        [ "$status" -ne 0 ] || fail "PLATFORM_POWER_AFTER_FRAMES=\"$value\" was accepted"
        expect_output "PLATFORM_POWER_AFTER_FRAMES=\"$value\" is refused"
        ! grep -q "frames\{0,1\} ran" out.txt || fail "frames ran with PLATFORM_POWER_AFTER_FRAMES=\"$value\""
    done
    ;;
save)
    # The demo saves its frame count in the internal memory's save folder and reads it back on the next
    # run; a damaged save (a byte changed, or cut short) is reported and never loaded.
    rm -rf NAND
    unset PLATFORM_NAND_FOLDER
    PLATFORM_VI_RETRACE=virtual run 200
    expect_status 0
    saved="$(sed -n 's/^demo: saved \([0-9]*\) frames$/\1/p' out.txt | tail -1)"
    [ -n "$saved" ] || fail "the first run saved nothing: $(grep -i save out.txt | head -3)"
    grep -q "^demo: no save yet" out.txt || fail "the first run found a save"
    PLATFORM_VI_RETRACE=virtual run 200
    expect_status 0
    grep -q "^demo: the last run saved $saved frames" out.txt ||
        fail "the second run did not read back $saved frames: $(grep -i save out.txt | head -3)"
    file="NAND/title/data/demo.sav"
    [ -f "$file" ] || fail "no save file $file"
    printf '\x7f' | dd of="$file" bs=1 seek=8 conv=notrunc status=none
    PLATFORM_VI_RETRACE=virtual run 70
    expect_status 0
    grep -q "^demo: the save is damaged" out.txt || fail "a changed byte was not reported: $(grep -i save out.txt | head -3)"
    ! grep -q "^demo: the last run saved" out.txt || fail "a damaged save was loaded"
    truncate -s 6 "$file"
    PLATFORM_VI_RETRACE=virtual run 30
    expect_status 0
    grep -q "^demo: the save is damaged" out.txt || fail "a short save was not reported: $(grep -i save out.txt | head -3)"
    ;;
nand_fault)
    # A damaged internal memory: the demo's first load fails, the error screen's message is shown, and the
    # engine waits there until POWER (SIGTERM), which still ends the run cleanly.
    PLATFORM_NAND_FAULT=abc bounded
    [ "$status" -ne 0 ] || fail "PLATFORM_NAND_FAULT=abc was accepted"
    expect_output 'PLATFORM_NAND_FAULT="abc" is refused'
    PLATFORM_NAND_FAULT=-4 PLATFORM_VI_RETRACE=immediate "$exe" >out.txt 2>&1 &
    pid=$!
    if ! until_within "$limit" grep -q "Saving has stopped" out.txt; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid"
        fail "no error screen: $(grep -i "save\|memory" out.txt | head -3)"
    fi
    grep -q "Internal memory error (screen 5)" out.txt || fail "not the screen of a damaged memory"
    kill -s TERM "$pid" || fail "cannot send SIGTERM"
    if ! until_within "$limit" ended "$pid"; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid"
        fail "POWER did not end the error screen's wait"
    fi
    wait "$pid"
    status=$?
    expect_status 0
    ;;
deterministic)
    # Two headless runs draw the same: every frame's digest matches. The demo's logic moves its world and
    # camera by game time, which the virtual retraces make the same in every run.
    PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=frame run 60
    expect_status 0
    grep "^GX frame" out.txt >first.txt
    PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=frame run 60
    expect_status 0
    grep "^GX frame" out.txt >second.txt
    [ "$(wc -l <first.txt)" -eq 60 ] || fail "$(wc -l <first.txt) frames reported, expected 60"
    cmp -s first.txt second.txt || fail "the two runs differ: $(diff first.txt second.txt | head -4)"
    ;;
models)
    # The demo's models are drawn in every frame (beyond the four vertices of the camera's clear), and no
    # record of them is refused.
    PLATFORM_GX_REPORT=frame run 10
    expect_status 0
    [ "$(grep -c '^GX frame' out.txt)" -eq 10 ] || fail "not every frame was reported"
    drawn="$(awk '/^GX frame/ { if ($(NF-3) > 4) n++ } END { print n + 0 }' out.txt)"
    [ "$drawn" -eq 10 ] || fail "$drawn of 10 frames drew more than the clear"
    ! grep -q -i "refused\|not drawn\|unbuilt" out.txt || fail "the demo's models were refused: $(grep -i 'refused\|not drawn\|unbuilt' out.txt | head -3)"
    ;;
animation)
    # The ribbon's wave loops while the camera sees it, and the drones start spinning as they speed up.
    PLATFORM_VI_RETRACE=virtual run 240
    expect_status 0
    expect_output "demo: t=1s ribbon wave at"
    waves="$(grep -o 'ribbon wave at [0-9.]* s (in view)' out.txt | awk '{ print $4 }' | sort -u | wc -l)"
    [ "$waves" -ge 3 ] || fail "the ribbon's wave did not move: $(grep 'ribbon wave' out.txt | head -3)"
    grep -q 'demo: t=[0-9]*s ribbon wave at .*; [1-9][0-9]* drones spinning' out.txt ||
        fail "no drone spun: $(grep 'drones spinning' out.txt | tail -2)"
    ;;
physics)
    # The demo's crates, whose physics comes from their model's collision box, fall onto the level's
    # ground and come to rest on it, their centres 0.8 above it: in real time, since physics steps by the
    # frame times measured.
    # The walker, a character proxy, walks across the ground and climbs the platform's 0.2 m step: its
    # centre then stands 0.7 above the ground.
    PLATFORM_VI_RETRACE=realtime run 480
    expect_status 0
    expect_output "demo: 3 crates fall onto the level's ground"
    expect_output "crate heights 0.80 0.80 0.80 (at rest)"
    expect_output "demo: the walker sets off across the level"
    expect_output " 0.70 10.0"
    ;;
sigint | sigterm | sigterm_pair | sigterm_blank)
    # sigterm_pair: two signals at once, as `timeout` sends them (to the process, then to its group).
    # sigterm_blank: one signal to a run that shows no frame (a load unit without logic or camera), sent
    # once its frame loop runs.
    sig="${case#sig}"
    sig="${sig%_pair}"
    sig="${sig%_blank}"
    sig="${sig^^}"
    number="$(kill -l "$sig")" || fail "no signal $sig"
    args=()
    [ "$case" != sigterm_blank ] || args=(-g DEMO -l LEVEL)
    "$exe" "${args[@]}" >out.txt 2>&1 &
    pid=$!
    # The signal is sent once the engine treats it as the POWER button: it does so first thing, so the
    # signal lands early in the start-up, and must still end the run cleanly.
    if ! until_within "$limit" ready_for "$pid" "$number" || ended "$pid" || ! is_engine "$pid"; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid"
        fail "the engine ended or never got ready for SIG$sig"
    fi
    # A run that shows nothing prints nothing either: a second of retraces puts it well into its frames.
    [ "$case" != sigterm_blank ] || sleep 1
    kill -s "$sig" "$pid" || fail "cannot send SIG$sig"
    if [ "$case" = sigterm_pair ]; then
        kill -s "$sig" "$pid" || fail "cannot send the second SIG$sig"
    fi
    if ! until_within "$limit" ended "$pid"; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid"
        fail "the engine did not end within ${limit}s of SIG$sig"
    fi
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
no_frames)
    # A load unit with no logic and no camera shows nothing; its frames are still paced and counted.
    run 120 -g DEMO -l LEVEL
    expect_status 0
    expect_frames 120
    ;;
help)
    # Usage, from any folder, without starting anything.
    mkdir empty || fail "cannot make a folder"
    cd empty || fail "cannot enter the folder"
    for option in -h --help; do
        bounded "$option"
        expect_status 0
        expect_output "Usage: eitesmora_ret.elf"
        expect_output "RELTIMESTAMP.INI"
        expect_output "PLATFORM_POWER_AFTER_FRAMES"
        ! grep -q "is missing" out.txt || fail "$option started the engine"
    done
    ;;
empty_disc)
    # Started outside a disc folder: plain errors that name the folder and what to do, never a stop.
    mkdir empty || fail "cannot make a folder"
    cd empty || fail "cannot enter the folder"
    run 5 -g DEMO -l START
    expect_status 1
    expect_output "ENGINE.INI is missing from the disc folder $PWD"
    expect_output "RELTIMESTAMP.INI is missing from the disc folder $PWD"
    expect_output "Start the engine in a disc folder"
    ;;
bad_settings)
    # Numbers that are none, or out of range: reported with key, value and what is expected; the
    # defaults run.
    without_setting WiiHWSkinVertCompressFlag
    printf 'LoadMemorySize = banana\nWiiHWSkinVertCompressFlag = 99\n' >>ENGINE.INI ||
        fail "cannot extend ENGINE.INI"
    run 5
    expect_status 0
    expect_output "Setting LoadMemorySize = BANANA is refused: a whole number from 32 to 67108864"
    expect_output "Setting WiiHWSkinVertCompressFlag = 99 is refused: a number from 0 to 3"
    expect_frames 5
    ;;
missing_module)
    # A load unit whose listed logic module is missing is refused, not run without its logic.
    rm DEMO/START/START.REL || fail "cannot remove START.REL"
    run 5
    [ "$status" -ne 0 ] && [ "$status" -lt 124 ] || fail "exit status $status, expected a plain failure"
    expect_output "START.REL"
    expect_output "logic module is missing"
    ;;
no_stamp)
    rm RELTIMESTAMP.INI || fail "cannot remove RELTIMESTAMP.INI"
    run 5
    expect_status 1
    expect_output "RELTIMESTAMP.INI is missing"
    ! grep -q "frames\{0,1\} ran" out.txt || fail "frames ran without a build stamp"
    ;;
wrong_engine)
    set_stamp LinkedAgainstEngine other_engine.elf
    run 5
    [ "$status" -ne 0 ] || fail "the engine accepted modules linked against another engine"
    expect_output "linked against OTHER_ENGINE.ELF"
    ;;
old_stamp)
    set_stamp RelTimeStamp "Mon Jan 01 00:00:00 2001"
    run 5
    expect_status 1
    expect_output "are not newer than this engine"
    ;;
framework_failure)
    run 5 -g DEMO -l NOSUCH
    [ "$status" -ne 0 ] && [ "$status" -ne 255 ] || fail "exit status $status, expected a failure other than -1"
    expect_output "InitializeFramework: loading the starting load unit DEMO.NOSUCH failed"
    expect_output "there is no such load unit"
    ;;
odd_input)
    # A settings file whose every line lacks '=', and an option the engine does not know: both are
    # reported, and the engine runs on its defaults and the command line.
    printf 'StartingGameName DEMO\nStartingLuName START\n' >ENGINE.INI || fail "cannot rewrite ENGINE.INI"
    run 5 -g DEMO -l START -z 3 --speed=fast stray
    expect_status 0
    expect_output "ENGINE.INI holds no setting: none of its lines is \"key = value\" (2 without '='"
    expect_output 'Unknown option "-z" (value "3") ignored'
    expect_output 'Unknown option "--speed" (value "fast") ignored'
    expect_output 'Argument "stray" ignored'
    ! grep -q 'Argument "3"\|Argument "START"' out.txt || fail "an option's value was taken for an argument"
    [ -n "$(frames_ran)" ] || fail "no frame count printed"
    ;;
mpal)
    # The MPAL TV format shows the NTSC modes.
    PLATFORM_VI_TVFORMAT=MPAL run 5
    expect_status 0
    expect_frames 5
    ;;
gx_report)
    # log: each frame's command log is written whole, a line per command however long the frame.
    PLATFORM_GX_REPORT=log run 3
    expect_status 0
    awk '/^GX frame/ { if (n != want) bad++; want = $4; n = 0; frames++; next }
         /^GX[A-Z]/ { n++ }
         END { if (n != want) bad++; exit (frames < 3 || bad != 0) }' out.txt ||
        fail "a frame's log does not hold one line per command"
    [ "$(wc -c <out.txt)" -gt 20000 ] || fail "the logs are too short to show a cut"
    # frame: each picture shown gets its digest, the same in two runs of the same frames.
    PLATFORM_GX_RASTER=on PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=frame run 5
    expect_status 0
    grep '^VI retrace' out.txt | head -n 5 >pictures1.txt
    [ "$(wc -l <pictures1.txt)" -eq 5 ] || fail "no picture digest per frame"
    grep -q '^VI retrace [0-9]*: picture 640x[0-9]*, digest [0-9a-f]\{16\}$' pictures1.txt ||
        fail "the picture line is not as documented"
    [ "$(sort -u -k5 pictures1.txt | wc -l)" -ge 2 ] || fail "every picture has one digest"
    PLATFORM_GX_RASTER=on PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=frame run 5
    grep '^VI retrace' out.txt | head -n 5 >pictures2.txt
    cmp -s pictures1.txt pictures2.txt || fail "two runs of the same frames show different pictures"
    # second: a line per second of video time, also when retraces come at once.
    for pacing in immediate virtual; do
        PLATFORM_VI_RETRACE=$pacing PLATFORM_GX_REPORT=second run 190
        expect_status 0
        [ "$(grep -c '^GX: frame' out.txt)" -ge 2 ] || fail "no line a second under $pacing retraces"
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
