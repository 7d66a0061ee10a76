#!/usr/bin/env python3
"""Damages the demo disc and its save folder file by file and runs the engine on each damaged copy.

  python3 scripts/damage-disc.py ENGINE DISC [--runs N] [--frames F] [--jobs J] [--seed S] [--keep DIR]
                                 [--only TEXT]

ENGINE is the engine executable (the sanitizer build's, for the campaign), DISC the demo disc folder. A
save folder is made first by a run of the engine on a copy of the disc. Then, for every file of the disc
and of the save folder, N runs each damage one copy of that file (random bit flips, words set to 0, all
ones, the top bit, small and large values in either byte order, truncation, a range copied over another;
in a logic module only its structure, which the engine checks before linking: see module_structure)
and run the engine for F frames, bounded in time. A run fails when it hangs, dies by a signal, prints a
sanitizer report, or ends with a failure status without naming the damaged file. The damaged copies of
failed runs are kept under DIR (--keep) with the engine's output. Exit status 1 when any run failed.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")


MODULE_HEADER = 96  # a logic module: its header, then the shared object


def module_structure(data):
    """The byte ranges of a logic module that the engine checks before linking: its header, the shared
    object's headers and its dynamic section. The code and data are the game's own; the format holds no
    check of their bytes, so damage there is the game's code misbehaving, not input the engine can refuse."""
    ranges = [(0, min(len(data), MODULE_HEADER + 52))]
    elf = data[MODULE_HEADER:]
    if len(elf) < 52 or elf[:4] != b"\x7fELF":
        return ranges
    phoff, shoff = struct.unpack_from("<II", elf, 28)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHxxH", elf, 42)[0:4]
    ranges.append((MODULE_HEADER + phoff, MODULE_HEADER + phoff + phentsize * phnum))
    ranges.append((MODULE_HEADER + shoff, MODULE_HEADER + shoff + shentsize * shnum))
    for i in range(phnum):
        at = phoff + i * phentsize
        if at + 32 <= len(elf):
            kind, offset, _, _, size = struct.unpack_from("<IIIII", elf, at)
            if kind == 2:  # the dynamic segment
                ranges.append((MODULE_HEADER + offset, MODULE_HEADER + offset + size))
    return [(a, min(b, len(data))) for a, b in ranges if a < min(b, len(data))]


