// How a call page meets the end of its call in the whole frame: every way
// the end can reach it stops its ring and closes it; the frame takes the
// end and the tab closes before the page takes it, while the media runs;
// and the call ends while the page's "Send file" runs the frame's open-file
// dialog. The media is real (a sound server of null devices), the frame and
// the pages are the program's, and the heap tells when the call page is
// freed.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "CallDlg.h"
#include "DialogTestKit.h"
#include "FileTransferDlg.h"
#include "FrameTest.h"
#include "GuiHarness.h"
#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"

// The block whose freeing the test watches, and whether a handler of the
// object in it is known to run. Freed meanwhile, the object is gone under
// that handler: the test ends there, since whatever ran on would run on a
// destroyed object. The block is never given back to the heap.
namespace {
const void* g_watched = nullptr;
bool g_watchedInUse = false;
int g_watchedFreed = 0;

void Watch(const void* block)
{
    g_watched = block;
    g_watchedInUse = false;
    g_watchedFreed = 0;
}

void Release(void* p)
{
    if (!p || p != g_watched) {
        std::free(p);
        return;
    }
    ++g_watchedFreed;
    if (g_watchedInUse) {
        std::fputs("FAILED: the page was freed while its handler ran\n", stdout);
        std::fflush(stdout);
        std::_Exit(1);
    }
}
}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { Release(p); }

void operator delete(void* p, std::size_t) noexcept { Release(p); }

using namespace dlgtest;

namespace {

const char kBob[] = "bob@pelvane.test";
const wchar_t kBobText[] = L"Bob Baker";
// The open and save dialogs' file name box.
const int kFileNameBox = 0x47C;

// The server tells this side that the peer hung up.
void PeerHangsUp() { ServerCommand(13).Deliver(); }

struct CallPageEnd : FrameTest {
    CTabbedWnd& tabbed = frame.m_tabbedWnd;
    CCallDlg* page = nullptr;
    HWND pageWindow = nullptr;

    void SetUp() override
    {
        FrameTest::SetUp();
        GetAppConfig()->SetDeviceName("Desk");
        ASSERT_TRUE(OpenFrame());
    }
    void TearDown() override
    {
        Watch(nullptr);
        GetVoIPManager()->EndCall();
        FrameTest::TearDown();
    }

    // Bob calls, and the server leads the call to its connected media; the
    // frame has not taken any of it yet.
    void Connect()
    {
        ASSERT_NE(0u, DeliverIncomingCall(kBob, "Bob Baker"));
        ConnectCallMedia();
        ASSERT_EQ(5, GetVoIPManager()->GetCallState());
    }
    // Bob's call, and the page the frame opens for it once the media is
    // connected.
    void Ring()
    {
        ASSERT_NO_FATAL_FAILURE(Connect());
        TakeFrameEvents();
        ASSERT_EQ(1u, tabbed.m_callPages.size());
        page = dynamic_cast<CCallDlg*>(tabbed.m_callPages.begin()->second);
        ASSERT_NE(nullptr, page);
        pageWindow = page->m_hWnd;
        ASSERT_EQ(kCallRinging, page->GetState());
    }
    // What the frame has waiting, one event a tick as its timer takes them.
    void TakeFrameEvents()
    {
        for (int i = 0; i < 20; ++i) frame.ProcessEvents();
    }
    void Press(int id) { page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(page->GetDlgItem(id))); }
    bool PageClosed() const { return !IsWindow(pageWindow) && tabbed.m_callPages.empty(); }
    bool MediaRuns() { return GetVoIPManager()->GetAudioEngine().IsRunning(); }
    // The sound files played since the mark, "" for a stop.
    size_t MarkSounds() const { return PlayedSounds().size(); }
    std::vector<std::wstring> SoundsSince(size_t mark) const
    {
        return std::vector<std::wstring>(PlayedSounds().begin() + mark, PlayedSounds().end());
    }
    static std::wstring Sound(SoundSet::Slot slot) { return GetSoundSet()->GetPath(slot); }
};

}  // namespace

