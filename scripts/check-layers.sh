#!/usr/bin/env bash
# Checks that the include graph of the source tree runs one way:
#   Executable -> Engine/framework -> Engine/Libraries -> Libraries/Base
# with Platform/ included only by the hardware-facing code (WII folders and *_SP files), the executable's
# start-up and tests; that no framework folders include each other, directly or round a cycle; and that
# only tests, benchmarks, fuzz targets and the build's own tools include the content builder (Tools/),
# which itself may read the format headers of any layer and of the platform; and that the shared test
# helpers (Testing/) are included by tests and test-only headers alone and include nothing of the engine
# themselves. Fuzz targets count as tests.
# Prints every offending include and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

find Libraries Engine Executable Platform Tools Testing -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    awk '
function rank(path) {
    if (path ~ /^Libraries\/Base\//) return 1
    if (path ~ /^Engine\/Libraries\//) return 2
    if (path ~ /^Engine\/framework\//) return 3
    if (path ~ /^Executable\//) return 4
    return 0
}
function folder(path,    parts) { split(path, parts, "/"); return parts[3] }
BEGIN { bad = 0 }
{
    split($0, f, ":")
    file = f[1]; line = f[2]
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
    test = file ~ /_(test|bench|testutil|fuzz)\.(cpp|h)$/ || file ~ /Test(Util|Disc)\.h$/
    hardware = file ~ /\/WII\// || file ~ /_SP\.(cpp|h)$/
    where = file ":" line ": " inc
    if (file ~ /^Testing\//) {
        if (!(inc ~ /^Testing\//)) { print where "  (the test helpers include the engine)"; bad = 1 }
        next
    }
    if (inc ~ /^Testing\//) {
        if (!test) { print where "  (the test helpers outside tests)"; bad = 1 }
        next
    }
    if (inc ~ /^Platform\//) {
        if (!(file ~ /^Platform\// || file ~ /^Executable\// || file ~ /^Tools\// || test || hardware)) {
            print where "  (the platform outside the hardware-facing code)"; bad = 1
        }
        next
    }
    if (file ~ /^Platform\//) { print where "  (the platform includes the engine)"; bad = 1; next }
    if (inc ~ /^Tools\//) {
        if (!(file ~ /^Tools\// || file ~ /^Executable\/DemoDisc\// || test)) {
            print where "  (the content builder outside tests and tools)"; bad = 1
        }
        next
    }
    if (test) next
    if (rank(inc) > rank(file) && rank(file) > 0) { print where "  (a layer includes one above it)"; bad = 1; next }
    if (rank(file) == 3 && rank(inc) == 3 && folder(file) != folder(inc)) {
        edge[folder(file) SUBSEP folder(inc)] = where
        node[folder(file)] = 1; node[folder(inc)] = 1
    }
}
END {
    # Framework folders that reach each other: a cycle of folder includes.
    for (a in node) for (b in node) reach[a, b] = ((a, b) in edge)
    for (k in node) for (a in node) if (reach[a, k]) for (b in node) if (reach[k, b]) reach[a, b] = 1
    for (e in edge) {
        split(e, ab, SUBSEP)
        if (reach[ab[2], ab[1]]) { print edge[e] "  (framework folders " ab[1] " and " ab[2] " reach each other)"; bad = 1 }
    }
    exit bad
}'
