// Compares what the receiving side of a call played with the speech passed
// through the codec offline, and measures the delay.
//   audio_compare SPEECH CODED MIC PLAYED ALIGNED_OUT --codec TYPE
// SPEECH: the speech fed to the caller's microphone; CODED: the same through
// the codec of TYPE (2, 4 or 8); MIC and PLAYED: the recordings of the
// caller's microphone and the callee's speaker, started together. All raw
// 8 kHz 16-bit mono. ALIGNED_OUT receives each stretch of CODED where it
// was found in PLAYED.
// A sound output may put silence between blocks (a busy machine starves
// it), and every such gap shifts the rest of the speech later: each 320 ms
// stretch is looked for near where the one before it was found (a stretch
// with a gap inside, half by half), and the shifts are reported as inserted
// silence, under a bound of their own.
// A player that fell behind may win the delay back by leaving out silent
// blocks: that moves the rest earlier, and is reported apart from speech
// that was skipped.
// Judged: the median stretch's match (by codec type), nine stretches in ten
// recognisable, the delay, the inserted silence and the skipped speech, the
// level.
// Prints key=value lines; exits 1 when a limit is not met.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<float> Signal;
const double kRate = 8000;

bool Load(const char* path, Signal& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    int16_t v;
    while (std::fread(&v, 2, 1, f) == 1)
        out.push_back(v);
    std::fclose(f);
    return true;
}

// Matches this close are alike.
const double kAlike = 0.05;

struct Match {
    long lag = 0;
    double correlation = 0;
};

// Normalised cross-correlation of pattern against signal at every lag in
// [from, to]; the best one. Given an expected lag, of the lags that match
// nearly as well as the best, the nearest to it: speech has sounds alike.
Match Find(const Signal& signal, const Signal& pattern, long from, long to, long expect = -1)
{
    Match best;
    std::vector<Match> all;
    const long n = static_cast<long>(pattern.size());
    double pp = 0;
    for (float v : pattern)
        pp += double(v) * v;
    from = std::max(0L, from);
    to = std::min(to, static_cast<long>(signal.size()) - n);
    if (pp <= 0 || to < from)
        return best;
    double ss = 0;
    for (long i = 0; i < n; ++i)
        ss += double(signal[from + i]) * signal[from + i];
    for (long lag = from; lag <= to; ++lag) {
        if (lag > from) {
            double out = signal[lag - 1], in = signal[lag + n - 1];
            ss += in * in - out * out;
        }
        float dot = 0;
        const float* s = &signal[lag];
        for (long i = 0; i < n; ++i)
            dot += s[i] * pattern[i];
        double c = ss > 1 ? dot / std::sqrt(ss * pp) : 0;
        if (expect >= 0)
            all.push_back({lag, c});
        if (c > best.correlation) {
            best.correlation = c;
            best.lag = lag;
        }
    }
    Match chosen = best;
    for (const Match& m : all)
        if (m.correlation >= best.correlation - kAlike &&
            std::labs(m.lag - expect) < std::labs(chosen.lag - expect))
            chosen = m;
    return chosen;
}

double Rms(const Signal& s, long from, long n)
{
    double e = 0;
    long count = 0;
    for (long i = std::max(0L, from); i < from + n && i < static_cast<long>(s.size()); ++i, ++count)
        e += double(s[i]) * s[i];
    return count ? std::sqrt(e / count) : 0;
}

// The median stretch's least match: Speex and AMR at 12.2 kbit/s keep the
// waveform closer than AMR at 5.15 kbit/s.
double MinCorrelationFor(int codec)
{
    return codec == 4 ? 0.75 : 0.8;
}

// A stretch that matches this well tells where the speech is; one that
// matches less than whole may hold a gap.
const double kRecognisable = 0.5;
const double kWhole = 0.9;
const long kStretch = 2560;  // 320 ms
// How far a stretch may lie before or after where the previous one was
// found: silence put in moves it later; silence left out, or a dropped
// block, earlier. A player far behind may leave out most of a pause.
const long kBack = 6400, kAhead = 4000;
// Only a stretch found this surely moves where the next is looked for.
const double kSure = 0.8;
// A shift this large counts as one gap.
const long kGapSamples = 80;
// A 10 ms piece of speech clearly above silence, and how much of its level
// must be heard where it was to be found.
const long kPiece = 80;
const double kSpokenLevel = 300;
const double kHeard = 0.2;
// A 20 ms block of the coded speech this quiet may have been left out by a
// player behind (it leaves out what is quieter still, as it decodes it).
const long kBlock = 160;
const double kSilentLevel = 120;

