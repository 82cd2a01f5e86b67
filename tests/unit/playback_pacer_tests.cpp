// The playback thread's pacing on a simulated clock: however late its passes
// come, it plays every block while the queue holds no more than its bound,
// the device holds few, and the delay stays bounded; behind, it leaves out
// silence before the bound drops speech.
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

// A datagram's 16 blocks arrive at once: the last of them waits for the
// cushion and the 15 before it, and a pass or two.
const uint32_t kUnheldDelayMs = PlaybackPacer::kCushionMs + 15 * 20 + 60;
// A device at its bound, behind a full queue, behind a datagram.
const uint32_t kBoundDelayMs =
    (PlaybackSimulation::kQueueBound + PlaybackPacer::kMaxInDevice) * 20 + 320;
// Behind, with silence to leave out, behind a datagram, and a device's gap.
const uint32_t kBehindDelayMs = (PlaybackPacer::kBehindBlocks + 16) * 20 + 100;

TEST(PlaybackPacer, EveryBlockIsPlayedAndTheDelayStaysBoundedHoweverLateThePassesCome)
{
    // The speech pauses a moment every second, as speech does, unless the
    // case says otherwise; silence is left out only when playing is behind.
    const Case cases[] = {
        {"sleeps of 18 ms", Sleeping(18), 0, 0, 0, kUnheldDelayMs},
        {"sleeps of 31 ms (a 15.6 ms system timer)", Sleeping(31), 0, 0, 0, kUnheldDelayMs},
        {"sleeps of 10 ms held back 20-120 ms four times a second", Stalling(), 0, kAnySkipped, 300,
         kUnheldDelayMs + 20 * PlaybackPacer::kMaxInDevice},
        {"a device that inserts 20-90 ms of silence twice a second", WithDeviceGaps(), 0, kAnySkipped, 0,
         kBehindDelayMs},
        {"that device, speech without a pause", Unbroken(WithDeviceGaps()), kAnyDropped, 0, 0,
         kBoundDelayMs},
        {"a clock that wraps", Wrapping(), 0, 0, 0, kUnheldDelayMs},
        {"two seconds without datagrams", Pausing(), 0, 0, 0, kUnheldDelayMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            Timing timing = c.timing;
            timing.seed = seed;
            Outcome out = PlaybackSimulation::Run(timing);
            EXPECT_LE(out.dropped, c.maxDropped);
            EXPECT_LE(out.skipped, c.maxSkipped) << "silence is left out only when playing is behind";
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

TEST(PlaybackPacer, APassDropsTheOldestBeyondTheBoundAndLeavesOutSilenceOnlyWhenBehind)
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
