// CPU cost of one voice datagram's work per codec type: coding 16 captured
// blocks and enciphering them (the capture thread's share), deciphering and
// decoding them (the receive thread's share), against the 320 ms of audio
// the datagram carries.
// And the playback thread's pacing, on a simulated clock: blocks dropped and
// left out, the delay and the device's starving when its passes come late,
// beside the pacing without a target delay and the old loop.
//   media_bench [SPEECH.raw]   raw 8 kHz 16-bit mono; a synthetic voice otherwise
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <vector>

#include "PlaybackSimulation.h"
#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"
#include "media/VoicePacket.h"

namespace {

using namespace VoicePacket;

std::vector<int16_t> LoadSpeech(const wchar_t* path)
{
    std::vector<int16_t> s;
    if (FILE* f = path ? _wfopen(path, L"rb") : nullptr) {
        int16_t v;
        while (fread(&v, 2, 1, f) == 1)
            s.push_back(v);
        fclose(f);
    }
    if (s.size() < static_cast<size_t>(kFrames * CodecSet::kSamples)) {
        s.assign(8000 * 10, 0);
        for (size_t i = 0; i < s.size(); ++i) {
            double t = i / 8000.0;
            double v = std::sin(2 * M_PI * 180 * t) + 0.6 * std::sin(2 * M_PI * 720 * t + 1) +
                       0.3 * std::sin(2 * M_PI * 2300 * t + 2);
            s[i] = static_cast<int16_t>(6000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t)));
        }
    }
    return s;
}

// CPU time of this thread, in microseconds.
double ThreadMicros()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto us = [](const FILETIME& f) {
        return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10.0;
    };
    return us(kernel) + us(user);
}

double WallMicros()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1e6 / frequency.QuadPart;
}

struct Cost {
    double sendWall = 0, receiveWall = 0, cpu = 0;
};

// The largest of each figure, over several runs.
void Largest(PlaybackSimulation::Outcome& into, const PlaybackSimulation::Outcome& run)
{
    into.dropped = std::max(into.dropped, run.dropped);
    into.skipped = std::max(into.skipped, run.skipped);
    into.largestDelayMs = std::max(into.largestDelayMs, run.largestDelayMs);
    into.settledDelayMs = std::max(into.settledDelayMs, run.settledDelayMs);
    into.largestInDevice = std::max(into.largestInDevice, run.largestInDevice);
    into.starved = std::max(into.starved, run.starved);
    into.starvedMs = std::max(into.starvedMs, run.starvedMs);
}

Cost Measure(int32_t type, const std::vector<int16_t>& speech, const CryptoCore& crypto,
             int datagrams)
{
    CodecSet sender, receiver;
    sender.Init();
    receiver.Init();
    sender.SetType(type);
    receiver.SetType(type);
    const size_t blocks = speech.size() / CodecSet::kSamples;
    Cost cost;
    size_t at = 0;
    double cpuStart = 0;
    for (int d = -10; d < datagrams; ++d) {
        if (d == 0)
            cpuStart = ThreadMicros();
        double t0 = WallMicros();
        VoicePacker packer;
        for (int f = 0; f < kFrames; ++f, at = (at + 1) % blocks)
            packer.AddBlock(sender, &speech[at * CodecSet::kSamples], kBlockBytes, kBlockBytes);
        unsigned char datagram[kDatagramBytes];
        int length = packer.Seal(crypto, datagram);
        double t1 = WallMicros();
        std::list<Buf> played;
        UnpackVoiceDatagram(receiver, crypto, datagram, length, played);
        double t2 = WallMicros();
        if (d >= 0) {
            cost.sendWall += t1 - t0;
            cost.receiveWall += t2 - t1;
        }
    }
    cost.sendWall /= datagrams;
    cost.receiveWall /= datagrams;
    cost.cpu = (ThreadMicros() - cpuStart) / datagrams;
    return cost;
}

