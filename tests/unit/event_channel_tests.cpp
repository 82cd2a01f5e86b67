// The event channel: per-handler queues, the registry's broadcast, order,
// ownership, and a producer thread racing the consumer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "events/HandlerRegistry.h"

// Live heap blocks of this program, to see that destroyed queues release
// their events and payloads.
static std::atomic<long> g_liveBlocks(0);

// Every allocation in the program passes through here and raises g_liveBlocks. A request for zero
// bytes asks malloc for one, so the result stays a distinct non-null pointer even where malloc(0)
// may return null. A failed malloc throws, as a replaced operator new must.
void* operator new(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    ++g_liveBlocks;
    return p;
}

// Only non-null pointers are counted down, since deleting null frees nothing and matches no
// counted allocation.
void operator delete(void* p) noexcept
{
    if (p) {
        --g_liveBlocks;
        std::free(p);
    }
}

// The sized form forwards to the unsized one, so a delete through either form lowers the count and
// frees the block the same way.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// PopEvent hands over a raw pointer that the caller then owns. Wrapping it frees each event even
// when a failed ASSERT returns from the test early.
typedef std::unique_ptr<VoipEvent> Event;

TEST(EventChannel, BroadcastGivesEveryHandlerItsOwnCopy)
{
    HandlerRegistry registry;
    CoreMessageHandler a, b, c;
    for (auto* h : {&a, &b, &c})
        registry.RegisterHandler(h);
    // One broadcast reaches three handlers. The test then changes a's payload and destroys a's
    // event before reading b's and c's, so a payload shared between them would show as a wrong or
    // freed value.
    registry.Broadcast(VE_IncomingCall, TextPair{"carol", "Carol C."});

    Event ea(a.PopEvent()), eb(b.PopEvent()), ec(c.PopEvent());
    ASSERT_TRUE(ea && eb && ec);
    TextPair* pa = ea->Payload<TextPair>();
    ASSERT_TRUE(pa);
    pa->first = "changed";
    ea.reset();
    for (Event* e : {&eb, &ec}) {
        EXPECT_EQ(VE_IncomingCall, (*e)->GetKind());
        EXPECT_EQ("carol", (*e)->Payload<TextPair>()->first);
        EXPECT_EQ("Carol C.", (*e)->Payload<TextPair>()->second);
    }
    // The single broadcast gave each handler exactly one event.
    for (auto* h : {&a, &b, &c})
        EXPECT_EQ(nullptr, h->PopEvent());
}

TEST(EventChannel, OnlyRegisteredHandlersReceiveOnce)
{
    HandlerRegistry registry;
    CoreMessageHandler a, b;
    // A broadcast reaches only handlers registered at that moment, and registering afterwards does
    // not replay it.
    registry.Broadcast(VE_Connecting);
    registry.RegisterHandler(&a);
    EXPECT_EQ(nullptr, a.PopEvent());

    // A second registration of the same handler must not make it receive each event twice.
    registry.RegisterHandler(&a);
    registry.Broadcast(VE_Connected);
    EXPECT_TRUE(Event(a.PopEvent()));
    EXPECT_EQ(nullptr, a.PopEvent());

    // Unregistering b, which was never registered, must be harmless and must leave a's removal
    // working.
    registry.UnregisterHandler(&b);
    registry.UnregisterHandler(&a);
    registry.Broadcast(VE_Connected);
    EXPECT_EQ(nullptr, a.PopEvent());

    registry.RegisterHandler(&a);
    registry.RegisterHandler(&b);
    // Clear drops every registration at once, so the following broadcast reaches neither handler.
    registry.Clear();
    registry.Broadcast(VE_SessionReset);
    EXPECT_EQ(nullptr, a.PopEvent());
    EXPECT_EQ(nullptr, b.PopEvent());
}

