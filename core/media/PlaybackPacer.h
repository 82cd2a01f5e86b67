// What the playback thread does with the decoded blocks on each pass.
//
// How many it hands the output device follows elapsed time, not the number
// of passes: a pass may come late (a coarse system timer, a busy machine)
// and then writes all that has come due. A few blocks go ahead of the clock
// so that a late pass does not starve the device; a pass so late that the
// device did run dry writes what came due meanwhile, so the device then
// holds more, up to a few, against the next such pass. It never holds
// more: a device that falls behind real time (it put silence between
// blocks) must not hide a growing delay where the queue's bound cannot see
// it. Playing starts a moment after the first block came, so that the next
// datagram may come somewhat late without a gap.
//
// It keeps the delay the link needs, and no more. The peer sends a datagram
// every 320 ms, so the datagrams after one show how late it came: one held
// and delivered with the next ones came late by what they came early
// against it, while a datagram lost only moves those after it and makes
// none late. The greatest lateness, beyond what a small cushion takes, is
// the reserve that playing keeps (no more than the queue's bound can hold). It rises at
// once with a datagram later than it, stays while late datagrams keep
// coming (a link that stalls every few seconds, as a wireless card scanning
// or a laptop saving power does, would find each next stall without a
// cushion if it fell between them), and falls slowly once they stopped.
//
// Where playing stands against the link: a datagram found so many blocks
// waiting (queued and in the device), plus its lateness, is what an on-time
// datagram finds. The least of that over the last few seconds, beyond the
// cushion and the reserve, is delay nothing needs (a start that caught a
// burst, a device that put silence in, a reserve that fell): it is won back
// by leaving out blocks of the pauses, pause after pause. Speech is never
// left out: what counts as silence is judged against the call's own sound
// (SilenceJudge), and a block is left out only where its neighbours are
// quiet too. Beyond the queue's bound the same silence goes first, wherever
// it waits, then quiet blocks nearer speech, and only then the oldest
// speech.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "media/SilenceJudge.h"

class PlaybackPacer {
public:
    static constexpr uint32_t kBlockMs = 20;
    static constexpr size_t kBlockSamples = 160;
    // Written ahead of the clock: a pass up to this late starves nothing.
    static constexpr int kLeadBlocks = 3;
    static constexpr int kMaxInDevice = 8;
    static constexpr uint32_t kCushionMs = 60;
    // The most blocks the queue holds; beyond, the oldest go.
    static constexpr size_t kMaxQueued = 50;
    // Waiting in the queue and the device together beyond the reserve,
    // more than a datagram's 16 blocks with the lead and the cushion and a
    // little to spare: behind, and silence goes at once.
    static constexpr size_t kBehindBlocks = 16 + kLeadBlocks + kCushionMs / kBlockMs + 4;
    // The least that an on-time datagram finds waiting, beyond the reserve:
    // the cushion, and the block playing.
    static constexpr int kTargetBlocks = kCushionMs / kBlockMs + 1;
    // How far back the least an on-time datagram found is looked for: long
    // enough to see the datagrams of a few seconds, short enough to win
    // back a start's extra delay within the first sentences.
    static constexpr uint32_t kWindowMs = 3000;
    // A datagram's lateness is judged by those that came this soon after.
    static constexpr uint32_t kLatenessSeenMs = 2000;
    // The first datagrams carry the call's setting up, not the link's
    // lateness.
    static constexpr uint32_t kSettingUpMs = 1000;
    // Lateness the cushion takes by itself, beyond the block playing: the
    // reserve keeps what lies beyond.
    static constexpr uint32_t kCushionTakesMs = kBlockMs;
    // The reserve stays this long after the last datagram at least half as
    // late, then halves every kReserveHalvesMs.
    static constexpr uint32_t kReserveHoldsMs = 20000;
    static constexpr uint32_t kReserveHalvesMs = 6000;
    // No more than the queue's bound can keep: the reserve, the target, and
    // a datagram's blocks as it comes.
    static constexpr uint32_t kMostReserveMs = (kMaxQueued + kMaxInDevice - kTargetBlocks - 16) * kBlockMs;

    struct Pass {
        int dropped = 0;  // the oldest speech, beyond the bound
        int skipped = 0;  // quiet, left out to win back delay or for the bound
        int due = 0;      // to write now, from the front
    };

    // Without a reserve or a target (as playing was paced before it had
    // them), a delay once taken stays until the queue is behind: for
    // comparison. So does a cushion deeperMs deeper than the pacing's own,
    // taken at every start.
    explicit PlaybackPacer(bool keepsTarget = true, uint32_t deeperMs = 0);

    // A datagram's blocks came, and found `waiting` blocks queued and in
    // the device. nowMs: the clock Take sees; unseenMs: how long before it
    // the datagram may have come unseen, while the receiving thread was
    // held back. Such waiting is no lateness of the link's, and no cushion
    // could have covered it: the same process plays.
    void Arrived(uint32_t nowMs, int blocks, int waiting, uint32_t unseenMs = 0);

    // One pass over the queue (front(), pop_front(), begin(), erase, a
    // block at a time); level(block) tells a block's level (Level). nowMs:
    // a millisecond clock that may wrap; inDevice: the blocks the device
    // still holds. The caller writes the front `due` blocks and reports
    // them with Wrote.
    template <class Queue, class LevelOf>
    Pass Take(uint32_t nowMs, Queue& queue, int inDevice, LevelOf level);
    void Wrote(int count) { written += count; }

    // Of a block of 16-bit little-endian samples, in dB of full scale.
    static double Level(const unsigned char* pcm, size_t samples)
    {
        return SilenceJudge::Level(pcm, samples);
    }

