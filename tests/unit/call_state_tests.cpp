// The call state machine as the dispatch drives it, fed with server bodies:
// which command is taken in which state, and what each one changes. There
// is no link: nothing the handlers send leaves, unless a case puts a stand-in
// for the server in its place.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallModel.h"
#include "crypto/CryptoCore.h"
#include "media/CodecSet.h"
#include "media/UdpSocket.h"
#include "ProcessCounts.h"
#include "ServerBody.h"
#include "session/VoIPManager.h"

namespace {

class CallState : public ::testing::Test {
protected:
    // The keys: an agreed call offers its own.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(GetCodecSet()->Init());
        ASSERT_TRUE(GetCryptoCore()->GenerateKeys());
    }

    void SetUp() override
    {
        manager.reset(new VoIPManager);
        manager->GetHandlerRegistry().RegisterHandler(&events);
    }
    void TearDown() override
    {
        manager->GetHandlerRegistry().Clear();
        Events();
    }

    void Deliver(const Body& body) { DeliverBody(*manager, body.bytes, body.bytes.size()); }
    std::vector<std::string> Events() { return DrainEvents(events); }

    // An incoming call from alice with the given offer; its number is kept.
    void Ring(uint32_t offer = 0x30F, bool twin = false)
    {
        Deliver(Body(twin ? 109 : 8, twin).Text("alice@pelvane.test").Text("Alice").U32(offer));
        call = manager->GetCurrentCall();
    }
    void DirectProbing() { Deliver(Body(9).U32(0x7F000001).U32(11500)); }
    // The last call rung, as its page accepts it.
    bool Accept() { return manager->AcceptCall(call) == VoIPManager::kAccepted; }

    std::unique_ptr<VoIPManager> manager;
    CoreMessageHandler events;
    uint32_t call = 0;
};

typedef std::vector<std::string> Seen;

TEST_F(CallState, AnIncomingCallIsTakenOnlyWhileIdle)
{
    Ring(0x30F, true);
    EXPECT_EQ(1, manager->GetCallState());
    EXPECT_EQ(Seen{"14:alice@pelvane.test|Alice"}, Events());
    EXPECT_EQ(CodecSet::kAmrMode1, GetCodecSet()->GetType());
    EXPECT_EQ(256, manager->GetAudioEngine().GetCallMode());

    // Busy: a second call is ignored, the state stays.
    Ring(0x208);
    EXPECT_EQ(1, manager->GetCallState());
    EXPECT_EQ(Seen{}, Events());
    EXPECT_EQ(CodecSet::kAmrMode1, GetCodecSet()->GetType());
}

// One call at a time, whichever came first: a call placed here and not yet
// answered by the server keeps a peer's call out, and a peer's call taken
// before the windows learnt of it refuses this user's request without a
// trace of it on the wire or in the state.
TEST_F(CallState, APlacedCallAndAnIncomingOneExcludeEachOther)
{
    const uint32_t placed = manager->PlaceCall("bob@pelvane.test");
    ASSERT_NE(0u, placed);
    EXPECT_EQ(Seen{"11"}, Events());
    Ring();
    EXPECT_EQ(Seen{}, Events());
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_TRUE(manager->IsCurrentCall(placed));
    EXPECT_EQ(placed, call);

    // Once the placed call ended, a peer's call is taken again.
    EXPECT_TRUE(manager->EndCall(placed));
    Events();
    Ring();
    const uint32_t incoming = call;
    ASSERT_NE(0u, incoming);
    EXPECT_EQ(Seen{"14:alice@pelvane.test|Alice"}, Events());

    EXPECT_EQ(0u, manager->PlaceCall("bob@pelvane.test"));
    EXPECT_EQ(Seen{"10:-1"}, Events());
    EXPECT_EQ(1, manager->GetCallState());
    EXPECT_TRUE(manager->IsCurrentCall(incoming));
    // The server's reply to a request that never left is not taken.
    Deliver(Body(7).U32(0));
    EXPECT_EQ(Seen{}, Events());
}

