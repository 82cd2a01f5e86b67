// Judges what the receiving side of a call played against the speech
// passed through the codec offline, and measures the delay.
//   audio_compare SPEECH CODED MIC PLAYED ALIGNED_OUT --codec TYPE [--stalls N --stalled-ms MS]
//                 [--settled-ms MS]
// SPEECH: the speech fed to the caller's microphone; CODED: the same through
// the codec of TYPE (2, 4 or 8); MIC and PLAYED: the recordings of the
// caller's microphone and the callee's speaker, started together. All raw
// 8 kHz 16-bit mono. ALIGNED_OUT receives the coded speech where it was
// found in PLAYED. N and MS: how often, and how long in all, the callee's
// playback ran later than it had written ahead while the speech played
// (its process was held back): the sound output may then lose, garble and
// put silence into the speech below the program, and the limits allow
// that much more. --settled-ms: the most delay the speech may still have at
// its end, once pauses have passed (plus, where stalls were seen, what a
// held-back sound output holds unseen and the silence it put into the
// speech, or the stalled time if more).
//
// The played recording must carry the coded speech once, in order, whole,
// and nothing else. It may differ from it in three ways only: a starved
// sound output puts silence between blocks (the rest moves later), a player
// behind leaves out silent blocks (the rest moves earlier), and the call's
// coder, started at another moment, shapes the waveform a little otherwise;
// and as a listener does not hear: at another level (within 2 dB), turned
// over, by a clock a little off, with faint noise, filtered outside the
// telephone band or in the phase within it.
// So the coded speech is laid onto the played recording as runs, each at an
// offset of its own, with silence put in or speech left out between them,
// and then every 10 ms of it is checked by its own content where it landed:
// - loud speech that is not there is lost, wherever it lies (left out,
//   silenced, replaced, cut off at the end);
// - what the played recording holds beside the speech is put in: silence
//   (counted in gaps and ms) or sound (a repeat, a burst, other words);
// - the level, the colour and the shape of the speech are kept: not
//   muffled, no clipping.
// Prints key=value lines, then a FAIL line for each limit not met (exit 1).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<float> Signal;
const double kRate = 8000;

// ---- What the judge allows ----

// A working path, on a machine that holds its threads back, may lose a few
// pieces of speech below the program (a sound output's partial block) and
// play a few ms of such a piece out of place; more of either, or of both
// together, is a fault.
const double kMostLostMs = 80;
const double kMostPutInMs = 60;
const double kMostDamageMs = 110;
// It may put silence between blocks now and then: a gap in speech every
// second or two, at most a fifth of the speech's length in all. More often
// breaks the speech up: choppy speech has a gap five times a second.
const double kMostGapsPerSecond = 3;
const double kMostInserted = 0.2;
// The design's delay: the playback starts a moment after the first
// datagram, which carries 320 ms (the floor allows for the recorders'
// skew); the queue's bound and the sound servers' buffers above.
const double kLeastDelayMs = 280, kMostDelayMs = 2000;
// At full volume the level is the coded speech's, within 2 dB.
const double kLevelFar = 0.8;
// The upper part of the band (2.2-3.4 kHz: consonants, clarity) keeps at
// least half its share of the speech's energy: a telephone line's filters,
// half a sample of delay or a clock a little off move it by less than a dB,
// a 3 kHz low-pass by 2; a muffled path (a low-pass at 2 kHz) takes 8 dB.
const double kUpperShareKept = 0.5;
// Clipping puts every sample beyond its bound at the largest magnitude,
// where speech has one or two.
const long kClipped = 8;
// What one stall of the callee's process may cost below the program: the
// sound output breaks the speech with the silence it puts in for as long as
// the stall, plays a part of a block out of place, and loses a part of one;
// or, where its sound server was held back as well, what it held beyond its
// own buffer.
const double kLostPerStallMs = 25, kPutInPerStallMs = 15;
// Once its server was held back too, a sound output holds this much that
// the program cannot see (Wine's own buffer): the delay it keeps.
const double kHeldUnseenMs = 200;
struct Stalls {
    long count = 0;
    long ms = 0;
};

// The median found piece's match: Speex and AMR at 12.2 kbit/s keep the
// waveform closer than AMR at 5.15 kbit/s.
double MedianFor(int codec)
{
    return codec == 4 ? 0.8 : 0.9;
}

// ---- How it counts ----

// The unit of the accounting: 10 ms.
const long kUnit = 80;
// A 10 ms piece within 23 dB of the speech's loud pieces (the loudest
// twentieth) is speech that must come through; below it, at most breath and
// the coder's noise. Played sound as loud where none of the coded speech
// belongs is sound put in. Both follow the talker's own level: a quiet
// talker's consonants count as a loud one's do.
const double kSpokenBelowLoud = 0.07;
const double kLoudShare = 0.05;
struct Loudness {
    double spoken = 0;
    double putIn = 0;
};
// What is judged: the band a telephone keeps. Below and above it a sound
// path may cut and shape the sound as the listener does not hear it; within
// it, it may shift the phase (a filter near its edges, half a sample of
// delay, the polarity), which the listener does not hear either, and which
// stays nearly the same across each of these parts of the band.
const double kBandEdges[] = {300, 700, 1300, 2200, 3400};
const int kBands = 4;
const long kBandReach = 64;
// A piece is found where it landed when it keeps its waveform, or else its
// spectrum and, roughly, its level: unvoiced sounds keep only their spectrum
// through a coder at a low rate.
const double kWaveKept = 0.6;
const double kSpectrumKept = 5.0;
const double kLevelLow = 0.4, kLevelHigh = 2.5;
// At most this many units in a row are found by their spectrum alone.
const long kSpectrumRun = 3;

