#!/usr/bin/env python3
"""Holds processes back as a machine whose scheduler stalls them: at random
moments, about RATE times a second, stops half of the processes whose
command line matches PATTERN for 20-120 ms, then lets them go on. With it,
the tests can be shown to hold on such a machine, for example:

    python3 tests/hold_back.py "$PWD/build" 2 & bash scripts/test.sh; kill %1

Runs until it is killed; a process it stopped is always let go."""
import os
import random
import signal
import subprocess
import sys
import time


def matching(pattern):
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-f", pattern], capture_output=True,
                           text=True).stdout.split()
    return [int(p) for p in found if int(p) != os.getpid()]


def signal_all(pids, sig):
    for p in pids:
        try:
            os.kill(p, sig)
        except OSError:
            pass


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    pattern = sys.argv[1]
    rate = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0

    def end(*_):
        raise SystemExit(0)

    # Whatever ends this, what it stopped goes on.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, end)
    while True:
        time.sleep(random.expovariate(rate))
        pids = matching(pattern)
        if not pids:
            continue
        stopped = random.sample(pids, max(1, len(pids) // 2))
        try:
            signal_all(stopped, signal.SIGSTOP)
            time.sleep(random.uniform(0.02, 0.12))
        finally:
            signal_all(stopped, signal.SIGCONT)


if __name__ == "__main__":
    main()
