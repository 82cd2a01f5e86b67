"""The run command's installations keep a media port each, whatever their
Settings did (scripts/installation.sh, which scripts/run.sh runs before
every start).

    run_script_tests.py media_ports --work DIR
        the ports it chooses: one of its own per installation, kept from one
        start to the next, chosen again when its file is damaged, and apart
        when installations start together (no Wine)
    run_script_tests.py settings_ok_in_two_installations --relay RELAY --bin WINBIN --work DIR
        two users on one machine press OK in Settings, which puts the
        default port back in both; after the run command's step both start
        and sign in again at once
"""
import os
import shutil
import socket
import subprocess
import sys

from harness import ROOT, Failure, check, free_port, run_scenario
from program_tests import IDOK, exit_both, open_settings, settings_closed, two_users

SCRIPT = os.path.join(ROOT, "scripts", "installation.sh")
DEFAULT_PORT = 11500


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


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "media_ports" and sys.argv[2] == "--work":
        try:
            media_ports(sys.argv[3])
        except Failure as e:
            print("FAILED media_ports: %s" % e)
            sys.exit(1)
        print("passed media_ports")
        sys.exit(0)
    sys.exit(run_scenario({"settings_ok_in_two_installations": settings_ok_in_two_installations}))