TEST(EventChannel, EventsPopInPostingOrderWithTheirPayloads)
{
    CoreMessageHandler h;
    EXPECT_TRUE(h.PostEvent(VE_ConnectFailed));
    EXPECT_TRUE(h.PostEvent(VE_CallReply, VoipEventValue{-5}));
    EXPECT_TRUE(h.PostEvent(VE_CallRequested, VoipEventByte{1}));
    EXPECT_TRUE(h.PostEvent(VE_SessionReset));
    // A kind with the wrong record, or a payload kind without one, is not queued.
    EXPECT_FALSE(h.PostEvent(VE_CallRequested, VoipEventValue{1}));
    EXPECT_FALSE(h.PostEvent(VE_ProbeStatus));

    Event e(h.PopEvent());
    ASSERT_TRUE(e);
    ASSERT_EQ(VE_ConnectFailed, e->GetKind());
    e.reset(h.PopEvent());
    ASSERT_TRUE(e);
    ASSERT_EQ(VE_CallReply, e->GetKind());
    EXPECT_EQ(-5, e->Payload<VoipEventValue>()->value);
    e.reset(h.PopEvent());
    ASSERT_TRUE(e);
    ASSERT_EQ(VE_CallRequested, e->GetKind());
    EXPECT_EQ(1, e->Payload<VoipEventByte>()->value);
    e.reset(h.PopEvent());
    ASSERT_TRUE(e);
    ASSERT_EQ(VE_SessionReset, e->GetKind());
    // An event with no record answers null when asked for any record type.
    EXPECT_EQ(nullptr, e->Payload<VoipEventText>());
    EXPECT_EQ(nullptr, h.PopEvent());
}

// A window that may take only some events takes the oldest when it is one
// of them; otherwise that one and every event after it wait, in order.
TEST(EventChannel, ASelectivePopTakesOnlyAWantedOldestEvent)
{
    CoreMessageHandler h;
    auto notReset = [](const VoipEvent& e) { return e.GetKind() != VE_SessionReset; };
    // On an empty queue a selective pop gives null.
    EXPECT_EQ(nullptr, h.PopEventIf(notReset));
    h.PostEvent(VE_MediaConnected);
    h.PostEvent(VE_SessionReset);
    h.PostEvent(VE_CallEnded, VoipEventCall{1});
    // MediaConnected is the oldest and passes. SessionReset is next and fails the predicate, so
    // CallEnded behind it is never reached.
    Event e(h.PopEventIf(notReset));
    ASSERT_TRUE(e);
    EXPECT_EQ(VE_MediaConnected, e->GetKind());
    // A refused head event stays where it is; asking again keeps giving null rather than consuming
    // or skipping it.
    EXPECT_EQ(nullptr, h.PopEventIf(notReset));
    EXPECT_EQ(nullptr, h.PopEventIf(notReset));
    for (VoipEventKind kind : {VE_SessionReset, VE_CallEnded}) {
        e.reset(h.PopEvent());
        ASSERT_TRUE(e);
        EXPECT_EQ(kind, e->GetKind());
    }
    EXPECT_EQ(nullptr, h.PopEvent());
}

