#!/usr/bin/env python3
"""What a call's media counted on each side (the engine's counts, as the
console client's "media" command and the audio peer print them), and the
speech the program itself lost by those counts. The judge hears what was
lost in all, below the program too; the listener's stalls tell it how much
of that the sound output may have lost.

  media_counts.py SPOKE HEARD
SPOKE and HEARD: the speaker's and the listener's counts, as printed
("captured=... stalled=..."). Prints the judge's options for the
listener's stalls; exits 1 with what the program lost, if it lost any.
"""
import sys

BLOCK_MS = 20
# Datagrams on their way, and the capture blocks of a datagram being made,
# when the counts were taken.
IN_FLIGHT = 2
# A stall is counted from where the playback's lead ran out: it lasted that
# much more.
STALL_LEAD_MS = 60


def parse(text):
    """The counts of a printed line, from its first key=value word on."""
    return {k: int(v) for k, v in (w.split("=", 1) for w in text.split() if "=" in w)}


# Counts that tell how things stand, not how many times.
STANDING = ("reserve_ms",)


def since(after, before):
    return {k: after[k] if k in STANDING else after[k] - before.get(k, 0) for k in after}


def program_losses(spoke, heard):
    """What the program lost between the speaker's microphone and the
    listener's output device, by the counts of both sides."""
    losses = []
    if heard["speech_dropped"]:
        losses.append("%d blocks of speech dropped beyond the playback queue's bound"
                      % heard["speech_dropped"])
    if spoke["short"]:
        losses.append("%d capture blocks handed back short, not sent" % spoke["short"])
    # The span ends at the last block handed back; a stall of the
    # speaker's process delays that by as long as it lasted.
    held = spoke["stalled"] + (STALL_LEAD_MS if spoke["stalls"] else 0)
    missing = spoke["span"] // BLOCK_MS - spoke["captured"] - spoke["short"]
    if missing > IN_FLIGHT + held // BLOCK_MS:
        losses.append("%d blocks the microphone's %d ms should have brought never came"
                      % (missing, spoke["span"]))
    if spoke["sent"] - heard["received"] > IN_FLIGHT:
        losses.append("%d of %d datagrams sent were not received"
                      % (spoke["sent"] - heard["received"], spoke["sent"]))
    # The output device ran dry while blocks waited to be written: the
    # pacing's own gap, but for what the playback thread's stalls held it
    # back (each from where its lead ran out) and a block each time (a pass
    # on time finds the device's last block just done). A gap while the
    # link was late is no loss of the program's.
    starved = heard.get("starved_ms", 0)
    if starved > heard["stalled"] + STALL_LEAD_MS * heard["stalls"] + BLOCK_MS * heard.get("dry", 0):
        losses.append("%d ms the output device waited for blocks that had come (dry %d times, %d ms)"
                      % (starved, heard.get("dry", 0), heard.get("dry_ms", 0)))
    return losses


def judge_options(heard):
    """The judge's options for what the listener's stalls may have cost."""
    return ["--stalls", str(heard["stalls"]), "--stalled-ms", str(heard["stalled"])]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    spoke, heard = parse(sys.argv[1]), parse(sys.argv[2])
    print(" ".join(judge_options(heard)))
    losses = program_losses(spoke, heard)
    for loss in losses:
        print("program lost: %s" % loss, file=sys.stderr)
    return 1 if losses else 0


if __name__ == "__main__":
    sys.exit(main())
