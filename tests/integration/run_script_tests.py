"""The run command, scripts/run.sh, as users run it: its installations keep
a media port each, whatever their Settings did (scripts/installation.sh,
which it runs before every start); any number of them start at once; the
keepers of what they share end only what they started; a run command that
was killed is repaired by the next.

    run_script_tests.py media_ports --work DIR
        the ports it chooses: one of its own per installation, kept from one
        start to the next, chosen again when its file is damaged, and apart
        when installations start together (no Wine)
    run_script_tests.py keeper_and_a_reused_id --work DIR
        the relay's keeper, whose relay ended by itself and whose number a
        stranger took, ends nothing when the last user goes (no Wine; in a
        process namespace of its own)
    run_script_tests.py SCENARIO --relay RELAY --bin WINBIN --work DIR
        settings_ok_in_two_installations: two users on one machine press OK
            in Settings, which puts the default port back in both; after
            the run command's step both start and sign in again at once
        started_together: two and three run commands started at the same
            instant, several times: each on a display of its own, one relay
            with a readable log, every program up; a Ctrl-C ends one and
            leaves the others, and Ctrl-C of the rest leaves nothing behind
        killed_and_run_again: a run command killed with SIGKILL, run again,
            ends the program it left and starts it anew: the program calls
"""
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

from harness import ROOT, WINE_ENV, Client, Failure, check, free_port, loopback_address, run_scenario
from program_tests import (ACCEPT, CALL_BUTTON, IDOK, SIGN_IN_CAPTION, User, exit_both, open_settings, poll,
                           settings_closed, two_users)

SCRIPT = os.path.join(ROOT, "scripts", "installation.sh")
RUN_SCRIPT = os.path.join(ROOT, "scripts", "run.sh")
PROCESSES = os.path.join(ROOT, "scripts", "processes.py")
DEFAULT_PORT = 11500
INTERRUPTED = 130


def installation_sh(function, *args):
    """The command that runs a function of the run command's installation.sh."""
    return ["bash", "-c", 'source "$0"; %s "$@"' % function, SCRIPT] + list(args)


