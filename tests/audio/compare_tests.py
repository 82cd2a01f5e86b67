#!/usr/bin/env python3
"""The sound judge of the audio tests (audio_compare) on a table of cases.

Its inputs are recordings of real calls (see the READMEs beside them): calls
whose sound output put silence between blocks, at every codec, and a call
whose processes were held back now and then; and the coded speech itself
placed 520 ms late, as a clean call would play it. Each case changes one of
them as a sound path can: what a working path may do (put silence between
blocks, leave out silent blocks) must pass, with the change measured; what a
listener would call broken (speech played twice, crackle, other words, a
lost end, choppy, muffled or clipped speech, ...) must fail, on every
recording and on the clean speech. What a listener hears as the same (half a sample of
delay, a clock 0.2% off, faint hiss, the telephone band, a low cut, the
polarity turned over) must pass. Every case runs again on each recording as
a quiet talker would have it (-30 and -40 dBFS), and must be judged alike.
Each limit of the judge is held by a pair of cases on the clean speech: one
just beyond it, which fails for that limit alone, and one just within it,
which passes.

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
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "integration"))
from harness import synthesize  # noqa: E402
from call_file_tests import stretches  # noqa: E402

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
        return noise(self.random, n, self.level if level is None else level)


def noise(draw, n, level):
    return array.array("h", (clamp(draw.gauss(0, level)) for _ in range(n)))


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
STAYED = "the delay grew and stayed after the pauses"
MUFFLED = "the played speech is muffled"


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


# ---- What a listener hears as the same ----

def sinc_read(a, places, reach=16):
    """a read between its samples, at each of places (windowed sinc)."""
    out, n = [], len(a)
    for p in places:
        k0, total = int(math.floor(p)), 0.0
        for k in range(max(0, k0 - reach + 1), min(n, k0 + reach + 1)):
            d = p - k
            w = 0.5 + 0.5 * math.cos(math.pi * d / reach)
            total += a[k] * w * (math.sin(math.pi * d) / (math.pi * d) if d else 1.0)
        out.append(total)
    return array.array("h", (clamp(v) for v in out))


def later_by_half_a_sample(c):
    return sinc_read(c.played, [i - 0.5 for i in range(len(c.played))])


def clock(c, percent):
    """Played by a clock percent fast (the speech comes out longer)."""
    f = 1 + percent / 100
    return sinc_read(c.played, [i / f for i in range(int(len(c.played) * f))])


def hiss(c, below_db):
    level = speech_level(c.played) * 10 ** (-below_db / 20)
    return array.array("h", (clamp(v + c.random.gauss(0, level)) for v in c.played))


def telephone_band(c):
    return array.array("h", (clamp(v) for v in band_passed(c.played, 300, 3400, 32)))


def band_passed(a, low, high, reach):
    """The band of a from low to high Hz, by a filter that delays no
    frequency more than another."""
    taps = []
    for k in range(-reach, reach + 1):
        w = 0.42 + 0.5 * math.cos(math.pi * k / reach) + 0.08 * math.cos(2 * math.pi * k / reach)
        if k == 0:
            taps.append(w * 2 * (high - low) / RATE)
        else:
            taps.append(w * (math.sin(2 * math.pi * high * k / RATE) - math.sin(2 * math.pi * low * k / RATE))
                        / (math.pi * k))
    n = len(a)
    return [sum(taps[i - j + reach] * a[j] for j in range(max(0, i - reach), min(n, i + reach + 1))) for i in range(n)]


def biquad(a, b, feedback):
    """a through a second-order filter: b the feed-forward taps, feedback
    the two feedback taps (of a leading tap of 1)."""
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for v in a:
        y = b[0] * v + b[1] * x1 + b[2] * x2 - feedback[0] * y1 - feedback[1] * y2
        x2, x1, y2, y1 = x1, v, y1, y
        out.append(y)
    return out


def butterworth(a, hz, high):
    """a through a second-order Butterworth high- or low-pass at hz."""
    w = 2 * math.pi * hz / RATE
    alpha, cos = math.sin(w) / math.sqrt(2), math.cos(w)
    side = (1 + cos) / 2 if high else (1 - cos) / 2
    b = (side, -2 * side if high else 2 * side, side)
    n = 1 + alpha
    return biquad(a, [x / n for x in b], (-2 * cos / n, (1 - alpha) / n))


def telephone_line(c):
    """The telephone band through filters as a line has them, which delay
    the frequencies near the band's edges more than the rest."""
    return array.array("h", (clamp(v) for v in butterworth(butterworth(c.played, 300, True), 3400, False)))