    // How many of the queued blocks are due now.
    int Due(uint32_t nowMs, size_t queued, int inDevice);

    // The delay kept beyond the cushion for the link's lateness, in ms.
    uint32_t ReserveMs() const { return static_cast<uint32_t>(reserve); }
    const SilenceJudge& Judge() const { return judge; }

private:
    // The clock in ms since the first call, whatever nowMs wraps.
    int64_t Clock(uint32_t nowMs);
    // Blocks beyond the target and the reserve that an on-time datagram
    // found throughout the window, once the window is whole.
    int Spare() const;
    int ReserveBlocks() const { return static_cast<int>((reserve + kBlockMs - 1) / kBlockMs); }
    // A block left out: one fewer waits, for every datagram noted.
    void WonBack();
    // Playing starts again: what datagrams found before tells nothing of
    // what they will find.
    void Forget() { forgotAt = now; }
    // A block leaves the queue, played, left out or dropped.
    void Leaves(double level);
    // Quiet blocks with `around` quiet blocks on each side go, the oldest
    // first, until the queue is within its bound.
    template <class Queue, class LevelOf>
    void LeaveOutBeyondBound(Queue& queue, LevelOf level, int around, Pass& pass);
    void Fall();

    bool keepsTarget;
    uint32_t deeper;
    // The clock starts again with the first block after a pause: a pause
    // owes the device nothing. Block k is due at origin + k x 20 ms, less
    // the lead; the origin moves on as blocks are written, so that a call
    // of any length keeps its differences small.
    uint32_t origin;
    int64_t written;
    bool playing;

    bool clocked;
    uint32_t lastNowMs;
    int64_t now;
    int64_t forgotAt;

    // The datagrams of the last few seconds: when each came, where it
    // stood against the blocks received before it, what it found waiting
    // and how late it was.
    struct Datagram {
        int64_t at;
        int64_t standing;
        int waiting;
        int64_t late;
        // How much later it stood than the earliest of those kept before
        // it: the most it can have been late. One more datagram than the
        // peer sent (a duplicate, a stranger's) makes all before it look
        // late, but none of them came late against those before.
        int64_t mostLate;
    };
    static constexpr int kKept = 64;
    Datagram kept[kKept];
    int newest;
    int count;
    int64_t received;
    int64_t firstAt;

    double reserve;
    int64_t recurredAt;
    int64_t fellAt;

    SilenceJudge judge;
    // Quiet blocks that left the queue last, one after the other, as many
    // as a hangover counts.
    int quietBefore;
};

template <class Queue, class LevelOf>
PlaybackPacer::Pass PlaybackPacer::Take(uint32_t nowMs, Queue& queue, int inDevice, LevelOf level)
{
    Clock(nowMs);
    Fall();
    Pass pass;
    const int hangover = judge.Hangover();
    // Beyond the bound a pause pays first: quiet blocks go, wherever they
    // wait, before the oldest speech does; first those with the hangover's
    // blocks on both sides quiet too, then, rather than speech, those
    // nearer it.
    for (int around : {hangover, SilenceJudge::kShortestHangover, 0})
        if (queue.size() > kMaxQueued && around <= hangover)
            LeaveOutBeyondBound(queue, level, around, pass);
    while (queue.size() > kMaxQueued) {
        Leaves(level(queue.front()));
        queue.pop_front();
        ++pass.dropped;
    }
    const size_t device = inDevice > 0 ? static_cast<size_t>(inDevice) : 0;
    const size_t behind = kBehindBlocks + (deeper + kBlockMs - 1) / kBlockMs + ReserveBlocks();
    // The front goes when it is quiet, as are the hangover's blocks on both
    // sides of it.
    auto frontGoes = [&]() {
        if (quietBefore < hangover || queue.size() <= static_cast<size_t>(hangover))
            return false;
        int seen = 0;
        for (auto it = queue.begin(); seen <= hangover; ++it, ++seen)
            if (!judge.Quiet(level(*it)))
                return false;
        return true;
    };
    while ((queue.size() + device > behind || Spare() > 0) && frontGoes()) {
        Leaves(level(queue.front()));
        queue.pop_front();
        ++pass.skipped;
        WonBack();
    }
    pass.due = Due(nowMs, queue.size(), inDevice);
    auto it = queue.begin();
    for (int i = 0; i < pass.due; ++i, ++it)
        Leaves(level(*it));
    return pass;
}

template <class Queue, class LevelOf>
void PlaybackPacer::LeaveOutBeyondBound(Queue& queue, LevelOf level, int around, Pass& pass)
{
    static constexpr int kJudged = 4 * kMaxQueued;
    bool quiet[kJudged];
    int judged = 0;
    for (auto it = queue.begin(); it != queue.end() && judged < kJudged; ++it)
        quiet[judged++] = judge.Quiet(level(*it));
    int run = quietBefore;
    bool goes[kJudged] = {};
    for (int i = 0; i < judged; ++i) {
        run = quiet[i] ? run + 1 : 0;
        // The blocks from i - 2 x around to i are quiet: the one amid them
        // goes.
        if (run > 2 * around && i >= around)
            goes[i - around] = true;
    }
    int i = 0;
    for (auto it = queue.begin(); queue.size() > kMaxQueued && it != queue.end(); ++i) {
        if (i < judged && goes[i]) {
            if (it == queue.begin())
                Leaves(level(*it));
            it = queue.erase(it);
            ++pass.skipped;
            WonBack();
        } else {
            ++it;
        }
    }
}