// The frame takes the end of the call and marks the page ended; the tab
// closes before the page's next poll, so the page never takes the end
// itself. The media stops all the same, and the next call talks again.
TEST_F(CallPageEnd, AClosedTabLeavesNoMediaRunningAndTheNextCallTalks)
{
    const struct {
        const char* name;
        // How the end reaches the frame.
        void (*end)();
    } cases[] = {
        {"the peer's hang-up", PeerHangsUp},
        {"a reset", [] { GetVoIPManager()->ResetSession(); }},
    };
    // The test's own polls: none.
    tabbed.KillTimer(CTabbedWnd::kPollTimer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Ring());
        Press(IDC_ACCEPT);
        ASSERT_TRUE(MediaRuns()) << "no sound server: accepting could not start the media";
        TakeFrameEvents();

        c.end();
        // The end, as the frame takes it.
        frame.ProcessEvents();
        EXPECT_FALSE(page->IsCallActive());
        tabbed.CloseCurrentTab();
        ASSERT_TRUE(PageClosed());
        EXPECT_FALSE(MediaRuns());
        EXPECT_EQ(0, GetVoIPManager()->GetCallState());
        TakeFrameEvents();
    }
    // The next call is a call as any.
    ASSERT_NO_FATAL_FAILURE(Ring());
    Press(IDC_ACCEPT);
    EXPECT_TRUE(MediaRuns());
    EXPECT_EQ(6, GetVoIPManager()->GetCallState());
    Press(IDC_END_CALL);
    EXPECT_FALSE(MediaRuns());
}

// "Send file" runs the frame's open-file dialog inside the page's handler;
// the call ends meanwhile and the dialog is answered long after the page
// would have closed. The page lives through its handler, closes once the
// dialog returned, and the file chosen is offered (refused here, with the
// usual text, since the core is signed in nowhere).
TEST_F(CallPageEnd, APageWhoseCallEndsUnderItsFileDialogClosesAfterIt)
{
    const std::wstring source = BesideExe(L"end_source.bin");
    HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "data", 4, &written, nullptr);
    CloseHandle(file);

    ASSERT_NO_FATAL_FAILURE(Ring());
    TakeFrameEvents();
    Watch(dynamic_cast<const void*>(page));

    HWND owner = frame;
    const uint32_t call = page->GetCall();
    bool tabWhileOpen = false, windowWhileOpen = false;
    int freedWhileOpen = -1;
    DWORD ended = 0;
    ShownBox refusal;
    Script script({
        [owner, call] {
            if (!FindOwnedDialog(owner)) return false;
            GetVoIPManager()->GetHandlerRegistry().Broadcast(VE_CallEnded, VoipEventCall{call});
            return true;
        },
        // Well past the page's close time and two of the window's ticks,
        // which free the pages that closed.
        [&] {
            if (page->IsCallActive()) return false;
            if (!ended) ended = GetTickCount();
            if (GetTickCount() - ended < 3 * CTabbedWnd::kPollPeriodMs) return false;
            freedWhileOpen = g_watchedFreed;
            windowWhileOpen = IsWindow(pageWindow) != FALSE;
            tabWhileOpen = tabbed.m_tabHost.FindTab(pageWindow) > 0;
            HDC screen = GetDC(nullptr);
            gui::SavePng(gui::CaptureDC(screen, 0, 0, 1024, 768), "call_page_ended_under_file_dialog");
            ReleaseDC(nullptr, screen);
            return true;
        },
        [&] {
            HWND dialog = FindOwnedDialog(owner);
            if (!dialog) return false;
            SetDlgItemTextW(dialog, kFileNameBox, source.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        },
        AnswerBox([owner] { return owner; }, &refusal),
    });
    script.Start();
    g_watchedInUse = true;
    Press(IDC_SEND_FILE);
    g_watchedInUse = false;
    EXPECT_EQ(0, freedWhileOpen);
    EXPECT_TRUE(windowWhileOpen);
    EXPECT_TRUE(tabWhileOpen);

    EXPECT_TRUE(gui::PumpUntil([&] { return script.Finished() && PageClosed(); }));
    EXPECT_EQ(LanguageTable[67], refusal.text);
    // The window frees the closed page at its next tick.
    EXPECT_TRUE(gui::PumpUntil([] { return g_watchedFreed > 0; }));
    EXPECT_EQ(1, g_watchedFreed);
    DeleteFileW(source.c_str());
}