TEST_F(CallState, ProbingCommandsCountOnlyInTheirState)
{
    // Direct probing while idle is ignored.
    DirectProbing();
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_EQ(Seen{}, Events());

    Ring();
    Events();
    // Server probing and media connected need a probe report first.
    Deliver(Body(14).Str("127.0.0.1").U32(20016));
    Deliver(Body(11));
    EXPECT_EQ(1, manager->GetCallState());
    EXPECT_EQ(Seen{}, Events());

    DirectProbing();
    EXPECT_EQ(2, manager->GetCallState());
    EXPECT_EQ(Seen{"12:Direct probing..."}, Events());
    // A second one, and server probing before the report, change nothing.
    DirectProbing();
    Deliver(Body(14).Str("127.0.0.1").U32(20016));
    EXPECT_EQ(2, manager->GetCallState());
    EXPECT_EQ(Seen{}, Events());
}

TEST_F(CallState, KeysAndAcceptanceAreRefusedOutsideTheirState)
{
    CryptoCore* crypto = GetCryptoCore();
    ASSERT_TRUE(crypto->GenerateKeys());
    std::wstring before = crypto->GetVerificationCode();
    BufList offer;
    ASSERT_TRUE(crypto->MakeKeyOffer(offer));
    Body keyOffer(15);
    for (const Buf& v : offer)
        keyOffer.Blob(v);

    // Idle: an offer would re-key the voice cipher of whatever runs.
    Deliver(keyOffer);
    EXPECT_EQ(before, crypto->GetVerificationCode());
    // The peer's acceptance before the media is connected is ignored.
    Deliver(Body(12).U32(CodecSet::kAmrMode7).U32(512));
    EXPECT_EQ(Seen{}, Events());

    // Agreed: the offer is taken.
    Ring();
    Events();
    Deliver(keyOffer);
    const std::wstring agreed = crypto->GetVerificationCode();
    EXPECT_NE(before, agreed);
    EXPECT_EQ(5u, manager->GetVerificationCode().size());

    // The server may start the probing before it passes a key on: an offer
    // is still taken while the path is probed.
    DirectProbing();
    ASSERT_EQ(2, manager->GetCallState());
    ASSERT_TRUE(crypto->MakeKeyOffer(offer));
    Body later(15);
    for (const Buf& v : offer)
        later.Blob(v);
    Deliver(later);
    EXPECT_NE(agreed, crypto->GetVerificationCode());
}

TEST_F(CallState, ARefusalOrAnEndReturnsToIdleAndAStrayReplyIsIgnored)
{
    // No call was placed: a reply of either kind changes nothing.
    for (uint32_t code : {0u, 3u}) {
        Deliver(Body(7).U32(code));
        EXPECT_EQ(0, manager->GetCallState());
        EXPECT_EQ(Seen{}, Events());
    }
    Ring();
    Events();
    Deliver(Body(13));
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_EQ(Seen{Ended(call)}, Events());
    // Hang-up while idle still reports the end, of the last call, and so
    // does the peer's.
    manager->EndCall();
    EXPECT_EQ(Seen{Ended(call)}, Events());
    Deliver(Body(13));
    EXPECT_EQ(Seen{Ended(call)}, Events());
    Deliver(Body(44));
    EXPECT_EQ(Seen{"36"}, Events());
}

// The server's side, as far as a case needs it: the commands sent to it.
class SentCommands : public VoIPManager::ServerStandIn {
public:
    bool Take(CmdMsg& message) override
    {
        sent.push_back(message.GetCommand());
        return true;
    }
    std::vector<uint32_t> sent;
};

// The program's clock, where a case sets it.
std::atomic<uint32_t> g_now(0);
uint32_t CaseClock() { return g_now; }

class HeldClock {
public:
    HeldClock() { SetTickSource(CaseClock); }
    ~HeldClock() { SetTickSource(nullptr); }
};

