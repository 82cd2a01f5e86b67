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
// Behind like that, playing wins the delay back by leaving out blocks that
// are silent themselves, so that the queue's bound is seldom reached; when
// it is, silence anywhere in the queue goes before the oldest speech.
//
// And it keeps no more delay than the link needs. Just before a datagram
// comes, what still waits (queued and in the device) is the margin that
// datagram found; the least margin of the last few seconds is what the
// link's lateness needed. Beyond the cushion and the block playing, that
// least margin is delay nothing needed (a start that caught a burst, a
// device that put silence in): silent blocks are left out, pause after
// pause, until it is won back. A stall within those seconds keeps its
// margin, so a burst after a stall is not taken for spare delay; speech
// itself is never left out.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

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
    // Waiting in the queue and the device together, more than a datagram's
    // 16 blocks with the lead and the cushion and a little to spare: behind.
    static constexpr size_t kBehindBlocks = 16 + kLeadBlocks + kCushionMs / kBlockMs + 4;
    // A block below this level (root mean square, of 32767) is silence:
    // about -50 dB, below a quiet room's noise.
    static constexpr int kSilentLevel = 100;
    // The least margin that stays: the cushion, and the block playing.
    static constexpr int kTargetBlocks = kCushionMs / kBlockMs + 1;
    // How far back the least margin is looked for, in half-second pieces:
    // long enough to keep the margin of the link's stalls, short enough to
    // win back a start's extra delay within the first sentences.
    static constexpr uint32_t kWindowPieceMs = 500;
    static constexpr int kWindowPieces = 6;

    struct Pass {
        int dropped = 0;  // the oldest speech, beyond the bound
        int skipped = 0;  // silent, left out to win back delay or for the bound
        int due = 0;      // to write now, from the front
    };

    // Without the target (as playing was paced before it had one), a delay
    // once taken stays until the queue is behind: for comparison. So does a
    // cushion deeperMs deeper than the pacing's own, taken at every start.
    explicit PlaybackPacer(bool keepsTarget = true, uint32_t deeperMs = 0)
        : keepsTarget(keepsTarget), deeper(deeperMs), origin(0), written(0), playing(false)
    {
        Forget(0);
    }

    // One pass over the queue (front() and pop_front(), a block at a time);
    // silent(block) tells a silent block. nowMs: a millisecond clock that
    // may wrap; inDevice: the blocks the device still holds. The caller
    // writes the front `due` blocks and reports them with Wrote.
    template <class Queue, class Silent>
    Pass Take(uint32_t nowMs, Queue& queue, int inDevice, Silent silent)
    {
        Pass pass;
        // Beyond the bound a pause pays first: silent blocks go, wherever
        // they wait, before the oldest speech does.
        for (auto it = queue.begin(); queue.size() > kMaxQueued && it != queue.end();) {
            if (silent(*it)) {
                it = queue.erase(it);
                ++pass.skipped;
                WonBack();
            } else {
                ++it;
            }
        }
        while (queue.size() > kMaxQueued) {
            queue.pop_front();
            ++pass.dropped;
        }
        const size_t device = inDevice > 0 ? static_cast<size_t>(inDevice) : 0;
        Margin(nowMs, static_cast<int>(queue.size() + device));
        const size_t behind = kBehindBlocks + (deeper + kBlockMs - 1) / kBlockMs;
        while (queue.size() > 1 && (queue.size() + device > behind || Spare() > 0) &&
               silent(queue.front())) {
            queue.pop_front();
            ++pass.skipped;
            WonBack();
        }
        pass.due = Due(nowMs, queue.size(), inDevice);
        return pass;
    }
    void Wrote(int count) { written += count; }

    // 16-bit little-endian samples.
    static bool IsSilent(const unsigned char* pcm, size_t samples);

    // How many of the queued blocks are due now.
    int Due(uint32_t nowMs, size_t queued, int inDevice);

private:
    // Notes what waits now in the window of margins.
    void Margin(uint32_t nowMs, int waiting);
    // Blocks beyond the target that waited throughout the window, once it
    // covers its whole length.
    int Spare() const;
    // A block left out: one fewer waits, then and in every margin noted.
    void WonBack();
    // A new window from nowMs: after a start, margins of before tell nothing.
    void Forget(uint32_t nowMs);

    bool keepsTarget;
    uint32_t deeper;
    // The clock starts again with the first block after a pause: a pause
    // owes the device nothing. Block k is due at origin + k x 20 ms, less
    // the lead; the origin moves on as blocks are written, so that a call
    // of any length keeps its differences small.
    uint32_t origin;
    int64_t written;
    bool playing;
    // The least margin of each piece of the window, the current piece's at
    // `piece`, begun at pieceStart; begun counts the pieces begun since the
    // window was forgotten, up to one more than it holds (whole).
    int least[kWindowPieces];
    int piece;
    int begun;
    uint32_t pieceStart;
};
