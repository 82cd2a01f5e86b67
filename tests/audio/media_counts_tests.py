#!/usr/bin/env python3
"""media_counts.program_losses on a table of counts: what a working call
counts passes, each way the program can lose speech fails and says so."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media_counts  # noqa: E402

WHOLE = ("captured=700 short=0 span=14000 sent=43 received=43 speech_dropped=0 "
         "left_out=0 played=680 stalls=0 stalled=0 dry=0 dry_ms=0 starved_ms=0 reserve_ms=0")


def counts(**changes):
    c = media_counts.parse(WHOLE)
    c.update(changes)
    return c


class ProgramLosses(unittest.TestCase):
    def test_a_working_call_loses_nothing(self):
        cases = [
            ("all counted", counts(), counts()),
            ("a datagram and a block on their way", counts(captured=699, sent=44), counts(received=42)),
            ("silence left out, to win back delay and for the bound", counts(), counts(left_out=40)),
            # A stall of 120 ms delays the last block the span ends at.
            ("the speaker held back at the end", counts(captured=694, stalls=1, stalled=60), counts()),
            ("the link late: the device dry with nothing to play", counts(), counts(dry=3, dry_ms=700)),
            # Each stall starves the device from where its lead ran out.
            ("the listener held back", counts(), counts(stalls=2, stalled=100, dry=2, dry_ms=260, starved_ms=260)),
            ("a pass that found the last block just done", counts(), counts(dry=1, dry_ms=20, starved_ms=20)),
            ("counts of a build before the device's gaps", counts(), {k: v for k, v in counts().items()
                                                                      if not k.startswith(("dry", "starved"))}),
        ]
        for name, spoke, heard in cases:
            with self.subTest(name):
                self.assertEqual([], media_counts.program_losses(spoke, heard))

    def test_every_loss_of_the_program_is_told(self):
        cases = [
            ("speech dropped beyond the bound", counts(), counts(speech_dropped=4), "bound"),
            ("capture handed back short", counts(short=3), counts(), "short"),
            ("capture that never came", counts(captured=690), counts(), "never came"),
            ("capture lost beyond what a stall explains", counts(captured=680, stalls=1, stalled=60), counts(),
             "never came"),
            ("datagrams not received", counts(), counts(received=39), "not received"),
            ("the device starved with blocks waiting", counts(), counts(dry=1, dry_ms=21, starved_ms=21), "waited"),
            ("starved beyond what the stalls explain", counts(),
             counts(stalls=2, stalled=100, dry=2, dry_ms=261, starved_ms=261), "waited"),
        ]
        for name, spoke, heard, told in cases:
            with self.subTest(name):
                losses = media_counts.program_losses(spoke, heard)
                self.assertEqual(1, len(losses), losses)
                self.assertIn(told, losses[0])

    def test_the_judge_hears_of_the_listeners_stalls(self):
        heard = counts(stalls=4, stalled=180)
        self.assertEqual(["--stalls", "4", "--stalled-ms", "180"], media_counts.judge_options(heard))
        before = counts(stalls=1, stalled=30, received=10, reserve_ms=100)
        heard["reserve_ms"] = 60
        self.assertEqual({"stalls": 3, "stalled": 150, "received": 33, "reserve_ms": 60},
                         {k: v for k, v in media_counts.since(heard, before).items()
                          if k in ("stalls", "stalled", "received", "reserve_ms")},
                         "the reserve as it stands now")


if __name__ == "__main__":
    unittest.main()