// Where the speech may lie: every 40 ms window of it is looked for over all
// offsets, and its best places are the alignment's candidates, each for a
// second of speech around the window.
const long kWindow = 320;
const long kWindowHop = 160;
const size_t kFewPlaces = 8;
const double kCandidate = 0.6;
const long kReach = 8000;
// Sound left between runs, and speech that does not match where it landed,
// are looked for this far away, and taken for the speech where 10 ms match
// this well.
const long kSoundReach = 4000;
const double kSoundMatch = 0.85;
const long kEdge = 480;
// The alignment's scores: a loud unit scores its 20 ms match less kExpect,
// but never less than -kMiss (speech that is not there at all); a change of
// offset costs kJump and, for every 10 ms of sound it puts in or speech it
// leaves out, kMiss more.
const double kExpect = 0.45;
const double kMiss = 0.35;
const double kJump = 1.2;
// A jump over silence (but for 5 ms at its edges) is what a sound path
// does: it costs less.
const double kQuietJump = 0.4;
// A piece of a block played between two gaps: at least 2 ms, at most a
// block, up to 10 ms after the run before it ended, and taken when it
// matches this well.
const long kPieceLeast = 16, kPieceMost = 160, kPieceSkip = 80;
const double kPieceMatch = 0.8;

// ---- Signals ----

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

double Ms(long samples)
{
    return samples * 1000.0 / kRate;
}

// Outside the recording there is silence.
double At(const Signal& s, long i)
{
    return i >= 0 && i < static_cast<long>(s.size()) ? s[i] : 0.0;
}

double Energy(const Signal& s, long from, long n)
{
    double e = 0;
    for (long i = from; i < from + n; ++i)
        e += At(s, i) * At(s, i);
    return e;
}

double Rms(const Signal& s, long from, long n)
{
    return n > 0 ? std::sqrt(Energy(s, from, n) / n) : 0;
}

// A part of the band of s, in place in time (a symmetric filter), or its
// quadrature: every frequency of that part a quarter period later.
// Together they make the part's analytic signal, whose correlation does not
// change with a phase a sound path gives that part.
Signal InBand(const Signal& s, double lowHz, double highHz, bool quadrature)
{
    const double pi = std::acos(-1.0);
    const double lo = 2 * pi * lowHz / kRate, hi = 2 * pi * highHz / kRate;
    std::vector<float> taps(2 * kBandReach + 1);
    for (long k = -kBandReach; k <= kBandReach; ++k) {
        const double window = 0.54 + 0.46 * std::cos(pi * k / kBandReach);
        double ideal;
        if (k == 0)
            ideal = quadrature ? 0 : (hi - lo) / pi;
        else
            ideal = quadrature ? (std::cos(lo * k) - std::cos(hi * k)) / (pi * k)
                               : (std::sin(hi * k) - std::sin(lo * k)) / (pi * k);
        taps[k + kBandReach] = static_cast<float>(ideal * window);
    }
    const long n = static_cast<long>(s.size());
    Signal out(n, 0);
    for (long i = 0; i < n; ++i) {
        float sum = 0;
        for (long k = std::max(-kBandReach, i - n + 1); k <= std::min(kBandReach, i); ++k)
            sum += taps[k + kBandReach] * s[i - k];
        out[i] = sum;
    }
    return out;
}

// The parts of the band, each as its analytic signal, and the whole band.
struct Analytic {
    explicit Analytic(const Signal& s) : band(s.size(), 0)
    {
        for (int b = 0; b < kBands; ++b) {
            wave[b] = InBand(s, kBandEdges[b], kBandEdges[b + 1], false);
            quadrature[b] = InBand(s, kBandEdges[b], kBandEdges[b + 1], true);
            for (size_t i = 0; i < s.size(); ++i)
                band[i] += wave[b][i];
        }
    }
    Signal wave[kBands], quadrature[kBands];
    Signal band;
};

// The thresholds of loud speech and of sound put in, from the level of the
// coded speech's loud pieces (leaving out its silence, more than 40 dB under
// its loudest piece).
Loudness LoudnessOf(const Signal& coded)
{
    std::vector<double> units;
    for (long at = 0; at + kUnit <= static_cast<long>(coded.size()); at += kUnit)
        units.push_back(Rms(coded, at, kUnit));
    const double top = units.empty() ? 0 : *std::max_element(units.begin(), units.end());
    units.erase(std::remove_if(units.begin(), units.end(), [&](double r) { return r < top / 100; }), units.end());
    Loudness l;
    if (units.empty())
        return l;
    std::sort(units.begin(), units.end());
    const double loud = units[static_cast<size_t>((1 - kLoudShare) * (units.size() - 1))];
    l.spoken = l.putIn = loud * kSpokenBelowLoud;
    return l;
}

