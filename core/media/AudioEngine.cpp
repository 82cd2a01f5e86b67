/*
 * Captures 8 kHz 16-bit mono sound, sends it as sealed voice datagrams, and plays decoded blocks
 * that arrive, with each system WAVEHDR wrapped by WaveHeader. The device callbacks only move
 * returned headers into the capture queue or the played list and adjust the per-device buffer
 * counts. Three threads do the rest: the capture loop packs and sends, the receive loop unpacks
 * into the playback queue and informs the pacer, and the playback loop writes whatever the pacer
 * says is due. Start opens both devices, queues capture buffers and starts the threads in order.
 * Stop raises the stop flag, joins the threads, resets the devices, waits for buffers to come back
 * and frees them. Lock order where nested is capture then counts, and playback then played then
 * counts.
 */
#include "media/AudioEngine.h"

#include <cstdio>
#include <cstring>

#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"
#include "media/VoicePacket.h"
#include "wire/HostNames.h"

namespace {
// How long closing waits for a device to hand back its buffers.
const int kReturnWaitPolls = 200;

// Start and Stop reach timeBeginPeriod and timeEndPeriod only through g_timerCalls, so a test can
// swap in its own pair.
const TimerPeriodCalls kSystemTimerCalls = {timeBeginPeriod, timeEndPeriod};
const TimerPeriodCalls* g_timerCalls = &kSystemTimerCalls;
}  // namespace

const TimerPeriodCalls* SetTimerPeriodCalls(const TimerPeriodCalls* calls)
{
    const TimerPeriodCalls* replaced = g_timerCalls;
    // g_timerCalls is never null: passing nullptr puts the system table back.
    g_timerCalls = calls ? calls : &kSystemTimerCalls;
    return replaced;
}

// ---- WaveHeader ----

bool WaveHeader::AllocCapture()
{
    // On a failed Attach the data block is freed here; on success the header owns it until Free.
    unsigned char* data = AllocBytes(VoicePacket::kBlockBytes);
    if (!data)
        return false;
    if (!Attach(data, VoicePacket::kBlockBytes)) {
        FreeBytes(data);
        return false;
    }
    return true;
}

bool WaveHeader::Attach(unsigned char* data, uint32_t length)
{
    // nothrow new turns allocation failure into false; zeroing clears dwFlags, so the
    // WHDR_PREPARED checks read false until a prepare.
    header = new (std::nothrow) WAVEHDR;
    if (!header)
        return false;
    std::memset(header, 0, sizeof(*header));
    header->lpData = reinterpret_cast<LPSTR>(data);
    header->dwBufferLength = length;
    return true;
}

bool WaveHeader::AddToCapture(HWAVEIN device)
{
    if (!header)
        return false;
    if (waveInPrepareHeader(device, header, sizeof(*header)) != MMSYSERR_NOERROR)
        return false;
    // A header that was prepared but not queued is unprepared again, so the caller can free it.
    if (waveInAddBuffer(device, header, sizeof(*header)) != MMSYSERR_NOERROR) {
        UnprepareCapture(device);
        return false;
    }
    return true;
}

void WaveHeader::UnprepareCapture(HWAVEIN device)
{
    // Headers that were never prepared are skipped.
    if (header && (header->dwFlags & WHDR_PREPARED))
        waveInUnprepareHeader(device, header, sizeof(*header));
}

bool WaveHeader::Play(HWAVEOUT device)
{
    if (!header)
        return false;
    if (waveOutPrepareHeader(device, header, sizeof(*header)) != MMSYSERR_NOERROR)
        return false;
    // As with capture, a failed write unprepares the header so the caller may free it.
    if (waveOutWrite(device, header, sizeof(*header)) != MMSYSERR_NOERROR) {
        UnpreparePlayback(device);
        return false;
    }
    return true;
}

void WaveHeader::UnpreparePlayback(HWAVEOUT device)
{
    if (header && (header->dwFlags & WHDR_PREPARED))
        waveOutUnprepareHeader(device, header, sizeof(*header));
}

// Frees the data first, because it is reached through lpData, then the WAVEHDR; nulling the
// pointer makes a second Free return early.
void WaveHeader::Free()
{
    if (!header)
        return;
    FreeBytes(reinterpret_cast<unsigned char*>(header->lpData));
    delete header;
    header = nullptr;
}

// ---- AudioEngine ----

