// Call signalling: the requests and handlers of a voice call, its key
// exchange and its path probing. The dispatch takes 8/109 only when idle
// and no call is placed, 15, 16 and 9 only once the call is agreed, 11 and
// 14 only after a probe report, and 12 once the media is connected: by the
// side that placed the call, or by a callee once it accepted. Every end of
// a call stops its media here, on whichever thread takes the end. Each call
// has a number; the windows' requests name it, and do nothing once it is
// not the current call, and every end the windows are told of names the
// call it ended.
//
// The call's state, its number and whether it is on change only under the
// call lock, each change with its checks and the events that report it in
// one step: a window's request and a server's message take turns, and a
// message that finds its call over does nothing.
#include <winsock2.h>

#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"
#include "session/VoIPManager.h"
#include "wire/HostNames.h"

namespace {
const int32_t kIdle = 0;
const int32_t kAgreed = 1;
const int32_t kDirectProbing = 2;
const int32_t kServerProbing = 3;
const int32_t kReported = 4;
const int32_t kConnected = 5;
const int32_t kTalking = 6;
}  // namespace

uint32_t VoIPManager::BeginCall()
{
    if (++callNumber == 0)
        ++callNumber;
    callOn = true;
    caller.clear();
    return callNumber;
}

uint32_t VoIPManager::PlaceCall(const std::string& callee)
{
    // One step, the request sent in it: the connect thread's steps come
    // wholly before or after, so that neither the reply nor the end of the
    // wait for it falls between the call's start and its request.
    ScopedLock link(linkLock);
    ScopedLock guard(callLock);
    // One call at a time: an incoming call taken before the windows learnt
    // of it keeps its number, and this request never leaves. Not announced
    // as a request, so that the windows still open the taken call's page
    // when it rings.
    if (callOn) {
        handlerRegistry.Broadcast(VE_CallReply, VoipEventValue{kCallNotSent});
        return 0;
    }
    const uint32_t call = BeginCall();
    replyWait.Stamp();
    handlerRegistry.Broadcast(VE_CallRequested, VoipEventByte{1});
    // The cipher would cut a longer name and ring someone else: refused as
    // a call the server refuses, which the call page reports and closes on.
    if (!CryptoCore::NameFits(callee)) {
        callOn = false;
        handlerRegistry.Broadcast(VE_CallReply, VoipEventValue{kCallNotSent});
        return call;
    }
    if (!IsConnected())
        return call;
    CmdMsg message(CmdHeader::CallRequest);
    AppendBuf(message.GetFieldList(), GetCryptoCore()->EncryptName(callee));
    AppendInt4(message.GetFieldList(),
               GetCodecSet()->GetSupportedMask() | AudioEngine::GetSupportedModes());
    if (Send(message))
        requestedCall = call;
    return call;
}

VoIPManager::AcceptOutcome VoIPManager::AcceptCall(uint32_t call)
{
    AcceptOutcome outcome;
    {
        ScopedLock guard(callLock);
        // A call that ended before this accept was taken (the peer hung up
        // meanwhile) starts nothing: its end was taken already, and a newer
        // call was never accepted by the one who asked.
        if (!IsCurrentLocked(call))
            return kCallOver;
        // A second accept must not start a second set of media threads.
        if (mediaEngine.IsRunning())
            return kAccepted;
        // A request that no server agreed to yet has nobody to talk to.
        if (callState == kIdle)
            outcome = kCallOver;
        else
            outcome = StartMedia() ? kAccepted : kNoAudio;
        if (outcome != kAccepted)
            EndCallLocked();
    }
    if (outcome != kAccepted) {
        SendHangUp();
        return outcome;
    }
    CmdMsg message(CmdHeader::CallAccepted);
    AppendInt4(message.GetFieldList(), GetCodecSet()->GetType() | mediaEngine.GetCallMode());
    Send(message);
    return kAccepted;
}

bool VoIPManager::StartMedia()
{
    mediaEngine.SetState(AudioEngine::kStateTalking);
    if (!mediaEngine.Start())
        return false;
    // Talking before the acceptance goes out: the peer's, which answers it,
    // is taken from a callee only once it talks.
    callState = kTalking;
    return true;
}

void VoIPManager::StopCall()
{
    mediaEngine.SignalStop();
    mediaEngine.SetState(AudioEngine::kStateProbing);
    mediaEngine.Stop();
    requestedCall = 0;
    callState = kIdle;
    callOn = false;
}

void VoIPManager::EndCallLocked()
{
    StopCall();
    handlerRegistry.Broadcast(VE_CallEnded, VoipEventCall{callNumber});
}

void VoIPManager::SendHangUp()
{
    CmdMsg message(CmdHeader::CallEnded);
    Send(message);
}

void VoIPManager::EndCall()
{
    {
        ScopedLock guard(callLock);
        EndCallLocked();
    }
    SendHangUp();
}

