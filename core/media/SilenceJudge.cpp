#include "media/SilenceJudge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Where the threshold lies above the floor: this share of the way to the
// speech, within these bounds.
const double kThresholdShare = 0.25;
const double kLeastMarginDb = 3;
const double kMostMarginDb = 10;
// How far below its own level speech may lie for no longer than the
// shortest hangover; each few dB more that the threshold hides keep one
// block more on each side.
const double kWeakSpeechDb = 40;
const double kDbPerHangoverBlock = 3;
// The floor lies no lower: quieter is inaudible at any volume a call is
// heard at, and a decoder's faint noise between blocks of digital silence
// is the silence it stands for, not sound above it.
const double kFaintestFloorDb = -80;
// No block this loud is a pause, whatever else the call's sound holds: a
// steady sound has a level no lower than its own, as noise has.
const double kLoudestPauseDb = -35;
// How fast the speech level follows the blocks above the threshold.
const double kSpeechFollows = 1.0 / 32;

double Power(double db) { return std::pow(10.0, db / 10); }
}  // namespace

SilenceJudge::SilenceJudge()
    : piece(0), inPiece(0), pieces(0), heardSpeech(false), speech(kSilentDb), threshold(kSilentDb),
      hangover(kLongestHangover)
{
    last[0] = last[1] = kSilentDb;
    std::fill(least, least + kPieces, 0.0);
}

double SilenceJudge::Level(const unsigned char* pcm, size_t samples)
{
    int64_t energy = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        energy += static_cast<int64_t>(v) * v;
    }
    const double mean = samples ? static_cast<double>(energy) / samples : 0;
    const double db = mean > 0 ? 10 * std::log10(mean / (32767.0 * 32767.0)) : kSilentDb;
    return std::max(db, kSilentDb);
}

void SilenceJudge::Learn(double levelDb)
{
    levelDb = std::max(levelDb, kSilentDb);
    const double smoothed = 10 * std::log10((Power(levelDb) + Power(last[0]) + Power(last[1])) / 3);
    last[1] = last[0];
    last[0] = levelDb;
    if (inPiece == 0 || smoothed < least[piece])
        least[piece] = smoothed;
    if (++inPiece == kPieceBlocks) {
        inPiece = 0;
        piece = (piece + 1) % kPieces;
        pieces = std::min(pieces + 1, kPieces);
    }
    if (pieces > 0 && levelDb > threshold) {
        speech = heardSpeech ? speech + (levelDb - speech) * kSpeechFollows : levelDb;
        heardSpeech = true;
    }
    Reckon();
}

double SilenceJudge::FloorDb() const
{
    double floor = inPiece ? least[piece] : 0;
    for (int i = 0; i < pieces; ++i)
        floor = std::min(floor, least[(piece + kPieces - 1 - i) % kPieces]);
    return std::max(pieces || inPiece ? floor : kSilentDb, kFaintestFloorDb);
}

void SilenceJudge::Reckon()
{
    if (pieces == 0)
        return;
    const double floor = FloorDb();
    // Before any speech, as if it stood just above the noise.
    const double apart = heardSpeech ? std::max(0.0, speech - floor) : 0;
    const double margin = std::min(kMostMarginDb, std::max(kLeastMarginDb, apart * kThresholdShare));
    threshold = floor + margin;
    const double hidden = kWeakSpeechDb - (apart - margin);
    const int extra = hidden > 0 ? static_cast<int>(std::ceil(hidden / kDbPerHangoverBlock)) : 0;
    hangover = std::min(kLongestHangover, kShortestHangover + extra);
}

bool SilenceJudge::Quiet(double levelDb) const
{
    return pieces > 0 && levelDb <= threshold && levelDb <= kLoudestPauseDb;
}
