// A small model of a call, and runs of random steps that hold the core to
// it from two threads, as the program drives it: the user's requests on a
// window's thread, the server's messages on the connection thread. After
// each step the core must hold what the model says (the state, the current
// call, the media, the events the windows hear and the commands that
// leave), and the rules every step keeps. Some steps come two at once, and
// some meet a reply held between its reading and its taking while the
// user acts.
//
// A run is made by its seed. Odd seeds take their steps one at a time and
// fail again at the same step; even ones also take steps two at once, and
// may need a few runs to fail again.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/CodecSet.h"
#include "ServerBody.h"
#include "session/VoIPManager.h"

namespace callmodel {

typedef std::vector<std::string> Lines;
typedef std::vector<uint32_t> Commands;

const std::string kRing = "14:alice@pelvane.test|Alice";
const std::string kDirect = "12:Direct probing...";
const std::string kRelayed = "12:Server probing...";
const int32_t kRefusedCode = 2;
const std::string kNotSent = "10:" + std::to_string(VoIPManager::kCallNotSent);
const std::string kUnanswered = "10:" + std::to_string(VoIPManager::kCallUnanswered);

// The program's clock, which only the step that lets the wait for a reply
// run out moves.
inline std::atomic<uint32_t> g_clock{0};
inline uint32_t Clock() { return g_clock; }

// The core's results, as the model names them.
enum : int32_t { kAccepted = VoIPManager::kAccepted, kCallOver = VoIPManager::kCallOver, kNoAudio = VoIPManager::kNoAudio };

// What the core must hold after each step, and what the step made.
struct CallModel {
    // The current call's number, or the last one's once it ended.
    uint32_t number = 0;
    bool on = false;
    int32_t state = 0;
    // This side's request is out; its reply has not come.
    bool requested = false;
    // The server agreed to a call this side placed.
    bool placed = false;
    bool peerAccepted = false;
    // Started by this user's accept of the call.
    bool media = false;
    // Heard by the windows and sent to the server in the step.
    Lines heard;
    Commands sent;

