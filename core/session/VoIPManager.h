// The session manager: owns the link to the relay server, keeps it connected
// (primary, secondary, and back to the primary), signs the user in, runs every
// received command on its connect thread and reports to the windows as events.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Locks.h"
#include "events/HandlerRegistry.h"
#include "media/AudioEngine.h"
#include "session/ContactTable.h"
#include "wire/Buf.h"
#include "wire/CmdMsg.h"
#include "wire/StreamConnection.h"

class FileTransferSession;

// Marks the objects that build and send requests; no operations of its own.
class VoIPMessageSender {
};

class VoIPManager : public Net::TCPStreamCmdHandler, public VoIPMessageSender {
public:
    static const uint32_t kPumpPeriodMs = 100;
    static const uint32_t kRetryPauseMs = 1000;
    static const uint32_t kResetPauseMs = 3000;
    static const uint32_t kWatchdogPeriodMs = 5000;
    // Successful primary tests that only count; the next one returns to it.
    static const int32_t kFallbackTestsCounted = 3;
    // Enciphered identity and user name are made in an area of this size.
    static const uint32_t kLoginArea = 1024;
    // A received chat text is shown up to this many UTF-16 units, then
    // kChatCutMark. The sending window takes 255 characters; a longer text
    // comes from no honest peer, and the windows lay out what they get.
    static constexpr size_t kMaxChatTextUnits = 4096;
    static constexpr wchar_t kChatCutMark = L'\x2026';
    // How long a placed call waits for the server's reply (7). The server
    // answers a request itself, at once; a server that has said nothing for
    // the link's receive period is taken as lost, so one that keeps the
    // link alive that long without an answer will not answer. Beyond it:
    // the pump pass on which the request leaves, and the two on which the
    // reply is read (its length, then its body).
    static constexpr uint32_t kCallReplyWaitMs = StreamConnection::kReceivePeriod + 3 * kPumpPeriodMs;
    // The codes of a refused call request (event 10) that no server sends,
    // the core's own: the request never left (another call is on, or the
    // callee's name cannot travel), or the server never answered it.
    static constexpr int32_t kCallNotSent = -1;
    static constexpr int32_t kCallUnanswered = -2;

    VoIPManager();
    ~VoIPManager();
    VoIPManager(const VoIPManager&) = delete;
    VoIPManager& operator=(const VoIPManager&) = delete;

    // ---- lifecycle ----
    // False when already started (nothing changes) or a thread cannot start.
    bool Start(const char* serverHost, uint16_t serverPort, const char* userName,
               const char* password, uint16_t udpPortBase);
    // Ends both threads and the session, and returns once they have ended.
    // Safe from any thread but the core's own, and more than once: a stop
    // that another thread began is waited for, and then there is nothing
    // left to stop.
    void Stop();
    // The same, but waits at most waitMs for the threads: false when they
    // have not ended by then, and the core is left stopping, for a later
    // Stop to finish.
    bool StopWithin(uint32_t waitMs);
    // Stops begun, on any thread, that have not returned yet.
    int StopsUnderway() const { return stopsUnderway; }
    // Callable from any thread; the link is closed under the link lock, so
    // never in the middle of a pump. A connect in progress gives up.
    void ResetSession();
    void SetDropConnection(bool drop) { dropConnection = drop; }
    bool GetDropConnection() const { return dropConnection; }
    bool IsStopping() { return stopFlag.Get(); }
    void SetStopFlag(bool stop);
    bool IsOnSecondary() const { return onSecondary; }
    uint16_t GetServerPort() const { return serverPort; }
    const std::string& GetIdentity() const { return identity; }
    std::string GetOwnName();
    uint16_t GetLocalUdpPort() const { return localUdpPort; }
    AudioEngine& GetAudioEngine() { return mediaEngine; }
    HandlerRegistry& GetHandlerRegistry() { return handlerRegistry; }
    bool IsConnected() const { return serverStandIn || link.IsConnected(); }
    // From an accepted session reply until the next reset or stop.
    bool IsSignedIn() const { return sessionReady; }
    // The server has refused the credentials since the last start: no
    // further attempt is made with them, until a stop or the next start.
    bool IsSignInRefused() const { return signInRefused; }

    // A test's stand-in for the server, in place of the link: what the
    // manager sends goes to it, as to the link of a signed-in session that
    // no reset closes; and it learns where a reply to a call request has
    // been read and is about to be taken, a point a test may hold while
    // the user's requests come in. Null puts the link back.
    class ServerStandIn {
    public:
        // True when the message was taken, as the link's Queue.
        virtual bool Take(CmdMsg& message) = 0;
        virtual void TakingReply() {}