AudioEngine::AudioEngine()
    : captureThread(nullptr),
      receiveThread(nullptr),
      playbackThread(nullptr),
      captureDevice(nullptr),
      playbackDevice(nullptr),
      queuedSince(0),
      captureInDevice(0),
      playbackInDevice(0),
      playbackDryAt(0),
      playbackBegun(false),
      volumeApplied(false),
      appliedVolume(0),
      firstCaptureAt(0),
      finerTimer(false)
{
    // Received datagrams are played only in the talking state, which is where a new engine starts.
    state.Set(kStateTalking);
    // PCM mono at 8000 samples/s and 2 bytes a sample: block align 2, and 8000 × 2 = 16000
    // bytes/s.
    std::memset(&format, 0, sizeof(format));
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 16000;
    format.cbSize = 0;
}

AudioEngine::~AudioEngine()
{
    // CloseSocket also stops running media before the socket goes.
    CloseSocket();
}

bool AudioEngine::OpenSocket(uint16_t localPort)
{
    // Any earlier socket and running media go first; the new socket is kept only if Open succeeds,
    // so a failure leaves none.
    CloseSocket();
    std::unique_ptr<UdpSocket> s(new UdpSocket);
    s->SetOwner(this);
    if (!s->Open(localPort))
        return false;
    socket = std::move(s);
    return true;
}

void AudioEngine::CloseSocket()
{
    ScopedLock guard(runLock);
    if (IsRunning()) {
        // The flag is raised before Stop joins, so the capture thread sends nothing more while it
        // winds down.
        SignalStop();
        Stop();
    }
    socket.reset();
}

void AudioEngine::SignalStop()
{
    // The capture thread holds sendLock from its flag check through the send, so once this returns
    // no datagram can still go out.
    ScopedLock guard(sendLock);
    stopFlag.Set(true);
}

bool AudioEngine::SendProbe(const std::string& host, uint16_t port, const std::string& identity)
{
    // Probes go out only while no media runs and a socket is open.
    if (IsRunning() || !socket)
        return false;
    uint32_t address = 0;
    if (!ResolveHost(host.c_str(), address))
        return false;
    // The size includes the terminating zero byte.
    socket->SendTo(identity.c_str(), static_cast<int>(identity.size()) + 1, address, port);
    return true;
}

bool AudioEngine::SetRemote(uint32_t address, uint16_t port)
{
    // The stop flag is left alone: a late address must not revive threads
    // that are being told to end.
    if (socket)
        socket->SetDestination(address, port);
    // True even without a socket, when the address is dropped.
    return true;
}

void AudioEngine::SetVolume(uint32_t word)
{
    volume.Set(word);
    // The receive thread applies the word on its next pass; until the first SetVolume it leaves
    // the device level alone.
    volumeChosen.Set(true);
}

int32_t AudioEngine::GetCallMode()
{
    int32_t mode = callMode.Get();
    // Any stored value other than 256 or 512 reads as 256.
    return mode == 256 || mode == 512 ? mode : 256;
}

int32_t AudioEngine::AgreeCallMode(int32_t offered)
{
    // A non-positive offer yields 0 and leaves callMode unchanged.
    if (offered <= 0)
        return 0;
    int32_t common = offered & kSupportedModes;
    // 512 only when the common bits have 0x200 without 0x100: an offer of 0x200 gives 512, 0x300
    // gives 256, and 0x400 (nothing in common) also gives 256.
    int32_t mode = (common & 0x200) && !(common & 0x100) ? 512 : 256;
    callMode.Set(mode);
    return mode;
}

uint32_t AudioEngine::GetPlaybackVolume() const
{
    DWORD word = 0;
    if (!playbackDevice || waveOutGetVolume(playbackDevice, &word) != MMSYSERR_NOERROR)
        return 0;
    return word;
}

size_t AudioEngine::GetPlaybackQueueLength()
{
    ScopedLock guard(playbackLock);
    return playbackQueue.size();
}

std::string MediaCountsText(const MediaCounts& c)
{
    // A report longer than 320 bytes is cut short by snprintf rather than overrunning.
    char text[320];
    std::snprintf(text, sizeof text,
                  "captured=%u short=%u span=%u sent=%u received=%u speech_dropped=%u left_out=%u "
                  "played=%u stalls=%u stalled=%u dry=%u dry_ms=%u starved_ms=%u reserve_ms=%u",
                  c.captured, c.capturedShort, c.captureSpanMs, c.datagramsSent, c.datagramsReceived,
                  c.speechDropped, c.silenceLeftOut, c.blocksPlayed, c.stalls, c.stalledMs, c.deviceDry,
                  c.deviceDryMs, c.starvedMs, c.reserveMs);
    return text;
}

