// The playback thread's pacing on a simulated clock: however late its passes
// come, it plays every block while the queue holds no more than its bound,
// the device holds few, and the delay stays bounded; behind, it leaves out
// silence before the bound drops speech, and a delay the link did not need
// for a few seconds it wins back in the pauses, never in speech. A link
// that stalls again and again keeps the reserve its stalls need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Speech whose pauses hold more than the hangovers on both sides.
Timing LongerPauses(Timing t)
{
    t.silentBlocksPerSecond = 20;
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
        {"a device that inserts 20-90 ms of silence twice a second", LongerPauses(WithDeviceGaps()), 0,
         kAnySkipped, 0, kBehindDelayMs},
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
    const uint32_t windowMs = PlaybackPacer::kWindowMs;
    for (uint32_t sleepMs : {10u, 18u, 31u}) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(testing::Message() << "sleeps of " << sleepMs << " ms, seed " << seed);
            Timing one = Sleeping(sleepMs);
            one.seed = seed;
            one.seconds = 20;
            // From the third pause after the window is whole: each gives
            // back what it holds beyond the hangovers on both sides.
            one.settleMs = one.firstArrivalMs + windowMs + 3000;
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

// A link that holds the datagrams every few seconds: the first hold costs
// a gap, and the reserve it leaves absorbs the holds that follow, at a delay
// no more than the hold above the floor and a little. Without the reserve
// each hold beyond the cushion is a gap again.
TEST(PlaybackPacer, ARecurringHoldIsAbsorbedFromTheThirdOn)
{
    for (uint32_t hold : {200u, 400u, 700u}) {
        for (uint32_t every : {2000u, 4000u, 5000u, 8000u}) {
            SCOPED_TRACE(testing::Message() << hold << " ms every " << every << " ms");
            Timing timing = PlaybackSimulation::Holding(hold, every);
            // The third hold begins after the settled figures do.
            timing.settleMs = timing.holdFirstMs + 2 * every - PlaybackSimulation::kDatagramMs;
            const Outcome out = PlaybackSimulation::Run(timing);
            EXPECT_GE(out.gapMs, hold / 2) << "the first hold finds no reserve";
            EXPECT_EQ(0u, out.settledGapMs) << out.gaps << " gaps";
            EXPECT_LE(out.settledMouthToEarMs, PlaybackSimulation::kFloorMs + hold + 100);
            EXPECT_EQ(0, out.speechLeftOut);
            Timing without = timing;
            without.withoutTarget = true;
            if (hold > PlaybackPacer::kCushionMs + 320) {
                EXPECT_GT(PlaybackSimulation::Run(without).settledGapMs, hold) << "without the reserve";
            }
        }
    }
}

// A datagram comes every 320 ms, each at `at` ms after the call's start,
// seen `unseen` ms after it came; the receiving thread had last looked at
// the socket `looked` ms before it saw it (no less than unseen).
struct Arrival {
    uint32_t at;
    int waiting;
    uint32_t unseen;
    uint32_t looked;
};

void Arrive(PlaybackPacer& pacer, const std::vector<Arrival>& arrivals)
{
    for (const Arrival& a : arrivals)
        pacer.Arrived(a.at + a.unseen, PlaybackSimulation::kBlocksPerDatagram, a.waiting,
                      a.looked > a.unseen ? a.looked : a.unseen);
}

// Datagrams every 320 ms from `from` to `to`, each sent at `at` and late
// by late(at) ms.
template <class Late>
std::vector<Arrival> Datagrams(uint32_t from, uint32_t to, Late late)
{
    std::vector<Arrival> out;
    for (uint32_t at = from; at < to; at += PlaybackSimulation::kDatagramMs)
        out.push_back({at + late(at), 10, 0, 0});
    return out;
}

// The same, each seen late by unseen(at) ms, as when the receiving thread
// is held back.
template <class Unseen>
std::vector<Arrival> SeenLate(std::vector<Arrival> arrivals, Unseen unseen)
{
    for (Arrival& a : arrivals)
        a.unseen = unseen(a.at);
    return arrivals;
}

// The same, the one at `at` seen `unseen` ms after it came by a receiving
// thread that had last looked `looked` ms before.
std::vector<Arrival> SeenAfterALook(std::vector<Arrival> arrivals, uint32_t at, uint32_t unseen, uint32_t looked)
{
    for (Arrival& a : arrivals)
        if (a.at == at) {
            a.unseen = unseen;
            a.looked = looked;
        }
    return arrivals;
}

// The same with one datagram more than the peer sent, coming at `at`.
std::vector<Arrival> OneMore(std::vector<Arrival> arrivals, uint32_t at)
{
    auto later = std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) { return a.at > at; });
    arrivals.insert(later, {at, 10, 0, 0});
    return arrivals;
}

