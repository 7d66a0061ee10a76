#!/usr/bin/env python3
"""Presses POWER (SIGTERM or SIGINT) at random moments of demo runs and checks how each run ends.

  python3 scripts/power-runs.py ENGINE DISC [--runs N] [--within SECONDS] [--seed S]

Each of N runs (50 by default) starts the engine, paced in real time, on one copy of the disc DISC whose
save folder is kept from run to run, and sends SIGTERM or SIGINT after a random time of up to SECONDS
(4 by default: start-up, the loading and unloading of a load unit, the start-up cut-scene and the first
saves lie in them), counted from the moment the engine catches the signal (its first step; before it the
dynamic loader is still mapping the program's libraries, and a signal ends any program whose code has not
run yet). A run passes when the engine ends within 30 s with status 0 and its "frames ran"
message, never by the signal; the next run then reads the save: the old or the new one, never a damaged
one ("demo: the save is damaged"). Exit status 1 when any run failed.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def wait_until_it_hears(engine, which):
    """Waits until the engine catches the signal: before that the dynamic loader is still mapping the
    program's libraries (some 20-30 ms here), and a signal then ends any program, whose code has not run."""
    path = "/proc/%d/status" % engine.pid
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and engine.poll() is None:
        try:
            with open(path) as f:
                caught = [int(l.split()[1], 16) for l in f if l.startswith("SigCgt:")]
        except OSError:
            return
        if caught and caught[0] & (1 << (which - 1)):
            return
        time.sleep(0.0005)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine")
    parser.add_argument("disc")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--within", type=float, default=4.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.runs < 1 or args.within <= 0:
        parser.error("--runs and --within take positive numbers")
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="power-runs-")
    failures = 0
    try:
        disc = os.path.join(work, "disc")
        shutil.copytree(args.disc, disc)
        shutil.rmtree(os.path.join(disc, "NAND"), ignore_errors=True)
        env = dict(os.environ, PLATFORM_GX_RASTER="off")
        env.pop("PLATFORM_VI_RETRACE", None)  # paced: the moments are moments of the run's real time
        for run in range(args.runs):
            which = rng.choice([signal.SIGTERM, signal.SIGINT])
            after = rng.uniform(0.0, args.within)
            with open(os.path.join(work, "out.txt"), "w+b") as out:
                engine = subprocess.Popen([os.path.realpath(args.engine)], cwd=disc, env=env, stdout=out,
                                          stderr=subprocess.STDOUT)
                wait_until_it_hears(engine, which)
                time.sleep(after)
                engine.send_signal(which)
                try:
                    status = engine.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    engine.kill()
                    status = "hang"
                out.seek(0)
                output = out.read().decode("utf-8", "replace")
            problem = None
            if status == "hang":
                problem = "did not end within 30 s"
            elif status < 0:
                problem = "ended by signal %s" % signal.Signals(-status).name
            elif status != 0:
                problem = "ended with status %d" % status
            elif not re.search(r"\d+ frames? ran", output):
                problem = "printed no frame count"
            elif "the save is damaged" in output:
                problem = "found the last run's save damaged"
            state = [l for l in output.splitlines() if l.startswith("demo: the last run saved") or
                     l.startswith("demo: no save yet") or "the save" in l][:1]
            print("run %2d: %s after %.2f s: %s%s" % (run + 1, which.name, after,
                                                      problem or "ok", " (%s)" % state[0] if state else ""))
            if problem:
                failures += 1
                print(output[-3000:])
        print("power-runs: %d of %d runs failed" % (failures, args.runs))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