void ReportPacing()
{
    using PlaybackSimulation::Timing;
    struct Row {
        const char* name;
        Timing timing;
    };
    Timing burst = PlaybackSimulation::Sleeping(10);
    burst.firstDatagrams = 2;
    Timing burstStalling = PlaybackSimulation::Stalling();
    burstStalling.firstDatagrams = 2;
    Timing lateReports = PlaybackSimulation::Stalling();
    lateReports.lateReports = true;
    Timing lateByPosition = lateReports;
    lateByPosition.positionPicture = true;
    const Row rows[] = {
        {"passes every 18 ms", PlaybackSimulation::Sleeping(18)},
        {"passes every 31 ms", PlaybackSimulation::Sleeping(31)},
        {"held back 20-120 ms 4x/s", PlaybackSimulation::Stalling()},
        {"device inserts silence", PlaybackSimulation::WithDeviceGaps()},
        {"that, speech without pauses", PlaybackSimulation::Unbroken(PlaybackSimulation::WithDeviceGaps())},
        {"start: 2 datagrams at once", burst},
        {"that, held back 4x/s", burstStalling},
        {"reports held back, count", lateReports},
        {"reports held back, position", lateByPosition},
    };
    std::printf("\nplayback pacing, 60 s of a call on a simulated clock, the largest figures of 5 runs. "
                "Stalls also\nhold datagrams back up to 120 ms, and, where said, the device's reports "
                "of blocks done\n(paced by their count, or by the device's position). The device's "
                "gaps are 20-90 ms,\ntwice a second. Delay: from a block's arrival to its sound; "
                "settled: that of the blocks\nfrom 5 s on; skipped: silent blocks left out to win "
                "delay back. The speech pauses\n12 blocks a second. Before: the pacing without its "
                "target delay; one a pass: the old\nloop, one block a pass, its passes at least 18 ms "
                "apart.\n\n");
    std::printf("%-28s %7s %7s %6s %7s %6s %7s %7s | %7s %6s %7s %7s | %7s %6s\n", "", "dropped",
                "skipped", "delay", "settled", "device", "starved", "starved", "skipped", "delay",
                "settled", "starved", "dropped", "delay");
    std::printf("%-28s %7s %7s %6s %7s %6s %7s %7s | %7s %6s %7s %7s | %7s %6s\n", "passes", "", "",
                "ms", "ms", "blocks", "times", "ms", "before", "before", "before", "ms bef.",
                "1/pass", "1/pass");
    for (const Row& r : rows) {
        PlaybackSimulation::Outcome now, before, onePerPass;
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            Timing t = r.timing;
            t.seed = seed;
            t.settleMs = 5000;
            Timing old = t;
            old.withoutTarget = true;
            Timing loop = t;
            loop.onePerPass = true;
            // Its sleeps asked for 18 ms.
            if (loop.sleepMs < 18)
                loop.sleepMs = 18;
            Largest(now, PlaybackSimulation::Run(t));
            Largest(before, PlaybackSimulation::Run(old));
            Largest(onePerPass, PlaybackSimulation::Run(loop));
        }
        std::printf("%-28s %7d %7d %6u %7u %6d %7d %7u | %7d %6u %7u %7u | %7d %6u\n", r.name,
                    now.dropped, now.skipped, now.largestDelayMs, now.settledDelayMs,
                    now.largestInDevice, now.starved, now.starvedMs, before.skipped,
                    before.largestDelayMs, before.settledDelayMs, before.starvedMs,
                    onePerPass.dropped, onePerPass.largestDelayMs);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    SetThreadAffinityMask(GetCurrentThread(), 1);
    std::vector<int16_t> speech = LoadSpeech(argc > 1 ? argv[1] : nullptr);
    CryptoCore& crypto = *GetCryptoCore();
    crypto.GenerateKeys();
    const int datagrams = 300;
    const double audioMicros = 320000;
    std::printf("one voice datagram = 16 frames = 320 ms of audio; %d datagrams per codec, "
                "one core\n\n",
                datagrams);
    std::printf("%-18s %10s %10s %10s %10s %12s %10s\n", "codec", "send us", "receive us",
                "total us", "cpu us", "of 320 ms", "x realtime");
    const struct {
        int32_t type;
        const char* name;
    } codecs[] = {{CodecSet::kAmrMode1, "4 AMR-NB 5.15k"},
                  {CodecSet::kAmrMode7, "8 AMR-NB 12.2k"},
                  {CodecSet::kSpeex, "2 Speex NB q8"}};
    bool allFast = true;
    for (const auto& c : codecs) {
        Cost cost = Measure(c.type, speech, crypto, datagrams);
        double total = cost.sendWall + cost.receiveWall;
        std::printf("%-18s %10.0f %10.0f %10.0f %10.0f %11.2f%% %9.0fx\n", c.name, cost.sendWall,
                    cost.receiveWall, total, cost.cpu, 100 * total / audioMicros,
                    audioMicros / total);
        allFast = allFast && audioMicros / total >= 50;
    }
    std::printf("\ntarget: at least 50x faster than real time: %s\n", allFast ? "met" : "NOT met");
    ReportPacing();
    return 0;
}
