// The playback's pacing on a simulated clock, as a table: per pattern of the
// sound output and of the link, and per talker, the gaps in speech, the
// speech not played and the mouth-to-ear delay, of this pacing beside the
// pacing without a target delay and a fixed cushion as deep as the link's
// worst lateness. No windows: it prints wherever the model runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PlaybackSimulation.h"

namespace PacingTable {

using PlaybackSimulation::Outcome;
using PlaybackSimulation::Talk;
using PlaybackSimulation::Timing;

// Simulated length of every run. It is written into each Timing's seconds and printed in the
// header.
const uint32_t kSeconds = 120;
// Seeds 1 to kRuns are run once per row for each of the three pacings, and the table keeps the
// largest figure.
const uint32_t kRuns = 5;

// Figures for one column group. They start at zero, so the first run's values win every max.
struct Figures {
    double gapsPerMinute = 0;
    double settledGapsPerMinute = 0;
    int speechLeftOut = 0;
    uint32_t median = 0;
    uint32_t worst = 0;
    uint32_t settled = 0;
    int skipped = 0;
    int speechDropped = 0;
    uint32_t starvedMs = 0;
};

// The largest of each figure over the runs.
inline void Largest(Figures& into, const Outcome& run, const Timing& t)
{
    // Gap totals in ms become rates per minute. With 120 s and settleMs 5000, minutes is 2 and
    // settledMinutes is (120000 - 5000) / 60000 ≈ 1.917, so 1000 ms of settled gaps prints as
    // about 522.
    const double minutes = t.seconds / 60.0;
    const double settledMinutes = (t.seconds * 1000.0 - t.settleMs) / 60000.0;
    into.gapsPerMinute = std::max(into.gapsPerMinute, run.gapInSpeechMs / minutes);
    into.settledGapsPerMinute = std::max(into.settledGapsPerMinute, run.settledGapInSpeechMs / settledMinutes);
    into.speechLeftOut = std::max(into.speechLeftOut, run.speechLeftOut);
    into.median = std::max(into.median, run.medianMouthToEarMs);
    into.worst = std::max(into.worst, run.largestMouthToEarMs);
    into.settled = std::max(into.settled, run.settledMouthToEarMs);
    into.skipped = std::max(into.skipped, run.skipped);
    into.speechDropped = std::max(into.speechDropped, run.speechDropped);
    into.starvedMs = std::max(into.starvedMs, run.starvedMs);
}

// A table line: its label, the device and link pattern, and the talk it plays.
struct Row {
    std::string name;
    Timing timing;
    // Its own talk, else the table's.
    const Talk* talk;
};

// The worst lateness of a row's link: the depth of the fixed cushion.
inline uint32_t WorstLateness(const Timing& t) { return std::max(t.holdMs, t.arrivalLateMs); }

// sentences: raw 8 kHz speech, or none for the model's own speech blocks.
inline void Print(const std::vector<int16_t>& sentences)
{
    using namespace PlaybackSimulation;
    // Every talk is pushed before any row takes a pointer into this vector, and it never grows
    // afterwards, so those pointers stay valid for the whole table.
    std::vector<Talk> talks;
    // A talker at a usual level, in a quiet room; and quiet ones.
    const struct {
        double talker, noise;
    } voices[] = {{-20, -60}, {-30, -60}, {-40, -60}, {-30, -45}, {-40, -45}};
    // Without a sentence file every voice gets the same synthetic talk, so the talker rows then
    // differ only in their labels.
    for (const auto& v : voices)
        talks.push_back(sentences.empty() ? Synthetic(12) : Spoken(sentences, v.talker, v.noise, kSeconds, 1));
    // The talk for the row that plays speech without pauses.
    const Talk unbroken = Synthetic(0);
    const Talk* usual = &talks[0];

    std::vector<Row> rows;
    // The variant timings each start from one of the model's patterns and change single fields: a
    // start of two datagrams, late reports, and late reports read by position.
    Timing burst = Sleeping(10);
    burst.firstDatagrams = 2;
    Timing burstStalling = Stalling();
    burstStalling.firstDatagrams = 2;
    Timing lateReports = Stalling();
    lateReports.lateReports = true;
    Timing lateByPosition = lateReports;
    lateByPosition.positionPicture = true;
    rows.push_back({"passes every 18 ms", Sleeping(18), usual});
    rows.push_back({"passes every 31 ms", Sleeping(31), usual});
    rows.push_back({"held back 20-120 ms 4x/s", Stalling(), usual});
    rows.push_back({"device inserts silence", WithDeviceGaps(), usual});
    rows.push_back({"that, speech without pauses", WithDeviceGaps(), &unbroken});
    rows.push_back({"start: 2 datagrams at once", burst, usual});
    rows.push_back({"that, held back 4x/s", burstStalling, usual});
    rows.push_back({"reports held back, count", lateReports, usual});
    rows.push_back({"reports held back, position", lateByPosition, usual});
    rows.push_back({"link steady", Sleeping(10), usual});
    Timing random = Sleeping(10);
    random.arrivalLateMs = 120;
    rows.push_back({"link late 0-120 ms", random, usual});
    // Twelve rows come from the three hold lengths crossed with the four intervals. For example,
    // "link holds 400 ms every 5 s" is Holding(400, 5000).
    for (uint32_t hold : {200u, 400u, 700u})
        for (uint32_t every : {2u, 4u, 5u, 8u})
            rows.push_back({"link holds " + std::to_string(hold) + " ms every " + std::to_string(every) + " s",
                            Holding(hold, every * 1000), usual});
    // The single hold is asked for with an interval of 0.
    rows.push_back({"link holds 1 s once", Holding(1000, 0), usual});
    // Starts at 1 because voice 0 is the usual talker, which the rows above already play.
    for (size_t v = 1; v < talks.size(); ++v) {
        Timing t = WithDeviceGaps();
        t.firstDatagrams = 2;
        char name[64];
        std::snprintf(name, sizeof name, "talker %.0f dB, noise %.0f dB", voices[v].talker, voices[v].noise);
        rows.push_back({name, t, &talks[v]});
    }

    std::printf("\nplayback pacing, %u s of a call on a simulated clock, the largest figures of %u runs.\n"
                "The talk: espeak-ng sentences in four languages, pauses of 0.4-3 s between them, the\n"
                "talker's speech at -20 dBFS, noise at -60 dBFS, unless the row says. Stalls hold the\n"
                "playback thread back and the datagrams up to 120 ms; the device's gaps are 20-90 ms, twice\n"
                "a second; talker rows: a device with gaps and a start of two datagrams. Holds begin 1 s\n"
                "in. gaps: ms a minute of the device dry or silent beside speech, whatever the cause;\n"
                "after: the same from between the second hold and the third (5 s on elsewhere); lost:\n"
                "speech blocks left out as silence; delay: mouth to ear of speech, the median and the\n"
                "worst, ms (the floor, a datagram's capture, is 320 ms); skip: blocks left out as\n"
                "silence; drop: speech blocks lost beyond the queue's bound; starv: ms of gaps the\n"
                "pacing caused. Without: the pacing without its target delay; fixed: a cushion as\n"
                "deep as the link's worst lateness, kept.\n\n",
                kSeconds, kRuns);
    std::printf("%-32s| %-46s| %-31s| %s\n", "", "target delay", "without", "fixed cushion");
    std::printf("%-32s| %5s %5s %4s %6s %5s %5s %4s %5s | %5s %5s %4s %6s %5s | %5s %5s %4s %6s %5s\n",
                "pattern", "gaps", "after", "lost", "median", "worst", "skip", "drop", "starv", "gaps", "after",
                "lost", "median", "worst", "depth", "gaps", "lost", "median", "worst");
    // Each row runs the same Timing three ways with the same seeds: as given, without its target
    // delay, and with a fixed cushion.
    for (const Row& r : rows) {
        Figures now, before, fixed;
        // The cushion's depth is the larger of holdMs and arrivalLateMs. A row with holdMs 400 and
        // arrivalLateMs 120 gets a depth of 400, printed in the fixed group's first column.
        const uint32_t depth = WorstLateness(r.timing);
        for (uint32_t seed = 1; seed <= kRuns; ++seed) {
            Timing t = r.timing;
            t.seed = seed;
            t.seconds = kSeconds;
            t.talk = r.talk;
            // Rows whose timing leaves settleMs at 0 measure "after" from 5 s on. Largest divides
            // by the same settleMs, so the rate matches.
            if (!t.settleMs)
                t.settleMs = 5000;
            Timing old = t;
            old.withoutTarget = true;
            Timing kept = t;
            kept.fixedCushionMs = depth;
            // Each Outcome is scored against the Timing it ran with, so a different settleMs per
            // pacing would still give the right rate.
            Largest(now, Run(t), t);
            Largest(before, Run(old), old);
            Largest(fixed, Run(kept), kept);
        }
        std::printf("%-32s| %5.0f %5.0f %4d %6u %5u %5d %4d %5u | %5.0f %5.0f %4d %6u %5u | %5u %5.0f %4d %6u %5u\n",
                    r.name.c_str(), now.gapsPerMinute, now.settledGapsPerMinute, now.speechLeftOut, now.median,
                    now.worst, now.skipped, now.speechDropped, now.starvedMs, before.gapsPerMinute,
                    before.settledGapsPerMinute, before.speechLeftOut, before.median, before.worst, depth,
                    fixed.gapsPerMinute, fixed.speechLeftOut, fixed.median, fixed.worst);
    }
}

}  // namespace PacingTable
