"""Call set-up time, mouth-to-ear delay and file transfer time between two
console clients under Wine through the test relay on 127.0.0.1.

    call_bench.py --relay RELAY --bin WINBIN --work DIR [--calls N]

Mouth-to-ear is measured twice in each stretch of speech: where it begins,
and where it ends, in a second sentence after a pause, once playing has had
a pause to settle its delay in.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "integration"))

from harness import ROOT, Session, check, speech, synthesize  # noqa: E402
from call_file_tests import (Calls, answer_call, hang_up, judge_speech, place_call,  # noqa: E402
                             record_speech, transfer)

PUMP_MS = 100
RATE = 8000
PAUSE_S = 2
# Mouth-to-ear bound once playing has settled: the datagram's own 320 ms and
# 100 ms more.
SETTLED_BOUND_MS = 420


def set_up_times(calls, a, b, relayed, count):
    """From the caller's PlaceCall to media connected on both sides, and to
    both talking, in milliseconds."""
    connected, talking = [], []
    for _ in range(count):
        a.command("call " + b.email)
        placed = a.last_stamp
        place_call_rest(calls, a, b, relayed)
        both = max(a.last_stamp, b.last_stamp + (b.started - a.started))
        connected.append((both - placed) * 1000)
        answer_call(a, b)
        talking.append((a.last_stamp - placed) * 1000)
        hang_up(calls, a, b)
    return connected, talking


def place_call_rest(calls, a, b, relayed):
    """place_call after its first command: the caller's events up to media
    connected, and the callee's."""
    check(a.events(2) == ["EV 11 1", "EV 10 0"], "call placed")
    b.expect(r"EV 14 .*")
    n = 3 if relayed else 2
    for c in (b, a):
        events = c.events(n)
        check(events[-1] == "EV 15", "%s connected: %s" % (c.name, events))


def two_sentences(work):
    """The tests' sentence, a pause, and a second sentence, as a raw file."""
    first = open(speech(work), "rb").read()
    raw = synthesize(work, "second-sentence", "After a pause, the other side answers with a sentence of its own.")
    both = os.path.join(work, "two-sentences.raw")
    with open(both, "wb") as f:
        f.write(first + bytes(PAUSE_S * RATE * 2) + open(raw, "rb").read())
    return both


def carry_two_sentences(calls, speaker, listener, tag, both):
    """Mouth-to-ear where the speech begins, and where it ends, in the
    second sentence, after the pause. The judge's verdicts are shown, not
    held to: this measures."""
    codec, heard, played, coded = record_speech(calls, speaker, listener, tag, both)
    report = judge_speech(calls, codec, both, coded, heard, played)
    print("%s: mouth-to-ear %s ms at the start, %s ms at the end (range %s), %s ms of silence put in, "
          "%s ms left out, %s ms lost %s" % (
              tag, report["delay_ms"], report["delay_end_ms"], report["delay_range_ms"], report["inserted_ms"],
              report["silence_left_out_ms"], report["lost_ms"], " ".join(report["FAIL"])))
    return float(report["delay_ms"]), float(report["delay_end_ms"])


def describe(name, values, unit="ms"):
    return "%-44s median %7.0f %s  min %7.0f  max %7.0f  (n=%d)" % (
        name, statistics.median(values), unit, min(values), max(values), len(values))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--relay", required=True)
    p.add_argument("--bin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--calls", type=int, default=5)
    p.add_argument("--prefix", default=os.environ.get("WINEPREFIX",
                                                      os.path.join(ROOT, "build", "wineprefix")))
    args = p.parse_args()
    s = Session(args.work, args.relay, args.bin, args.prefix)
    calls = Calls(s)
    lines = []
    every = []
    try:
        a = calls.client("a", "alice")
        b = calls.client("b", "bob")
        both = two_sentences(args.work)
        for relayed in (False, True):
            path = "relayed" if relayed else "direct"
            calls.relay.ctl("set path " + ("relay" if relayed else "direct"))
            connected, talking = set_up_times(calls, a, b, relayed, args.calls)
            lines.append(describe("call set-up, %s: PlaceCall to media connected" % path, connected))
            lines.append("%-44s median %7.1f pump passes of %d ms" % (
                "", statistics.median(connected) / PUMP_MS, PUMP_MS))
            lines.append(describe("call set-up, %s: PlaceCall to both talking" % path, talking))
            place_call(calls, a, b, relayed)
            answer_call(a, b)
            starts, settled = [], []
            for i, (x, y) in enumerate(((a, b), (b, a), (a, b), (b, a))):
                tag = "%s-%d" % (path, i)
                start, after = carry_two_sentences(calls, x, y, tag, both)
                starts.append(start)
                settled.append(after)
            lines.append(describe("mouth-to-ear delay, %s (AMR mode 1), first sentence" % path,
                                  starts))
            lines.append(describe("mouth-to-ear delay, %s, after the first pause" % path, settled))
            lines.append("%-44s each: %s ms at the start, %s ms after the pause" % (
                "", " ".join("%.0f" % d for d in starts), " ".join("%.0f" % d for d in settled)))
            every.extend(settled)
            hang_up(calls, a, b)
        calls.relay.ctl("set chunk 8192")
        content = os.urandom(65536)
        _, took = transfer(a, b, content, "bench64k.bin", 60)
        # Eight chunks, more than a second apart: at least seven seconds.
        lines.append("%-44s %7.2f s for 65536 bytes: %.0f bytes/s (bound 8192 bytes/s, "
                     "at least 7 s)" % ("file transfer, 64 KB in 8 KB chunks:", took,
                                       len(content) / took))
        lines.append("mouth-to-ear after the first pause within %d ms in every call: %s" % (
            SETTLED_BOUND_MS, "yes" if max(every) <= SETTLED_BOUND_MS else "NO (largest %.0f ms)"
            % max(every)))
        a.quit()
        b.quit()
    except Exception as e:
        calls.close()
        s.close()
        s.dump()
        print("FAILED: %s: %s" % (type(e).__name__, e))
        return 1
    calls.close()
    s.close()
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
