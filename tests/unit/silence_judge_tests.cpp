// What counts as silence in a call: a block at the call's own noise is
// quiet and speech is not, wherever the two lie, once a piece of the call
// has been heard; the closer they lie, the more blocks are kept around
// speech.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/SilenceJudge.h"

namespace {

// A call's sound for `blocks` blocks: pauses at the noise's level and
// speech at its own, ten blocks of one and fifteen of the other.
void Hear(SilenceJudge& judge, double noise, double speech, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        judge.Learn(i % 25 < 10 ? noise : speech);
}

SilenceJudge Heard(double noise, double speech)
{
    SilenceJudge judge;
    Hear(judge, noise, speech, 250);
    return judge;
}

std::vector<unsigned char> Pcm(const std::vector<int>& samples)
{
    std::vector<unsigned char> pcm;
    for (int v : samples) {
        pcm.push_back(static_cast<unsigned char>(v & 0xFF));
        pcm.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    return pcm;
}

TEST(SilenceJudge, TheLevelOfABlockIsItsPowerInDecibelsOfFullScale)
{
    std::vector<int> zeros(160, 0), square(160), sine(160), one(160, 0);
    for (int i = 0; i < 160; ++i) {
        square[i] = i % 2 ? 32767 : -32767;
        sine[i] = static_cast<int>(std::lround(1000 * std::sin(2 * M_PI * 500 * i / 8000.0)));
    }
    one[7] = 1;
    const struct {
        const char* name;
        std::vector<int> samples;
        double db;
    } cases[] = {
        {"digital silence", zeros, SilenceJudge::kSilentDb},
        {"full scale", square, 0},
        {"a sine of amplitude 1000", sine, 20 * std::log10(1000 / 32767.0 / std::sqrt(2.0))},
        {"below the quietest level", one, SilenceJudge::kSilentDb},
    };
    for (const auto& c : cases) {
        const auto pcm = Pcm(c.samples);
        EXPECT_NEAR(c.db, SilenceJudge::Level(pcm.data(), c.samples.size()), 0.05) << c.name;
    }
}

// The threshold lies above the noise by a quarter of the way to the speech,
// 3 dB at least and 10 at most: each case a level just within and one just
// beyond it.
TEST(SilenceJudge, QuietIsJudgedAgainstTheCallsOwnNoiseAndSpeech)
{
    const struct {
        const char* name;
        double noise, speech, threshold;
    } cases[] = {
        {"a usual talker in a quiet room", -60, -20, -50},
        {"digital silence between words: the floor is the faintest audible", SilenceJudge::kSilentDb, -20, -70},
        {"a quiet talker beside a hissing microphone", -45, -25, -40},
        {"speech just above the noise", -45, -40, -42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SilenceJudge judge = Heard(c.noise, c.speech);
        EXPECT_TRUE(judge.Quiet(c.noise));
        EXPECT_TRUE(judge.Quiet(c.threshold - 0.2));
        EXPECT_FALSE(judge.Quiet(c.threshold + 0.2));
        EXPECT_FALSE(judge.Quiet(c.speech));
    }
}

TEST(SilenceJudge, NothingIsQuietBeforeAPieceOfTheCallIsHeard)
{
    SilenceJudge judge;
    for (int i = 0; i < SilenceJudge::kPieceBlocks - 1; ++i)
        judge.Learn(SilenceJudge::kSilentDb);
    EXPECT_FALSE(judge.Quiet(SilenceJudge::kSilentDb));
    judge.Learn(SilenceJudge::kSilentDb);
    EXPECT_TRUE(judge.Quiet(SilenceJudge::kSilentDb));
}

// A sound that stays loud is no pause, however steady: noise lies lower.
TEST(SilenceJudge, ALoudSteadySoundIsNeverQuiet)
{
    for (double level : {-30.0, -20.0, -6.0}) {
        SilenceJudge judge;
        Hear(judge, level, level, 250);
        EXPECT_FALSE(judge.Quiet(level)) << level << " dB";
    }
}

// Between blocks of digital silence a decoder's faint noise (-94 dB of an
// AMR decoder, seen) is silence too, before any speech and after.
TEST(SilenceJudge, ADecodersFaintNoiseAmidDigitalSilenceIsQuiet)
{
    SilenceJudge judge;
    for (int i = 0; i < 250; ++i)
        judge.Learn(i % 3 ? SilenceJudge::kSilentDb : -94);
    EXPECT_TRUE(judge.Quiet(-94)) << "before any speech";
    Hear(judge, SilenceJudge::kSilentDb, -30, 250);
    EXPECT_TRUE(judge.Quiet(-94));
    EXPECT_FALSE(judge.Quiet(-60)) << "speech's weak parts";
}

// One block of digital silence amid the noise (a decoder's first frame, a
// lost datagram's stand-in) does not make the noise count as sound.
TEST(SilenceJudge, OneOddBlockDoesNotPullTheFloorDown)
{
    SilenceJudge judge = Heard(-50, -20);
    judge.Learn(-50);
    judge.Learn(SilenceJudge::kSilentDb);
    judge.Learn(-50);
    EXPECT_TRUE(judge.Quiet(-50));
}

// The room grows noisier: for a few seconds the new noise counts as sound
// (nothing is left out in it), then it is the floor.
TEST(SilenceJudge, TheFloorFollowsTheNoiseWithinSeconds)
{
    SilenceJudge judge = Heard(-60, -20);
    Hear(judge, -45, -20, SilenceJudge::kPieceBlocks);
    EXPECT_FALSE(judge.Quiet(-45));
    Hear(judge, -45, -20, SilenceJudge::kPieces * SilenceJudge::kPieceBlocks);
    EXPECT_TRUE(judge.Quiet(-45));
}

// Far above the noise, speech keeps 60 ms on each side; the nearer the
// noise, the more of its weak parts the noise hides, and the more is kept.
TEST(SilenceJudge, TheHangoverGrowsAsTheSpeechComesNearTheNoise)
{
    EXPECT_EQ(SilenceJudge::kShortestHangover, Heard(SilenceJudge::kSilentDb, -20).Hangover());
    EXPECT_EQ(SilenceJudge::kLongestHangover, SilenceJudge().Hangover()) << "before any speech";
    int last = SilenceJudge::kShortestHangover;
    for (double noise : {-80.0, -60.0, -50.0, -45.0, -40.0}) {
        const int hangover = Heard(noise, -30).Hangover();
        EXPECT_GE(hangover, last) << "noise at " << noise << " dB";
        last = hangover;
    }
    EXPECT_EQ(SilenceJudge::kLongestHangover, last) << "speech 10 dB above the noise";
}

}  // namespace
