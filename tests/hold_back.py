#!/usr/bin/env python3
"""Holds processes back as a machine whose scheduler stalls them: at random
moments, about RATE times a second, stops half of the test programs under
FOLDER for 20-120 ms, then lets them go on. With it, the tests can be shown
to hold on such a machine, for example:

    python3 tests/hold_back.py "$PWD/build" 2 & bash scripts/test.sh; kill %1

    hold_back.py FOLDER [RATE]

A test program is a program whose executable lies under FOLDER (the native
tests and the test relay), or a Windows program under FOLDER that Wine runs;
a shell, an editor or anything else that merely names the folder is never
stopped, nor is this program or one of its parents. Runs until it is
killed; a process it stopped is always let go, even when it is killed with
SIGKILL: a watchdog of its own lets them go once it is gone."""
import os
import random
import select
import signal
import sys
import time

# The programs of Wine's loaders: a Windows program runs in one of them.
WINE_LOADERS = {"wine", "wine64", "wine-preloader", "wine64-preloader"}


def program_path(pid, argument):
    """The Unix path of a program as its process names it: a path of Wine's
    drive Z: (Z:\\work\\x.exe) or of the Unix file system, relative to the
    process's folder or not; None on another of Wine's drives."""
    if len(argument) > 2 and argument[1] == ":":
        if argument[0] not in "Zz":
            return None
        argument = argument[2:].replace("\\", "/")
    elif not argument.startswith("/"):
        argument = os.path.join(os.readlink("/proc/%d/cwd" % pid), argument)
    return os.path.normpath(argument)


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return 0


def ancestry(pid):
    """The process and all its parents."""
    chain = set()
    while pid > 0 and pid not in chain:
        chain.add(pid)
        pid = parent_of(pid)
    return chain


def is_test_program(pid, folder):
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
        if exe.startswith(folder + "/"):
            return True
        if os.path.basename(exe) not in WINE_LOADERS:
            return False
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            program = program_path(pid, f.read().split(b"\0", 1)[0].decode("utf-8", "replace"))
    except OSError:
        return False
    return program is not None and program.lower().endswith(".exe") and program.startswith(folder + "/")


def test_programs(folder, spared):
    uid = os.getuid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in spared:
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != uid:
                continue
        except OSError:
            continue
        if is_test_program(int(entry), folder):
            found.append(int(entry))
    return found


def signal_all(pids, sig):
    for p in pids:
        try:
            os.kill(p, sig)
        except OSError:
            pass


def watch(reader):
    """The watchdog: keeps the processes last named as stopped, and lets
    them go when the holder is gone (its end of the pipe closes)."""
    os.setsid()
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, signal.SIG_IGN)
    held = []
    pending = b""
    while True:
        select.select([reader], [], [])
        data = os.read(reader, 4096)
        if not data:
            signal_all(held, signal.SIGCONT)
            os._exit(0)
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            held = [int(p) for p in line.split()]


def start_watchdog():
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(writer)
        watch(reader)
    os.close(reader)
    return pid, writer


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = os.path.realpath(sys.argv[1])
    rate = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0

    def end(*_):
        raise SystemExit(0)

    # Whatever ends this, what it stopped goes on.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, end)
    watchdog, tell = start_watchdog()
    spared = ancestry(os.getpid()) | {watchdog}
    while True:
        time.sleep(random.expovariate(rate))
        pids = test_programs(folder, spared)
        if not pids:
            continue
        stopped = random.sample(pids, max(1, len(pids) // 2))
        # The watchdog learns of them before they stop.
        os.write(tell, (" ".join(str(p) for p in stopped) + "\n").encode())
        try:
            signal_all(stopped, signal.SIGSTOP)
            time.sleep(random.uniform(0.02, 0.12))
        finally:
            signal_all(stopped, signal.SIGCONT)
            os.write(tell, b"\n")


if __name__ == "__main__":
    main()
