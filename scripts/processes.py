#!/usr/bin/env python3
"""Ends processes the run command started, and only those: a process id is
free again once its process has ended and been reaped, and the system soon
gives it to another, which a signal sent by the number alone would reach.

    processes.py keep LOCK COMMAND...
        runs COMMAND as a child and, once LOCK can be locked alone (every
        user of the command holds it shared, so when the last has ended,
        however it ended), or once it is told to end itself, ends the child
        and waits for it. The child is
        held by a pidfd: a child that has ended by itself is never signalled,
        whatever now has its number. Ends when the child has ended.
    processes.py started PID
        prints the moment (clock ticks since boot) at which PID started;
        with the number it names that process alone.
    processes.py end PID STARTED
        ends PID, if it is still the process that started at STARTED, and
        waits for it; a process that does not end within seconds is killed.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import threading

GRACE_SECONDS = 5


def started(pid):
    """The start time of the process pid, or None when there is none."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    # The name in parentheses may hold spaces and parentheses itself.
    return int(stat[stat.rindex(")") + 2:].split()[19])


def end_by_handle(handle, wait):
    """Ends the process the pidfd holds: SIGTERM, then after the grace
    SIGKILL; wait() reaps it where it is a child."""
    try:
        signal.pidfd_send_signal(handle, signal.SIGTERM)
    except ProcessLookupError:
        pass
    if not select.select([handle], [], [], GRACE_SECONDS)[0]:
        try:
            signal.pidfd_send_signal(handle, signal.SIGKILL)
        except ProcessLookupError:
            pass
        select.select([handle], [], [])
    wait()


def end(pid, start):
    try:
        handle = os.pidfd_open(pid)
    except ProcessLookupError:
        return 0
    try:
        # Opened first, checked after: a number handed on in between names
        # another start, and the handle is let go unused.
        if started(pid) != start:
            return 0
        end_by_handle(handle, lambda: None)
    finally:
        os.close(handle)
    return 0


def keep(lock, command):
    child = subprocess.Popen(command)
    # Not reaped before this: the number is still the child's.
    handle = os.pidfd_open(child.pid)
    wake_read, wake_write = os.pipe()

    def wait_alone():
        with open(lock, "a") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            os.write(wake_write, b"x")
            # Held until the child has ended, so that a user that comes
            # meanwhile waits and then starts a new one.
            threading.Event().wait()

    threading.Thread(target=wait_alone, daemon=True).start()
    # A keeper told to end ends its child first.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: os.write(wake_write, b"x"))
    ready = select.select([handle, wake_read], [], [])[0]
    if wake_read not in ready:
        child.wait()
        return 0
    end_by_handle(handle, child.wait)
    return 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "keep":
        return keep(argv[1], argv[2:])
    if len(argv) == 2 and argv[0] == "started":
        start = started(int(argv[1]))
        if start is None:
            return 1
        print(start)
        return 0
    if len(argv) == 3 and argv[0] == "end":
        return end(int(argv[1]), int(argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