def media_port(run, name):
    out = subprocess.run(installation_sh("pelvane_media_port", run, name),
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(out.returncode == 0, "pelvane_media_port %s: %s" % (name, out.stderr.strip()))
    return int(out.stdout.strip())


def media_ports(work):
    run = os.path.join(os.path.abspath(work), "run")
    shutil.rmtree(run, ignore_errors=True)
    a, b = media_port(run, "a"), media_port(run, "b")
    check(a != b and DEFAULT_PORT not in (a, b), "first ports: a %d, b %d" % (a, b))
    check(media_port(run, "a") == a and media_port(run, "b") == b, "the ports are kept from one start to the next")

    for damaged in ("", "port\n", "1\n"):
        with open(os.path.join(run, "a", "media-port"), "w") as f:
            f.write(damaged)
        a = media_port(run, "a")
        check(a not in (b, DEFAULT_PORT), "a damaged file %r gives %d, b has %d" % (damaged, a, b))

    names = ["n%d" % i for i in range(8)]
    together = [subprocess.Popen(installation_sh("pelvane_media_port", run, n), stdout=subprocess.PIPE, text=True)
                for n in names]
    ports = [int(p.communicate()[0].strip()) for p in together] + [a, b]
    check(len(set(ports)) == len(ports) and DEFAULT_PORT not in ports,
          "installations started together share ports: %s" % ports)
    for n, port in zip(names, ports):
        check(media_port(run, n) == port, "%s: its port changed" % n)


def set_media_port(s, u, port):
    """The run command's step before a start, in the user's installation."""
    done = subprocess.run(installation_sh("pelvane_set_media_port", u.install, s.binaries, str(port)),
                          env=u.hands.env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(done.returncode == 0, "%s: the port step failed: %s" % (u.hands.name, done.stderr.strip()))
    # The step leaves no tool in the installation; the test's own goes back.
    shutil.copy2(os.path.join(s.binaries, "install_config.exe"), u.install)


def settings_ok_in_two_installations(s):
    relay, alice, bob = two_users(s)
    run = os.path.join(s.work, "run")
    devices = {alice: "Alice Desk", bob: "Bob Laptop"}
    own = {}
    for u in (alice, bob):
        name = u.hands.name
        # The port the run command keeps for the installation; a free one
        # here, since this machine may run anything on the others.
        os.makedirs(os.path.join(run, name))
        with open(os.path.join(run, name, "media-port"), "w") as f:
            f.write("%d\n" % free_port(socket.SOCK_DGRAM))
        own[u] = media_port(run, name)

    for u in (alice, bob):
        u.ui("command", open_settings(u), IDOK)
        settings_closed(u)
        check(u.configure("--show-port") == str(DEFAULT_PORT), "%s: OK in Settings keeps the port" % u.hands.name)
    exit_both((alice, bob))

    for u in (alice, bob):
        set_media_port(s, u, own[u])
        check(u.configure("--show-port") == str(own[u]), "%s: its own port is not set" % u.hands.name)
        saved = u.configure("--show")
        check(saved == "user=%s@pelvane.test password=" % u.hands.name, "%s: the step lost the settings: %r" % (
            u.hands.name, saved))

    # Both at once again, each on its own port.
    for u in (alice, bob):
        u.process = u.start()
        u.sign_in("%s@pelvane.test" % u.hands.name)
        u.main = u.frame(devices[u])
    relay.wait_log('(alice@pelvane.test) > 104 contact state name=E16"bob@pelvane.test" state=0')
    exit_both((alice, bob))


# ---------------------------------------------------------------- keepers

def keeper_inside(work):
    """In a process namespace of its own (process 1 here): a user holds the
    lock; the keeper's child ends by itself and a stranger is given its
    number; the user goes, and the keeper must leave the stranger alone."""
    lock = os.path.join(work, "users.lock")
    user = open(lock, "a")
    fcntl.flock(user, fcntl.LOCK_SH)
    # The child reads a pipe of its own until the test lets it end.
    feed = os.path.join(work, "feed")
    os.mkfifo(feed)
    reader = "import sys; open(sys.argv[1], 'rb').read()"
    keeper = subprocess.Popen([sys.executable, PROCESSES, "keep", lock, sys.executable, "-c", reader, feed])

    def kept():
        for pid in open("/proc/%d/task/%d/children" % (keeper.pid, keeper.pid)).read().split():
            try:
                if reader.encode() in open("/proc/%s/cmdline" % pid, "rb").read():
                    return int(pid)
            except OSError:
                pass
        return None
    child = poll(kept, lambda c: c, 10000, lambda c: "the keeper started nothing")
    with open(feed, "wb"):
        pass
    # Ended and reaped: its number is free.
    poll(lambda: os.path.exists("/proc/%d" % child), lambda there: not there, 10000,
         lambda there: "the keeper's child %d is never reaped" % child)
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(child - 1))
    stranger = subprocess.Popen(["sleep", "600"])
    try:
        check(stranger.pid == child, "the stranger got %d, not the freed %d" % (stranger.pid, child))
        fcntl.flock(user, fcntl.LOCK_UN)
        user.close()
        try:
            keeper.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("the keeper does not end once its child has ended and its users are gone")
        check(stranger.poll() is None, "the keeper ended the stranger that took its child's number (status %s)"
              % stranger.returncode)
    finally:
        stranger.kill()
        stranger.wait()


def keeper_and_a_reused_id(work):
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    done = subprocess.run(["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                           sys.executable, os.path.abspath(__file__), "keeper_inside", work],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    check(done.returncode == 0, "in a process namespace of its own: %s%s" % (done.stdout, done.stderr))


# ---------------------------------------------------------------- the run command

class RunHands(Client):
    """ui_driver.exe in the Wine prefix and on the display of an
    installation the run command started."""

    def __init__(self, s, name, prefix, display):
        self.name = name
        self.program = "ui_driver.exe"
        self.folder = os.path.join(s.work, "hands-%s-%d" % (name, len(s.clients)))
        self.install = self.folder
        os.makedirs(self.folder)
        shutil.copy2(os.path.join(s.binaries, self.program), self.folder)
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=display, **WINE_ENV)
        self.process = None
        self.runs = 0
        s.clients.append(self)

    def close(self):
        # The prefix is the run command's: it ends what runs there.
        self.stop()


class RunCommands:
    """Run commands of one machine: their installations under the work
    folder, their relay on a loopback address of their own, their sound
    servers their own (no other answers them)."""

    def __init__(self, s):
        self.s = s
        self.run = os.path.join(s.work, "run")
        self.host = loopback_address(73)
        home = os.path.join(s.work, "home")
        os.makedirs(home)
        client_conf = os.path.join(home, "client.conf")
        with open(client_conf, "w") as f:
            f.write("default-server = unix:%s/none\nautospawn = no\n" % home)
        self.env = dict(os.environ, PELVANE_RUN_DIR=self.run, PELVANE_RUN_HOST=self.host,
                        PELVANE_RUN_BIN=s.binaries, PELVANE_RUN_RELAY=s.relay_binary, WINEPREFIX=s.base_prefix,
                        HOME=home, XDG_RUNTIME_DIR=home, PULSE_CLIENTCONFIG=client_conf)
        for name in ("DISPLAY", "PULSE_SERVER", "WINESERVER"):
            self.env.pop(name, None)
        self.started = []

    def start(self, *names):
        """The commands for the installations, started at the same instant
        (each waits at a pipe until the test opens it, once all are
        started), each as a terminal's job: a process group of its own."""
        gate = os.path.join(self.s.work, "gate-%d" % len(self.started))
        os.mkfifo(gate)
        commands = []
        for name in names:
            out = open(os.path.join(self.s.work, "run-%s-%d.txt" % (name, len(self.started))), "w")
            # A terminal's shell starts its jobs with Ctrl-C's signal in
            # place, whatever it found itself.
            p = subprocess.Popen(["bash", "-c", 'exec 3<"$1" && exec 3<&- && exec "$2" "$3"', "-", gate,
                                  RUN_SCRIPT, name], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            commands.append(RunCommand(self, name, p, out.name, RunCommand.shown(os.path.join(self.run, name))))
        with open(gate, "w"):
            # Open until every one has passed.
            poll(lambda: [c for c in commands if c.command_line()[1:2] != [RUN_SCRIPT]], lambda waiting: not waiting,
                 30000, lambda waiting: "%s never passed the gate" % [c.name for c in waiting])
        self.started += commands
        return commands

    def left_behind(self):
        """Every process that runs with this machine's run folder in its
        environment: everything a run command started inherits it."""
        mark = ("PELVANE_RUN_DIR=%s" % self.run).encode()
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark in f.read().split(b"\0"):
                        with open("/proc/%s/cmdline" % entry, "rb") as c:
                            left.append("%s %s" % (entry, c.read().replace(b"\0", b" ").decode("latin-1")))
            except OSError:
                continue
        return left

    def relay_listens(self):
        try:
            socket.create_connection((self.host, 20015), 2).close()
            return True
        except OSError:
            return False

    def relay_log(self):
        with open(os.path.join(self.run, "relay", "relay.log"), "rb") as f:
            return f.read()

    def relay_control(self):
        values = dict(line.split("=", 1) for line in open(os.path.join(self.run, "relay", "info")).read().split())
        return RelayControl(int(values["control"]))

    def interrupt(self, commands):
        """A Ctrl-C at each command's terminal, all at once: each ends with
        the status of an interrupted command, and says nothing of its
        program's display."""
        for c in commands:
            os.killpg(c.process.pid, signal.SIGINT)
        for c in commands:
            c.ends_with(INTERRUPTED, "a Ctrl-C")
            check("X connection" not in c.output(), "%s: %s" % (c.name, c.output()))

    def nothing_left(self):
        poll(self.left_behind, lambda left: not left, 30000,
             lambda left: "the run commands left behind: %s" % left)
        check(not self.relay_listens(), "the relay still listens")

    def close(self):
        for c in self.started:
            if c.process.poll() is None:
                os.killpg(c.process.pid, signal.SIGINT)
        for c in self.started:
            try:
                c.process.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(c.process.pid, signal.SIGKILL)
                c.process.wait()


class RunCommand:
    def __init__(self, machine, name, process, out, before):
        self.machine = machine
        self.name = name
        self.process = process
        self.out = out
        self.folder = os.path.join(machine.run, name)
        # What the installation's display file said as the command started:
        # a command that was killed leaves its own.
        self.before = before

    @staticmethod
    def shown(folder):
        """The display file's words: the display, and the virtual display's
        process and start."""
        try:
            return open(os.path.join(folder, "display")).read().split()
        except OSError:
            return []

    def output(self):
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return f.read()

    def command_line(self):
        """What the command's process runs: bash and the script, once it is
        past the gate."""
        try:
            with open("/proc/%d/cmdline" % self.process.pid, "rb") as f:
                return f.read().decode("latin-1").split("\0")
        except OSError:
            return []

    def display(self):
        """The virtual display the command's program runs on, once it runs."""
        def shown():
            check(self.process.poll() is None, "%s ended (%s): %s" % (self.name, self.process.returncode,
                                                                      self.output()))
            return self.shown(self.folder)
        words = poll(shown, lambda w: w and w != self.before, 240000,
                     lambda w: "%s shows no display: %s" % (self.name, self.output()))
        return words[0]

    def sign_in_windows(self, display):
        """The top-level windows on the display that carry the sign-in caption."""
        tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL).stdout
        caption = '"%s"' % self.machine.s.texts[SIGN_IN_CAPTION]
        return [line for line in tree.splitlines() if caption in line]

    def up(self):
        """Its display, once the program's sign-in dialog shows there, alone."""
        display = self.display()
        windows = poll(lambda: self.sign_in_windows(display), lambda w: w, 120000,
                       lambda w: "%s: no sign-in dialog on %s: %s" % (self.name, display, self.output()))
        check(len(windows) == 1, "%s: %d sign-in dialogs on %s" % (self.name, len(windows), display))
        return display

    def hands(self, display):
        return RunHands(self.machine.s, self.name, os.path.join(self.folder, "prefix"), display)

    def ends_with(self, status, why):
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("%s: %s did not end it within 60 s: %s" % (self.name, why, self.output()))
        check(self.process.returncode == status, "%s: %s ended it with %d, not %d: %s" % (
            self.name, why, self.process.returncode, status, self.output()))


class RelayControl:
    """The control port of the relay the run commands share."""

    def __init__(self, port):
        self.control = socket.create_connection(("127.0.0.1", port))
        self.replies = self.control.makefile("r")

    def wait_log(self, text, ms=30000):
        self.control.sendall(("wait %d %s\n" % (ms, text)).encode())
        reply = self.replies.readline().rstrip("\n")
        check(reply.startswith("ok"), "the relay logged no %r: %s" % (text, reply))

    def close(self):
        self.control.close()


def started_together(s):
    machine = RunCommands(s)
    try:
        for count in (2, 3, 2, 3):
            commands = machine.start(*"abc"[:count])
            displays = [c.up() for c in commands]
            check(len(set(displays)) == count, "installations share displays: %s" % displays)
            said = "".join(c.output() for c in commands)
            check(said.count("] test relay on %s:20015" % machine.host) == 1,
                  "not one relay started: %s" % said)
            log = machine.relay_log()
            check(b"\0" not in log and b"relay ready" in log.split(b"\n")[0],
                  "the relay's log is written over: %r" % log[:200])

            # The first ends; the others run on, on their displays, with the relay.
            machine.interrupt(commands[:1])
            for c, display in zip(commands[1:], displays[1:]):
                check(c.process.poll() is None, "%s ended with the first: %s" % (c.name, c.output()))
                check(len(c.sign_in_windows(display)) == 1, "%s's program ended with the first" % c.name)
            check(machine.relay_listens(), "the relay ended with the first")

            machine.interrupt(commands[1:])
            machine.nothing_left()
    finally:
        machine.close()


def killed_and_run_again(s):
    machine = RunCommands(s)
    try:
        users = {}
        commands = dict(zip("ab", machine.start("a", "b")))
        for name, account, device in (("a", "alice", "Alice Desk"), ("b", "bob", "Bob Laptop")):
            u = User(s, name, commands[name].hands(commands[name].up()))
            u.sign_in("%s@pelvane.test" % account)
            u.enrol(device)
            u.main = u.frame(device)
            users[name] = u
        relay = machine.relay_control()
        relay.wait_log('(alice@pelvane.test) > 104 contact state name=E16"bob@pelvane.test" state=0')

        # As a closed terminal window can: nothing of the script runs its traps.
        commands["a"].process.kill()
        commands["a"].process.wait()
        users["a"].hands.stop()
        again = machine.start("a")[0]
        display = again.display()
        check("installation a runs without its scripts/run.sh" in again.output(),
              "no word of the program left running: %s" % again.output())

        # Started anew, it asks for the password again (it keeps it only for
        # an automatic sign-in).
        alice = User(s, "a", again.hands(display))
        alice.sign_in("alice@pelvane.test")
        alice.main = alice.frame("Alice Desk")
        alice.contact_action(alice.main, "Bob Baker", CALL_BUTTON)
        users["b"].press(users["b"].main, ACCEPT)
        relay.wait_log("< 16 ")
        relay.wait_log("media connected", 60000)
        relay.close()
        machine.interrupt([commands["b"], again])
        machine.nothing_left()
    finally:
        machine.close()


if __name__ == "__main__":
    plain = {"media_ports": media_ports, "keeper_and_a_reused_id": keeper_and_a_reused_id}
    if len(sys.argv) == 3 and sys.argv[1] == "keeper_inside":
        try:
            keeper_inside(sys.argv[2])
        except Failure as e:
            print(e)
            sys.exit(1)
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] in plain and sys.argv[2] == "--work":
        try:
            plain[sys.argv[1]](sys.argv[3])
        except Failure as e:
            print("FAILED %s: %s" % (sys.argv[1], e))
            sys.exit(1)
        print("passed " + sys.argv[1])
        sys.exit(0)
    sys.exit(run_scenario({"settings_ok_in_two_installations": settings_ok_in_two_installations,
                           "started_together": started_together,
                           "killed_and_run_again": killed_and_run_again}))
