// The playback thread's pacing on a simulated clock: however late its passes
// come, it plays every block while the queue holds no more than its bound,
// the device holds few, and the delay stays bounded; behind, it leaves out
// silence before the bound drops speech, and a delay the link did not need
// for a few seconds it wins back in the pauses.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "PlaybackSimulation.h"
#include "media/PlaybackPacer.h"

namespace {

using PlaybackSimulation::Outcome;
using PlaybackSimulation::Sleeping;
using PlaybackSimulation::Stalling;
using PlaybackSimulation::Timing;
using PlaybackSimulation::WithDeviceGaps;
using PlaybackSimulation::Unbroken;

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

TEST(PlaybackPacer, ACallOfWeeksKeepsItsPace)
{
    PlaybackPacer pacer;
    pacer.Due(0, 50, 0);
    const uint32_t start = kCushion;
    // A pass a second, the device drained each time: every pass is owed
    // up to the device's room, for 30 days of a 32-bit clock.
    int last = 0;
    for (uint64_t t = start; t < start + 30ull * 24 * 3600 * 1000; t += 1000) {
        last = pacer.Due(static_cast<uint32_t>(t), 50, 0);
        pacer.Wrote(last);
    }
    EXPECT_EQ(PlaybackPacer::kMaxInDevice, last);
    EXPECT_EQ(1, pacer.Due(static_cast<uint32_t>(start + 30ull * 24 * 3600 * 1000 + 20), 50,
                           PlaybackPacer::kMaxInDevice - 1))
        << "one block every 20 ms as on the first day";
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
const int kAnySkipped = 1 << 30;

struct Case {
    const char* name;
    Timing timing;
    int maxDropped;
    int maxSkipped;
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

// The link held the first datagram back until the second came.
Timing StartingWithABurst(Timing t)
{
    t.firstDatagrams = 2;
    return t;
}

// The device's reports of blocks done come on a thread of their own, which
// the stalls hold back too.
Timing ReportingLate(bool position)
{
    Timing t = Stalling();
    t.lateReports = true;
    t.positionPicture = position;
    return t;
}

// A datagram's 16 blocks arrive at once: the last of them waits for the
// cushion and the 15 before it, and a pass or two.
const uint32_t kUnheldDelayMs = PlaybackPacer::kCushionMs + 15 * 20 + 60;
// A device at its bound, behind a full queue, behind a datagram.
const uint32_t kBoundDelayMs =
    (PlaybackSimulation::kQueueBound + PlaybackPacer::kMaxInDevice) * 20 + 320;
// Behind, with silence to leave out, behind a datagram, and a device's gap.
const uint32_t kBehindDelayMs = (PlaybackPacer::kBehindBlocks + 16) * 20 + 100;
// Where a pass's phase leaves a block's worth above the target.
const int kPhaseSkipped = 2;

TEST(PlaybackPacer, EveryBlockIsPlayedAndTheDelayStaysBoundedHoweverLateThePassesCome)
{
    // The speech pauses a moment every second, as speech does, unless the
    // case says otherwise; silence is left out only when playing is behind.
    const Case cases[] = {
        {"sleeps of 18 ms", Sleeping(18), 0, 0, 0, kUnheldDelayMs},
        {"sleeps of 31 ms (a 15.6 ms system timer)", Sleeping(31), 0, kPhaseSkipped, 0, kUnheldDelayMs},
        {"sleeps of 10 ms held back 20-120 ms four times a second", Stalling(), 0, kAnySkipped, 300,
         kUnheldDelayMs + 20 * PlaybackPacer::kMaxInDevice},
        {"those stalls holding the device's reports back too, paced by its position",
         ReportingLate(true), 0, kAnySkipped, 300, kUnheldDelayMs + 20 * PlaybackPacer::kMaxInDevice},
        {"a device that inserts 20-90 ms of silence twice a second", WithDeviceGaps(), 0, kAnySkipped, 0,
         kBehindDelayMs},
        {"that device, speech without a pause", Unbroken(WithDeviceGaps()), kAnyDropped, 0, 0,
         kBoundDelayMs},
        {"a clock that wraps", Wrapping(), 0, 0, 0, kUnheldDelayMs},
        {"two seconds without datagrams", Pausing(), 0, kPhaseSkipped, 0, kUnheldDelayMs},
        {"a start that caught two datagrams at once", StartingWithABurst(Sleeping(18)), 0,
         PlaybackSimulation::kBlocksPerDatagram + kPhaseSkipped, 0, kUnheldDelayMs + 320},
        {"that start with stalls", StartingWithABurst(Stalling()), 0, kAnySkipped, 300,
         kUnheldDelayMs + 320 + 20 * PlaybackPacer::kMaxInDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            Timing timing = c.timing;
            timing.seed = seed;
            Outcome out = PlaybackSimulation::Run(timing);
            EXPECT_LE(out.dropped, c.maxDropped);
            EXPECT_LE(out.skipped, c.maxSkipped)
                << "silence is left out only when playing is behind or above its target";
            EXPECT_LE(out.starvedMs, c.maxStarvedMs) << out.starved << " times";
            EXPECT_LE(out.largestInDevice, PlaybackPacer::kMaxInDevice);
            EXPECT_LE(out.largestDelayMs, c.maxDelayMs);
            EXPECT_GE(out.played, out.arrived - out.dropped - out.skipped -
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

// A start that caught a burst keeps the delay of two datagrams; the pauses
// after the window has seen the link steady give it back, and it then plays
// as a start of one datagram does. Speech is never left out for it.
TEST(PlaybackPacer, AStartThatCaughtABurstWinsItsExtraDelayBackInThePauses)
{
    const uint32_t windowMs = PlaybackPacer::kWindowPieces * PlaybackPacer::kWindowPieceMs;
    for (uint32_t sleepMs : {10u, 18u, 31u}) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(testing::Message() << "sleeps of " << sleepMs << " ms, seed " << seed);
            Timing one = Sleeping(sleepMs);
            one.seed = seed;
            one.seconds = 20;
            // From the first pause after the window is whole.
            one.settleMs = one.firstArrivalMs + windowMs + 1000;
            Outcome single = PlaybackSimulation::Run(one);
            Outcome burst = PlaybackSimulation::Run(StartingWithABurst(one));
            EXPECT_GE(burst.largestDelayMs, single.largestDelayMs + 300) << "the burst costs its delay";
            EXPECT_LE(burst.settledDelayMs, single.settledDelayMs + 100);
            EXPECT_EQ(0, burst.starved);
            EXPECT_EQ(0, burst.dropped);
            EXPECT_LE(burst.skipped, PlaybackSimulation::kBlocksPerDatagram + kPhaseSkipped)
                << "no more than the extra delay is left out";
            // The same start without a target keeps its extra delay.
            Timing old = StartingWithABurst(one);
            old.withoutTarget = true;
            EXPECT_GE(PlaybackSimulation::Run(old).settledDelayMs, single.settledDelayMs + 100);
        }
    }
}

// With the device's reports held back by the stalls, the count of blocks
// not yet reported sees a full device that has run dry: the clock's blocks
// are written off and silence goes in. The position does not wait for the
// reports.
TEST(PlaybackPacer, TheModelSeesLateReportsStarveTheDeviceWhenPacedByTheirCount)
{
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        Timing count = ReportingLate(false);
        count.seed = seed;
        Timing position = ReportingLate(true);
        position.seed = seed;
        Outcome byCount = PlaybackSimulation::Run(count);
        Outcome byPosition = PlaybackSimulation::Run(position);
        EXPECT_GT(byCount.starvedMs, 4 * byPosition.starvedMs);
        EXPECT_GT(byCount.starved, 4 * byPosition.starved);
    }
}

// Every time the device runs dry while the call's sound is still to come
// counts, whatever the cause: the pacing's own starving is only a part.
TEST(PlaybackPacer, TheModelCountsEveryGapWhateverItsCause)
{
    Timing heldOnce = PlaybackSimulation::Holding(1000, 0);
    Timing lost = Pausing();
    lost.silentBlocksPerSecond = 0;
    // The hold keeps a datagram for all of its second: the device runs
    // dry once, for the second less the few blocks it held, and the
    // cushion the late datagram starts again with; two seconds without
    // datagrams are a gap as long.
    const struct {
        const char* name;
        Timing timing;
        int gaps;
        uint32_t leastMs, mostMs;
    } cases[] = {
        {"a steady link", Sleeping(10), 0, 0, 0},
        {"the link held for a second", heldOnce, 1, 1000 - 2 * kCushion, 1000 + kCushion},
        {"the link's datagrams lost for two seconds", lost, 1, 2000 - 2 * kCushion, 2000 + 2 * kCushion},
        {"a device that puts silence in", WithDeviceGaps(), 60, 60 * 20, 60 * 90 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = PlaybackSimulation::Run(c.timing);
        EXPECT_GE(out.gaps, c.gaps);
        EXPECT_LE(out.gaps, c.gaps ? 3 * c.gaps : 0);
        EXPECT_GE(out.gapMs, c.leastMs);
        EXPECT_LE(out.gapMs, c.mostMs);
        EXPECT_EQ(0, out.starved) << "none of it the pacing's";
    }
}

struct TestBlock {
    int number;
    bool silent;
};

std::deque<TestBlock> Blocks(int count, bool silent)
{
    std::deque<TestBlock> q;
    for (int i = 0; i < count; ++i)
        q.push_back({i, silent});
    return q;
}

bool Silent(const TestBlock& b) { return b.silent; }

TEST(PlaybackPacer, BeyondTheBoundSilenceGoesFirstThenTheOldestAndSilenceIsLeftOutOnlyWhenBehind)
{
    const int behind = static_cast<int>(PlaybackPacer::kBehindBlocks);
    {
        PlaybackPacer pacer;
        auto q = Blocks(60, false);
        PlaybackPacer::Pass pass = pacer.Take(0, q, 0, Silent);
        EXPECT_EQ(10, pass.dropped);
        EXPECT_EQ(0, pass.skipped) << "speech is never left out";
        EXPECT_EQ(10, q.front().number) << "the oldest go";
    }
    {
        // A pause anywhere in the queue pays for the bound before speech.
        PlaybackPacer pacer;
        auto q = Blocks(60, false);
        for (int i = 30; i < 37; ++i)
            q[i].silent = true;
        q[55].silent = true;
        PlaybackPacer::Pass pass = pacer.Take(0, q, 0, Silent);
        EXPECT_EQ(8, pass.skipped);
        EXPECT_EQ(2, pass.dropped);
        EXPECT_EQ(50u, q.size());
        EXPECT_EQ(2, q.front().number) << "then the oldest speech";
        for (const TestBlock& b : q)
            EXPECT_FALSE(b.silent) << "block " << b.number;
    }
    {
        PlaybackPacer pacer;
        auto q = Blocks(behind, true);
        EXPECT_EQ(0, pacer.Take(0, q, 0, Silent).skipped) << "not behind";
        EXPECT_EQ(0, pacer.Take(0, q, 0, Silent).skipped);
        PlaybackPacer::Pass pass = pacer.Take(0, q, 4, Silent);
        EXPECT_EQ(4, pass.skipped) << "the device's blocks count";
        EXPECT_EQ(static_cast<size_t>(behind - 4), q.size());
    }
    {
        PlaybackPacer pacer;
        auto q = Blocks(behind + 6, false);
        q[0].silent = q[1].silent = q[3].silent = true;
        EXPECT_EQ(2, pacer.Take(0, q, 0, Silent).skipped) << "only silence at the front";
        EXPECT_EQ(2, q.front().number);
    }
    {
        PlaybackPacer pacer;
        auto q = Blocks(1, true);
        EXPECT_EQ(0, pacer.Take(0, q, 40, Silent).skipped) << "the last block stays";
    }
}

// What waits stays above the target by `extra` blocks, but for one pass at
// dipAt (a stall's margin) when only the target's worth waits; after
// observedMs the blocks at the front turn silent, as a pause begins.
TEST(PlaybackPacer, OnlyWhatWaitedAboveTheTargetThroughoutTheWindowIsLeftOut)
{
    const uint32_t window = PlaybackPacer::kWindowPieces * PlaybackPacer::kWindowPieceMs;
    const uint32_t never = 0xFFFFFFFFu;
    const int inDevice = 1;
    const struct {
        const char* name;
        int extra;
        uint32_t dipAt;
        uint32_t observedMs;
        int skipped;
    } cases[] = {
        {"above the target throughout the window", 5, never, window + 200, 5},
        {"the window not yet whole", 5, never, window - 600, 0},
        {"a stall's margin within the window", 5, window - 1000, window + 200, 0},
        {"a stall's margin gone from the window", 5, 300, 2 * window, 5},
        {"at the target", 0, never, window + 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackPacer pacer;
        auto q = Blocks(PlaybackPacer::kTargetBlocks + c.extra - inDevice, false);
        auto dip = Blocks(PlaybackPacer::kTargetBlocks - inDevice, false);
        int skipped = 0;
        uint32_t now = 0;
        for (; now < c.observedMs; now += 10) {
            skipped += pacer.Take(now, q, inDevice, Silent).skipped;
            if (now == c.dipAt)
                pacer.Take(now, dip, inDevice, Silent);
        }
        EXPECT_EQ(0, skipped) << "speech is never left out";
        for (auto& b : q)
            b.silent = true;
        EXPECT_EQ(c.skipped, pacer.Take(now, q, inDevice, Silent).skipped);
        EXPECT_EQ(0, pacer.Take(now + 10, q, inDevice, Silent).skipped) << "won back once only";
    }
}

std::vector<unsigned char> Pcm(double amplitude, double hz)
{
    std::vector<unsigned char> pcm;
    for (size_t i = 0; i < PlaybackPacer::kBlockSamples; ++i) {
        const int16_t v = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 8000.0));
        pcm.push_back(static_cast<unsigned char>(v & 0xFF));
        pcm.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    return pcm;
}

TEST(PlaybackPacer, SilenceIsWhatLiesBelowAQuietRoom)
{
    const struct {
        double amplitude;
        bool silent;
    } cases[] = {{0, true}, {60, true}, {400, false}, {8000, false}, {-8000, false}};
    for (const auto& c : cases) {
        const auto pcm = Pcm(c.amplitude, 440);
        EXPECT_EQ(c.silent, PlaybackPacer::IsSilent(pcm.data(), PlaybackPacer::kBlockSamples))
            << "amplitude " << c.amplitude;
    }
}

}  // namespace
