// The playback thread's pacing on a simulated clock: however late its passes
// come, it plays every block while the queue holds no more than its bound,
// the device holds few, and the delay stays bounded.
#include <gtest/gtest.h>

#include "PlaybackSimulation.h"
#include "media/PlaybackPacer.h"

namespace {

using PlaybackSimulation::Outcome;
using PlaybackSimulation::Sleeping;
using PlaybackSimulation::Stalling;
using PlaybackSimulation::Timing;
using PlaybackSimulation::WithDeviceGaps;

const uint32_t kCushion = PlaybackPacer::kCushionMs;

TEST(PlaybackPacer, StartsAfterTheCushionAheadOfTheClockThenOneBlockEveryTwentyMilliseconds)
{
    PlaybackPacer pacer;
    EXPECT_EQ(0, pacer.Due(1000, 0, 0)) << "nothing queued";
    EXPECT_EQ(0, pacer.Due(1000, 16, 0)) << "the first block came: the cushion begins";
    EXPECT_EQ(0, pacer.Due(1000 + kCushion - 1, 16, 0));
    const uint32_t start = 1000 + kCushion;
    int first = pacer.Due(start, 16, 0);
    EXPECT_EQ(PlaybackPacer::kLeadBlocks, first);
    pacer.Wrote(first);
    EXPECT_EQ(0, pacer.Due(start + 19, 13, first)) << "nothing more is due before 20 ms";
    int next = pacer.Due(start + 20, 13, first - 1);
    EXPECT_EQ(1, next);
    pacer.Wrote(next);
    // A pass 100 ms late writes the five blocks that came due meanwhile.
    EXPECT_EQ(5, pacer.Due(start + 120, 12, 0));
    EXPECT_EQ(2, pacer.Due(start + 120, 2, 0)) << "no more than are queued";
}

TEST(PlaybackPacer, AFullDeviceTakesNothingAndIsNotOwedABurst)
{
    PlaybackPacer pacer;
    pacer.Due(0, 50, 0);
    pacer.Wrote(pacer.Due(kCushion, 50, 0));
    EXPECT_EQ(0, pacer.Due(kCushion + 500, 50, PlaybackPacer::kMaxInDevice));
    EXPECT_EQ(0, pacer.Due(kCushion + 500, 50, PlaybackPacer::kMaxInDevice + 3));
    // The device has caught up: the clock's next block, not the 25 it
    // counted while the device was full.
    EXPECT_EQ(1, pacer.Due(kCushion + 520, 50, 0));
}

TEST(PlaybackPacer, APauseStartsTheClockAgainWithItsCushion)
{
    PlaybackPacer pacer;
    pacer.Due(0, 16, 0);
    pacer.Wrote(pacer.Due(kCushion, 16, 0));
    EXPECT_EQ(0, pacer.Due(2000, 0, 1)) << "the device still plays";
    EXPECT_EQ(0, pacer.Due(2100, 0, 0));
    EXPECT_EQ(0, pacer.Due(3000, 16, 0)) << "the blocks after a pause are not owed the pause";
    EXPECT_EQ(PlaybackPacer::kLeadBlocks, pacer.Due(3000 + kCushion, 16, 0));
}

// Only blocks beyond the queue's bound are ever dropped; a device that
// plays slower than real time fills it.
const int kAnyDropped = 1 << 30;

struct Case {
    const char* name;
    Timing timing;
    int maxDropped;
    uint32_t maxStarvedMs;
    uint32_t maxDelayMs;
};

Timing Wrapping()
{
    Timing t = Sleeping(18);
    t.clockStart = 0xFFFFFFFFu - 7000;
    return t;
}

Timing Pausing()
{
    Timing t = Sleeping(18);
    t.pauseAtMs = 5000;
    t.pauseMs = 2000;
    return t;
}

// A datagram's 16 blocks arrive at once: the last of them waits for the
// cushion and the 15 before it, and a pass or two.
const uint32_t kUnheldDelayMs = PlaybackPacer::kCushionMs + 15 * 20 + 60;
// A device at its bound, behind a full queue, behind a datagram.
const uint32_t kBoundDelayMs =
    (PlaybackSimulation::kQueueBound + PlaybackPacer::kMaxInDevice) * 20 + 320;

TEST(PlaybackPacer, EveryBlockIsPlayedAndTheDelayStaysBoundedHoweverLateThePassesCome)
{
    const Case cases[] = {
        {"sleeps of 18 ms", Sleeping(18), 0, 0, kUnheldDelayMs},
        {"sleeps of 31 ms (a 15.6 ms system timer)", Sleeping(31), 0, 0, kUnheldDelayMs},
        {"sleeps of 10 ms held back 20-120 ms four times a second", Stalling(), 0, 300,
         kUnheldDelayMs + 20 * PlaybackPacer::kMaxInDevice},
        {"a device that inserts 20-90 ms of silence twice a second", WithDeviceGaps(), kAnyDropped, 0,
         kBoundDelayMs},
        {"a clock that wraps", Wrapping(), 0, 0, kUnheldDelayMs},
        {"two seconds without datagrams", Pausing(), 0, 0, kUnheldDelayMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            Timing timing = c.timing;
            timing.seed = seed;
            Outcome out = PlaybackSimulation::Run(timing);
            EXPECT_LE(out.dropped, c.maxDropped);
            EXPECT_LE(out.starvedMs, c.maxStarvedMs) << out.starved << " times";
            EXPECT_LE(out.largestInDevice, PlaybackPacer::kMaxInDevice);
            EXPECT_LE(out.largestDelayMs, c.maxDelayMs);
            EXPECT_GE(out.played, out.arrived - out.dropped -
                                      static_cast<int>(PlaybackSimulation::kQueueBound) -
                                      PlaybackSimulation::kBlocksPerDatagram)
                << "blocks are left waiting";
        }
    }
}

// The model sees what the old loop, one block per pass, did wrong.
TEST(PlaybackPacer, TheModelSeesTheFaultsOfOneBlockPerPass)
{
    Timing coarse = Sleeping(31);
    coarse.onePerPass = true;
    Outcome out = PlaybackSimulation::Run(coarse);
    EXPECT_GT(out.dropped, out.arrived / 4) << "a 31 ms pass plays 32 of the 50 blocks a second";

    Timing gaps = WithDeviceGaps();
    gaps.sleepMs = 18;
    gaps.onePerPass = true;
    out = PlaybackSimulation::Run(gaps);
    EXPECT_GT(out.largestInDevice, PlaybackPacer::kMaxInDevice);
    EXPECT_GT(out.largestDelayMs, kBoundDelayMs) << "the delay grows inside the device";
}

}  // namespace
