#include "media/PlaybackPacer.h"

#include <cmath>
#include <cstdint>

namespace {
// An hour of blocks: the clock's difference stays far from its sign bit.
const int64_t kRebaseBlocks = 180000;
}  // namespace

PlaybackPacer::PlaybackPacer(bool keepsTarget, uint32_t deeperMs)
    : keepsTarget(keepsTarget),
      deeper(deeperMs),
      origin(0),
      written(0),
      playing(false),
      clocked(false),
      lastNowMs(0),
      now(0),
      forgotAt(0),
      newest(0),
      count(0),
      received(0),
      firstAt(0),
      reserve(0),
      recurredAt(0),
      fellAt(0),
      quietBefore(0)
{
}

int64_t PlaybackPacer::Clock(uint32_t nowMs)
{
    if (clocked) {
        const int32_t step = static_cast<int32_t>(nowMs - lastNowMs);
        // A clock that went back counts as one that stood.
        if (step > 0)
            now += step;
    }
    clocked = true;
    lastNowMs = nowMs;
    return now;
}

int PlaybackPacer::Due(uint32_t nowMs, size_t queued, int inDevice)
{
    Clock(nowMs);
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
        Forget();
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

void PlaybackPacer::Arrived(uint32_t nowMs, int blocks, int waiting, uint32_t unseenMs)
{
    Clock(nowMs);
    Fall();
    if (received == 0)
        firstAt = now;
    // Sent every 20 ms a block: where this datagram stands against the
    // blocks before it. The greater, the later it came. It came at some
    // moment of the time unseen, so those before it are judged late only
    // by the least they can have been: against it as seen, while it
    // stands for later ones as it may have come at the start.
    const int64_t seen = now - received * kBlockMs;
    const int64_t standing = seen - static_cast<int64_t>(unseenMs);
    received += blocks;
    for (int i = 0; i < count; ++i) {
        Datagram& d = kept[(newest + kKept - i) % kKept];
        if (now - d.at > static_cast<int64_t>(kLatenessSeenMs))
            break;
        const int64_t late = d.standing - seen < d.mostLate ? d.standing - seen : d.mostLate;
        if (late <= d.late)
            continue;
        d.late = late;
        const int64_t beyond = d.late - kCushionTakesMs;
        if (!keepsTarget || beyond <= 0 || d.at - firstAt < static_cast<int64_t>(kSettingUpMs))
            continue;
        if (beyond > reserve)
            reserve = static_cast<double>(beyond < kMostReserveMs ? beyond : kMostReserveMs);
        if (2 * beyond >= reserve)
            recurredAt = now;
    }
    int64_t earliest = standing;
    for (int i = 0; i < count; ++i) {
        const int64_t before = kept[(newest + kKept - i) % kKept].standing;
        earliest = before < earliest ? before : earliest;
    }
    newest = (newest + 1) % kKept;
    kept[newest] = {now, standing, waiting, 0, standing - earliest};
    if (count < kKept)
        ++count;
}

void PlaybackPacer::Fall()
{
    // Held while late datagrams recur; from then on it halves as it goes.
    const int64_t holdsUntil = recurredAt + kReserveHoldsMs;
    const int64_t from = holdsUntil > fellAt ? holdsUntil : fellAt;
    if (now > from && reserve > 0) {
        reserve *= std::pow(0.5, static_cast<double>(now - from) / kReserveHalvesMs);
        if (reserve < 1)
            reserve = 0;
    }
    fellAt = now > fellAt ? now : fellAt;
}

int PlaybackPacer::Spare() const
{
    // Whole once it has watched the link for all its length since playing
    // started.
    const int64_t watched = received && firstAt > forgotAt ? firstAt : forgotAt;
    if (!keepsTarget || !received || now - watched < static_cast<int64_t>(kWindowMs))
        return 0;
    int64_t least = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const Datagram& d = kept[(newest + kKept - i) % kKept];
        if (now - d.at > static_cast<int64_t>(kWindowMs) || d.at < forgotAt)
            break;
        const int64_t found = d.waiting * static_cast<int64_t>(kBlockMs) + d.late;
        least = found < least ? found : least;
    }
    if (least == INT64_MAX)
        return 0;
    const int64_t spare = least - kTargetBlocks * static_cast<int64_t>(kBlockMs) - static_cast<int64_t>(reserve);
    return spare > 0 ? static_cast<int>(spare / kBlockMs) : 0;
}

void PlaybackPacer::WonBack()
{
    for (int i = 0; i < count; ++i)
        --kept[(newest + kKept - i) % kKept].waiting;
}

void PlaybackPacer::Leaves(double level)
{
    judge.Learn(level);
    quietBefore = !judge.Quiet(level) ? 0
                  : quietBefore < SilenceJudge::kLongestHangover ? quietBefore + 1
                                                                 : quietBefore;
}