    void Begin()
    {
        if (++number == 0)
            ++number;
        on = true;
    }
    void Stop()
    {
        on = false;
        state = 0;
        requested = false;
        media = false;
    }
    void End()
    {
        Stop();
        heard.push_back(Ended(number));
    }
    // A server's message that takes the call from one state to the next,
    // and is ignored in any other.
    void Move(int32_t from, int32_t to, const std::string& news)
    {
        if (state != from)
            return;
        state = to;
        heard.push_back(news);
    }
};

// One kind of step, as a failure names it, and whose it is.
struct StepKind {
    const char* name;
    bool user;
    // Which number a user's step names: the current call's, or a stale one.
    bool stale;
};

enum StepId {
    kPlace,
    kAcceptCurrent,
    kAcceptStale,
    kEndCurrent,
    kEndStale,
    kReplyAgreed,
    kReplyRefused,
    kIncoming,
    kPeerAccepts,
    kProbeTarget,
    kDirectProbing,
    kReportPass,
    kServerProbing,
    kMediaConnected,
    kHangUp,
    kReset,
    kWaitRunsOut,
    kStepCount,
};

const StepKind kSteps[kStepCount] = {
    {"place", true, false},
    {"accept", true, false},
    {"accept a stale call", true, true},
    {"end", true, false},
    {"end a stale call", true, true},
    {"reply 7, agreed", false, false},
    {"reply 7, refused", false, false},
    {"incoming call", false, false},
    {"the peer accepts", false, false},
    {"probe target", false, false},
    {"direct probing", false, false},
    {"the connection thread's pass", false, false},
    {"server probing", false, false},
    {"media connected", false, false},
    {"the peer hangs up", false, false},
    {"the session is reset", false, false},
    {"the wait for the reply runs out", false, false},
};

// A step as chosen: its kind and, for a user's step, the call it names.
struct Step {
    StepId id;
    uint32_t call;
};

inline std::string Describe(const Step& s)
{
    std::string text = kSteps[s.id].name;
    if (kSteps[s.id].user && s.id != kPlace)
        text += " (call " + std::to_string(s.call) + ")";
    return text;
}

// What a step leaves in the model; the result it must return. The core's
// result only tells the model whether the sound devices opened for an
// accept, which is the machine's to decide.
inline int64_t Apply(CallModel& m, const Step& s, int64_t actual)
{
    const bool current = m.on && s.call == m.number;
    switch (s.id) {
    case kPlace:
        if (m.on) {
            m.heard.push_back(kNotSent);
            return 0;
        }
        m.Begin();
        m.heard.push_back("11");
        m.sent.push_back(107);
        m.requested = true;
        return m.number;
    case kAcceptCurrent:
    case kAcceptStale:
        if (!current)
            return kCallOver;
        if (m.media)
            return kAccepted;
        if (m.state == 0 || actual == kNoAudio) {
            // Nobody to talk to yet, or no devices: the accept ends the call.
            const int64_t outcome = m.state == 0 ? kCallOver : kNoAudio;
            m.End();
            m.sent.push_back(13);
            return outcome;
        }
        m.media = true;
        m.state = 6;
        m.sent.push_back(12);
        return kAccepted;
    case kEndCurrent:
    case kEndStale:
        if (!current)
            return 0;
        m.End();
        m.sent.push_back(13);
        return 1;
    case kReplyAgreed:
    case kReplyRefused:
        if (!m.requested)
            return 0;
        m.requested = false;
        if (s.id == kReplyRefused) {
            m.heard.push_back("10:" + std::to_string(kRefusedCode));
            m.Stop();
            return 0;
        }
        m.heard.push_back("10:0");
        m.sent.push_back(15);
        m.peerAccepted = false;
        m.placed = true;
        m.state = 1;
        return 0;
    case kIncoming:
        if (m.on || m.state != 0)
            return 0;
        m.Begin();
        m.state = 1;
        m.placed = false;
        m.peerAccepted = false;
        m.heard.push_back(kRing);
        return 0;
    case kPeerAccepts:
        if ((m.state != 5 && m.state != 6) || (m.state != 6 && !m.placed) || m.peerAccepted)
            return 0;
        m.peerAccepted = true;
        m.heard.push_back("16");
        return 0;
    case kProbeTarget:
        return 0;
    case kDirectProbing:
        m.Move(1, 2, kDirect);
        return 0;
    case kReportPass:
        if (m.state == 2 || m.state == 3) {
            m.sent.push_back(10);
            m.state = 4;
        }
        return 0;
    case kServerProbing:
        m.Move(4, 3, kRelayed);
        return 0;
    case kMediaConnected:
        m.Move(4, 5, "15");
        return 0;
    case kHangUp:
        // A hang-up while this side's own request waits for its reply is
        // the late one of the call before.
        if (m.on && m.state == 0)
            return 0;
        m.End();
        return 0;
    case kReset:
        m.End();
        m.heard.push_back("5");
        return 0;
    case kWaitRunsOut:
        // Only a placed call waits for a reply: it is on and idle.
        if (m.on && m.state == 0) {
            if (m.requested)
                m.sent.push_back(13);
            m.Stop();
            m.heard.push_back(kUnanswered);
        }
        return 0;
    case kStepCount:
        break;
    }
    return 0;
}

// Where the threads of a run meet: the steps they are given and have done,
// and a reply held at the point where it is about to be taken.
class Board {
public:
    std::mutex lock;
    std::condition_variable changed;
    // Raised by the run for a reply to be held, and lowered to let it go
    // on; held is raised by the server's side once the reply waits.
    bool holding = false;
    bool held = false;

    // Waits, as a guard against a hang only, until reached holds.
    bool Await(std::unique_lock<std::mutex>& hold, const std::function<bool()>& reached)
    {
        return changed.wait_for(hold, std::chrono::seconds(60), reached);
    }
};

// A thread that takes the steps it is given, one at a time: the window's
// thread or the connection thread.
class Actor {
public:
    explicit Actor(Board& board) : board_(board), thread_([this] { Run(); }) {}
    ~Actor()
    {
        {
            std::lock_guard<std::mutex> hold(board_.lock);
            quit_ = true;
        }
        board_.changed.notify_all();
        thread_.join();
    }
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // Under the board's lock.
    void Give(std::function<void()> step)
    {
        step_ = std::move(step);
        done_ = false;
    }
    bool Done() const { return done_; }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(board_.lock);
        for (;;) {
            board_.changed.wait(hold, [this] { return quit_ || step_; });
            if (quit_)
                return;
            std::function<void()> step = std::move(step_);
            step_ = nullptr;
            hold.unlock();
            step();
            hold.lock();
            done_ = true;
            board_.changed.notify_all();
        }
    }