bool VoIPManager::EndCall(uint32_t call)
{
    {
        ScopedLock guard(callLock);
        if (!IsCurrentLocked(call))
            return false;
        EndCallLocked();
    }
    SendHangUp();
    return true;
}

uint32_t VoIPManager::GetCurrentCall()
{
    ScopedLock guard(callLock);
    return callOn ? callNumber : 0;
}

bool VoIPManager::IsCurrentCall(uint32_t call)
{
    ScopedLock guard(callLock);
    return IsCurrentLocked(call);
}

uint32_t VoIPManager::RingingCallFrom(const std::string& name)
{
    ScopedLock guard(callLock);
    return callOn && !placedCall && callState == kConnected && name == caller ? callNumber : 0;
}

void VoIPManager::EndCallOnReset()
{
    ScopedLock guard(callLock);
    EndCallLocked();
}

bool VoIPManager::SendCommand43(uint32_t call)
{
    if (!IsCurrentCall(call))
        return false;
    CmdMsg message(CmdHeader::CallPageAnswer);
    return Send(message);
}

std::wstring VoIPManager::GetVerificationCode() const
{
    return GetCryptoCore()->GetVerificationCode();
}

bool VoIPManager::SendKeyOffer()
{
    BufList values;
    if (!GetCryptoCore()->MakeKeyOffer(values))
        return false;
    CmdMsg message(CmdHeader::KeyOffer);
    for (const Buf& value : values)
        AppendBuf(message.GetFieldList(), value);
    return Send(message);
}

bool VoIPManager::SendKeyAnswer()
{
    BufList values;
    if (!GetCryptoCore()->MakeKeyAnswer(values) || values.empty())
        return false;
    CmdMsg message(CmdHeader::KeyAnswer);
    AppendBuf(message.GetFieldList(), values.front());
    return Send(message);
}

bool VoIPManager::SendProbeReport(bool viaServer)
{
    CmdMsg message(CmdHeader::ProbeReport);
    AppendBool(message.GetFieldList(), viaServer);
    AppendBool(message.GetFieldList(), viaServer);
    return Send(message);
}

void VoIPManager::OnCallReply(CmdMsg& message, bool)
{
    int32_t code = 0;
    if (!message.GetReader().ReadU32(code).IsOk())
        return;
    if (serverStandIn)
        serverStandIn->TakingReply();
    // One step: an end of the call on a window's thread comes wholly before
    // it, and the reply finds its call over, or wholly after it, and ends
    // all that the reply began. The key offer goes out in the step too; the
    // link lock, which this thread holds already, comes first.
    ScopedLock link(linkLock);
    ScopedLock guard(callLock);
    // Only the reply to this side's own request counts, while its call is
    // on: an unasked or a repeated one, or one for a call that has ended,
    // would offer keys for a call nobody is placing and leave the state
    // agreed with no call on, where every incoming call is ignored.
    const uint32_t call = requestedCall;
    requestedCall = 0;
    if (!IsCurrentLocked(call))
        return;
    handlerRegistry.Broadcast(VE_CallReply, VoipEventValue{code});
    if (code != 0) {
        StopCall();
        return;
    }
    SendKeyOffer();
    peerAccepted = false;
    placedCall = true;
    callState = kAgreed;
}

void VoIPManager::OnIncomingCall(CmdMsg& message, bool twin)
{
    BufReader& reader = message.GetReader();
    TextPair names;
    int32_t offer = 0;
    if (!ReadText(reader, twin, names.first) || !ReadText(reader, twin, names.second)
        || !reader.ReadU32(offer).IsOk())
        return;
    ScopedLock guard(callLock);
    // A call placed here counts from its request on, before any state
    // shows it: a second call is ignored while one is on.
    if (callOn || callState != kIdle)
        return;
    BeginCall();
    caller = names.first;
    peerAccepted = false;
    placedCall = false;
    callState = kAgreed;
    GetCodecSet()->Negotiate(offer);
    mediaEngine.AgreeCallMode(offer);
    handlerRegistry.Broadcast(VE_IncomingCall, names);
}

bool VoIPManager::IsSettingUpCall()
{
    // The server may pass the key messages on after it has started the
    // probing, so they count until the media runs; once it runs, a new key
    // would change the cipher under the audio threads.
    const int32_t state = callState;
    return state >= kAgreed && state <= kConnected && !mediaEngine.IsRunning();
}

void VoIPManager::OnKeyOffer(CmdMsg& message, bool)
{
    if (!IsSettingUpCall()) return;
    BufReader& reader = message.GetReader();
    BufList offer(3);
    for (Buf& value : offer)
        if (!reader.ReadBuf(value).IsOk())
            return;
    GetCryptoCore()->AcceptKeyOffer(offer);
    SendKeyAnswer();
}

void VoIPManager::OnKeyAnswer(CmdMsg& message, bool)
{
    if (!IsSettingUpCall()) return;
    BufList answer(1);
    if (message.GetReader().ReadBuf(answer.front()).IsOk())
        GetCryptoCore()->FinishKeyAnswer(answer);
}