    protected:
        ~ServerStandIn() {}
    };
    void SetServerStandIn(ServerStandIn* standIn) { serverStandIn = standIn; }

    // ---- commands ----
    // The one send path: queues the message on the link under the link lock.
    // Only the sign-in commands go out before the session is signed in: any
    // other would reach the server ahead of its session and be dropped there.
    bool Send(CmdMsg& message);
    int HandleCmd(CmdMsg& message) override;
    // The connect thread's step after each pass of the link, outside the
    // link lock: a new pad that a session reply brought is saved, which may
    // wait for another program that holds its file, and that sign-in is
    // completed, or refused when the pad could not be kept.
    void SaveReceivedPad();

    // ---- sign-in ----
    // RegisterDevice refuses an overlong device name the same way.
    bool SendLogin();
    void SendSessionRequest();
    void RegisterDevice(const std::string& deviceName, const std::string& deviceKind);
    void SendCommand120();

    // ---- contacts, keys and chat ----
    // A name longer than CryptoCore::kMaxNameLength cannot travel: the
    // requests refuse it (false, or their failure event) instead of cutting it.
    void GetContacts(ContactTable& out);
    void SendContactQueries();
    bool SendContactQuery(const std::string& name);
    bool RequestPeerKey(const std::string& name);
    bool SendChatMessage(const std::string& name, const std::wstring& text);
    bool EncryptForContact(const std::string& name, const std::wstring& text, Buf& cipher);
    void StorePeerKey(const std::string& name, const Buf& key);
    void RemovePeerKey(const std::string& name);
    bool HasPeerKey(const std::string& name);
    void AddContact(const std::string& name);

    // ---- calls ----
    // The media of a call ends with the call, whichever way it ends: the
    // peer's hang-up, this side's, a refusal, a failed start or a reset.
    // No window needs to be left to stop it.
    //
    // Every call, placed here or taken from a peer, has a number of its own
    // (never 0), and is the current call until it ends. A window's request
    // names the call it is about; one for a call that is no longer the
    // current one does nothing, so that a late request of an old call's page
    // never reaches a newer call. Every end the windows are told of (event
    // 17) names the call that ended, or, when none was on, the last one.
    // The peer's hang-up ends only a call the server has agreed to: one
    // that comes while this side's request waits for its reply is a late
    // one of the call before.
    // Returns the number of the new call; 0, with the request refused as
    // never sent (event 10), while another call is on.
    uint32_t PlaceCall(const std::string& callee);
    enum AcceptOutcome {
        kAccepted,
        // The call is no longer the current one, or was agreed with nobody:
        // nothing started.
        kCallOver,
        // The microphone or the speaker could not be opened: the call ended.
        kNoAudio,
    };
    // Anything but kAccepted leaves no call running; the end of a current
    // call is reported as any end.
    AcceptOutcome AcceptCall(uint32_t call);
    // True when it ended the call.
    bool EndCall(uint32_t call);
    // Ends whatever call there is, and tells the peer and the windows so
    // even when there is none: the console client's hang-up.
    void EndCall();
    bool SendCommand43(uint32_t call);
    // The current call's number; 0 when no call is on.
    uint32_t GetCurrentCall();
    bool IsCurrentCall(uint32_t call);
    // The current call when it is one from that caller whose media is
    // connected and which waits for this side's answer; else 0.
    uint32_t RingingCallFrom(const std::string& name);
    std::wstring GetVerificationCode() const;
    int32_t GetCallState() const { return callState; }
    bool SendProbeReport(bool viaServer);
    // The connect thread's step after each pass of the link: the path set up
    // while probing is reported, and the call waits for the server's word.
    void ReportProbedPath();
    // The connect thread's step after each pass, and between its attempts
    // to connect: a placed call without the server's reply for
    // kCallReplyWaitMs ends as one that could not be placed (event 10 with
    // kCallUnanswered), and the server, which may have taken the request,
    // learns of the hang-up.
    void EndUnansweredCall();