def muffled(c, hz):
    """Through a low-pass at hz: the speech's upper part dulled."""
    return array.array("h", (clamp(v) for v in butterworth(c.played, hz, False)))


def low_cut(c, hz):
    """A first-order high-pass: 6 dB an octave below hz."""
    k = math.tan(math.pi * hz / RATE)
    b, feedback = 1 / (1 + k), (k - 1) / (k + 1)
    out, last_in, last_out = [], 0.0, 0.0
    for v in c.played:
        last_out = b * (v - last_in) - feedback * last_out
        last_in = v
        out.append(last_out)
    return array.array("h", (clamp(v) for v in out))


def speech_level(a):
    """The level of speech: of its 10 ms pieces within 30 dB of the loudest."""
    units = [rms(a, at, ms(10)) for at in range(0, len(a) - ms(10), ms(10))]
    loud = [u for u in units if u >= max(units) / 31.6]
    return math.sqrt(sum(u * u for u in loud) / len(loud))


# Each case: (name, what may say it fails, or None for a pass, the change).
CASES = [
    ("as played", None, lambda c, o: c.played),
    ("silence put between blocks 6 times, 20-60 ms", None, lambda c, o: device_gaps(c, 6, (20, 40, 60))),
    ("silence put between blocks 8 times, 10-90 ms", None, lambda c, o: device_gaps(c, 8, (10, 30, 50, 90))),
    ("silent blocks left out, up to 10", None, lambda c, o: without(c.played, c.quiet_spots(10, ms(20)), ms(20))),
    ("5 silent blocks left out, then 5 gaps put in", None, lambda c, o: left_out_and_gaps(c, 5)),
    ("half a sample later", None, lambda c, o: later_by_half_a_sample(c)),
    ("a clock 0.2% fast", None, lambda c, o: clock(c, 0.2)),
    ("a clock 0.2% slow", None, lambda c, o: clock(c, -0.2)),
    ("hiss 40 dB under the speech", None, lambda c, o: hiss(c, 40)),
    ("other hiss 40 dB under the speech", None, lambda c, o: hiss(c, 40)),
    ("a third hiss 40 dB under the speech", None, lambda c, o: hiss(c, 40)),
    ("the telephone band, 300-3400 Hz", None, lambda c, o: telephone_band(c)),
    ("the telephone band through a line's filters", None, lambda c, o: telephone_line(c)),
    ("a gentle low cut at 200 Hz", None, lambda c, o: low_cut(c, 200)),
    ("turned over", None, lambda c, o: array.array("h", (clamp(-v) for v in c.played))),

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

    ("muffled: a low-pass at 1 kHz", {MUFFLED}, lambda c, o: muffled(c, 1000)),
    ("muffled: a low-pass at 1.5 kHz", {MUFFLED}, lambda c, o: muffled(c, 1500)),
    ("muffled: a low-pass at 2 kHz", {MUFFLED}, lambda c, o: muffled(c, 2000)),

    ("other speech in its place", {NOT_IT},
     lambda c, o: c.played[:c.start - ms(200)] + o[:len(c.played) - c.start + ms(200)]),
    ("silence in its place", {NOT_IT}, lambda c, o: c.played[:c.start - ms(200)] + zeros(len(c.played) - c.start + ms(200))),
    ("played 2.5 s later", {DELAY, LOST, REPLACED}, lambda c, o: zeros(ms(2500)) + c.played),
]


# ---- Each limit, just beyond it and just within ----
# On the coded speech placed as a clean call plays it, whose 10 ms pieces lie
# where the judge counts them: each case changes whole pieces, so that what
# it measures is what the case did.

UNIT = ms(10)


