#!/usr/bin/env python3
"""The speech comparison of the audio tests, on recordings of real calls
made where the sound output put silence between blocks (see the README
beside them): those pass at every codec, with the silence measured, and so
do they with silent blocks left out; other speech, silence, speech lost or
silenced, and too much silence fail.

  compare_tests.py --compare AUDIO_COMPARE --recordings DIR --work DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import wave

CODECS = {"amr-mode1": 4, "amr-mode7": 8, "speex": 2}
RATE = 8000


def raw_of(wav_path, raw_path):
    with wave.open(wav_path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise SystemExit("%s is not 8 kHz 16-bit mono" % wav_path)
        data = w.readframes(w.getnframes())
    with open(raw_path, "wb") as f:
        f.write(data)
    return data


def other_speech(work):
    """A sentence the call never carried, at 8 kHz 16-bit mono."""
    wav = os.path.join(work, "other.wav")
    with open(wav, "wb") as out:
        subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "--stdout",
                        "Seven quiet lanterns drift over a frozen harbour while the ferry waits "
                        "for morning and nobody speaks."], stdout=out, check=True)
    raw = os.path.join(work, "other.raw")
    subprocess.run(["sox", "-R", "-D", wav, "-r", str(RATE), "-c", "1", "-b", "16", "-e",
                    "signed-integer", "-t", "raw", raw, "norm", "-3"], check=True)
    return open(raw, "rb").read()


def compare(tool, files, codec, played):
    with open(files["played"], "wb") as f:
        f.write(played)
    out = subprocess.run([tool, files["speech"], files["coded"], files["mic"], files["played"],
                          files["aligned"], "--codec", str(codec)], capture_output=True, text=True)
    report = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    fails = [line[6:] for line in out.stdout.splitlines() if line.startswith("FAIL: ")]
    return out.returncode, report, fails, out.stdout + out.stderr


def at_ms(ms):
    return int(ms * RATE / 1000) * 2


def level(audio, at, length):
    samples = struct.unpack("<%dh" % (length // 2), audio[at:at + length])
    return (sum(v * v for v in samples) / len(samples)) ** 0.5


def quiet_spots(played, speech_at, count):
    """Offsets of 20 ms in the speech, each in a pause of its own, that
    are silent."""
    spots, at = [], speech_at + at_ms(500)
    while len(spots) < count and at + at_ms(20) < len(played):
        if level(played, at, at_ms(20)) < 50:
            spots.append(at)
            at += at_ms(300)
        else:
            at += at_ms(10)
    if len(spots) < count:
        raise SystemExit("the recording has too few pauses")
    return spots


def silenced(audio, spots, length):
    """The audio with length bytes made silent at each spot."""
    out = bytearray(audio)
    for spot in spots:
        out[spot:spot + length] = bytes(len(out[spot:spot + length]))
    return bytes(out)


def without(audio, spots, length):
    """The audio with length bytes cut out at each spot."""
    kept, last = [], 0
    for spot in spots:
        kept.append(audio[last:spot])
        last = spot + length
    return b"".join(kept) + audio[last:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--compare", required=True)
    ap.add_argument("--recordings", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if not os.path.isdir(args.recordings):
        raise SystemExit("no recordings at %s" % args.recordings)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    other = other_speech(args.work)
    speech = os.path.join(args.work, "speech.raw")
    raw_of(os.path.join(args.recordings, "speech.wav"), speech)

    failures = []
    for name, codec in CODECS.items():
        files = {"speech": speech}
        for part in ("mic", "coded", "played"):
            files[part] = os.path.join(args.work, "%s-%s.raw" % (name, part))
        recorded = {}
        for part in ("mic", "coded", "played"):
            recorded[part] = raw_of(os.path.join(args.recordings, name, part + ".wav"), files[part])
        files["played"] = os.path.join(args.work, "%s-judged.raw" % name)
        files["aligned"] = os.path.join(args.work, "%s-aligned.raw" % name)

        code, report, fails, text = compare(args.compare, files, codec, recorded["played"])
        print("%s: median %s, tenth %s, %s gaps of inserted silence, %s ms in all"
              % (name, report.get("stretch_median"), report.get("stretch_p10"),
                 report.get("inserted_gaps"), report.get("inserted_ms")))
        if code != 0:
            failures.append("%s: the recording as it was does not pass:\n%s" % (name, text))
            continue

        played = recorded["played"]
        speech_at = at_ms(float(report["speaker_lag_ms"]))
        # A player behind may leave out silent blocks: that is no loss.
        quiet = quiet_spots(played, speech_at, 10)
        code, report, fails, text = compare(args.compare, files, codec, without(played, quiet, at_ms(20)))
        if code != 0 or float(report.get("silence_left_out_ms", 0)) <= 0:
            failures.append("%s: ten silent blocks left out of it do not pass as such:\n%s" % (name, text))
        middle = speech_at + at_ms(4000)
        spoken = len(recorded["coded"])
        # Each way the speech can fail to come through, and what may say so.
        not_it = {"the played audio is not the coded speech",
                  "too little of the speech came through whole"}
        lost = not_it | {"speech was skipped"}
        broken = [
            ("other speech in its place",
             played[:speech_at] + other[:spoken] + played[speech_at + spoken:], not_it),
            ("silence in its place",
             played[:speech_at] + bytes(len(played) - speech_at), not_it),
            ("a block in four lost for three seconds, as a queue over its bound loses them",
             without(played, [middle + k * at_ms(80) for k in range(38)], at_ms(20)), lost),
            ("a second of it lost",
             played[:middle] + played[middle + at_ms(1000):], lost),
            ("a block in three silenced",
             silenced(played, range(speech_at, len(played) - at_ms(20), at_ms(60)), at_ms(20)), lost),
            ("a second of it silenced",
             silenced(played, [middle], at_ms(1000)), lost),
            ("two seconds of silence put into it, in pieces",
             played[:speech_at]
             + b"".join(played[speech_at + i * at_ms(500):speech_at + (i + 1) * at_ms(500)]
                        + bytes(at_ms(125)) for i in range(16))
             + played[speech_at + 16 * at_ms(500):],
             {"too much silence was put into the speech"}),
        ]
        for case, audio, expected in broken:
            code, report, fails, text = compare(args.compare, files, codec, audio)
            if code != 1 or not expected & set(fails):
                failures.append("%s, %s: expected to fail with one of %s, got exit %d:\n%s"
                                % (name, case, sorted(expected), code, text))
    if failures:
        print("\n".join(failures))
        return 1
    print("all judged as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