// Normalised correlation of a[from, from + n) with b moved by lag.
double Correlation(const Signal& a, long from, long n, const Signal& b, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (long i = from; i < from + n; ++i) {
        const double x = At(a, i), y = At(b, i + lag);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The normalised correlation of a[from, from + n) with b at every lag in
// [lo, hi]: out[k] for lag lo + k; 0 where b does not reach.
void Scan(const Signal& a, long from, long n, const Signal& b, long lo, long hi, std::vector<float>& out)
{
    out.assign(hi >= lo ? hi - lo + 1 : 0, 0.f);
    const double pp = Energy(a, from, n);
    if (pp <= 0 || from < 0 || from + n > static_cast<long>(a.size()))
        return;
    const float* p = &a[from];
    for (long lag = std::max(lo, -from); lag <= hi && from + lag + n <= static_cast<long>(b.size()); ++lag) {
        const float* s = &b[from + lag];
        // Independent sums, so that the compiler may vectorise them.
        float d[8] = {0, 0, 0, 0, 0, 0, 0, 0}, e[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        long i = 0;
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k) {
                d[k] += s[i + k] * p[i + k];
                e[k] += s[i + k] * s[i + k];
            }
        double dot = 0, ss = 0;
        for (int k = 0; k < 8; ++k) {
            dot += d[k];
            ss += e[k];
        }
        for (; i < n; ++i) {
            dot += s[i] * p[i];
            ss += s[i] * s[i];
        }
        if (ss > 1)
            out[lag - lo] = static_cast<float>(dot / std::sqrt(ss * pp));
    }
}

// A signal with its copy at a quarter of the rate (each sample the mean of
// four): low frequencies, whose matches change slowly with the lag, for a
// first look over a wide range.
struct Track {
    explicit Track(const Signal& s) : full(s), quarter(s.size() / 4)
    {
        for (size_t i = 0; i < quarter.size(); ++i)
            quarter[i] = (s[4 * i] + s[4 * i + 1] + s[4 * i + 2] + s[4 * i + 3]) / 4;
    }
    const Signal& full;
    Signal quarter;
};

struct Match {
    long lag = 0;
    double correlation = 0;
};

// The best `few` places of a[from, from + n) (from a multiple of 4) in b at
// lags in [lo, hi], best first: each the best within 2.5 ms at a quarter of
// the rate, then found to the sample.
std::vector<Match> Places(const Track& a, long from, long n, const Track& b, long lo, long hi, size_t few)
{
    std::vector<float> scan, fine;
    const long qlo = lo / 4 - 1;
    Scan(a.quarter, from / 4, n / 4, b.quarter, qlo, hi / 4 + 1, scan);
    std::vector<Match> places;
    for (long k = 0; k < static_cast<long>(scan.size()); ++k) {
        bool peak = scan[k] > 0;
        for (long j = std::max(0L, k - 5); j <= std::min<long>(scan.size() - 1, k + 5) && peak; ++j)
            peak = scan[j] < scan[k] || (scan[j] == scan[k] && j >= k);
        if (peak)
            places.push_back({4 * (qlo + k), scan[k]});
    }
    auto better = [](const Match& x, const Match& y) { return x.correlation > y.correlation; };
    few = std::min(few, places.size());
    std::partial_sort(places.begin(), places.begin() + few, places.end(), better);
    places.resize(few);
    for (Match& m : places) {
        Scan(a.full, from, n, b.full, m.lag - 6, m.lag + 6, fine);
        const long best = std::max_element(fine.begin(), fine.end()) - fine.begin();
        m = {m.lag - 6 + best, fine[best]};
    }
    std::sort(places.begin(), places.end(), better);
    return places;
}

// The first of places (best first); none (correlation 0) where it does not match.
Match Best(const std::vector<Match>& places)
{
    return !places.empty() && places.front().correlation > 0 ? places.front() : Match();
}

// How far apart two pieces' spectra lie: the mean difference, in dB, of
// their energies in bands of the telephone range.
double SpectralDistance(const Signal& a, const Signal& b, long from, long n)
{
    static const double kEdges[] = {0, 250, 500, 750, 1000, 1500, 2000, 2500, 3000, 4000};
    const int bands = 9, bins = 64;
    double ea[bands] = {}, eb[bands] = {};
    const double pi = std::acos(-1.0);
    for (int k = 1; k < bins; ++k) {
        const double hz = k * kRate / (2 * bins);
        int band = 0;
        while (band + 1 < bands && hz >= kEdges[band + 1])
            ++band;
        double ra = 0, ia = 0, rb = 0, ib = 0;
        for (long i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / n);
            const double c = std::cos(pi * k * i / bins) * w, s = std::sin(pi * k * i / bins) * w;
            ra += At(a, from + i) * c;
            ia += At(a, from + i) * s;
            rb += At(b, from + i) * c;
            ib += At(b, from + i) * s;
        }
        ea[band] += ra * ra + ia * ia;
        eb[band] += rb * rb + ib * ib;
    }
    double total = 0;
    for (double e : ea)
        total += e;
    // Bands far below the piece's loudest do not count for their own sake.
    const double floor = 1e-3 * total + 1e-9;
    double distance = 0;
    for (int i = 0; i < bands; ++i)
        distance += std::fabs(10 * std::log10((ea[i] + floor) / (eb[i] + floor)));
    return distance / bands;
}

// A prefix count of flagged samples.
class Count {
public:
    template <class Flag>
    Count(long n, Flag flag) : sums(n + 1, 0)
    {
        for (long i = 0; i < n; ++i)
            sums[i + 1] = sums[i] + (flag(i) ? 1 : 0);
    }
    long In(long a, long b) const
    {
        const long n = static_cast<long>(sums.size()) - 1;
        a = std::max(0L, std::min(a, n));
        b = std::max(a, std::min(b, n));
        return sums[b] - sums[a];
    }

private:
    std::vector<long> sums;
};

// Sound in played[a, b), judged within it alone: the speech on either side
// of a gap is not in the gap. A short stretch is judged whole.
long SoundIn(const Signal& played, long a, long b, double putIn)
{
    long count = 0;
    for (long at = a; at < b; at += kUnit) {
        const long len = std::min(kUnit, b - at);
        const long from = std::max(a, at + len - kUnit);
        if (Rms(played, from, at + len - from) >= putIn)
            count += len;
    }
    return count;
}

// Whether the played recording holds the speech turned over. Each loud 40 ms
// of the speech's first two seconds is looked for from just before `lag`
// (where the speech starts) to 60 ms later (the silence a sound output puts
// in moves it that far), and votes by how much more closely it matches one
// way than the other: a slow clock, a filter's phase and gaps leave the
// sign of such a short piece's match.
bool TurnedOver(const Signal& coded, long first, const Signal& played, long lag, const Loudness& loudness)
{
    std::vector<float> scan;
    double vote = 0;
    for (long at = first; at + kWindow <= std::min<long>(coded.size(), first + 16000); at += kWindow) {
        if (Rms(coded, at, kWindow) < loudness.spoken)
            continue;
        Scan(coded, at, kWindow, played, lag - 64, lag + 480, scan);
        const auto most = std::minmax_element(scan.begin(), scan.end());
        if (!scan.empty())
            vote += *most.first + *most.second;
    }
    return vote < 0;
}

// ---- Alignment ----

struct Run {
    long from, to;  // in the coded speech
    long offset;    // where it lies in the played recording, less `from`
};

// Where the played recording holds the coded sample `at`.
long PlayedAt(const std::vector<Run>& runs, long at)
{
    long offset = runs.empty() ? 0 : runs.front().offset;
    for (const Run& r : runs)
        if (r.from <= at)
            offset = r.offset;
    return at + offset;
}

// The coded speech from `first` on, in units of 10 ms.
class Aligner {
public:
    Aligner(const Track& coded, const Track& played, long first, const Loudness& loudness)
        : loudness(loudness),
          coded(coded.full),
          played(played.full),
          codedTrack(coded),
          playedTrack(played),
          first(first),
          n(static_cast<long>(this->coded.size())),
          units((n - first + kUnit - 1) / kUnit),
          loudCoded(n, [&](long i) { return i >= first && Rms(this->coded, UnitAt(UnitOf(i)), kUnit) >= loudness.spoken; }),
          loudPlayed(static_cast<long>(this->played.size()),
                     [&](long i) {
                         return Rms(this->played, i - kUnit / 2, kUnit) >= loudness.putIn &&
                                Rms(this->played, i - 8, 16) >= loudness.putIn / 2;
                     })
    {
    }

    long Units() const { return units; }
    long UnitAt(long u) const { return first + u * kUnit; }
    long UnitLength(long u) const { return std::min(kUnit, n - UnitAt(u)); }
    long UnitOf(long at) const { return (at - first) / kUnit; }
    bool Loud(long u) const { return loudCoded.In(UnitAt(u), UnitAt(u) + 1) > 0; }

    // The runs of the speech, each at its offset within [lo, hi], that
    // explain the played recording best, beginning near `start`.
    std::vector<Run> Align(long start, long lo, long hi)
    {
        FindCandidates(start, lo, hi);
        std::vector<Run> runs = BestPath();
        Refine(runs);
        // Speech between two gaps closer than a window is long is found by
        // no window: sound left between runs is looked for as speech.
        if (CandidatesInSound(runs)) {
            runs = BestPath();
            Refine(runs);
        }
        return runs;
    }

private:
    struct Candidate {
        long offset;
        long from, to;  // the part of the speech it may serve
    };

    // No window's places depend on another's: a window that matched wrongly
    // leads no other astray.
    void FindCandidates(long start, long lo, long hi)
    {
        candidates.push_back({start, 0, n});
        for (long at = first; at + kWindow <= n; at += kWindowHop) {
            if (Rms(coded, at, kWindow) < loudness.spoken)
                continue;
            const std::vector<Match> places = Places(codedTrack, at, kWindow, playedTrack, lo, hi, kFewPlaces);
            for (const Match& m : places)
                if (m.correlation >= kCandidate && m.correlation >= places[0].correlation - 0.15)
                    AddCandidate(m.lag, at);
        }
    }

    // Each 10 ms of sound between runs, looked for in the speech near where
    // it lies, and each 10 ms of speech that does not match where it
    // landed, looked for in the played recording near there.
    bool CandidatesInSound(const std::vector<Run>& runs)
    {
        const size_t before = candidates.size();
        std::vector<float> scan;
        for (size_t i = 1; i < runs.size(); ++i) {
            const long a = runs[i - 1].to + runs[i - 1].offset, b = runs[i].from + runs[i].offset;
            const long near = runs[i - 1].to;
            for (long at = a; at + kUnit <= b; at += kUnit / 2) {
                if (Rms(played, at, kUnit) < loudness.putIn)
                    continue;
                // Lags are coded less played: the offset is the lag negated.
                Scan(played, at, kUnit, coded, near - kSoundReach - at, near + kSoundReach - at, scan);
                const long best = std::max_element(scan.begin(), scan.end()) - scan.begin();
                if (!scan.empty() && scan[best] >= kSoundMatch)
                    AddCandidate(at - (near - kSoundReach + best), near);
            }
        }
        for (const Run& r : runs)
            for (long at = r.from; at + kUnit <= r.to; at += kUnit) {
                // Near a change of offset a piece may have taken the place of
                // one alike, a pitch period away.
                const bool edge = at - r.from < kEdge || r.to - at < kEdge;
                const double fit = Correlation(coded, at, kUnit, played, r.offset);
                if (Rms(coded, at, kUnit) < loudness.spoken || fit >= (edge ? kSoundMatch : kWaveKept))
                    continue;
                Scan(coded, at, kUnit, played, r.offset - kSoundReach, r.offset + kSoundReach, scan);
                const long best = std::max_element(scan.begin(), scan.end()) - scan.begin();
                if (!scan.empty() && scan[best] >= kSoundMatch)
                    AddCandidate(r.offset - kSoundReach + best, at);
            }
        return candidates.size() > before;
    }

    void AddCandidate(long offset, long at)
    {
        for (Candidate& c : candidates)
            if (c.offset == offset) {
                c.from = std::min(c.from, at - kReach);
                c.to = std::max(c.to, at + kWindow + kReach);
                return;
            }
        candidates.push_back({offset, at - kReach, at + kWindow + kReach});
    }

    // A loud unit's fit at an offset, judged over the 20 ms around it. A
    // quiet one fits anywhere: it may have been left out, and what lands on
    // it is counted as put in whichever way the runs go.
    double UnitScore(long u, long offset) const
    {
        if (!Loud(u))
            return 0;
        return std::max(Correlation(coded, UnitAt(u) - kUnit / 2, 2 * kUnit, played, offset) - kExpect, -kMiss);
    }

    // From offset `from` to `to` before the coded sample `at`: later puts
    // the played recording's [at + from, at + to) between, earlier leaves
    // the speech's [at, at + from - to) out.
    double JumpCost(long at, long from, long to) const
    {
        const long loud = to > from ? loudPlayed.In(at + from, at + to) : loudCoded.In(at, at + from - to);
        return (loud > kUnit / 2 ? kJump : kQuietJump) + kMiss * loud / kUnit;
    }

    // The best offset for every unit, by dynamic programming over the
    // candidates each unit may take.
    std::vector<Run> BestPath()
    {
        struct State {
            int candidate;
            double score;
        };
        // For each unit, where each of its states came from.
        std::vector<std::vector<std::pair<int, int>>> from(units);
        std::vector<State> states, next;
        std::vector<int> slot(candidates.size(), -1);
        for (long u = 0; u < units; ++u) {
            const long at = UnitAt(u);
            std::sort(states.begin(), states.end(), [](const State& a, const State& b) { return a.score > b.score; });
            std::fill(slot.begin(), slot.end(), -1);
            for (size_t i = 0; i < states.size(); ++i)
                slot[states[i].candidate] = static_cast<int>(i);
            next.clear();
            for (size_t c = 0; c < candidates.size(); ++c) {
                const Candidate& cand = candidates[c];
                if (at < cand.from || at >= cand.to)
                    continue;
                double best = -1e300;
                int arg = -1;
                if (slot[c] >= 0) {
                    best = states[slot[c]].score;
                    arg = static_cast<int>(c);
                }
                // Best first: once even the cheapest jump cannot win, none
                // can.
                for (const State& s : states) {
                    if (s.score - kQuietJump <= best)
                        break;
                    if (s.candidate == static_cast<int>(c))
                        continue;
                    const double v = s.score - JumpCost(at, candidates[s.candidate].offset, cand.offset);
                    if (v > best) {
                        best = v;
                        arg = s.candidate;
                    }
                }
                if (u > 0 && arg < 0)
                    continue;
                next.push_back({static_cast<int>(c), (u > 0 ? best : 0) + UnitScore(u, cand.offset)});
                from[u].push_back({static_cast<int>(c), arg});
            }
            states.swap(next);
        }
        std::vector<long> path(units);
        int c = std::max_element(states.begin(), states.end(), [](const State& a, const State& b) {
                    return a.score < b.score;
                })->candidate;
        for (long u = units - 1; u >= 0; --u) {
            path[u] = candidates[c].offset;
            for (const auto& f : from[u])
                if (f.first == c) {
                    c = f.second;
                    break;
                }
        }
        std::vector<Run> runs;
        for (long u = 0; u < units; ++u) {
            if (runs.empty() || runs.back().offset != path[u])
                runs.push_back({UnitAt(u), UnitAt(u), path[u]});
            runs.back().to = UnitAt(u) + UnitLength(u);
        }
        return runs;
    }

    // The products of coded and played samples at an offset, summed from
    // `lo`: element k - lo over [lo, k).
    std::vector<double> Products(long lo, long hi, long offset) const
    {
        hi = std::max(lo, hi);
        std::vector<double> sums(hi - lo + 1, 0);
        for (long k = lo; k < hi; ++k)
            sums[k - lo + 1] = sums[k - lo] + At(coded, k) * At(played, k + offset);
        return sums;
    }

    // Each change of offset to the sample: where the runs on both sides
    // match best. Sound in silence put in may be a piece of a block played
    // between two gaps: that piece is a run of its own.
    void Refine(std::vector<Run>& runs) const
    {
        for (size_t i = 1; i < runs.size(); ++i) {
            Run& a = runs[i - 1];
            Run& b = runs[i];
            const long d = a.offset > b.offset ? a.offset - b.offset : 0;
            // Anywhere within the two runs: between the units that placed
            // the change may lie silence, which fits either offset.
            const long lo = a.from, hi = std::max(lo, b.to - d);
            const std::vector<double> pa = Products(lo, hi + d, a.offset), pb = Products(lo, hi + d, b.offset);
            double bestValue = -1e300;
            long best = b.from;
            for (long x = lo; x <= hi; ++x) {
                const double v = pa[x - lo] + pb.back() - pb[x + d - lo];
                if (v > bestValue) {
                    bestValue = v;
                    best = x;
                }
            }
            a.to = best;
            b.from = best + d;
            Run piece;
            if (b.offset > a.offset && SoundIn(played, a.to + a.offset, b.from + b.offset, loudness.putIn) > 0 &&
                PieceBetween(a, b, piece)) {
                runs.insert(runs.begin() + i, piece);
                ++i;
            }
        }
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.to <= r.from; }),
                   runs.end());
    }

    // The speech right after `a` (but for a few samples the sound output
    // lost), played after a first gap, and the rest of it after a second
    // one.
    bool PieceBetween(const Run& a, Run& b, Run& piece) const
    {
        const long x = a.to, span = b.offset - a.offset;
        const long most = std::min(kPieceSkip + kPieceMost, b.to - x);
        const std::vector<double> pb = Products(x, x + most, b.offset);
        double bestValue = 0;
        bool found = false;
        for (long gap = 1; gap + kPieceLeast < span; ++gap) {
            const long offset = a.offset + gap;
            // The piece ends before b's first sample is played.
            const std::vector<double> pm = Products(x, x + std::min(most, span - gap), offset);
            const long reach = static_cast<long>(pm.size()) - 1;
            for (long skip = 0; skip <= kPieceSkip && skip + kPieceLeast <= reach; ++skip)
                for (long len = kPieceLeast; len <= kPieceMost && skip + len <= reach; ++len) {
                    // What the piece gains over leaving those samples to b.
                    const double value = pm[skip + len] - pm[skip] - pb[skip + len];
                    if (value > bestValue &&
                        Correlation(coded, x + skip, len, played, offset) >= kPieceMatch) {
                        bestValue = value;
                        piece = {x + skip, x + skip + len, offset};
                        found = true;
                    }
                }
        }
        if (found)
            b.from = std::max(b.from, piece.to);
        return found;
    }

