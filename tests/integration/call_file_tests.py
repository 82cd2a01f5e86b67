"""Calls and file transfers between real clients (session_driver.exe under
Wine) through the test relay on 127.0.0.1. Every client that takes a call
has a sound server of its own with null devices.

    call_file_tests.py SCENARIO --relay RELAY --bin WINBIN --work DIR
"""
import hashlib
import os
import re
import random
import socket
import struct
import subprocess
import sys
import time

from harness import ROOT, WINE, Sound, check, conversation, escape, free_port, run_scenario, speech

sys.path.insert(0, os.path.join(ROOT, "tests", "audio"))
import media_counts  # noqa: E402

# Mouth-to-ear once playing has settled: the datagram's 320 ms, the
# playback's cushion and lead, the sound servers' buffers, and a margin. The
# judge adds what the stalls of the last seconds still hold, and what the
# sound output holds unseen once its server was held back too.
SETTLED_DELAY_MS = 500
# 8 kHz 16-bit mono.
BYTES_PER_MS = 16

USERS = {
    "alice": ("alice@pelvane.test", "Alice Archer"),
    "bob": ("bob@pelvane.test", "Bob Baker"),
    "carol": ("carol@pelvane.test", "Carol Cooper"),
}


class Body:
    """A server message body for the relay's 'frame' command."""

    def __init__(self, kind):
        self.data = struct.pack("<I", kind)

    def u32(self, v):
        self.data += struct.pack("<I", v & 0xFFFFFFFF)
        return self

    def str(self, s):
        self.data += s.encode("latin-1") + b"\0"
        return self

    def blob(self, b):
        self.data += struct.pack("<I", len(b)) + b
        return self

    def hex(self):
        return self.data.hex()


class Calls:
    """The session, the relay and the sound servers of one scenario."""

    def __init__(self, s, link=None):
        """link: what the relay's voice link does (its --voice-link), if
        other than passing voice on at once."""
        self.s = s
        self.sounds = []
        self.clients = []
        self.relay = s.relay(extra=("--voice-link", link) if link else ())

    def client(self, name, who, sound=True):
        c = self.s.client(name)
        c.who = who
        c.email = USERS[who][0]
        c.sound = None
        if sound:
            c.sound = Sound(os.path.join(c.folder, "pulse"))
            self.sounds.append(c.sound)
            c.env["PULSE_SERVER"] = c.sound.socket
        else:
            # No sound server at all: no device opens.
            c.env["PULSE_SERVER"] = "unix:" + os.path.join(c.folder, "no-server")
        c.udp_port = free_port(socket.SOCK_DGRAM)
        c.launch("--host", self.relay.host, "--port", self.relay.port, "--user", c.email,
                 "--password", "demo", "--udp-port", c.udp_port)
        check(c.events(4) == ["EV 0", "EV 3", "EV 4", "EV 22"], "%s asked to enrol" % name)
        c.command("register %s PC" % name)
        check(c.events(4) == ["EV 24", "EV 6", "EV 9", "EV 25"], "%s signed in" % name)
        # Those signed in before learn that this one is online; taken here,
        # so that it comes before any event of a scenario.
        for other in self.clients:
            check(other.events(1) == ["EV 20 %s|0" % c.email], "%s sees %s" % (other.name, name))
        self.clients.append(c)
        return c

    def close(self):
        for snd in self.sounds:
            snd.stop()


def callstate(c):
    words = c.command("callstate")
    state = {"state": int(words[0])}
    state.update((k, int(v)) for k, v in (w.split("=") for w in words[1:]))
    return state


def place_call(calls, a, b, relayed=False):
    """a calls b up to the ringing: both connected and waiting for an accept."""
    a.command("call " + b.email)
    check(a.events(2) == ["EV 11 1", "EV 10 0"], "call placed and agreed")
    check(b.events(1) == ["EV 14 %s|%s" % (a.email, escape(USERS[a.who][1]))], "incoming call")
    paths = ["EV 12 Direct%20probing..."] + (["EV 12 Server%20probing..."] if relayed else [])
    for c in (a, b):
        check(c.events(len(paths) + 1) == paths + ["EV 15"], "%s probed and connected" % c.name)
        check(callstate(c)["state"] == 5, "%s connected" % c.name)
    check(("relayed" if relayed else "direct") in calls.relay.wait_log("media connected on the"),
          "the path the relay chose")


def answer_call(a, b):
    """b accepts, a follows on the peer's acceptance; both talk."""
    check(b.command("accept") == ["1"], "callee accepts")
    check(a.events(1) == ["EV 16"], "caller told of the acceptance")
    check(a.command("accept") == ["1"], "caller accepts")
    for c in (a, b):
        st = callstate(c)
        check(st["state"] == 6 and st["media"] == 1, "%s talking: %s" % (c.name, st))
    codes = [a.command("code")[0], b.command("code")[0]]
    check(codes[0] == codes[1] and len(codes[0]) == 5 and codes[0].isdigit(),
          "one five-digit verification code: %s" % codes)
    return codes[0]


