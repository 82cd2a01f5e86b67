// CPU cost of one voice datagram's work per codec type: coding 16 captured
// blocks and enciphering them (the capture thread's share), deciphering and
// decoding them (the receive thread's share), against the 320 ms of audio
// the datagram carries.
// And the playback thread's pacing, on a simulated clock (PacingTable.h).
//   media_bench [SPEECH.raw [TALK.raw]]
// raw 8 kHz 16-bit mono: the speech to code (a synthetic voice otherwise),
// and the talk of the pacing's talkers (the model's own speech otherwise).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <vector>

#include "PacingTable.h"
#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"
#include "media/VoicePacket.h"

namespace {

using namespace VoicePacket;

// Reads 16-bit samples in machine byte order until a read comes up short. A null path or a file
// that cannot be opened gives an empty vector, and a trailing odd byte is dropped.
std::vector<int16_t> LoadRaw(const wchar_t* path)
{
    std::vector<int16_t> s;
    if (FILE* f = path ? _wfopen(path, L"rb") : nullptr) {
        int16_t v;
        while (fread(&v, 2, 1, f) == 1)
            s.push_back(v);
        fclose(f);
    }
    return s;
}

std::vector<int16_t> LoadSpeech(const wchar_t* path)
{
    std::vector<int16_t> s = LoadRaw(path);
    // The fallback is used when the file holds less than one datagram's blocks: 10 s at 8 kHz of
    // three tones swelling twice a second. The tones sum to at most 1.9 in magnitude, and the
    // swell factor ranges from 0 to 1, so samples peak near 6000 × 1.9 = 11400, inside int16.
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
        // FILETIME counts 100 ns units, so dividing by 10 gives microseconds.
        return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10.0;
    };
    return us(kernel) + us(user);
}

double WallMicros()
{
    // The counter's frequency is queried once, on the first call, and kept.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1e6 / frequency.QuadPart;
}

// Averages per datagram in microseconds: wall time of the packing side, wall time of the unpacking
// side, and thread CPU time over both.
struct Cost {
    double sendWall = 0, receiveWall = 0, cpu = 0;
};

Cost Measure(int32_t type, const std::vector<int16_t>& speech, const CryptoCore& crypto,
             int datagrams)
{
    CodecSet sender, receiver;
    sender.Init();
    receiver.Init();
    sender.SetType(type);
    receiver.SetType(type);
    // Only whole blocks count. at wraps modulo blocks, so a short clip simply repeats.
    const size_t blocks = speech.size() / CodecSet::kSamples;
    Cost cost;
    size_t at = 0;
    double cpuStart = 0;
    // Datagrams -10 to -1 warm up uncounted. CPU time starts at d == 0, so cpu covers exactly the
    // timed datagrams.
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
        // The decoded blocks are thrown away; only the time spent producing them is measured.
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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Pins the thread to one processor, matching the "one core" in the printed header.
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
        // A total of 6400 µs gives 320000 / 6400 = 50, which just meets the target. Any codec
        // below that clears allFast.
        allFast = allFast && audioMicros / total >= 50;
    }
    std::printf("\ntarget: at least 50x faster than real time: %s\n", allFast ? "met" : "NOT met");
    // The pacing table prints whatever the codec result. With no second argument, LoadRaw gets
    // null and the model's own speech is used.
    PacingTable::Print(LoadRaw(argc > 2 ? argv[2] : nullptr));
    return 0;
}