    // ---- file transfers ----
    // The outcome comes as event 26 or 27; transferId is filled once made.
    void OfferFile(const std::string& recipient, const std::wstring& path,
                   const std::wstring& fileName, std::string& transferId);
    // A receive that cannot start is reported as event 26 with the
    // transfer's identifier, the path and why: the target cannot be written
    // (68), the transfer runs already (69), or the offer is no longer open
    // because the sender withdrew it (83), it failed (97) or the link was
    // lost (74). An offer that is no longer open touches no file.
    void AcceptFileOffer(const std::string& mid, const std::wstring& path,
                         const std::wstring& label, const std::string& transferId, uint32_t size);
    // What a cancel did: it ended the transfer; it came while the transfer
    // was ending another way, whose event is on its way; or there was no
    // such transfer, and so the end of any that ran was reported already.
    enum CancelOutcome { kCancelledHere, kEndedMeanwhile, kNoSuchTransfer };
    // Also refuses an offer not yet accepted.
    CancelOutcome CancelFileTransfer(const std::string& transferId);
    // Cancels every transfer, and returns once the link has sent the
    // cancels or after waitMs: the peers must learn of them before the
    // core stops.
    void CancelAllTransfers(uint32_t waitMs);
    int CountOutgoingTransfers();
    int CountIncomingTransfers();

private:
    // Ends a connect on a stop, or on a reset since the connect began.
    class AttemptWatch;

    static DWORD WINAPI ConnectThreadProc(void* manager);
    static DWORD WINAPI WatchdogThreadProc(void* manager);
    bool Initialise();
    std::string ChooseServerHost();
    bool ConnectToServer();
    void RunConnection();
    void RunWatchdog();
    bool TestPrimaryServer();
    // Sleeps, but wakes at once when Stop is called.
    void Pause(uint32_t ms);
    // The identity, user name and password digest every login command starts with.
    void AppendLoginFields(CmdMsg& message);

    // ---- incoming commands ----
    // A text of the message: plain in a first-set type, enciphered with the
    // built-in key in its twin.
    bool ReadText(BufReader& reader, bool twin, std::string& text) const;
    void OnUpdateNotice(CmdMsg& message, bool twin);
    void OnLoginStep(CmdMsg& message, bool twin);
    void OnRegistrationReply(CmdMsg& message, bool twin);
    void OnSessionReply(CmdMsg& message, bool twin);
    void OnContactList(CmdMsg& message, bool twin);
    void ReadContactList(CmdMsg& message, bool twin);
    void ReadContacts(CmdMsg& message, bool twin, ContactTable& table) const;
    // The sign-in's end, once the pad is settled: the pad key, the contacts,
    // signed in.
    void CompleteSignIn(uint32_t padOffset, bool newPad, const ContactTable& list);
    void OnContactState(CmdMsg& message, bool twin);
    void OnContactKey(CmdMsg& message, bool twin);
    void OnChatText(CmdMsg& message, bool twin);
    void OnAddContactReply(CmdMsg& message, bool twin);
    void PostText(VoipEventKind kind, int32_t languageId);
    // The server refused the credentials: they are not tried again.
    void RefuseCredentials();

    // ---- call signalling ----
    void OnCallReply(CmdMsg& message, bool twin);
    void OnIncomingCall(CmdMsg& message, bool twin);
    void OnKeyOffer(CmdMsg& message, bool twin);
    void OnKeyAnswer(CmdMsg& message, bool twin);
    void OnProbeTarget(CmdMsg& message, bool twin);
    void OnPeerAddress(CmdMsg& message, bool twin);
    void OnDirectProbing(CmdMsg& message, bool twin);
    void OnServerProbing(CmdMsg& message, bool twin);
    void OnMediaConnected(CmdMsg& message, bool twin);
    void OnCallAccepted(CmdMsg& message, bool twin);
    void OnCallEnded(CmdMsg& message, bool twin);
    void OnCallSignal(CmdMsg& message, bool twin);
    // From the agreement until the media runs.
    bool IsSettingUpCall();
    bool SendKeyOffer();
    bool SendKeyAnswer();
    // A reset ends the call here: no later incoming call may find the state
    // busy. The windows learn of it as of any end, of the last call when
    // none is on.
    void EndCallOnReset();
    // Under the call lock: starts the media and talks; false when it cannot start.
    bool StartMedia();
    // Under the call lock: a new call is the current one; its number.
    uint32_t BeginCall();
    // Under the call lock.
    bool IsCurrentLocked(uint32_t call) const { return call != 0 && call == callNumber && callOn; }
    // Under the call lock: a call is on, in that state.
    bool IsInStateLocked(int32_t state) const { return callOn && callState == state; }
    // Under the call lock: stops the media and returns to idle; the current
    // call has ended.
    void StopCall();
    // Under the call lock: the same, and the windows learn of the end in
    // the same step, so that nothing they hear of the call comes after it.
    // The end names the call, or the last one when none was on.
    void EndCallLocked();
    // Tells the peer of this side's hang-up.
    void SendHangUp();