def hang_up(calls, a, b):
    """a hangs up; b's media ends as it is told, and its page answers the
    end with its own hang-up."""
    calls.relay.ctl("mark")
    a.command("hangup")
    check(a.events(1) == ["EV 17"], "own hang-up")
    check(b.events(1) == ["EV 17"], "peer told")
    st = callstate(b)
    check(st["state"] == 0 and st["media"] == 0, "%s's media ended with the call: %s" % (b.name, st))
    b.command("hangup")
    check(b.events(1) == ["EV 17"], "peer's page hangs up")
    # The page's hang-up reaches the relay after the call ended; a new call
    # placed before it arrives would be ended by it.
    calls.relay.wait_log("hang-up absorbed")
    for c in (a, b):
        st = callstate(c)
        check(st["state"] == 0 and st["media"] == 0, "%s idle again: %s" % (c.name, st))


def record_speech(calls, speaker, listener, tag, raw):
    """Plays raw into speaker's microphone and records it there and at
    listener's speaker, both from one instant, into the work folder's TAG;
    codes raw with the agreed codec offline. Returns the codec and the paths
    of the microphone's and the speaker's recordings and of the coded
    speech."""
    work = os.path.join(calls.s.work, tag)
    os.makedirs(work)
    codec = callstate(speaker)["codec"]
    heard, played = os.path.join(work, "mic.raw"), os.path.join(work, "played.raw")
    recorders = [speaker.sound.record(heard, "mic.monitor"), listener.sound.record(played)]
    deadline = time.time() + 10
    while not all(os.path.exists(f) and os.path.getsize(f) > 4000 for f in (heard, played)):
        check(time.time() < deadline, "%s: the recorders did not start" % tag)
        time.sleep(0.05)
    # The recorders started apart; their sizes at one instant tell by how
    # much, to within a 20 ms piece or two: the delay's floor allows that.
    sizes = os.path.getsize(heard), os.path.getsize(played)
    skew = sizes[0] - sizes[1]
    # Both recordings will start where the later one began: the relay's log
    # tells when that was, to lay its doings onto them.
    calls.relay.ctl("log %s: recordings began %d ms ago" % (tag, min(sizes) // BYTES_PER_MS))
    speaker.sound.speak(raw).wait(os.path.getsize(raw) / BYTES_PER_MS / 1000 + 30)
    time.sleep(3)
    for p in recorders:
        p.terminate()
        p.wait(5)
    # Cut the earlier one's head, so that both start at one instant.
    early, cut = (heard, skew) if skew > 0 else (played, -skew)
    data = open(early, "rb").read()
    open(early, "wb").write(data[cut // 2 * 2:])

    coded = os.path.join(work, "coded.raw")
    subprocess.run([WINE, os.path.join(calls.s.binaries, "audio_peer.exe"), "code", str(codec),
                    "Z:" + raw.replace("/", "\\"), "Z:" + coded.replace("/", "\\")],
                   env=speaker.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return codec, heard, played, coded


def judge_speech(calls, codec, raw, coded, heard, played, options=()):
    """What the media tests' comparison says of whether the speaker played
    the coded speech (which it puts where it found it in aligned.raw beside
    the recordings): all it reported, its verdicts as "FAIL" lines."""
    compare = os.path.join(os.path.dirname(os.path.dirname(calls.s.relay_binary)), "tests",
                           "native", "audio_compare")
    aligned = os.path.join(os.path.dirname(played), "aligned.raw")
    out = subprocess.run([compare, raw, coded, heard, played, aligned, "--codec", str(codec)] + list(options),
                         capture_output=True, text=True)
    report = dict(line.split("=", 1) for line in out.stdout.split("\n") if "=" in line)
    report["FAIL"] = [line for line in out.stdout.split("\n") if line.startswith("FAIL")]
    return report


def media(c):
    """What c's media counted of the call's sound so far."""
    return media_counts.parse(" ".join(c.command("media")))


def hear_speech(calls, speaker, listener, tag, raw, settled_ms=None):
    """raw into speaker's microphone, recorded at listener's speaker and
    judged against the speech passed through the agreed codec offline, by
    the media tests' comparison; what the media of both sides counted
    meanwhile say what the program itself lost of it. settled_ms: the most
    mouth-to-ear once a pause has passed, beside what the judge allows for
    the listener's stalls. Returns the judge's report, the listener's counts
    and the program's losses."""
    before = media(speaker), media(listener)
    codec, heard, played, coded = record_speech(calls, speaker, listener, tag, raw)
    spoke = media_counts.since(media(speaker), before[0])
    heard_counts = media_counts.since(media(listener), before[1])
    # Playing keeps no more delay than the link needs: what a stall added is
    # won back in the next pauses, but for the reserve the link's lateness
    # asked for (the speaker's stalls delay its datagrams).
    if settled_ms is None:
        settled_ms = SETTLED_DELAY_MS + heard_counts["reserve_ms"]
    report = judge_speech(calls, codec, raw, coded, heard, played,
                          options=media_counts.judge_options(heard_counts) + ["--settled-ms", str(settled_ms)])
    report["codec"] = codec
    return report, heard_counts, media_counts.program_losses(spoke, heard_counts)


def carry_speech(calls, speaker, listener, tag):
    """Speech into speaker's microphone comes out of listener's speaker as
    the coded speech, and the program lost none of it. Returns the
    mouth-to-ear delay in milliseconds and the median match."""
    report, heard_counts, losses = hear_speech(calls, speaker, listener, tag, speech(calls.s.work))
    check(not losses, "%s: the program lost speech: %s" % (tag, "; ".join(losses)))
    codec, delay, match = report["codec"], float(report["delay_ms"]), float(report["match_median"])
    print("%s: codec %d, mouth-to-ear %.0f ms (%s ms at the end), median match %.2f, %s ms lost, "
          "%s ms of silence put in (%s gaps), %s ms left out, %s ms of sound put in; the listener's "
          "playback held back %d times for %d ms, its device dry %d times for %d ms, a reserve of %d ms kept "
          "for the link's lateness"
          % (tag, codec, delay, report["delay_end_ms"], match, report["lost_ms"], report["inserted_ms"],
             report["inserted_gaps"], report["silence_left_out_ms"], report["sound_put_in_ms"],
             heard_counts["stalls"], heard_counts["stalled"], heard_counts["dry"], heard_counts["dry_ms"],
             heard_counts["reserve_ms"]))
    came_through(tag, report)
    return delay, match


def came_through(tag, report):
    check(not report["FAIL"], "%s: the speech did not come through: %s" % (
        tag, " ".join("%s=%s" % (k, v) for k, v in report.items() if k != "FAIL") + " " + " ".join(report["FAIL"])))


def stretches(text):
    """The judge's places, "from-to,from-to" in ms, as pairs."""
    return [tuple(int(v) for v in part.split("-")) for part in text.split(",") if part]


def relay_lines(calls, pattern):
    """Each line of the relay's log whose text (after its time) matches
    pattern: (when, in ms since the relay started, the match)."""
    found = []
    for line in calls.relay.log().splitlines():
        stamp, _, text = line.strip().partition(" ")
        m = re.fullmatch(pattern, text)
        if m:
            found.append((float(stamp) * 1000, m))
    return found


def holds_heard(calls, tag, speaker):
    """Every hold the relay's voice link made of speaker's voice, as (its
    number in the call, where it began on the timeline of tag's
    recordings, how long it held, in ms)."""
    began = relay_lines(calls, r"note: %s: recordings began (\d+) ms ago" % re.escape(tag))
    check(len(began) == 1, "%s: the relay's log does not say when the recordings began" % tag)
    origin = began[0][0] - int(began[0][1].group(1))
    return [(int(m.group(1)), at - origin, int(m.group(2))) for at, m in
            relay_lines(calls, r"udp hold (\d+) of the voice from [0-9.]+:%d: (\d+) ms" % speaker.udp_port)]


# A hold breaks the speech where playing runs dry of what came before it:
# within the hold and the delay after it began, which the sound output's and
# the recorders' own buffers move on by a little; the relay's time and the
# recordings' meet to within a recorder's piece.
HOLD_GAP_AFTER_MS = 1000
HOLD_GAP_BEFORE_MS = 100


def what_holds_cost(report, holds):
    """The judge's gaps, each laid to the last hold that may have made it: a
    hold playing did not absorb ran it dry, whether the gap then broke a
    word or fell between two. Returns the holds while the speech played and
    those of them followed by a gap; the gaps no hold made; and from the
    third hold of the call on, the holds while the speech played, the ms of
    their gaps (and of those that broke speech), and those ms a minute of
    the speech from the third hold on."""
    start, end = float(report["speaker_lag_ms"]), float(report["speaker_end_ms"])

    def laid(key):
        by_hold, other = {}, []
        for a, b in stretches(report[key]):
            by = [n for n, at, ms in holds if at - HOLD_GAP_BEFORE_MS <= a < at + ms + HOLD_GAP_AFTER_MS]
            if by:
                by_hold.setdefault(max(by), []).append((a, b))
            else:
                other.append((a, b))
        return by_hold, other, sum(b - a for n, gaps in by_hold.items() if n >= 3 for a, b in gaps)

    gaps, other, later_ms = laid("gaps_at_ms")
    _, _, later_speech_ms = laid("gaps_in_speech_at_ms")
    during = [n for n, at, _ in holds if start <= at <= end]
    third = [at for n, at, _ in holds if n == 3 and at < end]
    minutes = (end - max(start, third[0])) / 60000 if third else 0
    return {"at": [at for _, at, _ in holds], "during": during, "gapped": [n for n in during if n in gaps],
            "other": other, "later": [n for n in during if n >= 3], "later_ms": later_ms,
            "later_speech_ms": later_speech_ms, "later_per_minute": later_ms / minutes if minutes else None,
            "minutes_later": minutes}


def describe_held(tag, report, cost):
    return ("%s: mouth-to-ear %s ms at the start, %s ms at the end (range %s); %s gaps in speech, %s ms of "
            "silence put in (%s gaps at %s ms), %s ms lost; gaps after %d of the %d holds while it played "
            "(holds began at %s ms), %d no hold made; from the third hold on: %d ms in gaps (%s ms a minute), "
            "%d ms of them in speech, over %d holds" % (
                tag, report["delay_ms"], report["delay_end_ms"], report["delay_range_ms"], report["gaps_in_speech"],
                report["inserted_ms"], report["inserted_gaps"], report["gaps_at_ms"] or "none", report["lost_ms"],
                len(cost["gapped"]), len(cost["during"]), ",".join("%.0f" % at for at in cost["at"]),
                len(cost["other"]), cost["later_ms"],
                "-" if cost["later_per_minute"] is None else "%.0f" % cost["later_per_minute"],
                cost["later_speech_ms"], len(cost["later"])))


# ---- calls ----

def call_direct(s):
    calls = Calls(s)
    try:
        a = calls.client("a", "alice")
        b = calls.client("b", "bob")
        place_call(calls, a, b)
        st = callstate(b)
        check(st["codec"] == 4 and st["mode"] == 256, "AMR mode 1 by default: %s" % st)
        answer_call(a, b)
        carry_speech(calls, a, b, "direct-a-to-b")
        carry_speech(calls, b, a, "direct-b-to-a")
        hang_up(calls, a, b)
        # The callee side ends the next call.
        place_call(calls, b, a)
        answer_call(b, a)
        hang_up(calls, a, b)
        a.quit()
        b.quit()
    finally:
        calls.close()


def relayed_call(calls):
    """Alice calls Bob on the relay's own UDP relay, and both talk; both."""
    calls.relay.ctl("set path relay")
    a = calls.client("a", "alice")
    b = calls.client("b", "bob")
    place_call(calls, a, b, relayed=True)
    answer_call(a, b)
    return a, b


def call_relayed(s):
    calls = Calls(s)
    try:
        a, b = relayed_call(calls)
        carry_speech(calls, a, b, "relayed-a-to-b")
        carry_speech(calls, b, a, "relayed-b-to-a")
        check(calls.relay.wait_log("udp call"), "voice went through the relay")
        hang_up(calls, b, a)
        a.quit()
        b.quit()
    finally:
        calls.close()


# The relay holds each side's voice this long every so often, as a link does
# that stalls now and then (a wireless card scanning for networks, a busy
# router): nothing is lost, what comes meanwhile goes on at the hold's end.
HOLD_MS, HOLD_EVERY_MS = 200, 4000
# What holds may still cost the speech once playing has seen two of them.
HELD_GAPS_MS_PER_MINUTE = 100


def call_recurring_hold(s):
    """Through a link that holds the voice for 200 ms every 4 s, playing may
    break the speech at the first holds, but it learns the cushion the link
    needs and keeps it: from the third hold on, a conversation's speech
    plays without gaps, at a delay no more than the settled one and the
    hold's."""
    calls = Calls(s, link="hold:%d:%d" % (HOLD_MS, HOLD_EVERY_MS))
    try:
        a, b = relayed_call(calls)
        tag = "held-a-to-b"
        # Once a pause has passed, the delay the hold asks for and no more.
        report, heard, losses = hear_speech(calls, a, b, tag, conversation(s.work, 6),
                                            settled_ms=SETTLED_DELAY_MS + HOLD_MS)
        check(not losses, "%s: the program lost speech: %s" % (tag, "; ".join(losses)))
        cost = what_holds_cost(report, holds_heard(calls, tag, a))
        print(describe_held(tag, report, cost))
        check(len(cost["later"]) >= 3, "%s: only holds %s from the third on came while the speech played"
              % (tag, cost["later"]))
        # A stall of the listener's process puts its length of silence in.
        allowed = HELD_GAPS_MS_PER_MINUTE * cost["minutes_later"] + (heard["stalled"] if heard["stalls"] else 0)
        check(cost["later_ms"] <= allowed, "%s: from the third hold on the holds still ran playing dry: %d ms of "
              "gaps (at most %d), at %s" % (tag, cost["later_ms"], allowed, report["gaps_at_ms"]))
        came_through(tag, report)
        hang_up(calls, a, b)
        a.quit()
        b.quit()
    finally:
        calls.close()


def codec_agreement(s):
    calls = Calls(s)
    try:
        a = calls.client("a", "alice")
        b = calls.client("b", "bob")
        # Offers as the relay rewrites them: codec bits and mode bits.
        for offer, codec, mode in ((0x30F, 4, 256), (0x308, 8, 256), (0x302, 2, 256),
                                   (0x204, 4, 512), (0x20A, 8, 512)):
            calls.relay.ctl("set offer %d" % offer)
            place_call(calls, a, b)
            st = callstate(b)
            check((st["codec"], st["mode"]) == (codec, mode), "offer %#x: %s" % (offer, st))
            answer_call(a, b)
            st = callstate(a)
            check((st["codec"], st["mode"]) == (codec, mode), "caller follows %#x: %s" % (offer, st))
            if offer == 0x302:
                carry_speech(calls, a, b, "speex")
            hang_up(calls, a, b)
        a.quit()
        b.quit()
    finally:
        calls.close()


def call_faults(s):
    calls = Calls(s)
    relay = calls.relay
    try:
        a = calls.client("a", "alice")
        b = calls.client("b", "bob")
        # Refused: to oneself (code 3), to someone offline (code 1).
        for callee, code in ((a.email, 3), ("carol@pelvane.test", 1)):
            a.command("call " + callee)
            check(a.events(2) == ["EV 11 1", "EV 10 %d" % code], "refused with %d" % code)
            check(callstate(a)["state"] == 0, "idle after a refusal")
        # A reply nobody asked for offers no keys and changes nothing.
        replies = sum(1 for l in a.seen() if l.startswith("EV 10"))
        relay.ctl("sample %s 7" % a.email)
        time.sleep(1.0)
        check(sum(1 for l in a.seen() if l.startswith("EV 10")) == replies, "no event for a stray reply")
        check(callstate(a)["state"] == 0, "a stray reply leaves the call idle")
        check("< 15 " not in relay.log(), "no key offer for a stray reply")

        place_call(calls, a, b)
        answer_call(a, b)
        code = a.command("code")[0]
        # While talking: an incoming call, a key offer, a second acceptance
        # and a media-connected are all ignored.
        relay.ctl("mark")
        relay.ctl("sample %s 8" % b.email)
        relay.ctl("sample %s 15" % b.email)
        relay.ctl("sample %s 12" % a.email)
        relay.ctl("sample %s 11" % a.email)
        time.sleep(1.0)
        check(callstate(b)["state"] == 6 and callstate(a)["state"] == 6, "still talking")
        check(b.command("code")[0] == code and a.command("code")[0] == code, "no re-keying")
        check(relay.log().count("< 16 ") == 1, "no second key answer")
        check(sum(1 for l in a.seen() if l == "EV 16") == 1, "one acceptance only")
        check(sum(1 for l in b.seen() if l.startswith("EV 14")) == 1, "one incoming call only")
        # A reset during the call ends it: the next incoming call is taken.
        relay.ctl("reset " + b.email)
        check(b.events(2) == ["EV 17", "EV 5"], "reset ends the call")
        check(callstate(b)["state"] == 0 and callstate(b)["media"] == 0, "idle after the reset")
        check(a.events(1) == ["EV 17"], "peer told by the relay")
        a.command("hangup")
        check(a.events(1) == ["EV 17"], "caller's page hangs up")
        check(b.events(5, timeout=30) == ["EV 3", "EV 4", "EV 6", "EV 9", "EV 25"], "bob back")
        # Alice may hear of it after Bob's own last event.
        a.expect(r"EV 20 %s\|0" % re.escape(b.email), 30)
        place_call(calls, a, b)
        hang_up(calls, b, a)
        a.quit()
        b.quit()
    finally:
        calls.close()


def call_no_media(s):
    """A callee without a sound device cannot start its media: the accept
    fails and the call ends on both sides."""
    calls = Calls(s)
    try:
        a = calls.client("a", "alice")
        b = calls.client("b", "bob", sound=False)
        place_call(calls, a, b)
        check(b.command("accept") == ["0"], "the accept reports the failure")
        check(b.events(1) == ["EV 17"], "the callee's call ends")
        check(a.events(1) == ["EV 17"], "the caller is told")
        check(callstate(b)["state"] == 0, "idle")
        a.quit()
        b.quit()
    finally:
        calls.close()


# ---- files ----

def offer(a, b, path, size):
    """a offers the file at path (in its folder) to b; returns the id."""
    tid = a.command("offer %s %s" % (b.email, path))[0]
    check(a.events(1) == ["EV 27"], "offer sent")
    line = b.expect(r"EV 29 .*")
    check(line == "EV 29 %s|%s|%s|%s|%d" % (a.email, escape(USERS[a.who][1]), tid,
                                             os.path.basename(path), size), line)
    return tid


def transfer(a, b, content, name, timeout):
    open(os.path.join(a.install, name), "wb").write(content)
    tid = offer(a, b, name, len(content))
    check(b.command("acceptfile %s %s %d got-%s" % (a.email, tid, len(content), name)) == ["1"], "accept")
    started = time.time()
    b.expect(r"EV 34 %s" % re.escape(tid), timeout)
    a.expect(r"EV 34 %s" % re.escape(tid), timeout)
    took = time.time() - started
    got = open(os.path.join(b.install, "got-" + name), "rb").read()
    check(hashlib.sha256(got).digest() == hashlib.sha256(content).digest(),
          "%s arrived byte-identical (%d of %d bytes)" % (name, len(got), len(content)))
    for c in (a, b):
        check(c.command("transfers") == ["out=0", "in=0"], "%s holds no transfer" % c.name)
    return tid, took


def file_sizes(s):
    calls = Calls(s)
    try:
        a = calls.client("a", "alice", sound=False)
        b = calls.client("b", "bob", sound=False)
        rng = random.Random(7)
        for size in (1, 20, 8192):
            content = bytes(rng.getrandbits(8) for _ in range(size))
            tid, _ = transfer(a, b, content, "f%d.bin" % size, 30)
            progress = [l for l in b.seen() if l.startswith("EV 33 " + tid)]
            check(progress[-1] == "EV 33 %s|%d|0" % (tid, size), progress[-1])
        chunk = rng.randrange(6000, 8193)
        calls.relay.ctl("set chunk %d" % chunk)
        content = bytes(rng.getrandbits(8) for _ in range(200000))
        tid, took = transfer(b, a, content, "big.bin", 120)
        chunks = -(-len(content) // ((chunk + 15) // 16 * 16))
        check(took >= chunks - 1, "paced: %d chunks in %.1f s" % (chunks, took))
        a.quit()
        b.quit()
    finally:
        calls.close()


def file_cancel(s):
    """Transfers that end early, one at a time: cancelled by either side, refused
    as busy, dropped by a reset, withdrawn before they were accepted. The
    receiver's own file that each was to replace is never touched, and no
    other file is left beside it; a whole file takes its place."""
    calls = Calls(s)
    relay = calls.relay
    try:
        a = calls.client("a", "alice", sound=False)
        b = calls.client("b", "bob", sound=False)
        c = calls.client("c", "carol", sound=False)
        content = os.urandom(8192 * 6)
        open(os.path.join(a.install, "six.bin"), "wb").write(content)
        own = os.urandom(6600)
        keep = os.path.join(b.install, "keep.bin")
        open(keep, "wb").write(own)
        files = sorted(os.listdir(b.install))

        def kept(case):
            check(open(keep, "rb").read() == own, "%s: Bob's keep.bin is no longer his own" % case)
            check(sorted(os.listdir(b.install)) == files,
                  "%s: Bob's folder changed: %s" % (case, sorted(set(os.listdir(b.install)) ^ set(files))))

        for canceller, other in ((a, b), (b, a)):
            tid = offer(a, b, "six.bin", len(content))
            b.command("acceptfile %s %s %d keep.bin" % (a.email, tid, len(content)))
            b.expect(r"EV 33 %s\|49152\|32768" % re.escape(tid), 20)
            # Meanwhile an offer from carol is refused: one transfer at a time.
            open(os.path.join(c.install, "c.bin"), "wb").write(b"carol")
            ctid = c.command("offer %s c.bin" % b.email)[0]
            check(c.events(1) == ["EV 27"], "carol's offer sent")
            busy = c.expect(r"EV 28 .*", 20)
            check(busy == "EV 28 %s|%s" % (ctid, s.text(98)), busy)
            canceller.command("cancel " + tid)
            other.expect(r"EV 30 %s" % re.escape(tid), 20)
            for x in (a, b):
                check(x.command("transfers") == ["out=0", "in=0"], "cancelled everywhere")
            kept("cancelled by " + canceller.name)
        # A reset drops a running transfer and reports it; later offers work.
        tid = offer(a, b, "six.bin", len(content))
        b.command("acceptfile %s %s %d keep.bin" % (a.email, tid, len(content)))
        b.expect(r"EV 33 %s\|.*" % re.escape(tid), 20)
        relay.ctl("reset " + b.email)
        check(b.expect(r"EV 28 .*") == "EV 28 %s|%s" % (tid, s.text(97)), "dropped by the reset")
        a.expect(r"EV 28 %s\|.*" % re.escape(tid), 20)
        b.expect(r"EV 25", 30)
        check(b.command("transfers") == ["out=0", "in=0"], "the reset emptied the maps")
        kept("dropped by a reset")
        # Withdrawn while Bob was asked: his accept touches nothing and says why.
        tid = offer(a, b, "six.bin", len(content))
        a.command("cancel " + tid)
        b.expect(r"EV 30 %s" % re.escape(tid), 20)
        relay.ctl("mark")
        b.command("acceptfile %s %s %d keep.bin" % (a.email, tid, len(content)))
        line = b.expect(r"EV 26 .*", 20)
        check(line == "EV 26 %s|keep.bin|%s" % (tid, s.text(83)), "the withdrawn offer: " + line)
        check(b.command("transfers") == ["out=0", "in=0"], "nothing runs")
        kept("accepted after it was withdrawn")
        sent = relay.ctl("wait 1000 (bob@pelvane.test) < 3", ok=False)
        check(sent.startswith("err"), "Bob's program sent something for the withdrawn offer: " + sent)
        # A whole file takes keep.bin's place, and nothing is left beside it.
        small = b"after the reset" * 100
        open(os.path.join(a.install, "small.bin"), "wb").write(small)
        tid = offer(a, b, "small.bin", len(small))
        b.command("acceptfile %s %s %d keep.bin" % (a.email, tid, len(small)))
        b.expect(r"EV 34 %s" % re.escape(tid), 30)
        a.expect(r"EV 34 %s" % re.escape(tid), 30)
        check(open(keep, "rb").read() == small, "the whole file stands in keep.bin's place")
        check(sorted(os.listdir(b.install)) == files, "no other file beside it: %s" % os.listdir(b.install))
        for x in (a, b, c):
            x.quit()
    finally:
        calls.close()


def file_faults(s):
    """Chunks and completions a sender may get wrong: a received file is
    complete and identical or reported failed on both sides."""
    calls = Calls(s)
    relay = calls.relay
    try:
        a = calls.client("a", "alice", sound=False)
        b = calls.client("b", "bob", sound=False)
        content = os.urandom(8192 * 4)
        open(os.path.join(a.install, "four.bin"), "wb").write(content)
        faults = (
            ("early completion", lambda tid: Body(37).str(tid)),
            ("count beyond the block", lambda tid: Body(36).str(tid).blob(b"\0" * 16).u32(17).u32(2)),
            ("a chunk out of order", lambda tid: Body(36).str(tid).blob(b"\0" * 16).u32(16).u32(3)),
        )
        for name, body in faults:
            tid = offer(a, b, "four.bin", len(content))
            b.command("acceptfile %s %s %d four-%d.bin" % (a.email, tid, len(content), len(name)))
            b.expect(r"EV 33 %s\|32768\|24576" % re.escape(tid), 20)
            relay.ctl("frame %s %s" % (b.email, body(tid).hex()))
            check(b.expect(r"EV 28 .*", 20).startswith("EV 28 %s|" % tid), name + ": receiver failed")
            check(a.expect(r"EV 28 .*", 20).startswith("EV 28 %s|" % tid), name + ": sender told")
            for x in (a, b):
                check(x.command("transfers") == ["out=0", "in=0"], name + ": nothing left")
            check(not any(l.startswith("EV 34 " + tid) for l in a.seen() + b.seen()),
                  name + ": never reported complete")
        # A repeated chunk is not written twice: the file still arrives whole.
        tid = offer(a, b, "four.bin", len(content))
        b.command("acceptfile %s %s %d whole.bin" % (a.email, tid, len(content)))
        b.expect(r"EV 33 %s\|32768\|24576" % re.escape(tid), 20)
        relay.ctl("frame %s %s" % (b.email, Body(36).str(tid).blob(b"\0" * 16).u32(16).u32(1).hex()))
        b.expect(r"EV 34 %s" % re.escape(tid), 30)
        a.expect(r"EV 34 %s" % re.escape(tid), 30)
        got = open(os.path.join(b.install, "whole.bin"), "rb").read()
        check(got == content, "a repeated chunk was not written again")
        a.quit()
        b.quit()
    finally:
        calls.close()


def file_held_target(s):
    """Bob takes a file in place of one of his own that another program has
    open, reading it and letting others write it (and delete it): a viewer,
    an indexer, a virus scanner. Held for a moment, the file waits for it
    and then takes its place. Held for longer, it is kept whole beside it
    under a free name, and Bob's page says where. Either way Alice's page
    says complete only once the file is on Bob's disk, and nothing else is
    left in his folder."""
    calls = Calls(s)
    try:
        a = calls.client("a", "alice", sound=False)
        b = calls.client("b", "bob", sound=False)
        content = os.urandom(48 * 1024)
        open(os.path.join(a.install, "report.pdf"), "wb").write(content)
        own = os.urandom(6600)
        target = os.path.join(b.install, "report.pdf")
        beside = os.path.join(b.install, "report (2).pdf")
        files = sorted(os.listdir(b.install) + ["report.pdf"])

        def receive(share):
            open(target, "wb").write(own)
            tid = offer(a, b, "report.pdf", len(content))
            check(b.command("hold report.pdf %s" % share) == ["1"], "report.pdf held")
            check(b.command("acceptfile %s %s %d report.pdf" % (a.email, tid, len(content))) == ["1"], "accept")
            return tid

        for share in ("rw", "rwd"):
            # Let go once the file is whole.
            tid = receive(share)
            b.expect(r"EV 33 %s\|49152\|0" % re.escape(tid), 60)
            check(b.command("release report.pdf") == ["1"], "released")
            line = b.expect(r"EV (34|28) %s.*" % re.escape(tid), 30)
            check(line == "EV 34 %s" % tid, "%s, let go: Bob's page: %s" % (share, line))
            line = a.expect(r"EV (34|28|30) %s.*" % re.escape(tid), 30)
            check(line == "EV 34 %s" % tid, "%s, let go: Alice's page: %s" % (share, line))
            check(open(target, "rb").read() == content, "%s, let go: the file took its place" % share)
            check(sorted(os.listdir(b.install)) == files, "%s, let go: Bob's folder: %s" % (share, os.listdir(b.install)))

            # Held on.
            tid = receive(share)
            line = b.expect(r"EV (34|28) %s.*" % re.escape(tid), 90)
            check(line == "EV 34 %s|report%%20(2).pdf" % tid, "%s, held: Bob's page: %s" % (share, line))
            line = a.expect(r"EV (34|28|30) %s.*" % re.escape(tid), 30)
            check(line == "EV 34 %s" % tid, "%s, held: Alice's page: %s" % (share, line))
            check(b.command("release report.pdf") == ["1"], "released")
            check(open(target, "rb").read() == own, "%s, held: Bob's own file stays" % share)
            check(open(beside, "rb").read() == content, "%s, held: the whole file is kept beside it" % share)
            os.unlink(beside)
            check(sorted(os.listdir(b.install)) == files, "%s, held: Bob's folder: %s" % (share, os.listdir(b.install)))
            for x in (a, b):
                check(x.command("transfers") == ["out=0", "in=0"], "%s holds no transfer" % x.name)
        a.quit()
        b.quit()
    finally:
        calls.close()


def first_end(c, tid, timeout=30):
    """The first line of c that ends the transfer, whenever it came."""
    end = re.compile(r"EV (34|28|30) %s(\|.*)?" % re.escape(tid))
    deadline = time.time() + timeout
    while True:
        ends = [line for line in c.seen() if end.fullmatch(line)]
        if ends:
            return ends[0]
        check(time.time() < deadline, "%s: no end of %s within %ss" % (c.name, tid, timeout))
        time.sleep(0.1)


def file_end_races(s):
    """Bob's end of a transfer races Alice's: he cancels after his last
    chunk came, while her end of the transfer has not reached him; his link
    resets after his last acknowledgement went. Alice's page says complete
    only when Bob's file is in its place, whole; his page says what it
    holds, and a cancel after the end takes nothing away."""
    calls = Calls(s)
    relay = calls.relay
    try:
        a = calls.client("a", "alice", sound=False)
        b = calls.client("b", "bob", sound=False)
        content = os.urandom(48 * 1024)
        open(os.path.join(a.install, "six.bin"), "wb").write(content)
        cases = (
            ("Bob cancels after the last chunk", "log the end is held back",
             lambda tid: b.command("cancel " + tid)),
            ("Bob's link resets after the last acknowledgement", "reset %s" % b.email, lambda tid: None),
        )
        for n, (case, instead, then) in enumerate(cases):
            got = "got-%d.bin" % n
            # Alice's end of the transfer reaches the relay and no further.
            relay.ctl("when 37 " + instead)
            tid = offer(a, b, "six.bin", len(content))
            b.command("acceptfile %s %s %d %s" % (a.email, tid, len(content), got))
            sender = a.expect(r"EV (34|28|30) %s.*" % re.escape(tid), 60)
            relay.wait_log("(alice@pelvane.test) < 37 ")
            then(tid)
            if sender.startswith("EV 34 "):
                # Bob's own end, if any, has come by now: his cancel's
                # answer, or the reset that Alice's end brought.
                b.command("transfers")
                check(b.file(got) == content, "%s: Alice's page says complete, but Bob's file is %s" % (
                    case, "missing" if b.file(got) is None else "not the whole file"))
            receiver = first_end(b, tid)
            check(receiver == "EV 34 %s" % tid, "%s: Bob's page: %s" % (case, receiver))
            check(sender == "EV 34 %s" % tid, "%s: Alice's page: %s" % (case, sender))
            if "reset" in instead:
                b.expect(r"EV 25", 30)
            for x in (a, b):
                check(x.command("transfers") == ["out=0", "in=0"], "%s: %s holds no transfer" % (case, x.name))
            check(not any(f.endswith(".partial") for f in os.listdir(b.install)), "%s: a partial file is left" % case)
        a.quit()
        b.quit()
    finally:
        calls.close()


SCENARIOS = {f.__name__: f for f in (call_direct, call_relayed, call_recurring_hold, codec_agreement, call_faults,
                                     call_no_media, file_sizes, file_cancel, file_faults, file_held_target,
                                     file_end_races)}


if __name__ == "__main__":
    sys.exit(run_scenario(SCENARIOS))