public:
    const Loudness loudness;

private:
    const Signal& coded;
    const Signal& played;
    const Track& codedTrack;
    const Track& playedTrack;
    const long first, n, units;
    const Count loudCoded, loudPlayed;
    std::vector<Candidate> candidates;
};

// ---- The verdict ----

// Stretches of a recording, in samples; those that touch are one.
class Stretches {
public:
    void Add(long from, long to)
    {
        if (!spans.empty() && spans.back().second >= from)
            spans.back().second = std::max(spans.back().second, to);
        else
            spans.push_back({from, to});
    }
    // In ms: "from-to,from-to".
    std::string Text() const
    {
        std::string text;
        for (const auto& s : spans) {
            char part[48];
            std::snprintf(part, sizeof part, "%s%.0f-%.0f", text.empty() ? "" : ",", Ms(s.first), Ms(s.second));
            text += part;
        }
        return text;
    }

private:
    std::vector<std::pair<long, long>> spans;
};

// What the played recording holds, unit by unit of the coded speech.
struct Verdict {
    long loud = 0, found = 0;         // units of loud speech
    long lost = 0, putIn = 0;         // samples
    long inserted = 0, leftOut = 0;   // samples of silence
    long gaps = 0, gapsInSpeech = 0;
    std::vector<double> matches;      // of the found units
    std::vector<char> foundUnit;
    // Lost: in the coded speech; put in and gaps: in the played recording.
    Stretches lostAt, putInAt, gapsAt, gapsInSpeechAt;
};

