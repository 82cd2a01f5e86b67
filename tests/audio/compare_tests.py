#!/usr/bin/env python3
"""The sound judge of the audio tests (audio_compare) on a table of cases.

Its inputs are recordings of real calls (see the READMEs beside them): calls
whose sound output put silence between blocks, at every codec, and a call
whose processes were held back now and then; and the coded speech itself
placed 520 ms late, as a clean call would play it. Each case changes one of
them as a sound path can: what a working path may do (put silence between
blocks, leave out silent blocks) must pass, with the change measured; what a
listener would call broken (speech played twice, crackle, other words, a
lost end, choppy or clipped speech, ...) must fail, on every recording and
on the clean speech.

  compare_tests.py --compare AUDIO_COMPARE --shared DIR --work DIR [--only TEXT]
"""
import argparse
import array
import math
import os
import random
import shutil
import subprocess
import sys
import wave
import zlib
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "integration"))
from harness import synthesize  # noqa: E402

# The recordings under the shared folder: (folder, call, codec type).
RECORDINGS = [("audio-drift", "amr-mode1", 4), ("audio-drift", "amr-mode7", 8), ("audio-drift", "speex", 2),
              ("audio-stalled", "relayed-b-to-a", 4)]
RATE = 8000
LATE_MS = 520


def samples_of(wav_path):
    with wave.open(wav_path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise SystemExit("%s is not 8 kHz 16-bit mono" % wav_path)
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        a.byteswap()
    return a


def write_raw(path, a):
    b = array.array("h", a)
    if sys.byteorder != "little":
        b.byteswap()
    with open(path, "wb") as f:
        f.write(b.tobytes())


def ms(v):
    return int(v * RATE / 1000)


def rms(a, at, n):
    part = a[max(0, at):at + n]
    return math.sqrt(sum(v * v for v in part) / len(part)) if part else 0.0


def clamp(v):
    return max(-32768, min(32767, int(round(v))))


class Call:
    """One recording to change: the played audio with where its speech lies,
    and the level of noise that stands for speech."""

    def __init__(self, played, level, start, end, seed):
        self.played = played
        self.level = level
        self.start = start  # where the speech begins in the played audio
        self.end = end      # where it ends
        self.random = random.Random(seed)

    def at(self, fraction):
        return self.start + int((self.end - self.start) * fraction)

    def loud_spots(self, count, length):
        """count places of length samples, spread over the speech, each loud."""
        first, last = 0.05, 0.95
        spots, step = [], (last - first) / count
        for i in range(count):
            at = self.at(first + step * (i + 0.5))
            while rms(self.played, at, length) < 1000 and at < self.end:
                at += ms(10)
            spots.append(at)
        return spots

    def quiet_spots(self, count, length):
        """Up to count places of length samples in the speech's pauses, one
        a pause; at least half as many."""
        spots, at = [], self.at(0.05)
        while len(spots) < count and at + length < self.end:
            if rms(self.played, at - ms(5), length + ms(10)) < 50:
                spots.append(at)
                at += ms(200)
            else:
                at += ms(10)
        if len(spots) < count // 2:
            raise SystemExit("the recording has too few pauses")
        return spots

    def noise(self, n, level=None):
        level = self.level if level is None else level
        return array.array("h", (clamp(self.random.gauss(0, level)) for _ in range(n)))


def replaced(a, spots, length, fill):
    """a with length samples at each spot replaced by fill(length)."""
    out = array.array("h", a)
    for spot in spots:
        out[spot:spot + length] = fill(length)
    return out


def silenced(a, spots, length):
    return replaced(a, spots, length, zeros)


def inserted(a, spots, pieces):
    """a with pieces[i] put in before spots[i] (spots in order)."""
    out, last = array.array("h"), 0
    for spot, piece in zip(spots, pieces):
        out.extend(a[last:spot])
        out.extend(piece)
        last = spot
    out.extend(a[last:])
    return out


def without(a, spots, length):
    out, last = array.array("h"), 0
    for spot in spots:
        out.extend(a[last:spot])
        last = spot + length
    out.extend(a[last:])
    return out


def zeros(n):
    return array.array("h", bytes(2 * n))


# What the judge may say a case fails for.
NOT_IT = "the played audio is not the coded speech"
LOST = "speech was lost"
PUT_IN = "sound was put into the speech"
REPLACED = "speech was replaced by other sound"
CHOPPY = "the speech was broken up by silence"
TOO_MUCH = "too much silence was put into the speech"
DELAY = "the delay is outside its bounds"
LEVEL = "the played level is not the coded speech's"
CLIPPED = "the played speech is clipped"


def speech_at(c, fraction, length):
    """Where, from a fraction of the speech on, length samples of it are
    loud throughout."""
    at = c.at(fraction)
    while at + length < c.end and any(rms(c.played, k, ms(10)) < 300 for k in range(at, at + length, ms(10))):
        at += ms(10)
    return at


def whisper(c, at, length):
    """The speech's own spectrum, 20 ms at a time, with random phases: a
    hoarse whisper of the same sounds."""
    out, n = array.array("h", c.played), ms(20)
    for start in range(at, at + length, n):
        frame = c.played[start:start + n]
        if len(frame) < n:
            break
        made = [0.0] * n
        for k in range(1, n // 2):
            re = sum(frame[i] * math.cos(2 * math.pi * k * i / n) for i in range(n))
            im = sum(frame[i] * math.sin(2 * math.pi * k * i / n) for i in range(n))
            amplitude, phase = 2 * math.hypot(re, im) / n, c.random.uniform(0, 2 * math.pi)
            for i in range(n):
                made[i] += amplitude * math.cos(2 * math.pi * k * i / n + phase)
        out[start:start + n] = array.array("h", (clamp(v) for v in made))
    return out


def played_twice(c, spots, length):
    """length samples at each spot played twice in a row."""
    return inserted(c.played, [s + length for s in spots], [c.played[s:s + length] for s in spots])


def backwards(c, at, length):
    spot = speech_at(c, at, length)
    out = array.array("h", c.played)
    out[spot:spot + length] = array.array("h", reversed(c.played[spot:spot + length]))
    return out


def repeated(c, count, length):
    return played_twice(c, c.loud_spots(count, length), length)


def crackle(c, every):
    spots = list(range(c.start, c.end - ms(20), every * ms(20)))
    return replaced(c.played, spots, ms(20), lambda n: c.noise(n))


def other_words(c, other, at, length):
    spot = c.at(at)
    return replaced(c.played, [spot], length, lambda n: other[ms(1000):ms(1000) + n])


def end_lost(c, length, cut):
    """The last length of the speech lost: cut off, or silent where it was."""
    if cut:
        return c.played[:c.end - length]
    return silenced(c.played, [c.end - length], length + ms(200))


def every_block(c, every, change, phase=0):
    spots = list(range(c.start + phase * ms(20), c.end - ms(20), every * ms(20)))
    if change == "muted":
        return silenced(c.played, spots, ms(20))
    loud = [s for s in spots if rms(c.played, s, ms(20)) >= 500]
    return without(c.played, loud, ms(20))


def choppy(c, gap, every):
    spots = list(range(c.start + ms(50), c.end, ms(every)))
    return inserted(c.played, spots, [zeros(ms(gap))] * len(spots))


def clipped(c, fraction):
    top = int(32767 * fraction)
    return array.array("h", (max(-top, min(top, v)) for v in c.played))


def scaled(c, factor):
    return array.array("h", (clamp(v * factor) for v in c.played))


def swapped(c, at, length):
    spot = c.at(at)
    out = array.array("h", c.played)
    out[spot:spot + length] = c.played[spot + length:spot + 2 * length]
    out[spot + length:spot + 2 * length] = c.played[spot:spot + length]
    return out


def other_datagram(c, at, length):
    """A stretch of the speech from elsewhere put in: a datagram sent twice
    much later, or one from the wrong call's queue."""
    spot, source = c.at(at), c.at(0.1)
    return inserted(c.played, [spot], [c.played[source:source + length]])


def device_gaps(c, count, lengths):
    """Silence put between blocks anywhere, as a starved sound output does."""
    spots = sorted(c.random.randrange(c.start, c.end) for _ in range(count))
    return inserted(c.played, spots, [zeros(ms(c.random.choice(lengths))) for _ in spots])


def left_out_and_gaps(c, count):
    """A player behind, then a starved output: the speech moves both ways."""
    spots = c.quiet_spots(count, ms(20))
    c.played = without(c.played, spots, ms(20))
    c.end -= len(spots) * ms(20)
    return device_gaps(c, count, (20, 40))


# Each case: (name, what may say it fails, or None for a pass, the change).
CASES = [
    ("as played", None, lambda c, o: c.played),
    ("silence put between blocks 6 times, 20-60 ms", None, lambda c, o: device_gaps(c, 6, (20, 40, 60))),
    ("silence put between blocks 8 times, 10-90 ms", None, lambda c, o: device_gaps(c, 8, (10, 30, 50, 90))),
    ("silent blocks left out, up to 10", None, lambda c, o: without(c.played, c.quiet_spots(10, ms(20)), ms(20))),
    ("5 silent blocks left out, then 5 gaps put in", None, lambda c, o: left_out_and_gaps(c, 5)),

    ("one 320 ms stretch played twice", {PUT_IN, REPLACED}, lambda c, o: repeated(c, 1, ms(320))),
    ("three 320 ms stretches played twice", {PUT_IN, REPLACED}, lambda c, o: repeated(c, 3, ms(320))),
    ("two 160 ms stretches played twice", {PUT_IN, REPLACED}, lambda c, o: repeated(c, 2, ms(160))),
    ("80 ms of speech played twice", {PUT_IN, REPLACED}, lambda c, o: played_twice(c, [speech_at(c, 0.5, ms(80))], ms(80))),
    ("a 320 ms stretch of earlier speech put in", {PUT_IN, REPLACED}, lambda c, o: other_datagram(c, 0.6, ms(320))),
    ("two 320 ms stretches in swapped order", {LOST, PUT_IN, REPLACED}, lambda c, o: swapped(c, 0.4, ms(320))),

    ("a block in ten replaced by noise", {LOST, PUT_IN, REPLACED}, lambda c, o: crackle(c, 10)),
    ("a block in twenty replaced by noise", {LOST, PUT_IN, REPLACED}, lambda c, o: crackle(c, 20)),
    ("700 ms in the middle replaced by other words", {LOST, PUT_IN, NOT_IT, REPLACED},
     lambda c, o: other_words(c, o, 0.45, ms(700))),
    ("300 ms at the start replaced by other words", {LOST, PUT_IN, NOT_IT, REPLACED},
     lambda c, o: other_words(c, o, 0.0, ms(300))),
    ("700 ms in the middle replaced by noise", {LOST, PUT_IN, REPLACED},
     lambda c, o: replaced(c.played, [c.at(0.5)], ms(700), lambda n: c.noise(n))),
    ("300 ms replaced by a whisper of it", {LOST, PUT_IN, REPLACED},
     lambda c, o: whisper(c, speech_at(c, 0.4, ms(100)), ms(300))),
    ("200 ms of speech played backwards", {LOST, PUT_IN, REPLACED}, lambda c, o: backwards(c, 0.6, ms(200))),
    ("a 320 ms datagram lost", {LOST, REPLACED, DELAY},
     lambda c, o: without(c.played, [speech_at(c, 0.35, ms(100))], ms(320))),
    ("300 ms replaced by quieter noise", {LOST, PUT_IN, REPLACED},
     lambda c, o: replaced(c.played, [c.at(0.3)], ms(300), lambda n: c.noise(n, c.level / 3))),

    ("the last 900 ms cut off", {LOST, REPLACED}, lambda c, o: end_lost(c, ms(900), True)),
    ("the last 600 ms cut off", {LOST, REPLACED}, lambda c, o: end_lost(c, ms(600), True)),
    ("the last 300 ms silent", {LOST, REPLACED}, lambda c, o: end_lost(c, ms(300), False)),
    ("the first 300 ms silent", {LOST, NOT_IT, REPLACED}, lambda c, o: silenced(c.played, [c.start - ms(100)], ms(400))),

    ("every fifth block muted", {LOST, REPLACED}, lambda c, o: every_block(c, 5, "muted")),
    ("every tenth block muted, another phase", {LOST, REPLACED}, lambda c, o: every_block(c, 10, "muted", 3)),
    ("a loud block taken out every 200 ms", {LOST, REPLACED}, lambda c, o: every_block(c, 10, "out")),
    ("a loud block taken out every 400 ms", {LOST, REPLACED}, lambda c, o: every_block(c, 20, "out", 7)),
    ("a block in four lost for three seconds", {LOST, REPLACED},
     lambda c, o: without(c.played, [c.at(0.3) + k * ms(80) for k in range(38)], ms(20))),
    ("a second of it lost", {LOST, REPLACED}, lambda c, o: without(c.played, [c.at(0.4)], ms(1000))),
    ("a second of it silenced", {LOST, REPLACED}, lambda c, o: silenced(c.played, [c.at(0.4)], ms(1000))),

    ("20 ms of silence every 200 ms", {CHOPPY}, lambda c, o: choppy(c, 20, 200)),
    ("10 ms of silence every 100 ms", {CHOPPY}, lambda c, o: choppy(c, 10, 100)),
    ("30 ms of silence every 250 ms", {CHOPPY, TOO_MUCH}, lambda c, o: choppy(c, 30, 250)),
    ("two seconds of silence put in, in 16 pieces", {TOO_MUCH, CHOPPY}, lambda c, o: choppy(c, 125, 500)),

    ("clipped at 10% of full scale", {CLIPPED, LEVEL}, lambda c, o: clipped(c, 0.10)),
    ("clipped at 30% of full scale", {CLIPPED}, lambda c, o: clipped(c, 0.30)),
    ("clipped at 40% of full scale", {CLIPPED}, lambda c, o: clipped(c, 0.40)),
    ("clipped at 50% of full scale", {CLIPPED}, lambda c, o: clipped(c, 0.50)),
    ("at half the level", {LEVEL}, lambda c, o: scaled(c, 0.5)),
    ("at 1.6 times the level", {LEVEL}, lambda c, o: scaled(c, 1.6)),

    ("other speech in its place", {NOT_IT},
     lambda c, o: c.played[:c.start - ms(200)] + o[:len(c.played) - c.start + ms(200)]),
    ("silence in its place", {NOT_IT}, lambda c, o: c.played[:c.start - ms(200)] + zeros(len(c.played) - c.start + ms(200))),
    ("played 2.5 s later", {DELAY, LOST, REPLACED}, lambda c, o: zeros(ms(2500)) + c.played),
]


def other_speech(work):
    """A sentence the call never carried, at 8 kHz 16-bit mono."""
    raw = synthesize(work, "other", "Seven quiet lanterns drift over a frozen harbour while the ferry waits "
                                    "for morning and nobody speaks.")
    a = array.array("h")
    with open(raw, "rb") as f:
        a.frombytes(f.read())
    if sys.byteorder != "little":
        a.byteswap()
    return a


def judge(tool, files, played_path):
    out = subprocess.run([tool, files["speech"], files["coded"], files["mic"], played_path,
                          played_path + ".aligned", "--codec", str(files["codec"])],
                         capture_output=True, text=True)
    report = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    fails = [line[6:] for line in out.stdout.splitlines() if line.startswith("FAIL: ")]
    return out.returncode, report, fails, out.stdout + out.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--compare", required=True)
    ap.add_argument("--shared", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--only", help="run only the cases whose name holds this text")
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    other = other_speech(args.work)

    jobs, speech = [], {}
    for folder, name, codec in RECORDINGS:
        where = os.path.join(args.shared, folder)
        if not os.path.isdir(os.path.join(where, name)):
            raise SystemExit("no recordings at %s" % os.path.join(where, name))
        if folder not in speech:
            speech[folder] = write_to(args.work, "%s-speech.raw" % folder,
                                      samples_of(os.path.join(where, "speech.wav")))
        f = {"codec": codec, "speech": speech[folder]}
        recorded = {}
        for part in ("mic", "coded", "played"):
            recorded[part] = samples_of(os.path.join(where, name, part + ".wav"))
            f[part] = write_to(args.work, "%s-%s.raw" % (name, part), recorded[part])
        code, report, fails, text = judge(args.compare, f, f["played"])
        if code != 0:
            print("%s: the recording as it was does not pass:\n%s" % (name, text))
            return 1
        # The coded speech as a clean call plays it: LATE_MS after the
        # microphone took it.
        lag = ms(float(report["mic_lag_ms"]) + LATE_MS)
        clean = zeros(lag) + recorded["coded"] + zeros(ms(1000))
        code, clean_report, fails, text = judge(args.compare, f, write_to(args.work, name + "-clean.raw", clean))
        if code != 0:
            print("%s: the coded speech placed %d ms late does not pass:\n%s" % (name, LATE_MS, text))
            return 1
        level = rms(recorded["coded"], 0, len(recorded["coded"])) * 1.6
        for kind, played, rep in (("played", recorded["played"], report), ("clean", clean, clean_report)):
            start, end = ms(float(rep["speaker_lag_ms"])), ms(float(rep["speaker_end_ms"]))
            for i, (case, expected, change) in enumerate(CASES):
                if args.only and args.only not in case:
                    continue
                call = Call(played, level, start, end,
                            seed=zlib.crc32(("%s %s %d" % (name, kind, i)).encode()))
                path = write_to(args.work, "%s-%s-%02d.raw" % (name, kind, i), change(call, other))
                jobs.append((name, kind, case, expected, f, path))

    def run(job):
        name, kind, case, expected, f, path = job
        return job, judge(args.compare, f, path)

    failures = []
    keys = ("lost_ms", "sound_put_in_ms", "inserted_gaps", "gaps_in_speech", "inserted_ms",
            "silence_left_out_ms", "level_ratio", "clipped_samples", "delay_ms", "delay_end_ms")
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (name, kind, case, expected, f, path), (code, report, fails, text) in pool.map(run, jobs):
            figures = " ".join("%s=%s" % (k, report.get(k)) for k in keys)
            verdict = "pass" if code == 0 else "fail: " + "; ".join(fails)
            print("%-14s %-7s %-46s %s | %s" % (name, kind, case, verdict, figures))
            if expected is None and code != 0:
                failures.append("%s %s, %s: expected to pass:\n%s" % (name, kind, case, text))
            elif expected is not None and (code != 1 or not expected & set(fails)):
                failures.append("%s %s, %s: expected to fail with one of %s:\n%s"
                                % (name, kind, case, sorted(expected), text))
    if failures:
        print("\n".join(failures))
        return 1
    print("all %d cases judged as expected" % len(jobs))
    return 0


def write_to(work, name, a):
    path = os.path.join(work, name)
    write_raw(path, a)
    return path


if __name__ == "__main__":
    sys.exit(main())