    // ---- file transfers ----
    // Shared, so that a window's cancel cannot delete a session while the
    // connect thread works with it: the last holder deletes it.
    typedef std::shared_ptr<FileTransferSession> TransferPtr;
    typedef std::map<std::string, TransferPtr> TransferMap;
    static bool NewTransferId(std::string& id);
    // False when the identifier is taken.
    bool AddOutgoingTransfer(const std::string& id, const TransferPtr& session);
    TransferPtr FindOutgoingTransfer(const std::string& id);
    TransferPtr FindIncomingTransfer(const std::string& id);
    // The same, answering an unknown identifier with 33.
    TransferPtr FindOutgoingTransferOrRefuse(const std::string& id);
    TransferPtr FindIncomingTransferOrRefuse(const std::string& id);
    // Whoever takes a transfer out of its map ends it: nobody else can.
    // With reportLater its identifier is kept among the ending ones until
    // EndedTransfer has told the windows how it ended (kind 28 with the
    // text, 30 or 34).
    TransferPtr TakeTransfer(const std::string& id, bool reportLater = true);
    // keptAt: where a received file was kept other than at its target.
    void EndedTransfer(const std::string& id, VoipEventKind kind, const std::string& text = std::string(),
                       const std::wstring& keptAt = std::wstring());
    // Ends the transfer unless something else did: tells the peer (33, when
    // tellPeer) and this side's windows (28).
    void FailTransfer(const std::string& id, int32_t localText, bool tellPeer = true);
    // An offer that was announced to the windows: open until it is
    // accepted or refused; closed (with the text that says why) when the
    // sender withdrew it or the link was lost.
    void CloseOffer(const std::string& id, int32_t why);
    // The offer's state: 0 while it is open, else the text of why it closed.
    int32_t OfferState(const std::string& id);
    // The same, and the offer forgotten. Given a session, an open offer
    // becomes that incoming transfer in the same step (69 when the
    // identifier is taken).
    int32_t TakeOffer(const std::string& id, const TransferPtr& session = TransferPtr());
    // True when a running receive writes the same target.
    bool IsReceivingInto(const std::wstring& fullPath);
    // The last chunk of a receive is written: the transfer leaves the
    // incoming map, and its last acknowledgement waits until the file is
    // in its place, so that the sender's "complete" means it is there.
    void StartFinishing(const std::string& id, uint32_t lastChunk);
    // Puts a whole received file in its place and acknowledges its last
    // chunk. While another program holds the target this is tried again at
    // every pass for a while; then, or when final, the file is kept beside
    // the target, and its page told where. Only a file that could not be
    // written whole fails.
    void FinishReceive(const std::string& id, bool final);
    void FinishReceives(bool final);
    // A received file that is whole, being put in place or acknowledged:
    // the sender's commands for it change nothing more.
    bool IsWholeReceive(const std::string& id);
    // The sender ended such a transfer (37, 28 or 31): true when it was
    // one, which then expects nothing more of it.
    bool PeerEndedWholeReceive(const std::string& id);
    // A reset drops every transfer, and the windows learn of each; the
    // peers learn of it once the session is signed in again.
    void DropTransfers();
    // The cancels a reset could not send: one for each dropped transfer.
    void SendOwedCancels();
    void PumpFileTransfers();
    bool SendTransferCommand(uint32_t type, const std::string& id);
    bool SendTransferError(const std::string& id, int32_t languageId);
    bool SendChunkAck(const std::string& id, uint32_t number);
    void OnFileOffer(CmdMsg& message, bool twin);
    void OnFileKeyRequest(CmdMsg& message, bool twin);
    void OnFileKeyWrapped(CmdMsg& message, bool twin);
    void OnFileReady(CmdMsg& message, bool twin);
    void OnFileChunk(CmdMsg& message, bool twin);
    void OnFileChunkAck(CmdMsg& message, bool twin);
    void OnFileDone(CmdMsg& message, bool twin);
    void OnFileFailed(CmdMsg& message, bool twin);
    void OnFileCancelled(CmdMsg& message, bool twin);

    typedef void (VoIPManager::*Handler)(CmdMsg& message, bool twin);
    struct Route {
        uint32_t type;
        Handler handler;
        bool twin;
        // The call state the command is taken in; kAnyState takes it always.
        int32_t callState;
    };
    static const int32_t kAnyState = -1;
    static const Route kRoutes[];
    // The row that takes the type in the given call state, if any.
    static const Route* FindRoute(uint32_t type, int32_t state);