// How a unit of the speech came through where it landed.
struct UnitCheck {
    long here = 0;          // samples of it that are there
    double match = 0;       // of what is there, with the coded speech
    double heardLevel = 0;  // of what is there
    bool goneLoud = false;  // what was left out is loud itself
    enum { kGone, kWave, kSpectrum, kNot } kept = kGone;
    // Of what is there, in each part of the band: the analytic signals'
    // product, and the energies of both.
    std::complex<double> product[kBands];
    double codedEnergy = 0, heardEnergy = 0;
    // The waveform's own match, over the whole band.
    double wave = 0;
};

// What of unit u is there, and the sums its match is made of.
UnitCheck Measure(const Aligner& aligner, long u, const Signal& coded, const Signal& heard, const Analytic& codedBand,
                  const Analytic& heardBand, const std::vector<char>& placed)
{
    UnitCheck c;
    const long at = aligner.UnitAt(u), len = aligner.UnitLength(u);
    double gone = 0, ch = 0, cc = 0, hh = 0;
    for (long k = at; k < at + len; ++k) {
        if (!placed[k]) {
            gone += coded[k] * coded[k];
            continue;
        }
        ++c.here;
        ch += coded[k] * heard[k];
        cc += coded[k] * coded[k];
        hh += heard[k] * heard[k];
        for (int b = 0; b < kBands; ++b) {
            const std::complex<double> x(codedBand.wave[b][k], codedBand.quadrature[b][k]);
            const std::complex<double> y(heardBand.wave[b][k], heardBand.quadrature[b][k]);
            c.product[b] += x * std::conj(y);
            c.codedEnergy += std::norm(x);
            c.heardEnergy += std::norm(y);
        }
    }
    c.goneLoud = c.here < len && std::sqrt(gone / (len - c.here)) >= aligner.loudness.spoken;
    c.heardLevel = Rms(heard, at, len);
    c.wave = cc > 0 && hh > 0 ? ch / std::sqrt(cc * hh) : 0;
    return c;
}