    Board& board_;
    std::function<void()> step_;
    bool done_ = true;
    bool quit_ = false;
    std::thread thread_;
};

// The server's side of the link: it takes what the manager sends, and
// holds a reply where it is about to be taken when the run asks for it.
class StandIn : public VoIPManager::ServerStandIn {
public:
    explicit StandIn(Board& board) : board_(board) {}

    bool Take(CmdMsg& message) override
    {
        std::lock_guard<std::mutex> hold(sentLock_);
        sent_.push_back(message.GetCommand());
        return true;
    }
    void TakingReply() override
    {
        std::unique_lock<std::mutex> hold(board_.lock);
        if (!board_.holding)
            return;
        board_.held = true;
        board_.changed.notify_all();
        board_.Await(hold, [this] { return !board_.holding; });
    }
    Commands TakeSent()
    {
        std::lock_guard<std::mutex> hold(sentLock_);
        Commands sent;
        sent.swap(sent_);
        return sent;
    }

private:
    Board& board_;
    std::mutex sentLock_;
    Commands sent_;
};

// What a run saw across its seeds, so that a weak run cannot pass unseen.
struct Coverage {
    std::set<int32_t> states;
    int mediaStarts = 0;
    int heldWithUserSteps = 0;
    int pairs = 0;
    int endsProbed = 0;
    int withoutDevices = 0;
};

// One run: a fresh manager, a window's thread, a connection thread and the
// steps its seed chooses.
class SeededRun {
public:
    SeededRun(uint32_t seed, Coverage& coverage)
        : seed_(seed), random_(seed), coverage_(coverage), standIn_(board_), user_(board_), server_(board_)
    {
        manager_.reset(new VoIPManager);
        manager_->GetHandlerRegistry().RegisterHandler(&events_);
        manager_->SetServerStandIn(&standIn_);
    }
    ~SeededRun()
    {
        // No media may outlive the run.
        manager_->EndCall();
        manager_->SetServerStandIn(nullptr);
        manager_->GetHandlerRegistry().Clear();
        DrainEvents(events_);
    }

    // The first failure, or an empty text.
    std::string Go(int steps)
    {
        for (int i = 0; i < steps && failure_.empty(); ++i) {
            const bool wasOn = model_.on;
            const uint32_t before = model_.number;
            if (seed_ % 2 == 0 && random_() % 10 < 3)
                Pair(Choose(true), Choose(false));
            else
                Single(Choose(random_() % 2 == 0));
            // After every end, a call rings and a placed one is sent.
            if (failure_.empty() && !model_.on && (wasOn || model_.number != before))
                ProbeAfterEnd();
        }
        return failure_;
    }

private:
    // A step for one side, mostly one that moves the call on.
    Step Choose(bool user)
    {
        static const StepId userSteps[] = {kPlace, kAcceptCurrent, kAcceptStale, kEndCurrent, kEndStale};
        static const StepId serverSteps[] = {kReplyAgreed,    kReplyRefused, kIncoming,   kPeerAccepts,
                                             kProbeTarget,    kDirectProbing, kReportPass, kServerProbing,
                                             kMediaConnected, kHangUp,        kReset,      kWaitRunsOut};
        Step s{kPlace, 0};
        if (random_() % 2 != 0 || !Forward(user, s.id))
            s.id = user ? Pick(userSteps) : Pick(serverSteps);
        s.call = kSteps[s.id].stale ? Stale() : model_.number;
        return s;
    }

