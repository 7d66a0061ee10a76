#!/usr/bin/env bash
# Profiles the demo under callgrind and prints its instructions per folder (exclusive counts, the
# subsystems under Engine/ and Libraries/ two levels deep), then the costliest functions. FRAMES=N frames
# (default 600) on virtual retraces (each frame 1/60 s of game time, so the sound stand-in mixes just that
# however slow callgrind makes the frame); PLATFORM_GX_RASTER=off leaves the pixels out (the graphics
# stand-in then only records). Builds the engine and the demo disc first (as run-demo.sh; JOBS=N caps the build's
# parallel jobs). OUT=file keeps the callgrind output (default: a file in the build folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-dir.sh"
bash "$root/scripts/build.sh" --target eitesmora_ret demo_disc
frames="${FRAMES:-600}"
out="${OUT:-$build/demo-profile.callgrind}"
cd "$build/Executable/Demo"
# Precise registers at every memory access: the graphics stand-in lets writes to watched memory fault and go
# on, which valgrind resumes correctly only then (PLATFORM_VALGRIND_PRECISE tells the stand-in so).
PLATFORM_POWER_AFTER_FRAMES="$frames" PLATFORM_VI_RETRACE=virtual PLATFORM_GX_REPORT=none PLATFORM_VALGRIND_PRECISE=1 \
  valgrind --tool=callgrind --px-default=allregs-at-mem-access --px-file-backed=allregs-at-mem-access \
  --callgrind-out-file="$out" ../eitesmora_ret.elf >/dev/null 2>&1
callgrind_annotate --auto=no --threshold=100 "$out" | python3 -c '
import collections, re, sys
frames = int(sys.argv[1])
by_folder = collections.Counter()
functions = []
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*?):(.*?)( \[.*\])?\s*$", line)
    if not m:
        continue
    count = int(m.group(1).replace(",", ""))
    path = re.sub(r"^.*?/(Engine|Libraries|Platform|Demo|Executable|Tools|Testing)/", r"\1/", m.group(2))
    parts = path.split("/")
    if parts[0] in ("Engine", "Libraries"):
        folder = "/".join(parts[:3])
    elif parts[0] in ("Platform", "Demo", "Executable", "Tools", "Testing"):
        folder = "/".join(parts[:2])
    else:
        folder = "C library, kernel interface, unknown"
    by_folder[folder] += count
    functions.append((count, folder, m.group(3)[:90]))
total = sum(by_folder.values())
print("%d instructions, %d per frame over %d frames" % (total, total // frames, frames))
for folder, count in by_folder.most_common(25):
    print("%6.2f%%  %12d per frame  %s" % (100.0 * count / total, count // frames, folder))
print()
for count, folder, name in sorted(functions, reverse=True)[:15]:
    print("%6.2f%%  %s: %s" % (100.0 * count / total, folder, name))
' "$frames"
