// The media engine of a call: captures 8 kHz 16-bit mono audio, sends it as
// voice datagrams of 16 coded 20 ms frames over its UDP socket, and plays
// what arrives. The devices and the three media threads exist only between
// Start and Stop; the socket from the manager's start-up to its stop.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/Locks.h"
#include "media/PlaybackPacer.h"
#include "media/UdpSocket.h"
#include "wire/Buf.h"

// One system wave header and the data block it points at. Destroying the
// wrapper frees nothing: whoever holds the WAVEHDR (a device, a queue) owns
// it until Free.
class WaveHeader {
public:
    explicit WaveHeader(WAVEHDR* h = nullptr) : header(h) {}

    bool AllocCapture();
    // Adopts data (from AllocBytes).
    bool Attach(unsigned char* data, uint32_t length);
    bool AddToCapture(HWAVEIN device);
    void UnprepareCapture(HWAVEIN device);
    bool Play(HWAVEOUT device);
    void UnpreparePlayback(HWAVEOUT device);
    void Free();

    WAVEHDR* Get() const { return header; }

private:
    WAVEHDR* header;
};

// The system's requests for its finer timer, in one table: a test counts
// them through its own.
struct TimerPeriodCalls {
    MMRESULT(WINAPI* begin)(UINT periodMs);
    MMRESULT(WINAPI* end)(UINT periodMs);
};
// Returns the table it replaces; nullptr puts the system's calls back.
const TimerPeriodCalls* SetTimerPeriodCalls(const TimerPeriodCalls* calls);

// What the media did with a call's sound since it started: where speech
// went when a call is heard broken.
struct MediaCounts {
    uint32_t captured = 0;           // full 20 ms blocks the input device handed back
    uint32_t capturedShort = 0;      // handed back not full, and so not sent
    uint32_t captureSpanMs = 0;      // from the first block handed back to the last
    uint32_t datagramsSent = 0;
    uint32_t datagramsReceived = 0;  // while talking
    uint32_t speechDropped = 0;      // blocks beyond the playback queue's bound (silence there goes first)
    uint32_t silenceLeftOut = 0;     // silent blocks left out to win back delay or for the bound
    uint32_t blocksPlayed = 0;       // handed to the output device
    uint32_t stalls = 0;             // times the playback thread ran later than its lead allowed
    uint32_t stalledMs = 0;          // by that much in all
    uint32_t deviceDry = 0;          // times the output device ran out while more of the call came
    uint32_t deviceDryMs = 0;        // from its last block done to the next one written, in all
    uint32_t starvedMs = 0;          // of that, with blocks waiting in the queue all along
    uint32_t reserveMs = 0;          // the delay playing keeps for the link's lateness, now
};
// As key=value words, for the test programs' reports.
std::string MediaCountsText(const MediaCounts& c);

class AudioEngine {
public:
    static constexpr int32_t kStateProbing = 0;
    static constexpr int32_t kStateTalking = 1;
    static constexpr int32_t kSupportedModes = 0x300;
    static constexpr int kCaptureBuffers = 50;
    static constexpr size_t kMaxPlaybackBlocks = PlaybackPacer::kMaxQueued;
    static constexpr DWORD kPlaybackStartMs = 200;
    // The playback thread's passes; how much each writes follows the clock.
    static constexpr DWORD kPlaybackPollMs = 10;
    static constexpr DWORD kPollMs = 5;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    bool OpenSocket(uint16_t localPort);
    // Ends a running call's media first: its threads use the socket.
    void CloseSocket();
    // The device identity text goes out with its zero byte, not enciphered.
    // False while the media runs, or when the host does not resolve.
    bool SendProbe(const std::string& host, uint16_t port, const std::string& identity);
    // Address in host order: the peer or relay that media goes to.
    bool SetRemote(uint32_t address, uint16_t port);
    // Once it returned, no further voice datagram leaves.
    void SignalStop();
    void SetState(int32_t value) { state.Set(value); }
    int32_t GetState() { return state.Get(); }