    // The step of the side that takes the call on from where it stands.
    bool Forward(bool user, StepId& id)
    {
        const int32_t st = model_.state;
        if (user) {
            if (!model_.on)
                id = kPlace;
            else if (st == 5 || (st == 6 && random_() % 4 == 0))
                id = st == 5 ? kAcceptCurrent : kEndCurrent;
            else
                return false;
            return true;
        }
        if (!model_.on)
            id = kIncoming;
        else if (model_.requested)
            id = Pick({kReplyAgreed, kReplyAgreed, kReplyAgreed, kReplyAgreed, kReplyRefused, kWaitRunsOut});
        else if (st == 1)
            id = kDirectProbing;
        else if (st == 2 || st == 3)
            id = kReportPass;
        else if (st == 4)
            id = Pick({kServerProbing, kMediaConnected, kMediaConnected});
        else if (st == 5 || st == 6)
            id = kPeerAccepts;
        else
            return false;
        return true;
    }

    template <size_t N>
    StepId Pick(const StepId (&ids)[N])
    {
        return ids[random_() % N];
    }

    // A number that is not the current call's: an earlier call's, or 0.
    uint32_t Stale() { return model_.number > 1 ? 1 + random_() % (model_.number - 1) : 0; }

    // What the step does to the core, on the thread that takes it; its
    // result as the model names it.
    int64_t Act(const Step& s)
    {
        VoIPManager& m = *manager_;
        switch (s.id) {
        case kPlace:
            return m.PlaceCall("bob@pelvane.test");
        case kAcceptCurrent:
        case kAcceptStale:
            return m.AcceptCall(s.call);
        case kEndCurrent:
        case kEndStale:
            return m.EndCall(s.call) ? 1 : 0;
        case kReplyAgreed:
            return Deliver(Body(7).U32(0));
        case kReplyRefused:
            return Deliver(Body(7).U32(kRefusedCode));
        case kIncoming:
            return Deliver(Body(8).Str("alice@pelvane.test").Str("Alice").U32(0x30F));
        case kPeerAccepts:
            return Deliver(Body(12).U32(CodecSet::kAmrMode1).U32(256));
        case kProbeTarget:
            return Deliver(Body(4).Str("127.0.0.1").U8(0x4C).U8(0x4E));
        case kDirectProbing:
            return Deliver(Body(9).U32(0x7F000001).U32(11500));
        case kReportPass:
            m.ReportProbedPath();
            return 0;
        case kServerProbing:
            return Deliver(Body(14).Str("127.0.0.1").U8(0x4C).U8(0x4E));
        case kMediaConnected:
            return Deliver(Body(11));
        case kHangUp:
            return Deliver(Body(13));
        case kReset:
            m.ResetSession();
            return 0;
        case kWaitRunsOut:
            // As the connect thread finds it after its next pass.
            g_clock += VoIPManager::kCallReplyWaitMs + 1;
            m.EndUnansweredCall();
            return 0;
        case kStepCount:
            break;
        }
        return 0;
    }
    int64_t Deliver(const Body& body)
    {
        DeliverBody(*manager_, body.bytes, body.bytes.size());
        return 0;
    }

    Actor& ActorOf(const Step& s) { return kSteps[s.id].user ? user_ : server_; }

    // One step on its side's thread, the others waiting. A reply may be
    // held where it is about to be taken, while the user takes a step or
    // two: those come first in the model.
    void Single(const Step& s, const std::string& when = std::string())
    {
        const bool hold = (s.id == kReplyAgreed || s.id == kReplyRefused) && random_() % 2 == 0;
        std::vector<Step> meanwhile;
        if (hold)
            for (uint32_t n = 1 + random_() % 2; n > 0; --n)
                meanwhile.push_back(Choose(true));
        int64_t result = 0;
        std::unique_lock<std::mutex> lock(board_.lock);
        board_.holding = hold;
        board_.held = false;
        Actor& actor = ActorOf(s);
        actor.Give([this, s, &result] { result = Act(s); });
        board_.changed.notify_all();
        if (!board_.Await(lock, [&] { return actor.Done() || board_.held; }))
            return Fail("the step " + Describe(s) + " did not return");
        if (board_.held) {
            // The user's steps meanwhile, one at a time.
            ++coverage_.heldWithUserSteps;
            for (Step& u : meanwhile) {
                u.call = kSteps[u.id].stale ? Stale() : model_.number;
                int64_t r = 0;
                user_.Give([this, u, &r] { r = Act(u); });
                board_.changed.notify_all();
                if (!board_.Await(lock, [&] { return user_.Done(); })) {
                    board_.holding = false;
                    board_.changed.notify_all();
                    return Fail("the user's " + Describe(u) + " waited for the held reply");
                }
                lock.unlock();
                Expect(u, r, "while a reply was held");
                lock.lock();
                if (!failure_.empty())
                    break;
            }
        }
        board_.holding = false;
        board_.changed.notify_all();
        if (!board_.Await(lock, [&] { return actor.Done(); }))
            return Fail("the step " + Describe(s) + " did not return after its hold");
        lock.unlock();
        if (failure_.empty())
            Expect(s, result, board_.held ? "after its hold" : when);
    }

