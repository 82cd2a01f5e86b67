// How many decoded blocks the playback thread hands the output device on a
// pass. The count follows elapsed time, not the number of passes: a pass may
// come late (a coarse system timer, a busy machine) and then writes all that
// has come due. A few blocks go ahead of the clock so that a late pass does
// not starve the device, and the device never holds more than a few: a
// device that falls behind real time (it inserted silence) must not hide a
// growing delay where the playback queue's own bound cannot see it.
// Playing starts a moment after the first block came, so that the next
// datagram may come somewhat late without a gap.
#pragma once

#include <cstddef>
#include <cstdint>

class PlaybackPacer {
public:
    static constexpr uint32_t kBlockMs = 20;
    // Written ahead of the clock: a pass up to this late starves nothing.
    static constexpr int kLeadBlocks = 3;
    static constexpr int kMaxInDevice = 8;
    static constexpr uint32_t kCushionMs = 60;

    PlaybackPacer() : origin(0), written(0), playing(false) {}

    // nowMs: a millisecond clock that may wrap. queued: the blocks waiting
    // in the playback queue; inDevice: the blocks the device still holds.
    // The caller writes the front min(result, queued) blocks and reports
    // them with Wrote.
    int Due(uint32_t nowMs, size_t queued, int inDevice);
    void Wrote(int count) { written += count; }

private:
    // The clock starts again with the first block after a pause: a pause
    // owes the device nothing. Block k is due at origin + k x 20 ms, less
    // the lead.
    uint32_t origin;
    int64_t written;
    bool playing;
};