// A call placed here waits for the server's reply for the bound and no
// longer: then it ends as a call that could not be placed, and the server,
// if the request reached it, is told of the hang-up. The peer's hang-up
// that comes meanwhile is still the late one of the call before. A call
// the server agreed to, or one that came in, waits for no reply.
TEST_F(CallState, APlacedCallWaitsForItsReplyForTheBoundAndNoLonger)
{
    HeldClock clock;
    const struct {
        const char* name;
        bool linked;
        std::function<void()> meanwhile;
        bool ends;
    } cases[] = {
        {"placed", true, [] {}, true},
        {"placed with no link", false, [] {}, true},
        {"placed, and the peer's late hang-up came", true, [this] { Deliver(Body(13)); }, true},
        {"agreed by the server", true, [this] { Deliver(Body(7).U32(0)); }, false},
    };
    const std::string unanswered = "10:" + std::to_string(VoIPManager::kCallUnanswered);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SentCommands server;
        manager->SetServerStandIn(c.linked ? &server : nullptr);
        g_now = 5000;
        const uint32_t placed = manager->PlaceCall("bob@pelvane.test");
        c.meanwhile();
        Events();
        server.sent.clear();

        g_now += VoIPManager::kCallReplyWaitMs;
        manager->EndUnansweredCall();
        EXPECT_TRUE(manager->IsCurrentCall(placed));
        EXPECT_EQ(Seen{}, Events());

        g_now += 1;
        manager->EndUnansweredCall();
        EXPECT_EQ(!c.ends, manager->IsCurrentCall(placed));
        if (c.ends) {
            EXPECT_EQ(0, manager->GetCallState());
            EXPECT_EQ(Seen{unanswered}, Events());
            EXPECT_EQ(std::vector<uint32_t>(c.linked ? 1 : 0, 13), server.sent);
            // Its reply, late, does nothing; the next call rings.
            Deliver(Body(7).U32(0));
            EXPECT_EQ(Seen{}, Events());
            Ring();
            EXPECT_EQ(Seen{"14:alice@pelvane.test|Alice"}, Events());
        } else {
            EXPECT_EQ(1, manager->GetCallState());
            EXPECT_EQ(Seen{}, Events());
            EXPECT_EQ(std::vector<uint32_t>{}, server.sent);
        }
        // Long after, neither the agreed call nor the incoming one is ended
        // by the clock.
        g_now += 10 * VoIPManager::kCallReplyWaitMs;
        manager->EndUnansweredCall();
        EXPECT_NE(0u, manager->GetCurrentCall());
        manager->EndCall();
        manager->SetServerStandIn(nullptr);
        Events();
    }
}

TEST_F(CallState, AResetEndsTheCallSoTheNextOneIsTaken)
{
    Ring();
    DirectProbing();
    Events();
    manager->ResetSession();
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_EQ((Seen{Ended(call), "5"}), Events());
    Ring();
    EXPECT_EQ(1, manager->GetCallState());
    EXPECT_EQ(Seen{"14:alice@pelvane.test|Alice"}, Events());
}

// The callee accepts first and talks; the server then passes the caller's
// acceptance on. Run with a sound server of null devices, so that the
// callee's media really starts.
TEST_F(CallState, ATalkingCalleeTakesTheCallersAcceptanceWithoutASecondStart)
{
    Ring();
    Events();
    ASSERT_TRUE(Accept());
    ASSERT_EQ(6, manager->GetCallState());
    ASSERT_TRUE(manager->GetAudioEngine().IsRunning());
    const int threads = ProcessThreadCount();

    // Taken once: a repeated acceptance is ignored.
    for (int i = 0; i < 2; ++i)
        Deliver(Body(12).U32(CodecSet::kAmrMode1).U32(256));
    EXPECT_EQ(Seen{"16"}, Events());
    EXPECT_EQ(6, manager->GetCallState());
    // A second accept finds the media running and starts nothing.
    EXPECT_TRUE(Accept());
    EXPECT_EQ(threads, ProcessThreadCount());
    EXPECT_TRUE(manager->GetAudioEngine().IsRunning());

    manager->EndCall();
    EXPECT_FALSE(manager->GetAudioEngine().IsRunning());
}