// A held event lets the wanted ones behind it pass, but nothing passes an
// event that ends the session: what came after it belongs to what follows.
TEST(EventChannel, ASelectivePopPassesHeldEventsButNoEndOfTheSession)
{
    struct Case {
        std::vector<VoipEventKind> queued;
        std::vector<VoipEventKind> taken;  // by selective pops, until one gives none
        std::vector<VoipEventKind> left;   // then, in order
    } cases[] = {
        {{VE_FileOffer, VE_ChatText, VE_UpdateNotice, VE_ContactState},
         {VE_ChatText, VE_ContactState},
         {VE_FileOffer, VE_UpdateNotice}},
        {{VE_FileOffer, VE_ChatText, VE_SessionReset, VE_ChatText, VE_Connected},
         {VE_ChatText},
         {VE_FileOffer, VE_SessionReset, VE_ChatText, VE_Connected}},
        {{VE_UpdateNotice, VE_Fatal, VE_ChatText}, {}, {VE_UpdateNotice, VE_Fatal, VE_ChatText}},
        {{VE_LoginFailed, VE_Connected}, {}, {VE_LoginFailed, VE_Connected}},
        {{VE_Connecting, VE_SignInFailed, VE_Connected}, {VE_Connecting}, {VE_SignInFailed, VE_Connected}},
    };
    // The predicate refuses file offers, update notices and every kind EndsTheSession reports. In
    // the first case, FileOffer and UpdateNotice are held while ChatText and ContactState are
    // taken past them. In the second, the ChatText after SessionReset stays queued although the
    // predicate would accept it. In the last three, Fatal, LoginFailed and SignInFailed stop the
    // selective pops at that point.
    auto asksNothing = [](const VoipEvent& e) {
        return e.GetKind() != VE_FileOffer && e.GetKind() != VE_UpdateNotice && !EndsTheSession(e.GetKind());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued.size());
        CoreMessageHandler h;
        for (VoipEventKind kind : c.queued) {
            // Each kind is posted with a record of its own shape, because a missing or mismatched
            // record is refused. Only the payload-less kinds assert success here.
            switch (ShapeOfKind(kind)) {
            case VP_Text: h.PostEvent(kind, VoipEventText{"t"}); break;
            case VP_Chat: h.PostEvent(kind, VoipEventChat("a", "b", L"w")); break;
            case VP_TextInt: h.PostEvent(kind, VoipEventTextInt{"a", 1}); break;
            case VP_FileOffer: h.PostEvent(kind, VoipEventFileOffer{"a", "b", "c", L"f", 1}); break;
            case VP_Pair: h.PostEvent(kind, TextPair{"a", "b"}); break;
            default: ASSERT_TRUE(h.PostEvent(kind)); break;
            }
        }
        std::vector<VoipEventKind> taken, left;
        // Selective pops run until the first null, then plain pops drain the rest, so left shows
        // the queue order that remains after the taken events were pulled out.
        while (VoipEvent* e = h.PopEventIf(asksNothing)) {
            taken.push_back(e->GetKind());
            delete e;
        }
        while (VoipEvent* e = h.PopEvent()) {
            left.push_back(e->GetKind());
            delete e;
        }
        EXPECT_EQ(c.taken, taken);
        EXPECT_EQ(c.left, left);
    }
}

TEST(EventChannel, AHandlerDestroyedWithEventsReleasesThem)
{
    long before = g_liveBlocks;
    {
        HandlerRegistry registry;
        CoreMessageHandler h;
        registry.RegisterHandler(&h);
        std::string longText(500, 'x');
        registry.Broadcast(VE_SignInFailed, VoipEventText{longText});
        registry.Broadcast(VE_ChatText, VoipEventChat{"a", longText, std::wstring(300, L'w')});
        registry.Broadcast(VE_TransferProgress, VoipEventProgress{longText, 100, 40});
        // The 500- and 300-character strings are too long for in-object string storage, so each
        // queued payload holds heap blocks. The count must rise by more than six while the handler
        // holds the three events.
        EXPECT_GT(g_liveBlocks.load(), before + 6);
    }
    // Once the handler and registry are destroyed with the events still queued, the count must
    // return to exactly its starting value.
    EXPECT_EQ(before, g_liveBlocks.load());
}

TEST(EventChannel, AProducerThreadAndTheConsumerLoseNothing)
{
    HandlerRegistry registry;
    CoreMessageHandler h;
    registry.RegisterHandler(&h);
    const int kCount = 2000;
    // The producer broadcasts values 0 to 1999 while this thread polls the same queue.
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
            registry.Broadcast(VE_ContactState, VoipEventTextInt{"c", i});
    });
    int next = 0, misplaced = 0;
    DWORD start = GetTickCount();
    // The consumer spins without sleeping, bounded at 20 seconds. The DWORD subtraction still
    // measures correctly when the tick count wraps.
    while (next < kCount && GetTickCount() - start < 20000) {
        Event e(h.PopEvent());
        if (!e)
            continue;
        // Each value must arrive in broadcast order; every value out of its place is counted.
        if (e->Payload<VoipEventTextInt>()->value != next)
            ++misplaced;
        ++next;
    }
    // The producer is joined before the checks, so a consumer that timed out does not leave the
    // thread running.
    producer.join();
    EXPECT_EQ(kCount, next);
    EXPECT_EQ(0, misplaced);
}