// A unit's match: its waveform's as it is, or in each part of the band once
// the phase the path gave that part along the run is taken back. A filter near
// the band's edges, half a sample of delay and the polarity give each part
// such a phase, which the listener does not hear; sound whose phases follow
// no path's (a whisper, speech played backwards) does not match.
void Keep(UnitCheck& c, const Aligner& aligner, long u, const Analytic& codedBand, const Analytic& heardBand,
          const std::complex<double> (&turn)[kBands])
{
    if (!c.here)
        return;
    double kept = 0;
    for (int b = 0; b < kBands; ++b)
        kept += std::real(c.product[b] * turn[b]);
    c.match = std::max(c.wave, c.codedEnergy > 0 && c.heardEnergy > 0 ? kept / std::sqrt(c.codedEnergy * c.heardEnergy) : 0);
    const double level = c.codedEnergy > 0 ? std::sqrt(c.heardEnergy / c.codedEnergy) : 0;
    const long at = aligner.UnitAt(u), len = aligner.UnitLength(u);
    c.kept = UnitCheck::kNot;
    if (c.here >= kPieceLeast && c.match >= kWaveKept)
        c.kept = UnitCheck::kWave;
    else if (c.here >= kPieceLeast && level >= kLevelLow && level <= kLevelHigh &&
             SpectralDistance(codedBand.band, heardBand.band, at + len / 2 - kUnit, 2 * kUnit) <= kSpectrumKept)
        c.kept = UnitCheck::kSpectrum;
}

// `heard`: the played recording on the coded speech's timeline, where
// `placed` says it is.
Verdict Judge(const Aligner& aligner, const Signal& coded, const Signal& played, const Signal& heard,
              const Analytic& codedBand, const Analytic& heardBand, const std::vector<char>& placed,
              const std::vector<Run>& runs)
{
    const double putIn = aligner.loudness.putIn;
    Verdict v;
    v.foundUnit.assign(aligner.Units(), 0);
    std::vector<UnitCheck> checks(aligner.Units());
    for (long u = 0; u < aligner.Units(); ++u)
        if (aligner.Loud(u))
            checks[u] = Measure(aligner, u, coded, heard, codedBand, heardBand, placed);
    // The phase of each part, over each run: a run's offset is whole samples,
    // and the next run's may round the same delay the other way.
    for (const Run& r : runs) {
        const long a = aligner.UnitOf(r.from), b = std::min(aligner.Units(), aligner.UnitOf(r.to - 1) + 1);
        std::complex<double> path[kBands], turn[kBands];
        for (long u = a; u < b; ++u)
            for (int k = 0; k < kBands; ++k)
                if (checks[u].codedEnergy > 0 && checks[u].heardEnergy > 0)
                    path[k] += checks[u].product[k] / std::sqrt(checks[u].codedEnergy * checks[u].heardEnergy);
        for (int k = 0; k < kBands; ++k)
            turn[k] = std::abs(path[k]) > 0 ? std::conj(path[k]) / std::abs(path[k]) : 1.0;
        for (long u = a; u < b; ++u)
            if (aligner.Loud(u) && checks[u].kept == UnitCheck::kGone)
                Keep(checks[u], aligner, u, codedBand, heardBand, turn);
    }
    // A coder may change the waveform of a lone piece (an onset); a stretch
    // that keeps only the spectrum is other sound of the speech's colour: a
    // whisper, noise, other words.
    for (long u = 0; u < aligner.Units();) {
        long end = u;
        while (end < aligner.Units() && checks[end].kept == UnitCheck::kSpectrum)
            ++end;
        for (long k = u; end - u > kSpectrumRun && k < end; ++k)
            checks[k].kept = UnitCheck::kNot;
        u = std::max(end, u + 1);
    }
    for (long u = 0; u < aligner.Units(); ++u) {
        const long at = aligner.UnitAt(u), len = aligner.UnitLength(u);
        if (!aligner.Loud(u)) {
            long here = 0;
            for (long k = at; k < at + len; ++k)
                here += placed[k];
            v.leftOut += len - here;
            if (here && Rms(heard, at, len) >= std::max(putIn, 3 * Rms(coded, at, len))) {
                v.putIn += here;
                v.putInAt.Add(PlayedAt(runs, at), PlayedAt(runs, at) + len);
            }
            continue;
        }
        ++v.loud;
        // What was left out of loud speech is lost where it is loud itself,
        // else silence left out; what is there is judged by its content.
        const UnitCheck& c = checks[u];
        long lost = 0;
        if (c.goneLoud)
            lost += len - c.here;
        else
            v.leftOut += len - c.here;
        if (c.kept == UnitCheck::kNot) {
            lost += c.here;
            if (c.heardLevel >= putIn) {
                v.putIn += c.here;
                v.putInAt.Add(PlayedAt(runs, at), PlayedAt(runs, at) + len);
            }
        }
        if (!lost) {
            v.foundUnit[u] = 1;
            ++v.found;
            v.matches.push_back(c.match);
            continue;
        }
        v.lost += lost;
        v.lostAt.Add(at, at + len);
    }
    for (size_t i = 1; i < runs.size(); ++i) {
        const long a = runs[i - 1].to + runs[i - 1].offset, b = runs[i].from + runs[i].offset;
        if (b <= a)
            continue;
        const long sound = SoundIn(played, a, b, putIn);
        if (sound)
            v.putInAt.Add(a, b);
        v.putIn += sound;
        v.inserted += b - a - sound;
        if (b - a >= kPieceLeast) {
            ++v.gaps;
            v.gapsAt.Add(a, b);
            const long u = aligner.UnitOf(runs[i].from);
            if (u > 0 && u < aligner.Units() && aligner.Loud(u) && aligner.Loud(u - 1)) {
                ++v.gapsInSpeech;
                v.gapsInSpeechAt.Add(a, b);
            }
        }
    }
    return v;
}