    // A user's step and a server's step let go at once.
    void Pair(const Step& u, const Step& s)
    {
        ++coverage_.pairs;
        std::atomic<bool> go(false);
        const uint32_t userDelay = random_() % 2000, serverDelay = random_() % 2000;
        int64_t userResult = 0, serverResult = 0;
        auto spin = [&go](uint32_t n) {
            while (!go.load())
                std::this_thread::yield();
            for (volatile uint32_t i = 0; i < n; ++i) {
            }
        };
        {
            std::unique_lock<std::mutex> lock(board_.lock);
            board_.holding = false;
            user_.Give([&, u] {
                spin(userDelay);
                userResult = Act(u);
            });
            server_.Give([&, s] {
                spin(serverDelay);
                serverResult = Act(s);
            });
            board_.changed.notify_all();
            go = true;
            if (!board_.Await(lock, [&] { return user_.Done() && server_.Done(); }))
                return Fail("the steps " + Describe(u) + " and " + Describe(s) + " did not both return");
        }
        // Either order must explain what the core holds.
        const std::string step = "the pair " + Describe(u) + " | " + Describe(s);
        const Lines heard = DrainEvents(events_);
        const Commands sent = standIn_.TakeSent();
        std::string why;
        for (int first = 0; first < 2; ++first) {
            const Step& a = first == 0 ? u : s;
            const Step& b = first == 0 ? s : u;
            const int64_t ra = first == 0 ? userResult : serverResult;
            const int64_t rb = first == 0 ? serverResult : userResult;
            int64_t expectA = 0, expectB = 0;
            const CallModel ma = After(model_, a, ra, expectA);
            const CallModel mb = After(ma, b, rb, expectB);
            std::string mismatch = Compare(mb, heard, sent, {ma.heard, mb.heard}, {ma.sent, mb.sent});
            if (mismatch.empty() && (expectA != ra || expectB != rb))
                mismatch = "results " + std::to_string(ra) + ", " + std::to_string(rb) + " against " +
                           std::to_string(expectA) + ", " + std::to_string(expectB);
            if (mismatch.empty()) {
                const uint32_t before = model_.number;
                Adopt(mb, a, ra);
                Adopt(mb, b, rb);
                return Checked(step, heard, before);
            }
            why += std::string(first == 0 ? "\n  user's first: " : "\n  server's first: ") + mismatch;
        }
        Fail(step + ": neither order explains what the core holds:" + why);
    }

    // The step's result, events, commands and state against the model.
    void Expect(const Step& s, int64_t result, const std::string& when)
    {
        int64_t expected = 0;
        const CallModel m = After(model_, s, result, expected);
        const Lines heard = DrainEvents(events_);
        const Commands sent = standIn_.TakeSent();
        std::string mismatch = Compare(m, heard, sent, {m.heard}, {m.sent});
        if (mismatch.empty() && expected != result)
            mismatch = "returned " + std::to_string(result) + ", not " + std::to_string(expected);
        const std::string step = Describe(s) + (when.empty() ? "" : " " + when);
        if (!mismatch.empty())
            return Fail(step + ": " + mismatch);
        const uint32_t before = model_.number;
        Adopt(m, s, result);
        Checked(step, heard, before);
    }

    // The model after the step, holding what the step alone made; the
    // result the step must return.
    static CallModel After(CallModel m, const Step& s, int64_t actual, int64_t& expected)
    {
        m.heard.clear();
        m.sent.clear();
        expected = Apply(m, s, actual);
        return m;
    }