class Clean:
    """The coded speech placed late by `delay_ms`, and where its pieces lie."""

    def __init__(self, coded, mic_lag, first, delay_ms, seed):
        self.coded, self.mic_lag, self.first = coded, mic_lag, first
        self.lag = mic_lag + ms(delay_ms)
        self.random = random.Random(seed)
        # About where the judge puts the loudness of speech that must come
        # through: the cases take pieces three times as loud, or as quiet.
        units = [rms(coded, at, UNIT) for at in range(0, len(coded) - UNIT, UNIT)]
        top = [u for u in units if u >= max(units) / 100]
        self.spoken = sorted(top)[int(0.95 * (len(top) - 1))] * 0.07
        self.units = [rms(coded, first + u * UNIT, UNIT) for u in range((len(coded) - first) // UNIT)]

    def played(self, coded=None):
        return zeros(self.lag) + (coded or self.coded) + zeros(ms(1000))

    def at(self, u):
        """Where piece u lies in the played audio."""
        return self.lag + self.first + u * UNIT

    def stretch(self, count, loud, start=0.3):
        """The first of count pieces in a row, from a fraction of the speech
        on, each well above the loudness of speech (or well below it)."""
        for u in range(int(len(self.units) * start), len(self.units) - count):
            if all((v >= 3 * self.spoken) if loud else (v < self.spoken / 3) for v in self.units[u:u + count]):
                return u
        raise SystemExit("the speech has no %d %s pieces in a row" % (count, "loud" if loud else "quiet"))

    def pauses(self):
        """The speech's pauses of three quiet pieces or more: (first, end)."""
        pauses, u = [], 1
        while u < len(self.units):
            end = u
            while end < len(self.units) and self.units[end] < self.spoken / 3:
                end += 1
            if end - u >= 3 and end < len(self.units):
                pauses.append((u, end))
            u = max(end, u + 1)
        return pauses

    def boundaries(self, count):
        """count places between two loud pieces, each with two more loud
        pieces on either side, spread over the speech."""
        places, u = [], 2
        while u < len(self.units) - 2 and len(places) < count:
            if all(v >= 3 * self.spoken for v in self.units[u - 2:u + 2]):
                places.append(u)
                u += 6
            else:
                u += 1
        if len(places) < count:
            raise SystemExit("the speech has too few loud places for %d gaps" % count)
        return places


def lose(c, played, count):
    u = c.stretch(count, True)
    return silenced(played, [c.at(u)], count * UNIT)


def put_in(c, played, count):
    u = c.stretch(count, False)
    return replaced(played, [c.at(u)], count * UNIT, lambda n: noise(c.random, n, 3000))


def gaps_in_speech(c, count):
    places = c.boundaries(count)
    return inserted(c.played(), [c.at(u) for u in places], [zeros(20)] * count)


def delay_grows(c, silence_ms):
    """The delay moves on by silence_ms in a pause in the middle."""
    u = c.stretch(3, False, 0.5)
    return inserted(c.played(), [c.at(u + 1)], [zeros(ms(silence_ms))])


def too_much_silence(c, r, extra_ms, stalled_ms=0):
    """Silence put in the pauses, a fifth of the speech's span (and the time
    stalled) and extra_ms more: some in the first pause, as much as the
    delay's bound lets; the rest after the longest pause, less of which is
    played, so that the delay stays within its bounds."""
    total = ms(0.2 * float(r["span_ms"]) + stalled_ms + extra_ms)
    rise = ms(1900) - (c.lag - c.mic_lag)
    pauses = c.pauses()
    longest = max(pauses, key=lambda p: p[1] - p[0])
    before = min(total, rise)
    out = -(-(total - rise) // UNIT) * UNIT if total > rise else 0
    after = [p for p in pauses if p[0] >= longest[1]]
    if out > (longest[1] - longest[0] - 2) * UNIT or (out and not after):
        raise SystemExit("the speech has too few pauses to put %d ms of silence in" % (total * 1000 // RATE))
    # From the end backwards, so that each place is where it was.
    played = c.played()
    if out:
        played = inserted(played, [c.at(after[0][0] + 1)], [zeros(total - before)])
        played = without(played, [c.at(longest[0] + 1)], out)
    return inserted(played, [c.at(pauses[0][0] + 1)], [zeros(before)])


def settles(c, out_ms):
    """The delay comes back by out_ms in the longest pause."""
    longest = max(c.pauses(), key=lambda p: p[1] - p[0])
    if ms(out_ms) > (longest[1] - longest[0] - 2) * UNIT:
        raise SystemExit("the speech has no pause of %d ms to leave out" % out_ms)
    return without(c.played(), [c.at(longest[0] + 1)], ms(out_ms))


def clip_at(a, count):
    """a clipped where its count-th largest magnitude lies."""
    top = sorted((abs(v) for v in a), reverse=True)[count - 1]
    return array.array("h", (max(-top, min(top, v)) for v in a))


def lossy(c, match):
    """Through a lossy stage that keeps every word: each 10 ms piece keeps
    `match` of its waveform, at the level it had (noise of none of its shape
    in place of the rest)."""
    out = c.played()
    for u in range(len(c.units)):
        at = c.at(u)
        x = out[at:at + UNIT]
        g = [c.random.gauss(0, 1) for _ in x]
        xx = sum(v * v for v in x)
        if not xx:
            continue
        along = sum(a * b for a, b in zip(g, x)) / xx
        g = [a - along * b for a, b in zip(g, x)]
        scale = math.sqrt(xx * (1 / match ** 2 - 1) / sum(a * a for a in g))
        out[at:at + UNIT] = array.array("h", (clamp((v + scale * a) * match) for v, a in zip(x, g)))
    return out


def upper_part_kept(c, share):
    """The coded speech with its upper part turned down until that part keeps
    `share` of its share of the speech's energy. What is turned down begins
    below 2 kHz, so that the upper part the judge weighs (from 2.2 kHz) moves
    alike throughout."""
    upper = band_passed(c.coded, 1900, RATE // 2, 64)
    s = sum(v * v for v in upper) / sum(v * v for v in c.coded)
    gain = math.sqrt(share * (1 - s) / (1 - share * s))
    return c.played(array.array("h", (clamp(v + (gain - 1) * u) for v, u in zip(c.coded, upper))))


def median_limit(codec):
    return 0.8 if codec == 4 else 0.9


def allowed_gaps(report, stalls=0):
    return int(3 * float(report["speech_ms"]) / 1000) + stalls


STALLS = ["--stalls", "2", "--stalled-ms", "100"]
SETTLED = ["--settled-ms", "500"]

def pair(name, reason, change, options=(), delay_ms=LATE_MS):
    """name, the one reason it fails for (or None for a pass), the change of
    a Clean placed delay_ms late, given the clean call's report (the played
    audio, or it and the coded speech the judge is given instead), and the
    judge's options."""
    return name, reason, change, list(options), delay_ms


PAIRS = [
    pair("90 ms of speech lost, nothing put in", {LOST}, lambda c, r: lose(c, c.played(), 9)),
    pair("80 ms of speech lost, nothing put in", None, lambda c, r: lose(c, c.played(), 8)),
    pair("70 ms of sound put in a pause", {PUT_IN}, lambda c, r: put_in(c, c.played(), 7)),
    pair("60 ms of sound put in a pause", None, lambda c, r: put_in(c, c.played(), 6)),
    pair("70 ms lost and 50 ms put in", {REPLACED}, lambda c, r: put_in(c, lose(c, c.played(), 7), 5)),
    pair("60 ms lost and 50 ms put in", None, lambda c, r: put_in(c, lose(c, c.played(), 6), 5)),
    pair("a gap in speech more than three a second", {CHOPPY}, lambda c, r: gaps_in_speech(c, allowed_gaps(r) + 1)),
    pair("three gaps in speech a second", None, lambda c, r: gaps_in_speech(c, allowed_gaps(r))),
    pair("played 270 ms after the microphone", {DELAY}, lambda c, r: Clean.played(c), delay_ms=270),
    pair("played 290 ms after the microphone", None, lambda c, r: Clean.played(c), delay_ms=290),
    pair("a delay of 1500 ms grown by 510 ms", {DELAY}, lambda c, r: delay_grows(c, 510), delay_ms=1500),
    pair("a delay of 1500 ms grown by 490 ms", None, lambda c, r: delay_grows(c, 490), delay_ms=1500),
    pair("at 0.78 times the level", {LEVEL}, lambda c, r: (c.played(), scaled_array(c.coded, 1 / 0.78))),
    pair("at 0.82 times the level", None, lambda c, r: (c.played(), scaled_array(c.coded, 1 / 0.82))),
    pair("at 1.28 times the level", {LEVEL}, lambda c, r: (c.played(), scaled_array(c.coded, 1 / 1.28))),
    pair("at 1.22 times the level", None, lambda c, r: (c.played(), scaled_array(c.coded, 1 / 1.22))),
    pair("the upper band at 0.47 of its share", {MUFFLED}, lambda c, r: upper_part_kept(c, 0.47)),
    pair("the upper band at 0.53 of its share", None, lambda c, r: upper_part_kept(c, 0.53)),
    pair("8 samples clipped", {CLIPPED}, lambda c, r: clip_at(c.played(), 8)),
    pair("7 samples clipped", None, lambda c, r: clip_at(c.played(), 7)),
    pair("12 samples clipped, of coded speech clipped at 3", {CLIPPED},
     lambda c, r: (clip_at(c.played(clip_at(c.coded, 3)), 12), clip_at(c.coded, 3))),
    pair("11 samples clipped, of coded speech clipped at 3", None,
     lambda c, r: (clip_at(c.played(clip_at(c.coded, 3)), 11), clip_at(c.coded, 3))),
    pair("a lossy stage just under the median match", {NOT_IT}, lambda c, r: lossy(c, median_limit(c.codec) - 0.01)),
    pair("a lossy stage just over the median match", None, lambda c, r: lossy(c, median_limit(c.codec) + 0.01)),
    pair("two stalls: 140 ms of speech lost", {LOST}, lambda c, r: lose(c, c.played(), 14), STALLS),
    pair("two stalls: 130 ms of speech lost", None, lambda c, r: lose(c, c.played(), 13), STALLS),
    pair("two stalls: 100 ms of sound put in", {PUT_IN}, lambda c, r: put_in(c, c.played(), 10), STALLS),
    pair("two stalls: 90 ms of sound put in", None, lambda c, r: put_in(c, c.played(), 9), STALLS),
    pair("two stalls: 130 ms lost and 70 ms put in", {REPLACED},
     lambda c, r: put_in(c, lose(c, c.played(), 13), 7), STALLS),
    pair("two stalls: 120 ms lost and 70 ms put in", None,
     lambda c, r: put_in(c, lose(c, c.played(), 12), 7), STALLS),
    pair("two stalls: a gap in speech more than allowed", {CHOPPY},
     lambda c, r: gaps_in_speech(c, allowed_gaps(r, 2) + 1), STALLS),
    pair("too much silence put in the pauses", {TOO_MUCH}, lambda c, r: too_much_silence(c, r, 10), delay_ms=300),
    pair("a fifth of the span's silence put in the pauses", None, lambda c, r: too_much_silence(c, r, -10),
         delay_ms=300),
    pair("two stalls: too much silence put in the pauses", {TOO_MUCH},
         lambda c, r: too_much_silence(c, r, 10, 100), STALLS, delay_ms=300),
    pair("two stalls: the silence allowed put in the pauses", None,
         lambda c, r: too_much_silence(c, r, -10, 100), STALLS, delay_ms=300),
    pair("a delay of 700 ms that comes back to 510 ms", {STAYED}, lambda c, r: settles(c, 190), SETTLED,
         delay_ms=700),
    pair("a delay of 700 ms that comes back to 490 ms", None, lambda c, r: settles(c, 210), SETTLED, delay_ms=700),
    pair("two stalls: a delay of 1000 ms that comes back to 810 ms", {STAYED}, lambda c, r: settles(c, 190),
         SETTLED + STALLS, delay_ms=1000),
    pair("two stalls: a delay of 1000 ms that comes back to 790 ms", None, lambda c, r: settles(c, 210),
         SETTLED + STALLS, delay_ms=1000),
    pair("two stalls: as many gaps in speech as allowed", None,
     lambda c, r: gaps_in_speech(c, allowed_gaps(r, 2)), STALLS),
]


def scaled_array(a, factor):
    return array.array("h", (clamp(v * factor) for v in a))


def gaps_named_where_put(tool, files, c, work, name):
    """Silence put at three loud places of the speech and in three of its
    pauses: the judge names each loud one among its gaps in speech, where it
    was put, and no other. What is wrong, or None."""
    length = ms(100)
    # Loud for 100 ms on either side.
    loud = [speech_at(c, x, 2 * length) + length for x in (0.2, 0.5, 0.8)]
    spots = sorted(loud + c.quiet_spots(3, length))
    path = write_to(work, name + "-gaps.raw", inserted(c.played, spots, [zeros(length)] * len(spots)))
    code, report, fails, text = judge(tool, files, path)
    # Where each loud one landed, each piece put in before it moving it on.
    want = [(spot + spots.index(spot) * length) * 1000 // RATE for spot in loud]
    said, everywhere = (stretches(report.get(key, "")) for key in ("gaps_in_speech_at_ms", "gaps_at_ms"))
    if code != 0 or len(said) != len(want) or any(abs(a - w) > 20 or abs(b - a - 100) > 20
                                                  for (a, b), w in zip(said, want)):
        return "%s: silence put in at %s ms in speech, named at %s (all gaps %s):\n%s" % (
            name, want, said, everywhere, text)
    if any(not any(a <= x and y <= b for a, b in everywhere) for x, y in said):
        return "%s: a gap in speech %s is not among all gaps %s" % (name, said, everywhere)
    return None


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


def judge(tool, files, played_path, options=()):
    out = subprocess.run([tool, files["speech"], files["coded"], files["mic"], played_path,
                          played_path + ".aligned", "--codec", str(files["codec"])] + list(options),
                         capture_output=True, text=True)
    report = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    fails = [line[6:] for line in out.stdout.splitlines() if line.startswith("FAIL: ")]
    return out.returncode, report, fails, out.stdout + out.stderr


# A quiet talker: the speech's level, in dB of full scale, of each quiet run
# of the cases on every recording.
QUIET_DBFS = (-30, -40)

# What a worker process needs: the judge, the work folder, the other speech.
SETUP = {}


def set_up(setup):
    SETUP.update(setup)


def run(job):
    """Makes one case's played audio (and coded speech, where it changes it)
    and has the judge say what it hears."""
    kind, name, label, expected, f, options, make = job
    played, coded = make()
    path = os.path.join(SETUP["work"], "%s-%s.raw" % (name, label.replace(" ", "_")))
    if coded is not None:
        f = dict(f, coded=write_to(SETUP["work"], os.path.basename(path) + ".coded", coded))
    write_raw(path, played)
    return job, judge(SETUP["compare"], f, path, options)


class Change:
    """A case applied to a recording, made in a worker process: what the case
    does at full level, then everything at the level `gain` gives."""

    def __init__(self, case, played, level, start, end, seed, gain, f):
        self.case, self.played, self.level, self.start, self.end = case, played, level, start, end
        self.seed, self.gain, self.f = seed, gain, f

    def __call__(self):
        call = Call(self.played, self.level, self.start, self.end, self.seed)
        out = CASES[self.case][2](call, SETUP["other"])
        return (out if self.gain == 1 else scaled_array(out, self.gain)), None


class PairChange:
    def __init__(self, change, recorded, report, mic_lag, first, delay_ms, seed, codec):
        self.change, self.recorded, self.report = change, recorded, report
        self.mic_lag, self.first, self.delay_ms, self.seed, self.codec = mic_lag, first, delay_ms, seed, codec

    def __call__(self):
        c = Clean(self.recorded, self.mic_lag, self.first, self.delay_ms, self.seed)
        c.codec = self.codec
        out = PAIRS[self.change][2](c, self.report)
        return out if isinstance(out, tuple) else (out, None)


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
            speech[folder] = samples_of(os.path.join(where, "speech.wav"))
            write_to(args.work, "%s-speech.raw" % folder, speech[folder])
        f = {"codec": codec, "speech": os.path.join(args.work, "%s-speech.raw" % folder)}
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
        mic_lag = ms(float(report["mic_lag_ms"]))
        clean = zeros(mic_lag + ms(LATE_MS)) + recorded["coded"] + zeros(ms(1000))
        code, clean_report, fails, text = judge(args.compare, f, write_to(args.work, name + "-clean.raw", clean))
        if code != 0:
            print("%s: the coded speech placed %d ms late does not pass:\n%s" % (name, LATE_MS, text))
            return 1
        level = rms(recorded["coded"], 0, len(recorded["coded"])) * 1.6
        wrong = gaps_named_where_put(args.compare, f, Call(clean, level, ms(float(clean_report["speaker_lag_ms"])),
                                                           ms(float(clean_report["speaker_end_ms"])), seed=1),
                                     args.work, name)
        if wrong:
            print(wrong)
            return 1
        # Quiet talkers: every input at the level the talker speaks at.
        quiet = []
        talker = speech_level(recorded["coded"])
        for dbfs in QUIET_DBFS:
            gain = 10 ** (dbfs / 20) * 32768 / talker
            q = dict(f)
            for part in ("mic", "coded"):
                q[part] = write_to(args.work, "%s-%s-%d.raw" % (name, part, -dbfs), scaled_array(recorded[part], gain))
            q["speech"] = write_to(args.work, "%s-speech-%d.raw" % (name, -dbfs), scaled_array(speech[folder], gain))
            quiet.append(("%d dBFS" % dbfs, gain, q))
        runs = [("played", report, recorded["played"], 1, f), ("clean", clean_report, clean, 1, f)]
        runs += [(label, report, recorded["played"], gain, q) for label, gain, q in quiet]
        for kind, rep, played, gain, files in runs:
            start, end = ms(float(rep["speaker_lag_ms"])), ms(float(rep["speaker_end_ms"]))
            for i, (case, expected, change) in enumerate(CASES):
                if args.only and args.only not in case:
                    continue
                # A quiet talker's case is the loud one's, made quieter.
                seed = zlib.crc32(("%s %s %d" % (name, "played" if gain != 1 else kind, i)).encode())
                jobs.append((kind, name, "%s %02d" % (kind, i), expected, files, [],
                             Change(i, played, level, start, end, seed, gain, files)))
        first = ms(float(clean_report["speaker_lag_ms"])) - mic_lag - ms(LATE_MS)
        for i, (case, reason, change, options, delay_ms) in enumerate(PAIRS):
            if args.only and args.only not in case:
                continue
            seed = zlib.crc32(("%s pair %d" % (name, i)).encode())
            jobs.append(("pair", name, "pair %02d" % i, reason, f, options,
                         PairChange(i, recorded["coded"], clean_report, mic_lag, first, delay_ms, seed, codec)))

    failures = []
    keys = ("lost_ms", "sound_put_in_ms", "inserted_gaps", "gaps_in_speech", "inserted_ms",
            "silence_left_out_ms", "level_ratio", "clipped_samples", "match_median", "delay_ms", "delay_end_ms",
            "upper_band_share_db")
    case_names = {}
    for job in jobs:
        kind, name, label = job[0], job[1], job[2]
        index = int(label.split()[-1])
        case_names[(name, label)] = (PAIRS[index][0] if kind == "pair" else CASES[index][0])
    with ProcessPoolExecutor(max_workers=os.cpu_count() or 2, initializer=set_up,
                             initargs=({"work": args.work, "compare": args.compare, "other": other},)) as pool:
        for (kind, name, label, expected, f, options, make), (code, report, fails, text) in pool.map(run, jobs):
            case = case_names[(name, label)]
            figures = " ".join("%s=%s" % (k, report.get(k)) for k in keys)
            verdict = "pass" if code == 0 else "fail: " + "; ".join(fails)
            print("%-14s %-9s %-50s %s | %s" % (name, kind, case, verdict, figures))
            if expected is None and code != 0:
                failures.append("%s %s, %s: expected to pass:\n%s" % (name, kind, case, text))
            elif kind == "pair" and expected is not None and set(fails) != expected:
                failures.append("%s %s, %s: expected to fail for %s alone:\n%s"
                                % (name, kind, case, sorted(expected), text))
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