MediaCounts AudioEngine::GetCounts()
{
    ScopedLock guard(countsLock);
    return counts;
}

int AudioEngine::GetCaptureRing()
{
    ScopedLock guard(captureLock);
    // Between two datagrams this is the whole ring: kCaptureBuffers when every allocation
    // succeeded.
    return captureInDevice + static_cast<int>(captureQueue.size());
}

uint32_t PercentToVolume(int32_t percent)
{
    if (percent <= 0)
        return 0;
    if (percent >= 100)
        return 0xFFFFFFFFu;
    // For 50: 50 × 65535 / 100 = 32767.5, truncated to 0x7FFF, giving 0x7FFF7FFF with the same
    // value in the low (left) and high (right) words.
    uint32_t w = static_cast<uint32_t>(percent * 65535.0 / 100.0) & 0xFFFF;
    return (w << 16) | w;
}

// ---- Start and stop ----

bool AudioEngine::IsRunning()
{
    ScopedLock guard(runLock);
    // The engine counts as running by the capture thread handle alone.
    return captureThread != nullptr;
}

bool AudioEngine::Start()
{
    ScopedLock guard(runLock);
    if (IsRunning())
        return false;
    // The flag is cleared before any thread is created; otherwise a thread would exit at once.
    // Clearing volumeApplied makes a chosen volume apply to the new output device.
    stopFlag.Set(false);
    volumeApplied = false;
    {
        ScopedLock guard(countsLock);
        counts = MediaCounts();
    }
    // Records whether the 1 ms request succeeded, so Stop ends only a period that was begun.
    finerTimer = g_timerCalls->begin(1) == TIMERR_NOERROR;
    // Stop closes whichever device did open.
    if (!OpenCapture() || !OpenPlayback()) {
        Stop();
        return false;
    }
    // Capture buffers are queued before the threads exist; the callback may already be filling the
    // capture queue.
    QueueCaptureBuffers(kCaptureBuffers);
    {
        ScopedLock queue(playbackLock);
        playbackQueue.clear();
        pacer = PlaybackPacer();
    }
    {
        ScopedLock played(playedLock);
        playbackBegun = false;
    }
    // Threads start in a chain; when one fails, the later ones are never created, and Stop joins
    // those that did start.
    captureThread = CreateThread(nullptr, 0, CaptureMain, this, 0, nullptr);
    if (captureThread)
        receiveThread = CreateThread(nullptr, 0, ReceiveMain, this, 0, nullptr);
    if (receiveThread)
        playbackThread = CreateThread(nullptr, 0, PlaybackMain, this, 0, nullptr);
    if (!playbackThread) {
        Stop();
        return false;
    }
    return true;
}

bool AudioEngine::Stop()
{
    ScopedLock guard(runLock);
    // Here too, so that a caller that forgot to signal cannot wait for ever.
    SignalStop();
    // Threads are joined before the devices close, because their loops write to and unprepare on
    // those devices.
    JoinThreads();
    CloseCapture();
    ClosePlayback();
    // Ends the timer period only when Start's begin succeeded.
    if (finerTimer)
        g_timerCalls->end(1);
    finerTimer = false;
    ScopedLock queue(playbackLock);
    playbackQueue.clear();
    return true;
}

void AudioEngine::JoinThreads()
{
    HANDLE* threads[] = {&captureThread, &receiveThread, &playbackThread};
    for (HANDLE* t : threads) {
        if (!*t)
            continue;
        // The wait has no timeout; it depends on each loop seeing the stop flag.
        WaitForSingleObject(*t, INFINITE);
        CloseHandle(*t);
        *t = nullptr;
    }
}