// Where this side's voice goes in the cases below: a socket of the test's
// own, which counts what arrives.
class VoiceListener {
public:
    VoiceListener()
    {
        WSADATA wsa;
        started_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        open_ = started_ && socket_.Open(0);
    }
    ~VoiceListener()
    {
        socket_.Close();
        if (started_)
            WSACleanup();
    }
    bool IsOpen() const { return open_; }
    uint16_t Port() { return socket_.GetLocalPort(); }
    // The datagrams that arrive within ms.
    int CountFor(DWORD ms)
    {
        int count = 0;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            unsigned char buffer[UdpSocket::kReceiveBytes];
            if (socket_.Receive(buffer) >= 0)
                ++count;
            else
                Sleep(2);
        }
        return count;
    }
    // The first datagram, within ms: the sound server takes about a second
    // to deliver the first captured audio, then voice leaves every 320 ms.
    bool Arrives(DWORD ms)
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms)
            if (CountFor(20) > 0)
                return true;
        return false;
    }
    // What left before now and still waits.
    void Drain()
    {
        unsigned char buffer[UdpSocket::kReceiveBytes];
        while (socket_.Receive(buffer) >= 0) {
        }
    }

private:
    bool started_ = false;
    bool open_ = false;
    UdpSocket socket_;
};

// However the call ends, the core stops its media as it takes the end, with
// no window to help: nothing of the call leaves afterwards, and the next
// call starts its media as the first did.
TEST_F(CallState, EveryEndOfACallStopsItsMediaAndTheNextCallTalksAgain)
{
    VoiceListener peer;
    ASSERT_TRUE(peer.IsOpen());
    AudioEngine& engine = manager->GetAudioEngine();
    ASSERT_TRUE(engine.OpenSocket(0));
    const struct {
        const char* name;
        std::function<void()> end;
        bool reset;
    } endings[] = {
        {"the peer hangs up", [this] { Deliver(Body(13)); }, false},
        {"this side hangs up", [this] { manager->EndCall(); }, false},
        {"the session is reset", [this] { manager->ResetSession(); }, true},
        // Once more: the call after a peer's hang-up is a call as any.
        {"the peer hangs up again", [this] { Deliver(Body(13)); }, false},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        Ring();
        engine.SetRemote(0x7F000001, peer.Port());
        ASSERT_TRUE(Accept());
        ASSERT_TRUE(peer.Arrives(3000));
        Events();

        e.end();
        EXPECT_EQ(0, manager->GetCallState());
        Seen ended{Ended(call)};
        if (e.reset)
            ended.push_back("5");
        EXPECT_EQ(ended, Events());
        EXPECT_FALSE(engine.IsRunning());
        peer.Drain();
        // Three datagrams' time.
        EXPECT_EQ(0, peer.CountFor(1000));
    }
    engine.CloseSocket();
}

// The peer's hang-up and this side's accept race: an accept taken after the
// end starts nothing, and reports nothing more: the end was reported.
TEST_F(CallState, AnAcceptAfterTheEndStartsNoMedia)
{
    Ring();
    Deliver(Body(13));
    EXPECT_EQ((Seen{"14:alice@pelvane.test|Alice", Ended(call)}), Events());
    EXPECT_EQ(VoIPManager::kCallOver, manager->AcceptCall(call));
    EXPECT_FALSE(manager->GetAudioEngine().IsRunning());
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_EQ(Seen{}, Events());
}

// The peer's hang-up, taken on the connect thread, after a pause.
struct PeerHangUp {
    VoIPManager* manager;
    DWORD delayMs;

    static DWORD WINAPI Main(LPVOID self)
    {
        const PeerHangUp& p = *static_cast<PeerHangUp*>(self);
        Sleep(p.delayMs);
        const Body end(13);
        DeliverBody(*p.manager, end.bytes, end.bytes.size());
        return 0;
    }
};

// The peer hangs up while this side accepts, or hangs up too, on the
// window's thread. Whichever comes first, both return, and no media runs
// after them.
TEST_F(CallState, AnEndRacingAnAcceptOrAHangUpLeavesNoMedia)
{
    AudioEngine& engine = manager->GetAudioEngine();
    const struct {
        const char* name;
        bool talking;
        std::function<void()> act;
    } races[] = {
        {"accept", false, [this] { Accept(); }},
        {"hang-up", true, [this] { manager->EndCall(); }},
    };
    for (const auto& race : races) {
        for (DWORD round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(race.name) + " round " + std::to_string(round));
            Ring();
            if (race.talking) {
                ASSERT_TRUE(Accept());
            }
            PeerHangUp peer{manager.get(), round * 4};
            HANDLE thread = CreateThread(nullptr, 0, PeerHangUp::Main, &peer, 0, nullptr);
            ASSERT_NE(nullptr, thread);
            Sleep(10);
            race.act();
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
            CloseHandle(thread);
            EXPECT_FALSE(engine.IsRunning());
            EXPECT_EQ(0, manager->GetCallState());
            Events();
        }
    }
}