void VoIPManager::OnProbeTarget(CmdMsg& message, bool twin)
{
    BufReader& reader = message.GetReader();
    std::string host;
    uint16_t port = 0;
    if (ReadText(reader, twin, host) && reader.ReadU16(port).IsOk())
        mediaEngine.SendProbe(host, port, identity);
}

void VoIPManager::OnPeerAddress(CmdMsg& message, bool)
{
    BufReader& reader = message.GetReader();
    uint32_t address = 0;
    uint16_t port = 0;
    if (reader.ReadU32(address).ReadU16(port).IsOk())
        mediaEngine.SetRemote(address, port);
}

void VoIPManager::OnDirectProbing(CmdMsg& message, bool)
{
    IPv4Address peer;
    if (!message.GetReader().ReadIPv4Address(peer).IsOk())
        return;
    ScopedLock guard(callLock);
    // The dispatch found the call agreed; it may have ended since.
    if (!IsInStateLocked(kAgreed))
        return;
    mediaEngine.SetState(AudioEngine::kStateProbing);
    mediaEngine.SetRemote(peer.address, static_cast<uint16_t>(peer.port));
    callState = kDirectProbing;
    handlerRegistry.Broadcast(VE_ProbeStatus, VoipEventText{"Direct probing..."});
}

void VoIPManager::OnServerProbing(CmdMsg& message, bool)
{
    BufReader& reader = message.GetReader();
    std::string host;
    uint16_t port = 0;
    uint32_t address = 0;
    // Resolved before the call lock is taken: a name's lookup may last
    // seconds, and the window's requests must not wait for it. A relay that
    // does not resolve leaves the remote as it was; the report still goes,
    // and the server decides.
    const bool resolved = reader.ReadString(host).ReadU16(port).IsOk() && ResolveHost(host.c_str(), address);
    ScopedLock guard(callLock);
    if (!IsInStateLocked(kReported))
        return;
    mediaEngine.SignalStop();
    mediaEngine.SetState(AudioEngine::kStateProbing);
    if (resolved)
        mediaEngine.SetRemote(ntohl(address), port);
    callState = kServerProbing;
    handlerRegistry.Broadcast(VE_ProbeStatus, VoipEventText{"Server probing..."});
}

void VoIPManager::OnMediaConnected(CmdMsg&, bool)
{
    ScopedLock guard(callLock);
    if (!IsInStateLocked(kReported))
        return;
    callState = kConnected;
    handlerRegistry.Broadcast(VE_MediaConnected);
}

void VoIPManager::EndUnansweredCall()
{
    ScopedLock link(linkLock);
    ScopedLock guard(callLock);
    // A call placed here is on and idle until its reply comes.
    if (!IsInStateLocked(kIdle) || !replyWait.Expired())
        return;
    const bool asked = requestedCall == callNumber;
    StopCall();
    handlerRegistry.Broadcast(VE_CallReply, VoipEventValue{kCallUnanswered});
    if (asked)
        SendHangUp();
}

void VoIPManager::ReportProbedPath()
{
    ScopedLock link(linkLock);
    ScopedLock guard(callLock);
    if (!IsInStateLocked(kDirectProbing) && !IsInStateLocked(kServerProbing))
        return;
    SendProbeReport(callState == kServerProbing);
    callState = kReported;
}

void VoIPManager::OnCallAccepted(CmdMsg& message, bool)
{
    BufReader& reader = message.GetReader();
    int32_t type = 0, mode = 0;
    if (!reader.ReadU32(type).ReadU32(mode).IsOk())
        return;
    ScopedLock guard(callLock);
    // A callee's media starts with its user's accept alone: an acceptance
    // while its call still rings would open the microphone unasked. It is
    // dropped before it counts, so that the one after the accept still does.
    if (!IsInStateLocked(kTalking) && !(IsInStateLocked(kConnected) && placedCall))
        return;
    // Once a call: a repeated acceptance would start the call page's
    // call-started sound again.
    if (peerAccepted)
        return;
    peerAccepted = true;
    GetCodecSet()->SetType(type);
    mediaEngine.SetCallMode(mode);
    handlerRegistry.Broadcast(VE_PeerAccepted);
}

void VoIPManager::OnCallEnded(CmdMsg&, bool)
{
    // The media ends here, not when a window learns of the end: no window
    // may be left to (its page can close before it polls), and until then
    // the microphone would go on sending.
    ScopedLock guard(callLock);
    // A call placed here that the server has not agreed to yet is one
    // the peer cannot have ended: this is the late end of the call
    // before it (the peer's hang-up crossed this user's own), and the
    // new call goes on.
    if (callOn && callState == kIdle)
        return;
    EndCallLocked();
}

void VoIPManager::OnCallSignal(CmdMsg&, bool)
{
    handlerRegistry.Broadcast(VE_CallPageSignal);
}