    void Adopt(const CallModel& m, const Step& s, int64_t result)
    {
        const bool accept = s.id == kAcceptCurrent || s.id == kAcceptStale;
        if (m.media && !model_.media)
            ++coverage_.mediaStarts;
        if (accept && result == kNoAudio)
            ++coverage_.withoutDevices;
        model_ = m;
        model_.heard.clear();
        model_.sent.clear();
        coverage_.states.insert(model_.state);
        log_.push_back(Describe(s) + (accept && result == kNoAudio ? " (no devices)" : ""));
    }

    // The rules that hold after every step, whatever the model says. The
    // events are read as the windows read them: a call they learn of (11 or
    // 14) is the one the core just began, and its end (17) names it; no news
    // of a call comes after its end, and once the events are read the
    // windows know of the very call the core has on, or of none.
    void Checked(const std::string& step, const Lines& heard, uint32_t numberBefore)
    {
        VoIPManager& m = *manager_;
        const uint32_t current = m.GetCurrentCall();
        const bool running = m.GetAudioEngine().IsRunning();
        if (current == 0 && (m.GetCallState() != 0 || running))
            return Fail(step + ": no call is on, yet the state is " + std::to_string(m.GetCallState()) +
                        (running ? " and the media runs" : ""));
        if (running && !model_.media)
            return Fail(step + ": the media runs without this user's accept");
        for (const std::string& e : heard) {
            if (e.compare(0, 3, "17:") == 0) {
                // Every number up to the model's was given to a call as it
                // began; 0 only before the first began.
                const uint32_t named = static_cast<uint32_t>(std::stoul(e.substr(3)));
                if (named > model_.number || (named == 0 && numberBefore != 0))
                    return Fail(step + ": the windows heard the end of call " + e.substr(3) + ", never on");
                if (named == windowsCall_)
                    windowsCall_ = 0;
            } else if (e == "11" || e == kRing) {
                windowsCall_ = model_.number;
            } else if (e != "5" && e != kNotSent) {
                if (windowsCall_ == 0)
                    return Fail(step + ": the windows heard " + e + " after the call ended");
                // A refusal ends the call it answers.
                if (e.compare(0, 3, "10:") == 0 && e != "10:0")
                    windowsCall_ = 0;
            }
        }
        if (windowsCall_ != current)
            return Fail(step + ": the windows know of call " + std::to_string(windowsCall_) +
                        " (0: none), the core has " + std::to_string(current));
    }

    // Empty when the core holds what the model says, and the events and
    // commands are one of the given interleavings.
    std::string Compare(const CallModel& m, const Lines& heard, const Commands& sent,
                        const std::vector<Lines>& heardParts, const std::vector<Commands>& sentParts)
    {
        std::ostringstream why;
        VoIPManager& core = *manager_;
        const uint32_t current = core.GetCurrentCall();
        const bool running = core.GetAudioEngine().IsRunning();
        if (core.GetCallState() != m.state)
            why << "state " << core.GetCallState() << ", not " << m.state << "; ";
        if (current != (m.on ? m.number : 0))
            why << "current call " << current << ", not " << (m.on ? m.number : 0) << "; ";
        if (running != m.media)
            why << (running ? "the media runs; " : "the media does not run; ");
        if (!IsInterleaving(heard, heardParts))
            why << "heard " << Join(heard) << ", not " << JoinParts(heardParts) << "; ";
        if (!IsInterleaving(sent, sentParts))
            why << "sent " << Join(sent) << ", not " << JoinParts(sentParts) << "; ";
        return why.str();
    }

    // Whether whole keeps the order of each part and holds nothing else.
    template <typename T>
    static bool IsInterleaving(const std::vector<T>& whole, const std::vector<std::vector<T>>& parts)
    {
        const std::vector<T>& a = parts[0];
        static const std::vector<T> none;
        const std::vector<T>& b = parts.size() > 1 ? parts[1] : none;
        if (whole.size() != a.size() + b.size())
            return false;
        // can[i][j]: the first i of a and j of b make the first i + j of whole.
        std::vector<std::vector<bool>> can(a.size() + 1, std::vector<bool>(b.size() + 1, false));
        can[0][0] = true;
        for (size_t i = 0; i <= a.size(); ++i)
            for (size_t j = 0; j <= b.size(); ++j) {
                if (i > 0 && can[i - 1][j] && a[i - 1] == whole[i + j - 1])
                    can[i][j] = true;
                if (j > 0 && can[i][j - 1] && b[j - 1] == whole[i + j - 1])
                    can[i][j] = true;
            }
        return can[a.size()][b.size()];
    }