// Lateness the cushion takes by itself, and what the reserve keeps of a
// datagram 200 ms late; late again by half as much beyond the cushion's
// share, and by a little less.
const uint32_t kTakes = PlaybackPacer::kCushionTakesMs;
const uint32_t kKept = 200 - kTakes;
const uint32_t kHalfAgain = kKept / 2 + kTakes;

// The reserve rises at once with a datagram later than the cushion takes,
// stays while datagrams at least half as late come again within the hold,
// then halves every few seconds; the call's setting up, datagrams lost and
// datagrams that waited for the receiving thread raise nothing.
TEST(PlaybackPacer, TheReserveRisesAtOnceHoldsWhileLateDatagramsRecurAndFallsSlowly)
{
    const uint32_t holds = PlaybackPacer::kReserveHoldsMs;
    const uint32_t halves = PlaybackPacer::kReserveHalvesMs;
    // Late by 200 ms at 5 s: the next datagram, 120 ms later, shows it.
    const uint32_t shown = 5120 + 200;
    auto lateAt = [](uint32_t at, uint32_t ms) {
        return [=](uint32_t t) { return t == at ? ms : 0u; };
    };
    auto lateTwice = [](uint32_t again) {
        return [=](uint32_t t) { return t == 5120 ? 200u : t == 20160 ? again : 0u; };
    };
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        uint32_t lookAt;
        uint32_t reserve;
    } cases[] = {
        {"a steady link", Datagrams(0, 40000, [](uint32_t) { return 0u; }), 40000, 0},
        {"late by 200 ms, seen by the next", Datagrams(0, 6000, lateAt(5120, 200)), 5700, kKept},
        {"late by what the cushion takes", Datagrams(0, 6000, lateAt(5120, kTakes)), 5700, 0},
        {"not yet seen", Datagrams(0, 5400, lateAt(5120, 200)), 5400, 0},
        {"late while the call was setting up", Datagrams(0, 6000, lateAt(640, 200)), 6000, 0},
        {"a datagram lost", Datagrams(0, 6000, [](uint32_t t) { return t >= 5120 ? 320u : 0u; }), 6000, 0},
        {"just within the hold", Datagrams(0, 30000, lateAt(5120, 200)), shown + holds - 20, kKept},
        {"a fall's time beyond the hold", Datagrams(0, 40000, lateAt(5120, 200)), shown + holds + halves,
         kKept / 2},
        {"two falls' time beyond", Datagrams(0, 40000, lateAt(5120, 200)), shown + holds + 2 * halves, kKept / 4},
        {"half as late again, 15 s on: held anew", Datagrams(0, 40000, lateTwice(kHalfAgain)),
         shown + holds + halves, kKept},
        {"a little less late again: falls as before", Datagrams(0, 40000, lateTwice(kHalfAgain - 2)),
         shown + holds + halves, kKept / 2},
        {"seen 200 ms late, as this side's receiving was held back",
         SeenLate(Datagrams(0, 6000, [](uint32_t) { return 0u; }), lateAt(5120, 200)), 6000, 0},
        {"on time, seen as the receiving thread looked again after 300 ms held back",
         SeenAfterALook(Datagrams(0, 6000, [](uint32_t) { return 0u; }), 5120, 5, 300), 6000, 0},
        {"one datagram more than the peer sent", OneMore(Datagrams(0, 6000, [](uint32_t) { return 0u; }), 5130),
         6000, 0},
        {"late by 40, 80 and 120 ms in a row: late by 120",
         Datagrams(0, 6400, [](uint32_t t) { return t == 5120 ? 40u : t == 5440 ? 80u : t == 5760 ? 120u : 0u; }),
         6200, 120 - kTakes},
        {"late by 200 ms and seen 100 ms late: late by 200",
         SeenLate(Datagrams(0, 6000, lateAt(5120, 200)), lateAt(5320, 100)), 6000, kKept},
        {"later again: rises at once", Datagrams(0, 40000, lateTwice(300)), 20600, 300 - kTakes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackPacer pacer;
        std::vector<Arrival> until;
        for (const Arrival& a : c.arrivals)
            if (a.at + a.unseen <= c.lookAt)
                until.push_back(a);
        Arrive(pacer, until);
        // Time passes to where it is looked at.
        std::deque<int> none;
        pacer.Take(c.lookAt, none, 0, [](int) { return 0.0; });
        EXPECT_NEAR(c.reserve, pacer.ReserveMs(), 2);
    }
}

const double kSpeech = -20;
const double kQuiet = SilenceJudge::kSilentDb;

struct TestBlock {
    int number;
    double level;
};