// However the end of a ringing call reaches its page, the ring stops, the
// page shows the end at once and closes: its own event, the frame's, a
// reset, or End on a page whose call ended. A call that ended before the
// frame could show it gets no page that rings, nor does a page given a call
// that has ended.
TEST_F(CallPageEnd, EveryWayAnEndReachesARingingPageStopsTheRingAndClosesIt)
{
    const std::wstring ring = Sound(SoundSet::kRecipientRing), stop = L"", end = Sound(SoundSet::kEndOfCall);
    const struct {
        const char* name;
        std::function<void(CallPageEnd&)> end;
    } cases[] = {
        {"its own event",
         [](CallPageEnd& t) {
             PeerHangsUp();
             t.page->SendMessage(WM_PAGE_POLL);
         }},
        {"the frame's event",
         [](CallPageEnd& t) {
             PeerHangsUp();
             t.TakeFrameEvents();
         }},
        {"a reset",
         [](CallPageEnd& t) {
             GetVoIPManager()->ResetSession();
             // The end; the reset that follows it closes the tab.
             t.frame.ProcessEvents();
         }},
        {"End after the frame's event",
         [](CallPageEnd& t) {
             PeerHangsUp();
             t.TakeFrameEvents();
             t.Press(IDC_END_CALL);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = MarkSounds();
        ASSERT_NO_FATAL_FAILURE(Ring());
        ASSERT_EQ(std::vector<std::wstring>{ring}, SoundsSince(mark));
        c.end(*this);
        EXPECT_FALSE(page->IsCallActive());
        EXPECT_EQ((std::vector<std::wstring>{ring, stop, end}), SoundsSince(mark));
        EXPECT_TRUE(gui::PumpUntil([&] { return PageClosed(); }, 3000)) << "the page stays";
        TakeFrameEvents();
    }

    // Bob hangs up before the frame took his call: no page rings for it.
    // The frame's timer takes the call's events, and after them one that
    // comes later (the link up).
    size_t mark = MarkSounds();
    ASSERT_NO_FATAL_FAILURE(Connect());
    PeerHangsUp();
    ASSERT_FALSE(frame.m_connected);
    GetVoIPManager()->GetHandlerRegistry().Broadcast(VE_Connected);
    EXPECT_TRUE(gui::PumpUntil([&] { return frame.m_connected; }));
    EXPECT_TRUE(tabbed.m_callPages.empty());
    EXPECT_EQ(std::vector<std::wstring>{}, SoundsSince(mark));

    // A page given a call that has ended rings not at all, and goes.
    ASSERT_NO_FATAL_FAILURE(Connect());
    const uint32_t ended = GetVoIPManager()->GetCurrentCall();
    PeerHangsUp();
    TakeFrameEvents();
    mark = MarkSounds();
    ASSERT_TRUE(tabbed.OpenCallPage(kBob, kBobText, false, ended));
    ASSERT_EQ(1u, tabbed.m_callPages.size());
    pageWindow = tabbed.m_callPages.begin()->first;
    EXPECT_FALSE(tabbed.HasActiveCallPage());
    EXPECT_TRUE(gui::PumpUntil([&] { return PageClosed(); }, 3000)) << "the page stays";
    EXPECT_EQ(std::vector<std::wstring>{}, SoundsSince(mark));
}