    template <typename T>
    static std::string Join(const std::vector<T>& items)
    {
        std::ostringstream out;
        out << "[";
        for (size_t i = 0; i < items.size(); ++i)
            out << (i ? " " : "") << items[i];
        out << "]";
        return out.str();
    }
    template <typename T>
    static std::string JoinParts(const std::vector<std::vector<T>>& parts)
    {
        std::string text = Join(parts[0]);
        if (parts.size() > 1)
            text += " with " + Join(parts[1]);
        return text;
    }

    // The next call after an end: it rings when it comes in, or its request
    // leaves when the user places it. Then it ends again.
    void ProbeAfterEnd()
    {
        ++coverage_.endsProbed;
        Single(Step{random_() % 2 == 0 ? kIncoming : kPlace, 0}, "after an end");
        if (failure_.empty())
            Single(Step{kEndCurrent, model_.number});
    }

    void Fail(const std::string& why)
    {
        if (!failure_.empty())
            return;
        std::ostringstream text;
        text << "seed " << seed_ << ", step " << log_.size() + 1 << ": " << why << "\n  steps before it:";
        const size_t from = log_.size() > 12 ? log_.size() - 12 : 0;
        for (size_t i = from; i < log_.size(); ++i)
            text << "\n    " << i + 1 << ". " << log_[i];
        failure_ = text.str();
    }

    const uint32_t seed_;
    std::mt19937 random_;
    Coverage& coverage_;
    Board board_;
    StandIn standIn_;
    CoreMessageHandler events_;
    std::unique_ptr<VoIPManager> manager_;
    Actor user_;
    Actor server_;
    CallModel model_;
    // The call the windows know to be on, from the events; 0 for none.
    uint32_t windowsCall_ = 0;
    std::vector<std::string> log_;
    std::string failure_;
};

// What the runs of a test found, and where they went.
struct Findings {
    uint32_t runs = 0;
    std::vector<std::string> failures;
    Coverage coverage;
};

inline uint32_t FromEnvironment(const char* name, uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// The runs of seeds 1 to runs, or as many as PELVANE_CALL_RUNS says; or
// of the seed PELVANE_CALL_SEED alone.
inline Findings RunSeeds(uint32_t runs, int steps)
{
    Findings found;
    SetTickSource(Clock);
    const uint32_t only = FromEnvironment("PELVANE_CALL_SEED", 0);
    found.runs = only ? 1 : FromEnvironment("PELVANE_CALL_RUNS", runs);
    for (uint32_t i = 0; i < found.runs; ++i) {
        SeededRun run(only ? only : i + 1, found.coverage);
        const std::string failure = run.Go(steps);
        if (!failure.empty())
            found.failures.push_back(failure);
    }
    SetTickSource(nullptr);
    std::printf("%u runs of %d steps: %d pairs, %d replies held while the user acted, %d ends probed, "
                "%d media starts, %d accepts without devices\n",
                found.runs, steps, found.coverage.pairs, found.coverage.heldWithUserSteps,
                found.coverage.endsProbed, found.coverage.mediaStarts, found.coverage.withoutDevices);
    for (size_t i = 0; i < found.failures.size() && i < 3; ++i)
        ADD_FAILURE() << found.failures[i];
    EXPECT_EQ(0u, found.failures.size()) << found.failures.size() << " of " << found.runs << " runs failed";
    return found;
}

// Whether the runs went where the faults are: through the given states,
// to replies held while the user acted, steps two at once, and ends and
// what follows them.
inline void ExpectTheRunsWentEverywhere(const Findings& found, const std::set<int32_t>& states)
{
    if (found.runs < 2)
        return;
    EXPECT_TRUE(std::includes(found.coverage.states.begin(), found.coverage.states.end(), states.begin(),
                              states.end()));
    EXPECT_LT(0, found.coverage.heldWithUserSteps);
    EXPECT_LT(0, found.coverage.pairs);
    EXPECT_LT(0, found.coverage.endsProbed);
}

}  // namespace callmodel
