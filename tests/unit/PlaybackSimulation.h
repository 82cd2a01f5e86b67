// The playback side of a call on a simulated clock: datagrams of 16 blocks
// are sent every 320 ms and arrive as the link lets them (steady, late by a
// varying amount, held now and then), the playback thread's passes come as
// late as a timer model says, and a device plays each block for 20 ms in
// order and reports each one done, at once or as late as its own thread is
// held back. What the blocks hold is a talk: speech and its pauses, as the
// peer's microphone gave it. The pacing is the engine's own (PlaybackPacer),
// or the old one block per pass for comparison. No windows: the same model
// runs natively and under Wine.
//
// It counts every harm the pacing can do to what is heard: each time the
// device ran dry while the call's sound was still to come, whatever the
// cause (the link late, the pacing slow, the device's own gaps), and each
// block of speech that was not played.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "media/PlaybackPacer.h"

namespace PlaybackSimulation {

const uint32_t kBlockMs = 20;
const int kBlocksPerDatagram = 16;
const uint32_t kDatagramMs = kBlockMs * kBlocksPerDatagram;
const uint32_t kStartMs = 200;
const size_t kQueueBound = PlaybackPacer::kMaxQueued;
// From the start of a block's capture to the datagram that carries it
// leaving, for the first block of a datagram: the least mouth-to-ear delay.
const uint32_t kFloorMs = kDatagramMs;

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
    // About normal, of deviation 1.
    double Normal()
    {
        double sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += (Next() & 0xFFFF) / 65536.0;
        return sum - 6;
    }

private:
    uint32_t state;
};

// What the peer says, block by block, as its microphone gave it: its level
// (PlaybackPacer::Level), and whether it is speech (what must never be left
// out).
struct Sound {
    double level;
    bool speech;
};
struct Talk {
    std::vector<Sound> blocks;
};

// Speech blocks and silent ones, the last silentBlocksPerSecond of every
// 50 silent.
inline Talk Synthetic(int silentBlocksPerSecond)
{
    Talk talk;
    for (int i = 0; i < 50; ++i) {
        const bool silent = i >= 50 - silentBlocksPerSecond;
        talk.blocks.push_back({silent ? SilenceJudge::kSilentDb : -20.0, !silent});
    }
    return talk;
}

inline double LevelDb(const int16_t* samples, size_t count)
{
    double energy = 0;
    for (size_t i = 0; i < count; ++i)
        energy += static_cast<double>(samples[i]) * samples[i];
    energy /= count;
    return energy > 0 ? 10 * std::log10(energy / (32767.0 * 32767.0)) : -200;
}

// What speech lies this far below a talker's level is still speech: the
// weak consonants, the onsets and the endings of words.
const double kSpeechDepthDb = 60;