bool AudioEngine::OpenCapture()
{
    HWAVEIN device = nullptr;
    // The callback gets this engine as its instance and runs on a system thread, so what it
    // touches is taken under locks.
    if (waveInOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(CaptureCallback),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return false;
    // Stored before waveInStart, so Stop closes the device even when starting fails.
    captureDevice = device;
    return waveInStart(device) == MMSYSERR_NOERROR;
}

bool AudioEngine::OpenPlayback()
{
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(PlaybackCallback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return false;
    playbackDevice = device;
    // Output is not started separately: each waveOutWrite queues a block to play.
    return true;
}

void AudioEngine::QueueCaptureBuffers(int count)
{
    for (int i = 0; i < count; ++i) {
        WaveHeader h;
        // A failed allocation is skipped, so the ring is one buffer short until the next refill.
        if (!h.AllocCapture())
            continue;
        // Counted before the device may hand it back.
        {
            ScopedLock guard(captureLock);
            ++captureInDevice;
        }
        // A header the device refused was never handed over, so it is uncounted and freed here.
        if (!h.AddToCapture(captureDevice)) {
            ScopedLock guard(captureLock);
            --captureInDevice;
            h.Free();
        }
    }
}

void AudioEngine::WaitForReturns(CriticalSection& lock, const int& inDevice)
{
    // At most 200 polls × kPollMs (5 ms), about one second; after that closing goes on regardless.
    for (int i = 0; i < kReturnWaitPolls; ++i) {
        {
            ScopedLock guard(lock);
            if (inDevice <= 0)
                return;
        }
        Sleep(kPollMs);
    }
}

void AudioEngine::CloseCapture()
{
    if (captureDevice) {
        // Reset hands every buffer back through the callback.
        waveInReset(captureDevice);
        // waveInReset makes the callback return every buffer; the wait lets the queue hold them
        // all before they are freed and the device closes.
        WaitForReturns(captureLock, captureInDevice);
        FreeCaptureQueue();
        waveInClose(captureDevice);
        captureDevice = nullptr;
    }
    // Also runs with no device, and the count is forced to 0 so the next Start begins clean.
    FreeCaptureQueue();
    ScopedLock guard(captureLock);
    captureInDevice = 0;
}

// Headers are unprepared outside the lock: the device's callback thread may
// be waiting for it, and the system may need that thread to unprepare.
void AudioEngine::FreeCaptureQueue()
{
    std::list<WAVEHDR*> headers;
    {
        ScopedLock guard(captureLock);
        // The swap takes the whole list in one short hold of the lock.
        headers.swap(captureQueue);
    }
    for (WAVEHDR* h : headers) {
        WaveHeader w(h);
        w.UnprepareCapture(captureDevice);
        w.Free();
    }
}

void AudioEngine::ClosePlayback()
{
    if (playbackDevice) {
        // Reset makes every written block come back through WOM_DONE into the played list.
        waveOutReset(playbackDevice);
        WaitForReturns(playedLock, playbackInDevice);
        FreePlayedBuffers();
        waveOutClose(playbackDevice);
        playbackDevice = nullptr;
    }
    FreePlayedBuffers();
    ScopedLock guard(playedLock);
    playbackInDevice = 0;
}

void AudioEngine::FreePlayedBuffers()
{
    std::list<WAVEHDR*> headers;
    {
        ScopedLock guard(playedLock);
        headers.swap(playedList);
    }
    for (WAVEHDR* h : headers) {
        WaveHeader w(h);
        w.UnpreparePlayback(playbackDevice);
        w.Free();
    }
}

// ---- Device callbacks: they only move headers ----

void CALLBACK AudioEngine::CaptureCallback(HWAVEIN, UINT message, DWORD_PTR instance,
                                           DWORD_PTR param1, DWORD_PTR)
{
    // Open and close messages are ignored.
    if (message != WIM_DATA)
        return;
    AudioEngine* self = reinterpret_cast<AudioEngine*>(instance);
    WAVEHDR* header = reinterpret_cast<WAVEHDR*>(param1);
    // Even while stopping, the header is queued and uncounted, so WaitForReturns sees zero and
    // closing frees it.
    ScopedLock guard(self->captureLock);
    self->captureQueue.push_back(header);
    --self->captureInDevice;
    // Closing hands every buffer back, full or not: those are no capture.
    if (self->stopFlag.Get())
        return;
    ScopedLock counted(self->countsLock);
    MediaCounts& c = self->counts;
    const DWORD now = timeGetTime();
    // The first block of a call sets the start, e.g. first at 1000 ms and latest at 3000 ms gives
    // a span of 2000.
    if (c.captured + c.capturedShort == 0)
        self->firstCaptureAt = now;
    c.captureSpanMs = now - self->firstCaptureAt;
    // Only full blocks count as captured.
    if (header->dwBytesRecorded == header->dwBufferLength)
        ++c.captured;
    else
        ++c.capturedShort;
}

void CALLBACK AudioEngine::PlaybackCallback(HWAVEOUT, UINT message, DWORD_PTR instance,
                                            DWORD_PTR param1, DWORD_PTR)
{
    if (message != WOM_DONE)
        return;
    AudioEngine* self = reinterpret_cast<AudioEngine*>(instance);
    ScopedLock guard(self->playedLock);
    self->playedList.push_back(reinterpret_cast<WAVEHDR*>(param1));
    // Marks when the last outstanding block came back; the playback loop measures a dry gap from
    // it.
    if (--self->playbackInDevice == 0)
        self->playbackDryAt = timeGetTime();
}

// ---- Media threads ----

DWORD WINAPI AudioEngine::CaptureMain(LPVOID self)
{
    static_cast<AudioEngine*>(self)->CaptureLoop();
    return 0;
}

DWORD WINAPI AudioEngine::ReceiveMain(LPVOID self)
{
    static_cast<AudioEngine*>(self)->ReceiveLoop();
    return 0;
}

DWORD WINAPI AudioEngine::PlaybackMain(LPVOID self)
{
    static_cast<AudioEngine*>(self)->PlaybackLoop();
    return 0;
}

void AudioEngine::CaptureLoop()
{
    VoicePacker packer;
    unsigned char datagram[VoicePacket::kDatagramBytes];
    while (!stopFlag.Get()) {
        std::list<WAVEHDR*> taken;
        {
            ScopedLock guard(captureLock);
            // Only a full set of kFrames headers is taken, oldest first in the order the device
            // returned them.
            if (captureQueue.size() >= static_cast<size_t>(VoicePacket::kFrames)) {
                auto end = captureQueue.begin();
                std::advance(end, VoicePacket::kFrames);
                taken.splice(taken.begin(), captureQueue, captureQueue.begin(), end);
            }
        }
        if (taken.empty()) {
            Sleep(kPollMs);
            continue;
        }
        packer.Reset();
        for (WAVEHDR* h : taken) {
            // Both the recorded length and the buffer length go to the packer, so a short block is
            // visible to it.
            packer.AddBlock(*GetCodecSet(), h->lpData, h->dwBytesRecorded, h->dwBufferLength);
            WaveHeader w(h);
            w.UnprepareCapture(captureDevice);
            w.Free();
        }
        // Seal returns how many bytes of datagram to send.
        int length = packer.Seal(*GetCryptoCore(), datagram);
        {
            ScopedLock guard(sendLock);
            // Checked again under sendLock: after SignalStop the taken blocks are not sent and not
            // requeued.
            if (stopFlag.Get())
                break;
            if (socket)
                socket->Send(datagram, length);
        }
        {
            ScopedLock guard(countsLock);
            ++counts.datagramsSent;
        }
        // Refills as many buffers as were taken, keeping the ring's size.
        QueueCaptureBuffers(static_cast<int>(taken.size()));
        Sleep(kPollMs);
    }
}

void AudioEngine::ApplyVolume()
{
    if (!volumeChosen.Get())
        return;
    uint32_t v = volume.Get();
    // The device level is set only on a change, or once more after each Start.
    if (volumeApplied && v == appliedVolume)
        return;
    appliedVolume = v;
    volumeApplied = true;
    waveOutSetVolume(playbackDevice, v);
}

void AudioEngine::ReceiveLoop()
{
    unsigned char datagram[UdpSocket::kReceiveBytes];
    DWORD lastLook = timeGetTime();
    while (!stopFlag.Get()) {
        ApplyVolume();
        const DWORD look = timeGetTime();
        // -1 without a socket; datagrams of 0 or 1 bytes are ignored.
        int length = socket ? socket->Receive(datagram) : -1;
        // In any other state, datagrams are read and discarded.
        if (length > 1 && state.Get() == kStateTalking) {
            std::list<Buf> blocks;
            UnpackVoiceDatagram(*GetCodecSet(), *GetCryptoCore(), datagram, length, blocks);
            {
                ScopedLock guard(countsLock);
                ++counts.datagramsReceived;
            }
            ScopedLock guard(playbackLock);
            int inDevice;
            {
                ScopedLock played(playedLock);
                // The played lock is nested inside the playback lock, in the same order the
                // playback loop uses.
                inDevice = playbackInDevice;
            }
            // It came after this thread's last look at the socket.
            const DWORD now = timeGetTime();
            // The pacer gets the arrival time, the block count, the backlog, and the gap since the
            // previous look: 3 queued plus 2 in the device gives a backlog of 5.
            pacer.Arrived(now, static_cast<int>(blocks.size()),
                          static_cast<int>(playbackQueue.size()) + inDevice, now - lastLook);
            // Set only when the queue was empty, so queuedSince marks the start of its current
            // nonempty spell.
            if (playbackQueue.empty())
                queuedSince = now;
            playbackQueue.splice(playbackQueue.end(), blocks);
        }
        // The time read before Receive becomes the next gap's start, so the gap covers the whole
        // wait.
        lastLook = look;
        Sleep(kPollMs);
    }
}

void AudioEngine::PlaybackLoop()
{
    // The first pass comes kPlaybackStartMs (200 ms) after the thread starts.
    Sleep(kPlaybackStartMs);
    DWORD lastPass = timeGetTime();
    while (!stopFlag.Get()) {
        // Reclaims finished blocks before writing more.
        FreePlayedBuffers();
        {
            ScopedLock guard(playbackLock);
            // The blocks not yet reported done, not the device's position:
            // under Wine the position counts what was copied into Wine's
            // own buffer, up to 100 ms before the reports, which follow
            // Wine's clock of the sound played; one thread moves both, so
            // the reports are never late against the position.
            int inDevice;
            {
                ScopedLock played(playedLock);
                inDevice = playbackInDevice;
            }
            const DWORD now = timeGetTime();
            // Later than the blocks written ahead last, with sound to
            // play: the device may have run dry while this thread was held.
            const DWORD late = now - lastPass;
            const DWORD ahead = PlaybackPacer::kLeadBlocks * PlaybackPacer::kBlockMs;
            lastPass = now;
            // Take decides how many blocks are due and counts the ones dropped or skipped, judging
            // silence by each block's level over kBlockSamples.
            PlaybackPacer::Pass pass = pacer.Take(now, playbackQueue, inDevice, [](const Buf& b) {
                return PlaybackPacer::Level(b.GetData(), PlaybackPacer::kBlockSamples);
            });
            // The device ran out while more of the call came: a gap heard,
            // the pacing's own where blocks waited from before it ran out.
            DWORD dryMs = 0;
            bool starved = false;
            // Dry gaps are measured only on passes that write, and only after the call's first
            // write.
            if (pass.due) {
                ScopedLock played(playedLock);
                // Ran out after this pass read the clock: no time yet.
                const int32_t since = static_cast<int32_t>(now - playbackDryAt);
                if (playbackBegun && playbackInDevice == 0 && since > 0) {
                    dryMs = static_cast<DWORD>(since);
                    // Starved when the queue's current spell began no later than the device ran
                    // dry, so blocks were waiting the whole gap.
                    starved = static_cast<int32_t>(playbackDryAt - queuedSince) >= 0;
                }
                playbackBegun = true;
            }
            // PlayFront pops the front block even when writing it fails.
            for (int i = 0; i < pass.due; ++i)
                PlayFront();
            pacer.Wrote(pass.due);
            ScopedLock counted(countsLock);
            if (dryMs) {
                ++counts.deviceDry;
                counts.deviceDryMs += dryMs;
                if (starved)
                    counts.starvedMs += dryMs;
            }
            counts.speechDropped += pass.dropped;
            counts.silenceLeftOut += pass.skipped;
            counts.blocksPlayed += pass.due;
            counts.reserveMs = pacer.ReserveMs();
            // Lateness beyond the lead counts as a stall only while sound was pending.
            if (late > ahead && (inDevice > 0 || !playbackQueue.empty() || pass.due)) {
                ++counts.stalls;
                counts.stalledMs += late - ahead;
            }
        }
        Sleep(kPlaybackPollMs);
    }
    ScopedLock guard(playbackLock);
    // Blocks left after the stop flag are discarded.
    playbackQueue.clear();
}

void AudioEngine::PlayFront()
{
    // Each write gets its own block, freed by FreePlayedBuffers after WOM_DONE.
    unsigned char* data = AllocBytes(VoicePacket::kBlockBytes);
    WaveHeader h;
    if (data && h.Attach(data, VoicePacket::kBlockBytes)) {
        std::memcpy(data, playbackQueue.front().GetData(), VoicePacket::kBlockBytes);
        {
            ScopedLock played(playedLock);
            // Counted before Play, so the callback's decrement cannot come first.
            ++playbackInDevice;
        }
        if (!h.Play(playbackDevice)) {
            ScopedLock played(playedLock);
            --playbackInDevice;
            h.Free();
        }
    } else {
        // When allocation or Attach fails, the block is not played but is still popped.
        FreeBytes(data);
    }
    playbackQueue.pop_front();
}