def mutate(data, rng, ranges=None):
    """One to three damages of bytes `data` (inside `ranges` when given, except truncation); returns the
    damaged bytes and what was done."""
    data = bytearray(data)
    done = []

    def offset(width):
        inside = [(a, min(b, len(data))) for a, b in ranges or [] if min(b, len(data)) - a >= width]
        if inside:
            a, b = rng.choice(inside)
            return rng.randrange(a, b - width + 1)
        return rng.randrange(len(data) - width + 1)

    for _ in range(rng.randint(1, 3)):
        if not data:
            break
        kind = rng.choice(["flip", "word", "word", "truncate", "copy"])
        if kind == "flip":
            for _ in range(rng.randint(1, 8)):
                at = offset(1)
                data[at] ^= 1 << rng.randrange(8)
            done.append("bit flips")
        elif kind == "word" and len(data) >= 4:
            at = offset(4) & ~3 if rng.random() < 0.8 else offset(4)
            value = rng.choice([0, 0xFFFFFFFF, 0x80000000, rng.randint(1, 16), rng.randint(0x7FFFFF00, 0x7FFFFFFF),
                                rng.randint(0x10000, 0xFFFFFF), len(data), len(data) + rng.randint(1, 64)])
            order = rng.choice("<>")
            data[at:at + 4] = struct.pack(order + "I", value)
            done.append("word at %d = 0x%08X (%s)" % (at, value, "little" if order == "<" else "big"))
        elif kind == "truncate":
            size = rng.randrange(len(data))
            del data[size:]
            done.append("truncated to %d" % size)
        elif kind == "copy" and len(data) >= 8:
            length = rng.randint(4, min(256, len(data) // 2))
            source = rng.randrange(len(data) - length)
            target = offset(length) if not ranges else offset(4)
            length = min(length, len(data) - target)
            data[target:target + length] = data[source:source + length]
            done.append("%d bytes from %d copied to %d" % (length, source, target))
    return bytes(data), done


def run_engine(engine, folder, frames, seconds):
    env = dict(os.environ, PLATFORM_GX_RASTER="off", PLATFORM_VI_RETRACE="virtual",
               PLATFORM_POWER_AFTER_FRAMES=str(frames))
    try:
        result = subprocess.run([engine], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=seconds, start_new_session=True)
        return result.returncode, result.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as expired:
        return None, (expired.stdout or b"").decode("utf-8", "replace")


def names_file(output, relative):
    base = os.path.basename(relative)
    stem = os.path.splitext(base)[0]
    text = output.lower()
    return base.lower() in text or (len(stem) >= 3 and stem.lower() in text)


def one_run(args, pristine, relative, index):
    rng = random.Random("%d:%s:%d" % (args.seed, relative, index))
    work = tempfile.mkdtemp(prefix="damage-")
    try:
        disc = os.path.join(work, "disc")
        shutil.copytree(pristine, disc)
        path = os.path.join(disc, relative)
        with open(path, "rb") as f:
            data = f.read()
        damaged, done = mutate(data, rng, module_structure(data) if relative.upper().endswith(".REL") else None)
        with open(path, "wb") as f:
            f.write(damaged)
        status, output = run_engine(args.engine, disc, args.frames, args.seconds)
        if status is None:
            verdict = "hang"
        elif status < 0:
            verdict = "signal %s" % signal.Signals(-status).name
        elif SANITIZER.search(output):
            verdict = "sanitizer report"
        elif status != 0 and not names_file(output, relative):
            verdict = "refusal without the file's name"
        else:
            verdict = None
        if verdict is not None and args.keep:
            keep = os.path.join(args.keep, "%s.%d" % (relative.replace("/", "_"), index))
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, os.path.basename(relative)), "wb") as f:
                f.write(damaged)
            with open(os.path.join(keep, "output.txt"), "w") as f:
                f.write("%s\n%s\n%s" % (verdict, "; ".join(done), output))
        return relative, status, verdict, done
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine")
    parser.add_argument("disc")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--seconds", type=int, default=120, help="a run that takes longer hangs")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", default="")
    parser.add_argument("--only", default="", help="damage only the files whose path holds this text")
    args = parser.parse_args()
    if args.runs < 1 or args.frames < 1 or args.jobs < 1 or args.seconds < 1:
        parser.error("--runs, --frames, --seconds and --jobs take positive numbers")
    args.engine = os.path.realpath(args.engine)

    root = tempfile.mkdtemp(prefix="damage-disc-")
    try:
        # A copy of its own: a build during the campaign would replace the engine under it.
        engine = os.path.join(root, os.path.basename(args.engine))
        shutil.copy2(args.engine, engine)
        args.engine = engine
        pristine = os.path.join(root, "disc")
        shutil.copytree(args.disc, pristine)
        shutil.rmtree(os.path.join(pristine, "NAND"), ignore_errors=True)
        status, output = run_engine(args.engine, pristine, max(args.frames, 150), args.seconds)
        if status != 0 or not os.path.isdir(os.path.join(pristine, "NAND")):
            print("damage-disc: the undamaged disc does not run and save (status %s):\n%s" % (status, output))
            return 1
        files = sorted(os.path.relpath(os.path.join(d, f), pristine)
                       for d, _, names in os.walk(pristine) for f in names)
        files = [f for f in files if args.only in f]
        print("damage-disc: %d files x %d runs, %d frames each, %d jobs" % (len(files), args.runs, args.frames, args.jobs))
        table = {f: {"runs": 0, "ran": 0, "refused": 0, "failed": 0} for f in files}
        failures = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(one_run, args, pristine, f, i) for f in files for i in range(args.runs)]
            for future in concurrent.futures.as_completed(futures):
                relative, status, verdict, done = future.result()
                row = table[relative]
                row["runs"] += 1
                if verdict is not None:
                    row["failed"] += 1
                    failures.append((relative, verdict, done))
                elif status == 0:
                    row["ran"] += 1
                else:
                    row["refused"] += 1
        print("%-36s %6s %6s %8s %7s" % ("file", "runs", "ran", "refused", "failed"))
        for f in files:
            row = table[f]
            print("%-36s %6d %6d %8d %7d" % (f, row["runs"], row["ran"], row["refused"], row["failed"]))
        for relative, verdict, done in failures[:40]:
            print("FAILED %s: %s (%s)" % (relative, verdict, "; ".join(done)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