// The upper part's share of the band's energy in the played speech, over the
// given units where it is there, against its share in the coded speech.
double UpperShare(const Aligner& aligner, const Analytic& codedBand, const Analytic& heardBand,
                  const std::vector<char>& units, const std::vector<char>& placed)
{
    double coded[2] = {0, 0}, heard[2] = {0, 0};  // all parts, the upper one
    for (long u = 0; u < aligner.Units(); ++u)
        for (long k = aligner.UnitAt(u); units[u] && k < aligner.UnitAt(u) + aligner.UnitLength(u); ++k)
            for (int b = 0; placed[k] && b < kBands; ++b) {
                const double c = std::norm(std::complex<double>(codedBand.wave[b][k], codedBand.quadrature[b][k]));
                const double h = std::norm(std::complex<double>(heardBand.wave[b][k], heardBand.quadrature[b][k]));
                coded[0] += c;
                heard[0] += h;
                if (b == kBands - 1) {
                    coded[1] += c;
                    heard[1] += h;
                }
            }
    // Without speech found, or of it in the upper part, there is no colour
    // to judge.
    return coded[1] > 0 && heard[0] > 0 ? heard[1] / heard[0] / (coded[1] / coded[0]) : 1;
}

// Samples of the given units at the largest magnitude, within one step.
long AtPeak(const Signal& s, const Aligner& aligner, const std::vector<char>& units)
{
    float peak = 0;
    long count = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (long u = 0; u < aligner.Units(); ++u)
            for (long k = aligner.UnitAt(u); units[u] && k < aligner.UnitAt(u) + aligner.UnitLength(u); ++k) {
                if (pass == 0)
                    peak = std::max(peak, std::fabs(s[k]));
                else
                    count += std::fabs(s[k]) >= peak - 1;
            }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    int codec = 0;
    Stalls stalls;
    long settledMs = -1;
    for (int i = 6; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (option == "--codec")
            codec = static_cast<int>(value);
        else if (option == "--stalls")
            stalls.count = value;
        else if (option == "--stalled-ms")
            stalls.ms = value;
        else if (option == "--settled-ms" && value >= 0)
            settledMs = value;
        else
            codec = -1;
    }
    if (argc < 8 || argc % 2 || (codec != 2 && codec != 4 && codec != 8) || stalls.count < 0 || stalls.ms < 0) {
        std::fprintf(stderr, "usage: audio_compare SPEECH CODED MIC PLAYED ALIGNED_OUT --codec 2|4|8 "
                             "[--stalls N --stalled-ms MS] [--settled-ms MS]\n");
        return 2;
    }
    Signal speech, coded, mic, played;
    if (!Load(argv[1], speech) || !Load(argv[2], coded) || !Load(argv[3], mic) ||
        !Load(argv[4], played) || speech.empty() || coded.empty()) {
        std::fprintf(stderr, "cannot read the recordings\n");
        return 2;
    }
    const Loudness loudness = LoudnessOf(coded);
    const Track speechTrack(speech), codedTrack(coded), micTrack(mic);
    const long n = static_cast<long>(coded.size());
    // Where the speech begins and ends: its first and last loud 40 ms.
    long first = 0, last = n;
    while (first + kWindow <= n && Rms(coded, first, kWindow) < loudness.spoken)
        first += kUnit;
    while (last - kWindow > first && Rms(coded, last - kWindow, kWindow) < loudness.spoken)
        last -= kUnit;
    const long head = std::min(12800L, (n - first) / 4 * 4);
    // The microphone takes the speech whole.
    Match atMic = Best(Places(speechTrack, first, head, micTrack, -first, static_cast<long>(mic.size()), 5));
    atMic.correlation = Correlation(speech, 0, static_cast<long>(speech.size()), mic, atMic.lag);
    // No delay of the design comes near 3 s. Either polarity is the same
    // sound: the played recording is turned over where it is the other.
    const long lo = atMic.lag, hi = atMic.lag + 24000;
    Match start = Best(Places(codedTrack, first, head, Track(played), lo, hi, 5));
    if (TurnedOver(coded, first, played, start.lag, loudness)) {
        for (float& x : played)
            x = -x;
        start = Best(Places(codedTrack, first, head, Track(played), lo, hi, 5));
    }
    const Track playedTrack(played);

    // Offsets of every delay the limits allow, and a second beyond.
    Aligner aligner(codedTrack, playedTrack, first, loudness);
    const long most = std::max(start.lag, atMic.lag + static_cast<long>(kMostDelayMs * kRate / 1000)) + 8000;
    const std::vector<Run> runs = aligner.Align(start.lag, atMic.lag, most);
    Signal heard(n, 0);
    std::vector<char> placed(n, 0);
    for (const Run& r : runs)
        for (long k = r.from; k < r.to; ++k) {
            heard[k] = static_cast<float>(At(played, k + r.offset));
            placed[k] = 1;
        }
    // The band is taken of the speech where it landed: the gaps between the
    // runs leave no edge in it for the band's filter to smear.
    const Analytic codedBand(coded), heardBand(heard);
    const Verdict v = Judge(aligner, coded, played, heard, codedBand, heardBand, placed, runs);

    // The delay where speech was found, first and last, and its range; where
    // the speech ends in the played recording.
    bool any = false;
    double delayStart = 0, delayEnd = 0, delayMin = 0, delayMax = 0;
    long speechEnd = 0;
    for (const Run& r : runs) {
        bool has = false;
        for (long k = r.from; k < r.to; ++k)
            if (v.foundUnit[aligner.UnitOf(k)]) {
                has = true;
                speechEnd = k + r.offset + 1;
            }
        if (!has)
            continue;
        const double d = Ms(r.offset - atMic.lag);
        if (!any)
            delayStart = delayMin = delayMax = d;
        delayEnd = d;
        delayMin = std::min(delayMin, d);
        delayMax = std::max(delayMax, d);
        any = true;
    }

    // Level and shape over the speech that was found.
    double ec = 0, eh = 0;
    for (long u = 0; u < aligner.Units(); ++u)
        if (v.foundUnit[u]) {
            ec += Energy(coded, aligner.UnitAt(u), aligner.UnitLength(u));
            eh += Energy(heard, aligner.UnitAt(u), aligner.UnitLength(u));
        }
    const double ratio = ec > 0 ? std::sqrt(eh / ec) : 0;
    const long clipped = AtPeak(heard, aligner, v.foundUnit), clippedCoded = AtPeak(coded, aligner, v.foundUnit);
    const double upperShare = UpperShare(aligner, codedBand, heardBand, v.foundUnit, placed);

    std::vector<double> matches = v.matches;
    std::sort(matches.begin(), matches.end());
    const double median = matches.empty() ? 0 : matches[matches.size() / 2];
    const double speechMs = Ms(v.loud * kUnit), spanMs = Ms(last - first);
    const long speechAt = start.lag + first;

    if (FILE* f = std::fopen(argv[5], "wb")) {
        Signal aligned(played.size(), 0);
        for (const Run& r : runs)
            for (long k = r.from; k < r.to; ++k)
                if (k + r.offset >= 0 && k + r.offset < static_cast<long>(aligned.size()))
                    aligned[k + r.offset] = coded[k];
        for (float x : aligned) {
            const int16_t s = static_cast<int16_t>(x);
            std::fwrite(&s, 2, 1, f);
        }
        std::fclose(f);
    }

    std::printf("mic_match=%.3f\nmic_lag_ms=%.1f\nspeaker_lag_ms=%.1f\nspeaker_end_ms=%.1f\n", atMic.correlation,
                Ms(atMic.lag), Ms(speechAt), Ms(speechEnd));
    std::printf("delay_ms=%.1f\ndelay_end_ms=%.1f\ndelay_range_ms=%.1f..%.1f\n", delayStart, delayEnd, delayMin,
                delayMax);
    std::printf("speech_ms=%.0f\nspan_ms=%.0f\nfound_ms=%.0f\nmatch_median=%.3f\n", speechMs, spanMs,
                Ms(v.found * kUnit), median);
    std::printf("lost_ms=%.1f\nlost_at_ms=%s\n", Ms(v.lost), v.lostAt.Text().c_str());
    std::printf("sound_put_in_ms=%.1f\nsound_put_in_at_ms=%s\n", Ms(v.putIn), v.putInAt.Text().c_str());
    std::printf("inserted_gaps=%ld\ngaps_in_speech=%ld\ninserted_ms=%.1f\ngaps_at_ms=%s\ngaps_in_speech_at_ms=%s\n", v.gaps,
                v.gapsInSpeech, Ms(v.inserted), v.gapsAt.Text().c_str(), v.gapsInSpeechAt.Text().c_str());
    std::printf("silence_left_out_ms=%.1f\n", Ms(v.leftOut));
    if (stalls.count)
        std::printf("stalls=%ld\nstalled_ms=%ld\n", stalls.count, stalls.ms);
    std::printf("level_ratio=%.2f\nclipped_samples=%ld\nrms_before_speech=%.1f\n", ratio, clipped,
                Rms(played, 0, std::min(speechAt, 4000L)));
    std::printf("upper_band_share_db=%.2f\n", 10 * std::log10(std::max(upperShare, 1e-6)));

    bool ok = true;
    auto check = [&](bool good, const char* what) {
        if (!good) {
            std::printf("FAIL: %s\n", what);
            ok = false;
        }
    };
    check(atMic.correlation > 0.9, "the speech was not found on the caller's microphone");
    check(median >= MedianFor(codec), "the played audio is not the coded speech");
    const double lostBelow = kLostPerStallMs * stalls.count, putInBelow = kPutInPerStallMs * stalls.count;
    check(Ms(v.lost) <= kMostLostMs + lostBelow, "speech was lost");
    check(Ms(v.putIn) <= kMostPutInMs + putInBelow, "sound was put into the speech");
    check(Ms(v.lost + v.putIn) <= kMostDamageMs + lostBelow + putInBelow, "speech was replaced by other sound");
    check(v.gapsInSpeech <= kMostGapsPerSecond * speechMs / 1000 + stalls.count,
          "the speech was broken up by silence");
    check(Ms(v.inserted) <= kMostInserted * spanMs + stalls.ms, "too much silence was put into the speech");
    check(delayMin >= kLeastDelayMs && delayMax <= kMostDelayMs, "the delay is outside its bounds");
    if (settledMs >= 0)
        // Speech is never shortened to win back what a held-back output put
        // into it: that stays until the next pause.
        check(delayEnd <= settledMs + (stalls.count ? std::max<double>(stalls.ms, Ms(v.inserted)) + kHeldUnseenMs : 0),
              "the delay grew and stayed after the pauses");
    check(ratio > kLevelFar && ratio < 1 / kLevelFar, "the played level is not the coded speech's");
    check(upperShare >= kUpperShareKept, "the played speech is muffled");
    check(clipped < std::max(kClipped, 4 * clippedCoded), "the played speech is clipped");
    return ok ? 0 : 1;
}