std::deque<TestBlock> Blocks(int count, double level)
{
    std::deque<TestBlock> q;
    for (int i = 0; i < count; ++i)
        q.push_back({i, level});
    return q;
}

double Level(const TestBlock& b) { return b.level; }

// Two seconds of a call played through the pacer, speech and pauses, the
// last blocks quiet: its judge has heard the call's noise and speech. The
// clock after them.
uint32_t Heard(PlaybackPacer& pacer)
{
    std::deque<TestBlock> q;
    for (int i = 0; i < 100; ++i)
        q.push_back({i, i % 20 < 12 && i < 90 ? kSpeech : kQuiet});
    uint32_t now = 0;
    for (; !q.empty(); now += PlaybackPacer::kBlockMs) {
        const int due = pacer.Take(now, q, 0, Level).due;
        for (int i = 0; i < due; ++i)
            q.pop_front();
        pacer.Wrote(due);
    }
    return now;
}

TEST(PlaybackPacer, BeyondTheBoundQuietGoesFirstThenTheOldestAndQuietIsLeftOutOnlyWhenBehind)
{
    const int behind = static_cast<int>(PlaybackPacer::kBehindBlocks);
    PlaybackPacer heard;
    const uint32_t now = Heard(heard);
    const int hangover = heard.Judge().Hangover();
    ASSERT_EQ(SilenceJudge::kShortestHangover, hangover) << "speech far above the quiet";
    {
        PlaybackPacer pacer = heard;
        auto q = Blocks(60, kSpeech);
        PlaybackPacer::Pass pass = pacer.Take(now, q, 0, Level);
        EXPECT_EQ(10, pass.dropped);
        EXPECT_EQ(0, pass.skipped) << "speech is never left out";
        EXPECT_EQ(10, q.front().number) << "the oldest go";
    }
    {
        // A pause within the queue pays for the bound before speech: its
        // blocks beyond the hangovers, the oldest first.
        PlaybackPacer pacer = heard;
        auto q = Blocks(60, kSpeech);
        for (int i = 20; i < 40; ++i)
            q[i].level = kQuiet;
        PlaybackPacer::Pass pass = pacer.Take(now, q, 0, Level);
        EXPECT_EQ(10, pass.skipped);
        EXPECT_EQ(0, pass.dropped);
        EXPECT_EQ(50u, q.size());
        EXPECT_EQ(20 + hangover + 10, q[20 + hangover].number) << "the pause's blocks after the hangover went";
    }
    {
        // Blocks nearer speech than the hangover go only when no pause
        // beyond it is left, but still before speech: a pause longer than
        // both hangovers gives its middle, then a shorter one goes whole,
        // the oldest first.
        PlaybackPacer pacer = heard;
        auto q = Blocks(60, kSpeech);
        for (int i = 5; i < 5 + 2 * hangover; ++i)
            q[i].level = kQuiet;
        const int longer = 2 * hangover + 4;
        for (int i = 30; i < 30 + longer; ++i)
            q[i].level = kQuiet;
        PlaybackPacer::Pass pass = pacer.Take(now, q, 0, Level);
        EXPECT_EQ(10, pass.skipped);
        EXPECT_EQ(0, pass.dropped);
        std::vector<int> left;
        for (const TestBlock& b : q)
            if (b.level == kQuiet)
                left.push_back(b.number);
        std::vector<int> edges;
        for (int i = 0; i < hangover; ++i)
            edges.push_back(30 + i);
        for (int i = longer - hangover; i < longer; ++i)
            edges.push_back(30 + i);
        EXPECT_EQ(edges, left) << "the longer pause keeps its hangovers";
    }
    {
        // Before the judge has heard a piece of the call, nothing is quiet.
        PlaybackPacer pacer;
        auto q = Blocks(60, kQuiet);
        PlaybackPacer::Pass pass = pacer.Take(0, q, 0, Level);
        EXPECT_EQ(0, pass.skipped);
        EXPECT_EQ(10, pass.dropped);
    }
    {
        PlaybackPacer pacer = heard;
        auto q = Blocks(behind, kQuiet);
        EXPECT_EQ(0, pacer.Take(now, q, 0, Level).skipped) << "not behind";
        EXPECT_EQ(4, pacer.Take(now, q, 4, Level).skipped) << "the device's blocks count";
        EXPECT_EQ(static_cast<size_t>(behind - 4), q.size());
    }
    {
        // Behind, the front goes while it is quiet and so are the
        // hangover's blocks after it.
        PlaybackPacer pacer = heard;
        auto q = Blocks(behind + 10, kSpeech);
        for (int i = 0; i < 2 + hangover; ++i)
            q[i].level = kQuiet;
        EXPECT_EQ(2, pacer.Take(now, q, 0, Level).skipped) << "speech follows within the hangover";
        EXPECT_EQ(2, q.front().number);
    }
    {
        PlaybackPacer pacer = heard;
        auto q = Blocks(hangover, kQuiet);
        EXPECT_EQ(0, pacer.Take(now, q, 40, Level).skipped) << "the hangover's last blocks stay";
    }
}

