// The playback side of a call on a simulated clock: datagrams of 16 blocks
// arrive every 320 ms, the playback thread's passes come as late as a
// timer model says, and a device plays each block for 20 ms in order and
// reports each one done, at once or as late as its own thread is held
// back. The pacing is the engine's own (PlaybackPacer), or the old one
// block per pass for comparison. No windows: the same model runs natively
// and under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "media/PlaybackPacer.h"

namespace PlaybackSimulation {

const uint32_t kBlockMs = 20;
const int kBlocksPerDatagram = 16;
const uint32_t kDatagramMs = kBlockMs * kBlocksPerDatagram;
const uint32_t kStartMs = 200;
const size_t kQueueBound = PlaybackPacer::kMaxQueued;

// A small generator of its own, so that a seed gives the same run with
// every standard library.
class Random {
public:
    explicit Random(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // In [low, high].
    uint32_t Between(uint32_t low, uint32_t high) { return low + Next() % (high - low + 1); }

private:
    uint32_t state;
};

struct Timing {
    // How long a pass's sleep really lasts.
    uint32_t sleepMs = 10;
    // The thread is held back this many times a second on average, each
    // time for stallMinMs..stallMaxMs.
    uint32_t stallsPerSecond = 0;
    uint32_t stallMinMs = 0, stallMaxMs = 0;
    // The device itself inserts silence between blocks this many times a
    // second on average, each time for gapMinMs..gapMaxMs.
    uint32_t deviceGapsPerSecond = 0;
    uint32_t gapMinMs = 0, gapMaxMs = 0;
    // The first datagram comes once the peer has captured 16 blocks; each
    // comes up to this much late (the peer's and this side's threads held
    // back).
    uint32_t firstArrivalMs = 340;
    uint32_t arrivalLateMs = 0;
    // The first datagram comes together with this many, the later ones
    // held back to come with the last of them (a start that caught a burst).
    int firstDatagrams = 1;
    // Speech pauses: the last this many of every 50 blocks (a second) are
    // silent.
    int silentBlocksPerSecond = 12;
    // Datagrams stop coming for a while (the peer's link paused).
    uint32_t pauseAtMs = 0, pauseMs = 0;
    // Where the millisecond clock stands at the start: near the wrap tests it.
    uint32_t clockStart = 0;
    uint32_t seconds = 60;
    uint32_t seed = 1;
    // The device reports blocks done on a thread of its own, which the
    // stalls hold back too, apart from the playback thread.
    bool lateReports = false;
    // The pacing sees the blocks the device has not played yet (its
    // position) instead of those not yet reported done.
    bool positionPicture = false;
    // Outcome::settledDelayMs looks at the blocks that came from then on.
    uint32_t settleMs = 0;
    // The old loop: one block per pass, however long the pass lasted.
    bool onePerPass = false;
    // The pacing before it kept a target delay.
    bool withoutTarget = false;
};

struct Outcome {
    int arrived = 0;
    int played = 0;
    // Oldest blocks dropped because more than the queue's bound waited.
    int dropped = 0;
    // Silent blocks left out to win delay back.
    int skipped = 0;
    // From a block's arrival to the start of its sound.
    uint32_t largestDelayMs = 0;
    // The same, of the blocks that came from Timing::settleMs on.
    uint32_t settledDelayMs = 0;
    int largestInDevice = 0;
    size_t largestQueue = 0;
    // Silence the device played between blocks because the pacing had not
    // handed it a block that was waiting.
    int starved = 0;
    uint32_t starvedMs = 0;
};

// The timings the tests and the benchmark try.
inline Timing Sleeping(uint32_t ms)
{
    Timing t;
    t.sleepMs = ms;
    return t;
}

// A machine whose scheduler holds threads back 20-120 ms several times a
// second: the threads that send and receive the datagrams too.
inline Timing Stalling()
{
    Timing t = Sleeping(10);
    t.stallsPerSecond = 4;
    t.stallMinMs = 20;
    t.stallMaxMs = 120;
    t.arrivalLateMs = 120;
    return t;
}

// A sound output that puts 20-90 ms of silence between blocks twice a
// second, falling behind real time.
inline Timing WithDeviceGaps()
{
    Timing t = Sleeping(10);
    t.deviceGapsPerSecond = 2;
    t.gapMinMs = 20;
    t.gapMaxMs = 90;
    return t;
}

struct Block {
    uint32_t arrival;
    bool silent;
};

// Speech without a pause.
inline Timing Unbroken(Timing t)
{
    t.silentBlocksPerSecond = 0;
    return t;
}

// When the device's thread reports a block that ended at a given time:
// at once, or at the end of the stall that holds the thread back then.
class Reporter {
public:
    Reporter(const Timing& timing)
        : timing(timing), random(timing.seed * 7919 + 17), heldFrom(0), heldUntil(0)
    {
        Next();
    }
    uint32_t ReportedAt(uint32_t end)
    {
        if (!timing.lateReports || !timing.stallsPerSecond)
            return end;
        while (heldUntil <= end)
            Next();
        return end >= heldFrom ? heldUntil : end;
    }

private:
    // Stalls come stallsPerSecond times a second on average.
    void Next()
    {
        const uint32_t meanGapMs = timing.stallsPerSecond ? 1000 / timing.stallsPerSecond : 1000;
        heldFrom = heldUntil + random.Between(0, 2 * meanGapMs);
        heldUntil = heldFrom + random.Between(timing.stallMinMs, timing.stallMaxMs);
    }
    const Timing& timing;
    Random random;
    uint32_t heldFrom, heldUntil;
};

inline Outcome Run(const Timing& timing)
{
    Outcome out;
    Random random(timing.seed);
    Reporter reporter(timing);
    PlaybackPacer pacer(!timing.withoutTarget);
    std::deque<Block> queue;
    int spoken = 0;
    // When each block in the device ends, and when it is reported done.
    std::deque<uint32_t> deviceEnd, reportedAt;
    uint32_t lastEnd = 0;
    bool started = false;
    const uint32_t end = timing.seconds * 1000;
    // Datagrams are sent on time and come late by a varying amount.
    uint32_t nextSent = timing.firstArrivalMs;
    const uint32_t burstUntil = timing.firstArrivalMs + (timing.firstDatagrams - 1) * kDatagramMs;
    uint32_t nextArrival = burstUntil;
    uint32_t now = kStartMs;
    while (now < end) {
        // What arrived since the last pass.
        while (nextArrival <= now) {
            bool paused = timing.pauseMs && nextSent >= timing.pauseAtMs &&
                          nextSent < timing.pauseAtMs + timing.pauseMs;
            if (!paused) {
                for (int i = 0; i < kBlocksPerDatagram; ++i, ++spoken)
                    queue.push_back({nextArrival, spoken % 50 >= 50 - timing.silentBlocksPerSecond});
                out.arrived += kBlocksPerDatagram;
            }
            nextSent += kDatagramMs;
            uint32_t late = timing.arrivalLateMs ? random.Between(0, timing.arrivalLateMs) : 0;
            // They come in the order they were sent, none before the first
            // ones' burst.
            nextArrival = nextSent + late > nextArrival ? nextSent + late : nextArrival;
        }
        while (!deviceEnd.empty() && deviceEnd.front() <= now)
            deviceEnd.pop_front();
        while (!reportedAt.empty() && reportedAt.front() <= now)
            reportedAt.pop_front();
        int inDevice = static_cast<int>(timing.positionPicture ? deviceEnd.size() : reportedAt.size());
        int count;
        if (timing.onePerPass) {
            while (queue.size() > kQueueBound) {
                queue.pop_front();
                ++out.dropped;
            }
            count = queue.empty() ? 0 : 1;
        } else {
            PlaybackPacer::Pass pass = pacer.Take(timing.clockStart + now, queue, inDevice,
                                                  [](const Block& b) { return b.silent; });
            out.dropped += pass.dropped;
            out.skipped += pass.skipped;
            count = pass.due;
            pacer.Wrote(count);
        }
        if (queue.size() > out.largestQueue)
            out.largestQueue = queue.size();
        for (int i = 0; i < count && !queue.empty(); ++i) {
            uint32_t start = lastEnd > now ? lastEnd : now;
            // A block that came after the device ran out is a pause in
            // what arrived, not the pacing's.
            if (started && start > lastEnd && queue.front().arrival <= lastEnd) {
                ++out.starved;
                out.starvedMs += start - lastEnd;
            }
            if (timing.deviceGapsPerSecond &&
                random.Next() % (1000 / kBlockMs) < timing.deviceGapsPerSecond)
                start += random.Between(timing.gapMinMs, timing.gapMaxMs);
            started = true;
            uint32_t delay = start - queue.front().arrival;
            if (delay > out.largestDelayMs)
                out.largestDelayMs = delay;
            if (queue.front().arrival >= timing.settleMs && delay > out.settledDelayMs)
                out.settledDelayMs = delay;
            queue.pop_front();
            lastEnd = start + kBlockMs;
            deviceEnd.push_back(lastEnd);
            reportedAt.push_back(reporter.ReportedAt(lastEnd));
            ++out.played;
        }
        inDevice = static_cast<int>(deviceEnd.size());
        if (inDevice > out.largestInDevice)
            out.largestInDevice = inDevice;
        uint32_t pass = timing.sleepMs;
        if (timing.stallsPerSecond) {
            // The chance per pass that the thread is held back.
            uint32_t passesPerSecond = 1000 / timing.sleepMs;
            if (random.Next() % passesPerSecond < timing.stallsPerSecond)
                pass += random.Between(timing.stallMinMs, timing.stallMaxMs);
        }
        now += pass;
    }
    return out;
}

}  // namespace PlaybackSimulation
