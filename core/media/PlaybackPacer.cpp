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
        origin = nowMs + kCushionMs + deeper;
        written = 0;
        Forget(nowMs);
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

void PlaybackPacer::Margin(uint32_t nowMs, int waiting)
{
    const int32_t since = static_cast<int32_t>(nowMs - pieceStart);
    if (since < 0) {
        // A clock that went back: the margins noted tell nothing.
        Forget(nowMs);
    } else if (static_cast<uint32_t>(since) >= kWindowPieceMs) {
        const uint32_t passed = static_cast<uint32_t>(since) / kWindowPieceMs;
        const int fresh = passed < static_cast<uint32_t>(kWindowPieces) ? static_cast<int>(passed)
                                                                       : kWindowPieces;
        for (int i = 0; i < fresh; ++i) {
            piece = (piece + 1) % kWindowPieces;
            least[piece] = INT_MAX;
        }
        pieceStart += passed * kWindowPieceMs;
        begun = begun + fresh > kWindowPieces ? kWindowPieces + 1 : begun + fresh;
    }
    if (waiting < least[piece])
        least[piece] = waiting;
}

int PlaybackPacer::Spare() const
{
    // The current piece has only begun: the window is whole once as many
    // pieces as it holds have passed before it.
    if (!keepsTarget || begun <= kWindowPieces)
        return 0;
    int lowest = INT_MAX;
    for (int m : least)
        lowest = m < lowest ? m : lowest;
    return lowest - kTargetBlocks;
}

void PlaybackPacer::WonBack()
{
    for (int& m : least)
        if (m != INT_MAX)
            --m;
}

void PlaybackPacer::Forget(uint32_t nowMs)
{
    for (int& m : least)
        m = INT_MAX;
    piece = 0;
    begun = 1;
    pieceStart = nowMs;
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
