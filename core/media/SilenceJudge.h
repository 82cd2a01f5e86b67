// What counts as silence in a call's sound, judged against the call's own
// noise and speech, learnt as the call goes: a fixed level takes a quiet
// talker's weak consonants for silence, and finds none in the pauses of a
// microphone that hisses above it.
//
// The noise floor is the least level of the last few seconds, of blocks
// smoothed over three so that one odd block does not pull it down, and no
// lower than what is inaudible; the speech level follows the blocks above
// the threshold. The threshold lies
// above the floor by a quarter of the way to the speech, 3-10 dB. Speech
// has weak parts (consonants, onsets, the ends of words) below any such
// threshold, so a block is taken for a pause only with as many quiet blocks
// on each side as the hangover: 60 ms where the speech stands far above the
// noise, longer the closer the two lie, as the noise then hides more of it.
#pragma once

#include <cstddef>

class SilenceJudge {
public:
    // The level of digital silence, and of anything quieter.
    static constexpr double kSilentDb = -100;
    static constexpr int kShortestHangover = 3;
    static constexpr int kLongestHangover = 15;
    // The floor is the least of this many pieces of this many blocks.
    static constexpr int kPieceBlocks = 25;
    static constexpr int kPieces = 8;

    SilenceJudge();

    // Of 16-bit little-endian samples, in dB of full scale.
    static double Level(const unsigned char* pcm, size_t samples);

    // One more block of the call's sound, in the order played.
    void Learn(double levelDb);
    // Below the threshold between the call's noise and its speech. Nothing
    // is, before a piece of the call has been heard.
    bool Quiet(double levelDb) const;
    // The blocks on each side of a block above the threshold that are kept
    // with it.
    int Hangover() const { return hangover; }

    double FloorDb() const;
    double SpeechDb() const { return speech; }

private:
    void Reckon();

    double last[2];
    double least[kPieces];
    int piece;
    int inPiece;
    int pieces;
    bool heardSpeech;
    double speech;
    double threshold;
    int hangover;
};
