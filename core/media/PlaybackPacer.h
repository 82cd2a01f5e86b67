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
// are silent themselves, so that the queue's bound, which drops the oldest
// blocks whatever they hold, is seldom reached.
#pragma once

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

    struct Pass {
        int dropped = 0;  // the oldest, beyond the bound
        int skipped = 0;  // silent, left out to win back delay
        int due = 0;      // to write now, from the front
    };

    PlaybackPacer() : origin(0), written(0), playing(false) {}

    // One pass over the queue (front() and pop_front(), a block at a time);
    // silent(block) tells a silent block. nowMs: a millisecond clock that
    // may wrap; inDevice: the blocks the device still holds. The caller
    // writes the front `due` blocks and reports them with Wrote.
    template <class Queue, class Silent>
    Pass Take(uint32_t nowMs, Queue& queue, int inDevice, Silent silent)
    {
        Pass pass;
        while (queue.size() > kMaxQueued) {
            queue.pop_front();
            ++pass.dropped;
        }
        while (queue.size() > 1 && queue.size() + (inDevice > 0 ? inDevice : 0) > kBehindBlocks &&
               silent(queue.front())) {
            queue.pop_front();
            ++pass.skipped;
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
    // The clock starts again with the first block after a pause: a pause
    // owes the device nothing. Block k is due at origin + k x 20 ms, less
    // the lead; the origin moves on as blocks are written, so that a call
    // of any length keeps its differences small.
    uint32_t origin;
    int64_t written;
    bool playing;
};