// Sentences (raw 8 kHz samples, one after the other, with their own short
// pauses) said again and again, each followed by a pause of 0.4-3 s as in a
// conversation, by a talker at talkerDb (the power of its speech blocks, of
// full scale), into a microphone whose noise lies at noiseDb. Speech: the
// blocks of the clean sentences within kSpeechDepthDb of the talker's level.
inline Talk Spoken(const std::vector<int16_t>& sentences, double talkerDb, double noiseDb,
                   uint32_t seconds, uint32_t seed)
{
    const size_t samples = PlaybackPacer::kBlockSamples;
    const size_t count = sentences.size() / samples;
    std::vector<double> clean(count);
    for (size_t i = 0; i < count; ++i)
        clean[i] = LevelDb(&sentences[i * samples], samples);
    // The talker's level, over the blocks within the depth of the loudest.
    const double loudest = *std::max_element(clean.begin(), clean.end());
    double power = 0;
    int loud = 0;
    for (double l : clean)
        if (l > loudest - kSpeechDepthDb) {
            power += std::pow(10, l / 10);
            ++loud;
        }
    const double level = 10 * std::log10(power / (loud ? loud : 1));
    const double gain = std::pow(10, (talkerDb - level) / 20);
    const double noise = 32767 * std::pow(10, noiseDb / 20);
    Random random(seed * 4099 + 7);
    Talk talk;
    std::vector<int16_t> block(samples);
    // A microphone's noise is not white: part of it is a low rumble.
    double rumble = 0;
    auto say = [&](const int16_t* pcm, bool speech) {
        for (size_t s = 0; s < samples; ++s) {
            rumble = 0.97 * rumble + 0.243 * random.Normal();
            const double v = (pcm ? pcm[s] * gain : 0) + noise * (0.8 * random.Normal() + 0.6 * rumble);
            block[s] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
        }
        talk.blocks.push_back(
            {PlaybackPacer::Level(reinterpret_cast<const unsigned char*>(block.data()), samples), speech});
    };
    // A sentence ends where the clean speech is silent for this long.
    const int kSentenceEnd = 10;
    const size_t total = seconds * 1000 / kBlockMs;
    while (talk.blocks.size() < total) {
        int still = 0;
        for (size_t i = 0; i < count; ++i) {
            const bool speech = clean[i] > level - kSpeechDepthDb;
            say(&sentences[i * samples], speech);
            still = speech ? 0 : still + 1;
            if (still == kSentenceEnd)
                for (uint32_t pause = random.Between(20, 150); pause > 0; --pause)
                    say(nullptr, false);
        }
    }
    return talk;
}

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
    // back, a busy link).
    uint32_t firstArrivalMs = 340;
    uint32_t arrivalLateMs = 0;
    // The link holds the datagrams from holdFirstMs on for holdMs, again
    // every holdEveryMs (never again when 0): what comes meanwhile comes
    // when the hold ends, in order, none lost.
    uint32_t holdFirstMs = 0, holdMs = 0, holdEveryMs = 0;
    // The first datagram comes together with this many, the later ones
    // held back to come with the last of them (a start that caught a burst).
    int firstDatagrams = 1;
    // What the blocks hold; without a talk, speech whose last this many
    // of every 50 blocks (a second) are silent.
    const Talk* talk = nullptr;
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
    // The Outcome's settled figures look at what came from then on.
    uint32_t settleMs = 0;
    // The old loop: one block per pass, however long the pass lasted.
    bool onePerPass = false;
    // The pacing before it kept a target delay.
    bool withoutTarget = false;
    // A cushion this much deeper than the pacing's own, kept whatever the
    // link does (without a target): for comparison.
    uint32_t fixedCushionMs = 0;
};

struct Outcome {
    int arrived = 0;
    int played = 0;
    // Oldest blocks dropped because more than the queue's bound waited.
    int dropped = 0;
    // Silent blocks left out to win delay back.
    int skipped = 0;
    // Blocks of speech left out as silence to win delay back, and lost
    // beyond the bound (left out there, or dropped).
    int speechLeftOut = 0;
    int speechDropped = 0;
    // From a block's arrival to the start of its sound.
    uint32_t largestDelayMs = 0;
    // The same, of the blocks that came from Timing::settleMs on.
    uint32_t settledDelayMs = 0;
    // From the start of a speech block's capture to the start of its sound:
    // the median and the largest, and the largest from Timing::settleMs on.
    uint32_t medianMouthToEarMs = 0;
    uint32_t largestMouthToEarMs = 0;
    uint32_t settledMouthToEarMs = 0;
    int largestInDevice = 0;
    size_t largestQueue = 0;
    // Every time the device ran dry while the call's sound was still to
    // come, or put silence in itself; those beside speech (the block before
    // or after is speech), and those from Timing::settleMs on.
    int gaps = 0;
    uint32_t gapMs = 0;
    uint32_t settledGapMs = 0;
    uint32_t gapInSpeechMs = 0;
    uint32_t settledGapInSpeechMs = 0;
    // Of the gaps, those the pacing caused: the next block had come already.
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

// A link that holds the datagrams for holdMs every everyMs (once when 0),
// the first time a second in; the settled figures from between the second
// hold and the third.
inline Timing Holding(uint32_t holdMs, uint32_t everyMs)
{
    Timing t = Sleeping(10);
    t.holdFirstMs = 1000;
    t.holdMs = holdMs;
    t.holdEveryMs = everyMs;
    t.settleMs = everyMs ? t.holdFirstMs + everyMs + everyMs / 2 : t.holdFirstMs + holdMs + 1000;
    return t;
}

// Speech without a pause.
inline Timing Unbroken(Timing t)
{
    t.silentBlocksPerSecond = 0;
    return t;
}

struct Block {
    uint32_t arrival;
    // When its capture began.
    uint32_t spoken;
    size_t sound;
};

// The playback queue, noting every block the pacing takes out of it.
class Queue {
public:
    using iterator = std::deque<Block>::iterator;
    iterator begin() { return blocks.begin(); }
    iterator end() { return blocks.end(); }
    size_t size() const { return blocks.size(); }
    bool empty() const { return blocks.empty(); }
    Block& front() { return blocks.front(); }
    void push_back(const Block& b) { blocks.push_back(b); }
    void pop_front()
    {
        popped.push_back(blocks.front());
        blocks.pop_front();
    }
    iterator erase(iterator it)
    {
        erased.push_back(*it);
        return blocks.erase(it);
    }
    // Played: not taken out by the pacing.
    void Play() { blocks.pop_front(); }