// What a late handler picks from an earlier one: chat texts of one sender.
bool FromAlice(const VoipEvent& e)
{
    // Payload<VoipEventChat> gives null for events of any other record, such as VE_Connected, so
    // the predicate refuses those too.
    const VoipEventChat* chat = e.Payload<VoipEventChat>();
    return chat && chat->first == "alice";
}

// Drains the handler, deleting each popped event. A marker stands in for events that carry no chat
// record, so their place in the order still shows.
std::vector<std::wstring> TextsOf(CoreMessageHandler& h)
{
    std::vector<std::wstring> texts;
    while (VoipEvent* e = h.PopEvent()) {
        const VoipEventChat* chat = e->Payload<VoipEventChat>();
        texts.push_back(chat ? chat->wide : L"<other kind>");
        delete e;
    }
    return texts;
}

TEST(EventChannel, ALateHandlerCatchesUpOnceOnWhatAnEarlierOneStillHolds)
{
    HandlerRegistry registry;
    CoreMessageHandler earlier, late;
    registry.RegisterHandler(&earlier);
    auto chat = [&](const char* sender, const wchar_t* text) {
        registry.Broadcast(VE_ChatText, VoipEventChat(sender, sender, text));
    };
    // earlier now holds a1, b1, Connected and a2. Popping one removes a1, so the late registration
    // copies only a2. a3 and b2 then reach both handlers by broadcast.
    chat("alice", L"a1");
    chat("bob", L"b1");
    registry.Broadcast(VE_Connected);
    chat("alice", L"a2");
    // Taken by its owner already: not there to be copied.
    Event taken(earlier.PopEvent());
    // Registers late and gives it copies of the events still waiting in earlier that FromAlice
    // accepts; earlier keeps its own events.
    registry.RegisterHandler(&late, earlier, FromAlice);
    chat("alice", L"a3");
    chat("bob", L"b2");
    // Registered again: nothing more.
    registry.RegisterHandler(&late, earlier, FromAlice);

    EXPECT_EQ((std::vector<std::wstring>{L"a2", L"a3", L"b2"}), TextsOf(late));
    // Copying to late took nothing out of earlier's queue.
    EXPECT_EQ((std::vector<std::wstring>{L"b1", L"<other kind>", L"a2", L"a3", L"b2"}), TextsOf(earlier));
}

TEST(EventChannel, CatchingUpWhileAProducerBroadcastsMissesNoneAndDoublesNone)
{
    HandlerRegistry registry;
    CoreMessageHandler earlier, late;
    registry.RegisterHandler(&earlier);
    const int kCount = 3000;
    std::atomic<int> sent(0);
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            registry.Broadcast(VE_ChatText, VoipEventChat("alice", "Alice", std::to_wstring(i)));
            ++sent;
        }
    });
    // Registered while texts are on their way.
    DWORD start = GetTickCount();
    // Sleep(0) yields to the producer until about a third of the texts are sent, with the wait
    // bounded at 20 seconds.
    while (sent < kCount / 3 && GetTickCount() - start < 20000)
        Sleep(0);
    // Texts queued on earlier before this point reach late as copies, and later ones reach it by
    // broadcast. late must end with each of 0 to 2999 exactly once and in order, so the switch
    // between the two paths may neither drop nor repeat a text. This relies on earlier popping
    // nothing.
    registry.RegisterHandler(&late, earlier, FromAlice);
    producer.join();
    std::vector<std::wstring> expected;
    for (int i = 0; i < kCount; ++i)
        expected.push_back(std::to_wstring(i));
    EXPECT_EQ(expected, TextsOf(late));
}

}  // namespace