    HandlerRegistry handlerRegistry;
    StreamConnection link;
    CriticalSection linkLock;
    HANDLE connectThread;
    HANDLE watchdogThread;
    std::string serverHost;
    uint16_t serverPort;
    std::string userName;
    std::string password;
    std::string identity;
    std::string ownName;
    uint16_t localUdpPort;
    Buf encryptedUserName;
    Buf encryptedIdentity;
    ContactTable contacts;
    CriticalSection contactsLock;
    AudioEngine mediaEngine;
    LockedBool stopFlag;
    CEvent stopEvent;
    std::atomic<bool> dropConnection;
    // Written under the call lock only; the dispatch reads it without, to
    // choose a handler, which looks again under the lock.
    std::atomic<int32_t> callState;
    std::map<std::string, Buf> peerKeys;
    CriticalSection peerKeysLock;
    TransferMap outgoingTransfers;
    CriticalSection outgoingLock;
    TransferMap incomingTransfers;
    CriticalSection incomingLock;
    // Identifiers of the transfers that resets dropped since the last
    // sign-in; guarded by the outgoing lock.
    std::vector<std::string> cancelsOwed;
    // Transfers taken out of their maps whose end is not yet reported;
    // guarded by the outgoing lock.
    std::set<std::string> endingTransfers;
    // Received files that are whole but not yet in place, by identifier;
    // guarded by the incoming lock.
    struct FinishingReceive {
        TransferPtr session;
        uint32_t lastChunk;
        // When the first try to put it in place was made.
        uint32_t since;
        // The sender ended the transfer, or a reset did: nothing more is
        // sent for it.
        bool peerEnded;
    };
    std::map<std::string, FinishingReceive> finishingReceives;
    // Received files whose last chunk was acknowledged; the sender's end
    // (37) is still due. Guarded by the incoming lock.
    std::set<std::string> receivesAwaitingEnd;
    // Offers announced to the windows and not yet answered, by identifier:
    // 0 while open, else the text of why they closed; guarded by the
    // incoming lock.
    std::map<std::string, int32_t> offers;
    std::atomic<int32_t> hostIndex;
    std::atomic<bool> onSecondary;
    std::atomic<int32_t> fallbackSuccesses;
    std::atomic<bool> sessionReady;
    // The server refused the credentials (a refused login step, or a
    // session reply of status 4). They are not tried again: the connect
    // thread makes no further attempt until the next Start.
    std::atomic<bool> signInRefused{false};
    // Raised by every reset, so that a connect learns of one made while it waited.
    std::atomic<uint32_t> resetCount;
    // Held around every change of the call's state, with the media's start
    // or stop and the events that report it: a window's request and the
    // connect thread's messages take turns, so no media outlives the end it
    // raced and no message changes a call that ended. Taken inside the link
    // lock: a step that sends while it holds it takes the link lock first
    // (the connect thread's handlers hold that already); any other step
    // never sends while it holds it.
    CriticalSection callLock;
    // The number of the current call, or of the last one once it ended, and
    // whether it is still on; the caller of an incoming one. Guarded by the
    // call lock, as all below.
    uint32_t callNumber = 0;
    bool callOn = false;
    std::string caller;
    // The call whose request is out and whose reply (7) is not yet in; 0
    // for none. A reply that nobody asked for, a second one, or one for a
    // call that has ended is ignored.
    uint32_t requestedCall = 0;
    // Stamped as a call is placed: its wait for the reply.
    IntervalTimer replyWait{kCallReplyWaitMs};
    // The peer's acceptance of the call being set up has come: a repeated
    // one is ignored. Cleared when a call is agreed.
    bool peerAccepted = false;
    // This side placed the call being set up: the server agreed to its
    // request. Only then is an acceptance taken before this side's own.
    // Set whenever a call is agreed, the only way to the states that read it.
    bool placedCall = false;
    // Held by Start and Stop: one at a time, so that no two threads wait
    // on and close the same thread handles.
    CriticalSection lifecycleLock;
    std::atomic<int> stopsUnderway{0};
    ServerStandIn* serverStandIn = nullptr;
    // A new pad a session reply brought, with what the sign-in needs after
    // it is saved; the connect thread's only.
    struct ReceivedPad {
        bool due = false;
        Buf pad;
        uint32_t padOffset = 0;
        ContactTable contacts;
        // The reset count the reply came in.
        uint32_t resets = 0;
    };
    ReceivedPad receivedPad;
};

VoIPManager* GetVoIPManager();
