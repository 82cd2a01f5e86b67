#!/usr/bin/env python3
"""hold_back.py stops the test programs under its folder and nothing else:
not a shell that names the folder, nor the program under the folder that
started it; and a program it stopped goes on when it is killed with
SIGKILL in the middle of a stop, however often.

    hold_back_tests.py --work DIR
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    work = os.path.abspath(p.parse_args().work)
    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(work, "build")
    os.makedirs(os.path.join(folder, "bin"))
    sleeper = os.path.join(folder, "bin", "sleeper")
    shell = os.path.join(folder, "bin", "shell")
    shutil.copy2(shutil.which("sleep"), sleeper)
    shutil.copy2(shutil.which("bash"), shell)

    program = subprocess.Popen([sleeper, "600"])
    bystander = subprocess.Popen(["bash", "-c", "sleep 600; # %s" % folder])
    failures = []
    try:
        for round in range(5):
            # Started by a program under the folder, which it must spare.
            holder = subprocess.Popen([shell, "-c", '"$0" "$1" "$2" 50; true', sys.executable,
                                       os.path.join(HERE, "hold_back.py"), folder])
            watched = [bystander.pid, holder.pid]
            deadline = time.monotonic() + 30
            while state(program.pid) != "T":
                wrong = "round %d: stopped what is no test program" % round
                if any(state(w) == "T" for w in watched) and wrong not in failures:
                    failures.append(wrong)
                if time.monotonic() > deadline:
                    failures.append("round %d: the test program was never stopped" % round)
                    break
                time.sleep(0.002)
            hold_back = [int(c) for c in open("/proc/%d/task/%d/children" % (holder.pid, holder.pid)).read().split()]
            for pid in hold_back:
                os.kill(pid, signal.SIGKILL)
            holder.wait()
            deadline = time.monotonic() + 10
            while state(program.pid) == "T" and time.monotonic() < deadline:
                time.sleep(0.02)
            if state(program.pid) == "T":
                failures.append("round %d: the test program stays stopped after a SIGKILL" % round)
                os.kill(program.pid, signal.SIGCONT)
    finally:
        for p in (program, bystander):
            os.kill(p.pid, signal.SIGCONT)
            p.kill()
            p.wait()
    if failures:
        print("FAILED: " + "; ".join(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