// Datagrams came every 320 ms finding `extra` blocks waiting above the
// target (on time), but one at dipAt (a multiple of 320) that found only
// the target; after them the front of the queue is quiet, as a pause
// begins.
TEST(PlaybackPacer, OnlyWhatAnOnTimeDatagramFoundAboveTheTargetAndTheReserveIsLeftOut)
{
    const uint32_t window = PlaybackPacer::kWindowMs;
    const uint32_t never = 0xFFFFFFFFu;
    const int inDevice = 1;
    const int target = PlaybackPacer::kTargetBlocks;
    const struct {
        const char* name;
        int extra;
        uint32_t dipAt;
        uint32_t lateMs;
        uint32_t observedMs;
        int skipped;
    } cases[] = {
        {"above the target throughout the window", 5, never, 0, window + 640, 5},
        {"the window not yet whole", 5, never, 0, window - 640, 0},
        {"a datagram that found only the target, within the window", 5, 7 * 320, 0, window + 640, 0},
        {"that datagram gone from the window", 5, 320, 0, window + 1280, 5},
        {"at the target", 0, never, 0, window + 640, 0},
        // Late by 60 ms, it found three blocks fewer: as much, but for what
        // the cushion takes, is kept for the next one.
        {"a datagram late by three blocks", 5, 7 * 320, 60, window + 640,
         5 - static_cast<int>((60 - PlaybackPacer::kCushionTakesMs) / 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackPacer pacer;
        // The call's first seconds: its setting up and its judge's learning.
        const uint32_t start = Heard(pacer) + PlaybackPacer::kSettingUpMs;
        uint32_t at = 0;
        for (; at < c.observedMs; at += PlaybackSimulation::kDatagramMs) {
            const bool dip = at == c.dipAt;
            const int less = dip ? (c.lateMs ? static_cast<int>(c.lateMs / 20) : c.extra) : 0;
            pacer.Arrived(start + at + (dip ? c.lateMs : 0), 16, target + c.extra - less);
        }
        auto q = Blocks(target + c.extra - inDevice + 16, kQuiet);
        EXPECT_EQ(c.skipped, pacer.Take(start + at, q, inDevice, Level).skipped);
        EXPECT_EQ(0, pacer.Take(start + at + 10, q, inDevice, Level).skipped) << "won back once only";
    }
}

// Sentences in four languages that espeak-ng said (scripts/make-talk.sh),
// as the build made them.
std::vector<int16_t> Sentences()
{
    std::vector<int16_t> samples;
    if (FILE* f = std::fopen(TALK_RAW, "rb")) {
        int16_t v;
        while (std::fread(&v, sizeof v, 1, f) == 1)
            samples.push_back(v);
        std::fclose(f);
    }
    return samples;
}

// A device that falls behind real time makes playing win its delay back
// in every pause it can. Whatever the talker's level and the microphone's
// noise, that is never speech, though the weak parts of the speech (its
// consonants, onsets and endings) lie below the call's threshold.
TEST(PlaybackPacer, QuietSpeechIsNeverLeftOut)
{
    const std::vector<int16_t> sentences = Sentences();
    ASSERT_GT(sentences.size(), 8000u * 10) << TALK_RAW;
    for (double talker : {-20.0, -30.0, -40.0}) {
        // A microphone's noise gate leaves digital silence between words.
        for (double noise : {-60.0, -45.0, 2 * SilenceJudge::kSilentDb}) {
            SCOPED_TRACE(testing::Message() << "talker at " << talker << " dB, noise at " << noise << " dB");
            const PlaybackSimulation::Talk talk = PlaybackSimulation::Spoken(sentences, talker, noise, 60, 1);
            SilenceJudge judge;
            int weak = 0;
            for (const PlaybackSimulation::Sound& b : talk.blocks) {
                weak += b.speech && judge.Quiet(b.level);
                judge.Learn(b.level);
            }
            EXPECT_GT(weak, 0) << "speech below the threshold";
            Timing timing = StartingWithABurst(WithDeviceGaps());
            timing.talk = &talk;
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                timing.seed = seed;
                const Outcome out = PlaybackSimulation::Run(timing);
                EXPECT_EQ(0, out.speechLeftOut);
                EXPECT_GT(out.skipped, 100) << "the pauses pay for the device";
            }
        }
    }
}

}  // namespace
