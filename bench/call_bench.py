"""Call set-up time, mouth-to-ear delay and file transfer time between two
console clients under Wine through the test relay on 127.0.0.1, and what
relayed calls become over a link that stalls now and then or is late at
random.

    call_bench.py --relay RELAY --bin WINBIN --work DIR [--calls N]

Mouth-to-ear is measured twice in each stretch of speech: where it begins,
and where it ends, in a second sentence after a pause, once playing has had
a pause to settle its delay in. Over the other links, a minute of one side
of a conversation is judged: its gaps in speech, which holds of the link
they followed, and the delay at its start and at its end.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "integration"))

from harness import ROOT, SENTENCE, Session, check, conversation, spoken  # noqa: E402
from call_file_tests import (Calls, answer_call, describe_held, hang_up, hear_speech, holds_heard,  # noqa: E402
                             judge_speech, place_call, record_speech, relayed_call, transfer, what_holds_cost)

PUMP_MS = 100
PAUSE_S = 2
# Mouth-to-ear once playing has settled: the datagram's own 320 ms, and
# 100 ms more at most.
FLOOR_MS = 320
SETTLED_BOUND_MS = FLOOR_MS + 100
# The links of the relayed calls with a conversation: what the relay's voice
# link does (its --voice-link), and the most it makes a datagram late.
LINKS = [("steady", 0), ("hold:200:4000", 200), ("hold:400:4000", 400), ("hold:200:8000", 200),
         ("hold:200:2000", 200), ("late:120:1", 120)]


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
    return spoken(work, "two-sentences", [(SENTENCE, PAUSE_S),
                                          ("After a pause, the other side answers with a sentence of its own.", 0)])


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


def over_links(args):
    """A relayed call over each link, alice speaking a minute of her side of
    a conversation to bob; what each link cost, a line each."""
    lines = []
    for i, (link, late) in enumerate(LINKS):
        s = Session(os.path.join(args.work, "link-%d" % i), args.relay, args.bin, args.prefix)
        calls = Calls(s, link=link)
        try:
            a, b = relayed_call(calls)
            tag = "link-%d" % i
            report, heard, losses = hear_speech(calls, a, b, tag, conversation(s.work))
            cost = what_holds_cost(report, holds_heard(calls, tag, a))
            print("%s, %s" % (link, describe_held(tag, report, cost)))
            most = float(report["delay_range_ms"].split("..")[1])
            holds = ""
            if cost["at"]:
                per_minute = "-/-"
                if cost["minutes_later"]:
                    per_minute = "%.0f/%.0f" % (cost["later_ms"] / cost["minutes_later"],
                                                cost["later_speech_ms"] / cost["minutes_later"])
                holds = "; a gap after %2d of the %2d holds while it played; from the third hold on %9s ms of " \
                        "gaps/in speech a minute" % (len(cost["gapped"]), len(cost["during"]), per_minute)
            notes = ""
            if heard["stalls"]:
                notes += "; the listener stalled %d times for %d ms" % (heard["stalls"], heard["stalled"])
            if losses:
                notes += "; the program lost " + "; ".join(losses)
            if report["FAIL"]:
                notes += "; the judge: " + ", ".join(f[len("FAIL: "):] for f in report["FAIL"])
            bound = FLOOR_MS + late + 100
            lines.append("%-14s %2s gaps in speech%s; %6s ms of silence put in, in %2s gaps; mouth-to-ear %s -> %s "
                         "ms, at most %.0f (%s %d)%s" % (
                             link, report["gaps_in_speech"], holds, report["inserted_ms"], report["inserted_gaps"],
                             report["delay_ms"], report["delay_end_ms"], most,
                             "within" if most <= bound else "beyond", bound, notes))
            hang_up(calls, a, b)
            a.quit()
            b.quit()
        finally:
            calls.close()
            s.close()
    return lines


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
        lines.append("relayed calls over links that stall or are late, a minute of a conversation each "
                     "(mouth-to-ear at most: the floor, the link's most lateness and 100 ms):")
        lines.extend("  " + line for line in over_links(args))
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
