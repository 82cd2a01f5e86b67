#include "media/PlaybackPacer.h"

namespace {
// An hour of blocks: the clock's difference stays far from its sign bit.
const int64_t kRebaseBlocks = 180000;
}  // namespace

int PlaybackPacer::Due(uint32_t nowMs, size_t queued, int inDevice)
{
    if (queued == 0) {
        // Nothing to play: once the device has run out too, the next block
        // starts a new clock instead of being owed a burst.
        if (inDevice <= 0)
            playing = false;
        return 0;
    }
    if (!playing) {
        playing = true;
        origin = nowMs + kCushionMs;
        written = 0;
    }
    int32_t elapsed = static_cast<int32_t>(nowMs - origin);
    if (elapsed < 0)
        return 0;
    if (written > kRebaseBlocks && elapsed / kBlockMs > kRebaseBlocks) {
        origin += kRebaseBlocks * kBlockMs;
        written -= kRebaseBlocks;
        elapsed -= kRebaseBlocks * kBlockMs;
    }
    int64_t due = static_cast<int64_t>(elapsed / kBlockMs) + kLeadBlocks - written;
    const int64_t room = inDevice < kMaxInDevice ? kMaxInDevice - inDevice : 0;
    // A full device is behind real time: what the clock owes it meanwhile
    // is forgiven, and the delay shows in the playback queue, whose bound
    // holds it.
    if (due > room) {
        written += due - room;
        due = room;
    }
    if (due <= 0)
        return 0;
    return due < static_cast<int64_t>(queued) ? static_cast<int>(due) : static_cast<int>(queued);
}

bool PlaybackPacer::IsSilent(const unsigned char* pcm, size_t samples)
{
    int64_t energy = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        energy += static_cast<int64_t>(v) * v;
    }
    return energy < static_cast<int64_t>(kSilentLevel) * kSilentLevel * static_cast<int64_t>(samples);
}