// Every call has its number: what a page asks for a call that is no longer
// the current one does nothing to the call that came after it.
TEST_F(CallState, ARequestForAnEndedCallLeavesTheNextCallAlone)
{
    AudioEngine& engine = manager->GetAudioEngine();
    Ring();
    const uint32_t first = call;
    ASSERT_NE(0u, first);
    EXPECT_TRUE(manager->IsCurrentCall(first));
    Deliver(Body(13));
    EXPECT_FALSE(manager->IsCurrentCall(first));
    EXPECT_EQ(0u, manager->GetCurrentCall());
    Ring();
    const uint32_t second = call;
    EXPECT_NE(first, second);
    Events();

    // The first call's page, late: it takes its end, or its user presses
    // Accept or the speak button.
    const struct {
        const char* name;
        std::function<bool()> ask;
    } late[] = {
        {"end", [&] { return manager->EndCall(first); }},
        {"accept", [&] { return manager->AcceptCall(first) != VoIPManager::kCallOver; }},
        {"speak", [&] { return manager->SendCommand43(first); }},
    };
    for (const auto& request : late) {
        SCOPED_TRACE(request.name);
        EXPECT_FALSE(request.ask());
        EXPECT_EQ(1, manager->GetCallState());
        EXPECT_FALSE(engine.IsRunning());
        EXPECT_TRUE(manager->IsCurrentCall(second));
        EXPECT_EQ(Seen{}, Events());
    }

    // The second call's own requests are taken.
    ASSERT_TRUE(Accept());
    EXPECT_EQ(6, manager->GetCallState());
    EXPECT_TRUE(manager->EndCall(second));
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(0, manager->GetCallState());
    EXPECT_EQ(Seen{Ended(second)}, Events());
    EXPECT_FALSE(manager->EndCall(second));
    EXPECT_EQ(Seen{}, Events());
}

// A placed call is the current one from the request on, until it ends or
// is refused; an incoming call rings for a page only once its media is
// connected, and only as the call of its own caller, until a reset.
TEST_F(CallState, EachCallIsCurrentUntilItEnds)
{
    const uint32_t placed = manager->PlaceCall("bob@pelvane.test");
    EXPECT_TRUE(manager->IsCurrentCall(placed));
    EXPECT_TRUE(manager->EndCall(placed));
    EXPECT_FALSE(manager->IsCurrentCall(placed));
    const uint32_t tooLong = manager->PlaceCall(std::string(256, 'n'));
    EXPECT_NE(placed, tooLong);
    EXPECT_FALSE(manager->IsCurrentCall(tooLong));

    Ring();
    EXPECT_EQ(0u, manager->RingingCallFrom("alice@pelvane.test"));
    DirectProbing();
    manager->ReportProbedPath();
    Deliver(Body(11));
    ASSERT_EQ(5, manager->GetCallState());
    EXPECT_EQ(call, manager->RingingCallFrom("alice@pelvane.test"));
    EXPECT_EQ(0u, manager->RingingCallFrom("carol@pelvane.test"));
    manager->ResetSession();
    EXPECT_FALSE(manager->IsCurrentCall(call));
    EXPECT_EQ(0u, manager->RingingCallFrom("alice@pelvane.test"));
    Events();
}

// The call from two threads against its model (CallModel.h), here with
// the media really starting and stopping: no media outlives the end of its
// call, however the two threads meet. The devices take about a fifth of a
// second to open and close, so fewer runs fit here than in the model's own
// tests, where none opens.
TEST_F(CallState, FromTwoThreadsWithTheMediaRunningTheCallKeepsToTheModel)
{
    const callmodel::Findings found = callmodel::RunSeeds(10, 60);
    // Talking: the media started.
    callmodel::ExpectTheRunsWentEverywhere(found, {6});
}

}  // namespace