    // Taken from the front (dropped beyond the bound, then left out), and
    // left out from within for the bound.
    std::vector<Block> popped, erased;

private:
    std::deque<Block> blocks;
};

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

// When a datagram sent at sentMs, and late by lateMs, comes through a link
// that holds. Each hold begins with the first datagram sent once it is due,
// which it holds for all of its length.
inline uint32_t ThroughHolds(const Timing& timing, uint32_t sentMs, uint32_t lateMs)
{
    const uint32_t comes = sentMs + lateMs;
    if (!timing.holdMs || sentMs < timing.holdFirstMs)
        return comes;
    const uint32_t due = timing.holdEveryMs
                             ? timing.holdFirstMs + (sentMs - timing.holdFirstMs) / timing.holdEveryMs * timing.holdEveryMs
                             : timing.holdFirstMs;
    // Datagrams are sent every kDatagramMs from the first one on.
    const uint32_t grid = (due - timing.firstArrivalMs + kDatagramMs - 1) / kDatagramMs;
    const uint32_t begins = timing.firstArrivalMs + grid * kDatagramMs;
    const uint32_t ends = begins + timing.holdMs;
    return sentMs >= begins && sentMs < ends && comes < ends ? ends : comes;
}

// Mouth-to-ear delays in 10 ms steps.
class Delays {
public:
    void Add(uint32_t ms) { ++counts[std::min<size_t>(ms / 10, counts.size() - 1)]; ++total; }
    uint32_t Median() const
    {
        size_t seen = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            if ((seen += counts[i]) * 2 >= total && total)
                return static_cast<uint32_t>(i * 10);
        return 0;
    }

private:
    std::vector<size_t> counts = std::vector<size_t>(1000);
    size_t total = 0;
};

inline Outcome Run(const Timing& timing)
{
    Outcome out;
    const Talk synthetic = Synthetic(timing.silentBlocksPerSecond);
    const Talk& talk = timing.talk ? *timing.talk : synthetic;
    auto sound = [&](const Block& b) -> const Sound& { return talk.blocks[b.sound % talk.blocks.size()]; };
    Random random(timing.seed);
    Reporter reporter(timing);
    PlaybackPacer pacer(!timing.withoutTarget && !timing.fixedCushionMs, timing.fixedCushionMs);
    Queue queue;
    Delays delays;
    size_t spoken = 0;
    // When each block in the device ends, and when it is reported done.
    std::deque<uint32_t> deviceEnd, reportedAt;
    uint32_t lastEnd = 0;
    bool started = false;
    bool lastSpeech = false;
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
                if (!timing.onePerPass) {
                    // What it finds waiting, queued and in the device.
                    const std::deque<uint32_t>& device = timing.positionPicture ? deviceEnd : reportedAt;
                    const long inDevice = std::count_if(device.begin(), device.end(),
                                                        [&](uint32_t t) { return t > nextArrival; });
                    pacer.Arrived(timing.clockStart + nextArrival, kBlocksPerDatagram,
                                  static_cast<int>(queue.size() + inDevice));
                }
                for (int i = 0; i < kBlocksPerDatagram; ++i, ++spoken)
                    queue.push_back({nextArrival, nextSent - kDatagramMs + i * kBlockMs, spoken});
                out.arrived += kBlocksPerDatagram;
            } else {
                spoken += kBlocksPerDatagram;
            }
            nextSent += kDatagramMs;
            uint32_t late = timing.arrivalLateMs ? random.Between(0, timing.arrivalLateMs) : 0;
            // They come in the order they were sent, none before the first
            // ones' burst.
            const uint32_t comes = ThroughHolds(timing, nextSent, late);
            nextArrival = comes > nextArrival ? comes : nextArrival;
        }
        while (!deviceEnd.empty() && deviceEnd.front() <= now)
            deviceEnd.pop_front();
        while (!reportedAt.empty() && reportedAt.front() <= now)
            reportedAt.pop_front();
        int inDevice = static_cast<int>(timing.positionPicture ? deviceEnd.size() : reportedAt.size());
        int count;
        int dropped = 0;
        if (timing.onePerPass) {
            while (queue.size() > kQueueBound) {
                queue.pop_front();
                ++dropped;
            }
            count = queue.empty() ? 0 : 1;
        } else {
            PlaybackPacer::Pass pass = pacer.Take(timing.clockStart + now, queue, inDevice,
                                                  [&](const Block& b) { return sound(b).level; });
            dropped = pass.dropped;
            out.skipped += pass.skipped;
            count = pass.due;
            pacer.Wrote(count);
        }
        out.dropped += dropped;
        for (size_t i = 0; i < queue.popped.size(); ++i)
            (static_cast<int>(i) < dropped ? out.speechDropped : out.speechLeftOut) += sound(queue.popped[i]).speech;
        for (const Block& b : queue.erased)
            out.speechDropped += sound(b).speech ? 1 : 0;
        queue.popped.clear();
        queue.erased.clear();
        if (queue.size() > out.largestQueue)
            out.largestQueue = queue.size();
        for (int i = 0; i < count && !queue.empty(); ++i) {
            const Block& b = queue.front();
            const bool speech = sound(b).speech;
            uint32_t start = lastEnd > now ? lastEnd : now;
            // A block that came after the device ran out is a pause in what
            // arrived, not the pacing's.
            if (started && start > lastEnd && b.arrival <= lastEnd) {
                ++out.starved;
                out.starvedMs += start - lastEnd;
            }
            if (timing.deviceGapsPerSecond &&
                random.Next() % (1000 / kBlockMs) < timing.deviceGapsPerSecond)
                start += random.Between(timing.gapMinMs, timing.gapMaxMs);
            if (started && start > lastEnd) {
                ++out.gaps;
                out.gapMs += start - lastEnd;
                if (lastEnd >= timing.settleMs)
                    out.settledGapMs += start - lastEnd;
                if (speech || lastSpeech) {
                    out.gapInSpeechMs += start - lastEnd;
                    if (lastEnd >= timing.settleMs)
                        out.settledGapInSpeechMs += start - lastEnd;
                }
            }
            started = true;
            lastSpeech = speech;
            uint32_t delay = start - b.arrival;
            if (delay > out.largestDelayMs)
                out.largestDelayMs = delay;
            if (b.arrival >= timing.settleMs && delay > out.settledDelayMs)
                out.settledDelayMs = delay;
            if (speech) {
                const uint32_t heard = start - b.spoken;
                delays.Add(heard);
                out.largestMouthToEarMs = std::max(out.largestMouthToEarMs, heard);
                if (b.arrival >= timing.settleMs)
                    out.settledMouthToEarMs = std::max(out.settledMouthToEarMs, heard);
            }
            queue.Play();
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
    out.medianMouthToEarMs = delays.Median();
    return out;
}

}  // namespace PlaybackSimulation