    // Opens both devices and starts the media threads. On any failure
    // everything already started is undone and false is returned.
    bool Start();
    // Ends the threads, then closes the devices and frees every buffer.
    // Start and Stop may be called from different threads; they take turns.
    bool Stop();
    bool IsRunning();

    void SetVolume(uint32_t word);
    uint32_t GetVolume() { return volume.Get(); }
    int32_t GetCallMode();
    int32_t AgreeCallMode(int32_t offered);
    void SetCallMode(int32_t mode) { callMode.Set(mode); }
    static int32_t GetSupportedModes() { return kSupportedModes; }

    UdpSocket* GetSocket() const { return socket.get(); }
    // For tests: the open output device's volume word (0 when closed), and
    // how many decoded blocks wait for the device.
    uint32_t GetPlaybackVolume() const;
    size_t GetPlaybackQueueLength();
    // For tests: the capture buffers the input device holds or that wait to
    // be coded; between two datagrams, the whole ring.
    int GetCaptureRing();
    MediaCounts GetCounts();

private:
    static DWORD WINAPI CaptureMain(LPVOID self);
    static DWORD WINAPI ReceiveMain(LPVOID self);
    static DWORD WINAPI PlaybackMain(LPVOID self);
    static void CALLBACK CaptureCallback(HWAVEIN device, UINT message, DWORD_PTR instance,
                                         DWORD_PTR param1, DWORD_PTR param2);
    static void CALLBACK PlaybackCallback(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                          DWORD_PTR param1, DWORD_PTR param2);

    void CaptureLoop();
    void ReceiveLoop();
    void PlaybackLoop();
    // Hands the device the front block of the playback queue (held locked).
    void PlayFront();
    bool OpenCapture();
    bool OpenPlayback();
    void QueueCaptureBuffers(int count);
    void CloseCapture();
    void ClosePlayback();
    // Waits, for a bounded time, until a device has handed back its buffers.
    void WaitForReturns(CriticalSection& lock, const int& inDevice);
    void FreeCaptureQueue();
    void FreePlayedBuffers();
    void ApplyVolume();
    void JoinThreads();

    LockedInt state;
    HANDLE captureThread;
    HANDLE receiveThread;
    HANDLE playbackThread;
    HWAVEIN captureDevice;
    HWAVEOUT playbackDevice;
    WAVEFORMATEX format;
    std::unique_ptr<UdpSocket> socket;
    std::list<WAVEHDR*> captureQueue;
    CriticalSection captureLock;
    std::list<WAVEHDR*> playedList;
    CriticalSection playedLock;
    CriticalSection playbackLock;
    LockedBool stopFlag;
    // Held by SignalStop while it raises the stop flag, and by the capture
    // thread from its last look at the flag through the send.
    CriticalSection sendLock;
    LockedValue<uint32_t> volume;
    std::list<Buf> playbackQueue;
    LockedInt callMode;
    // Under the playback lock: the receive thread tells it of each datagram.
    PlaybackPacer pacer;
    // Since when the playback queue holds blocks (under the playback lock).
    DWORD queuedSince;

    // Buffers the devices hold, so that closing can wait for all of them.
    int captureInDevice;
    int playbackInDevice;
    // Under the played-list lock: when the output device last handed back
    // its last block, and whether it has played any this call.
    DWORD playbackDryAt;
    bool playbackBegun;
    // The receive thread's view of the output level: applied once per call
    // when a volume has been chosen, and again on every change.
    LockedBool volumeChosen;
    bool volumeApplied;
    uint32_t appliedVolume;
    // Held through each Start, Stop and socket close: the window's thread
    // accepts while a core thread may end the call. The media threads and
    // device callbacks never take it, and neither call takes another
    // manager lock under it, so a caller holding one cannot deadlock here.
    CriticalSection runLock;
    MediaCounts counts;
    DWORD firstCaptureAt;
    CriticalSection countsLock;
    // A 1 ms system timer is asked for while the media runs: the default
    // tick of about 16 ms makes every short sleep of the media threads last
    // that long at least.
    bool finerTimer;
};

// The volume word for a percentage, the same level in both channels.
uint32_t PercentToVolume(int32_t percent);