// Where speech was found: the position in the coded speech and how much
// later it lies in the played audio.
struct Found {
    long at;
    long offset;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: audio_compare SPEECH CODED MIC PLAYED ALIGNED_OUT --codec TYPE\n");
        return 2;
    }
    const int codec = argc == 8 && std::string(argv[6]) == "--codec" ? std::atoi(argv[7]) : 0;
    if (codec != 2 && codec != 4 && codec != 8) {
        std::fprintf(stderr, "--codec takes 2, 4 or 8\n");
        return 2;
    }
    const double minCorrelation = MinCorrelationFor(codec);
    // The design's delay: the playback starts 200 ms in and packets carry
    // 320 ms (the floor allows for the recorders' skew); the queue's bound
    // and the sound servers' buffers above.
    const double minDelay = 280, maxDelay = 2000;
    Signal speech, coded, mic, played;
    if (!Load(argv[1], speech) || !Load(argv[2], coded) || !Load(argv[3], mic) ||
        !Load(argv[4], played) || speech.empty() || coded.empty()) {
        std::fprintf(stderr, "cannot read the recordings\n");
        return 2;
    }
    const long n = static_cast<long>(coded.size());
    // The speech's first second tells where it begins, by itself: a gap
    // later on cannot pull it.
    double codedRms = Rms(coded, 0, n);
    long first = 0;
    while (first + kStretch <= n && Rms(coded, first, kStretch) < 0.3 * codedRms)
        first += kStretch;
    const long head = std::min(4 * kStretch, n - first);
    auto Head = [&](const Signal& s) {
        long from = std::min(first, static_cast<long>(s.size()));
        return Signal(s.begin() + from, s.begin() + std::min(from + head, static_cast<long>(s.size())));
    };
    // The microphone takes the speech whole.
    Match atMic = Find(mic, Head(speech), first, static_cast<long>(mic.size()));
    atMic.lag -= first;
    atMic = Find(mic, speech, atMic.lag, atMic.lag);
    // No delay of the design comes near 3 s.
    const long window = 3 * 8000;
    Match start = Find(played, Head(coded), atMic.lag + first, atMic.lag + first + window);
    long offset = start.lag - first;

    // Stretch by stretch, each near where the one before it was found.
    std::vector<double> stretches, delays;
    Signal aligned(played.size(), 0);
    std::vector<Found> found;
    // Speech not found whole: whatever moved there was not silence alone.
    std::vector<char> damaged(n, 0);
    long inserted = 0, leftOut = 0;
    int gaps = 0;
    for (long at = first; at + kStretch <= n; at += kStretch) {
        if (Rms(coded, at, kStretch) < 0.3 * codedRms)
            continue;
        Signal piece(coded.begin() + at, coded.begin() + at + kStretch);
        Match m = Find(played, piece, at + offset - kBack, at + offset + kAhead, at + offset);
        // Where the front half lies, if it was found surely on its own.
        long frontLag = m.lag;
        bool frontSure = true;
        const long half = kStretch / 2;
        // A quiet half matches anything: only a stretch loud throughout is
        // split.
        if (m.correlation < kWhole && Rms(piece, 0, half) >= 0.3 * codedRms &&
            Rms(piece, half, half) >= 0.3 * codedRms) {
            // A gap inside the stretch: its halves, each where it lies.
            Signal front(piece.begin(), piece.begin() + half), back(piece.begin() + half, piece.end());
            Match a = Find(played, front, at + offset - kBack, at + offset + kAhead, at + offset);
            Match b = Find(played, back, a.lag + half - kBack, a.lag + half + kAhead, a.lag + half);
            const double ea = Rms(front, 0, half), eb = Rms(back, 0, half);
            const double split = ea + eb > 0 ? (a.correlation * ea + b.correlation * eb) / (ea + eb) : 0;
            if (split > m.correlation) {
                m.correlation = split;
                m.lag = b.lag - half;
                frontLag = a.lag;
                frontSure = a.correlation >= kSure;
            }
        }
        stretches.push_back(m.correlation);
        if (m.correlation < kSure) {
            std::fill(damaged.begin() + at, damaged.begin() + at + kStretch, 1);
            continue;
        }
        if (frontSure)
            found.push_back({at, frontLag - at});
        found.push_back({at + half, m.lag - at});
        long shift = (m.lag - at) - offset;
        if (at > first) {
            if (shift > 0)
                inserted += shift;
            else
                leftOut -= shift;
            if (shift >= kGapSamples)
                ++gaps;
        }
        offset = m.lag - at;
        delays.push_back((offset - atMic.lag) * 1000.0 / kRate);
        for (long i = 0; i < kStretch && m.lag + i < static_cast<long>(aligned.size()); ++i)
            aligned[m.lag + i] = piece[i];
    }

    // Moving earlier is no loss where only silence was left out: between
    // two places speech was found, as much as the coded speech there had
    // silent blocks (of any phase: the player's blocks need not start where
    // ours do) may have gone, outside stretches not found whole; the rest is
    // lost speech.
    std::vector<char> quiet(n, 0);
    for (long b = 0; b + kBlock <= n; b += kBlock / 8)
        if (Rms(coded, b, kBlock) < kSilentLevel)
            std::fill(quiet.begin() + b, quiet.begin() + b + kBlock, 1);
    long lost = 0;
    for (size_t i = 1; i < found.size(); ++i) {
        const long shift = found[i].offset - found[i - 1].offset;
        if (shift >= 0)
            continue;
        // The shift may lie in the found half too; each quiet sample pays
        // for one shift only.
        long silence = 0;
        for (long k = found[i - 1].at; k < found[i].at + kStretch / 2 && k < n && silence < -shift; ++k)
            if (quiet[k] && !damaged[k]) {
                quiet[k] = 0;
                ++silence;
            }
        lost += std::max(0L, -shift - silence);
    }
    // Speech silenced where it stands moves nothing: every piece of the
    // coded speech clearly above silence is heard at one of the places
    // nearby speech was found, or it is lost.
    const long last = found.empty() ? first : found.back().at + kStretch / 2;
    for (long at = first; at + kPiece <= last; at += kPiece) {
        const double level = Rms(coded, at, kPiece);
        if (level < kSpokenLevel)
            continue;
        double heard = 0;
        for (const Found& f : found)
            if (std::labs(f.at - at) <= 2 * kStretch)
                heard = std::max(heard, Rms(played, at + f.offset, kPiece));
        if (heard < kHeard * level)
            lost += kPiece;
    }
    leftOut = std::max(0L, leftOut - lost);
    std::vector<double> sorted = stretches;
    std::sort(sorted.begin(), sorted.end());
    double delayMs = (start.lag - first - atMic.lag) * 1000.0 / kRate;
    double firstDelay = delays.empty() ? delayMs : *std::min_element(delays.begin(), delays.end());
    double lastDelay = delays.empty() ? delayMs : *std::max_element(delays.begin(), delays.end());
    double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    double low = sorted.empty() ? 0 : sorted[sorted.size() / 10];
    double insertedMs = inserted * 1000.0 / kRate, skippedMs = lost * 1000.0 / kRate;
    // A starved output may put in a fifth of the speech's length as silence.
    const double maxInsertedMs = 0.2 * n * 1000.0 / kRate;
    double leftOutMs = leftOut * 1000.0 / kRate;

    long speechAt = start.lag - first;
    double playedRms = Rms(played, speechAt, n);
    double before = Rms(played, 0, std::min(speechAt, 4000L));

    if (FILE* f = std::fopen(argv[5], "wb")) {
        for (float v : aligned) {
            int16_t s = static_cast<int16_t>(v);
            std::fwrite(&s, 2, 1, f);
        }
        std::fclose(f);
    }

    std::printf("mic_match=%.3f\nmic_lag_ms=%.1f\nspeaker_lag_ms=%.1f\ndelay_ms=%.1f\n",
                atMic.correlation, atMic.lag * 1000 / kRate, speechAt * 1000 / kRate, delayMs);
    std::printf("stretch_median=%.3f\nstretch_p10=%.3f\nstretches=%zu\n", median, low,
                stretches.size());
    std::printf("stretch_delay_ms=%.1f..%.1f\n", firstDelay, lastDelay);
    std::printf("inserted_gaps=%d\ninserted_ms=%.1f\nsilence_left_out_ms=%.1f\nskipped_ms=%.1f\n", gaps,
                insertedMs, leftOutMs, skippedMs);
    double ratio = codedRms > 0 ? playedRms / codedRms : 0;
    std::printf("level_ratio=%.2f\nrms_before_speech=%.1f\n", ratio, before);

    bool ok = true;
    auto check = [&](bool good, const char* what) {
        if (!good) {
            std::printf("FAIL: %s\n", what);
            ok = false;
        }
    };
    check(atMic.correlation > 0.9, "the speech was not found on the caller's microphone");
    check(median >= minCorrelation, "the played audio is not the coded speech");
    check(low >= kRecognisable, "too little of the speech came through whole");
    check(delayMs >= minDelay && delayMs <= maxDelay && firstDelay >= minDelay &&
              lastDelay <= maxDelay,
          "the delay is outside its bounds");
    check(insertedMs <= maxInsertedMs, "too much silence was put into the speech");
    // A machine that holds the caller's sound threads back may lose some
    // capture; more than a few words' worth is lost speech.
    check(skippedMs <= 400, "speech was skipped");
    check(ratio > 0.5 && ratio < 2.0, "the played level is not the coded speech's");
    return ok ? 0 : 1;
}
