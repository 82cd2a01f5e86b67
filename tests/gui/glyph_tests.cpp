// Every window and page of the program, in each of the five languages,
// draws each letter of its texts in a font that has a glyph of its own for
// it: the font selected as the text is drawn, asked for the glyphs of that
// text. A letter without one is an empty box wherever the system links in
// no other font (as it does not for the faces the pages choose themselves).
// Screenshots in Chinese: letters_chinese_<window>.png.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AddContactDlg.h"
#include "AppMessages.h"
#include "CallDlg.h"
#include "ChatDlg.h"
#include "ConversationHost.h"
#include "DialogTestKit.h"
#include "FrameTest.h"
#include "GlyphWatch.h"
#include "GuiHarness.h"
#include "LetterFont.h"
#include "LoginDlg.h"
#include "MsgBox.h"
#include "RegisterMidDlg.h"
#include "session/VoIPManager.h"
#include "settings/LanguageTable.h"
#include "SettingsDlg.h"
#include "TabbedWnd.h"

using namespace dlgtest;

namespace {
void Shot(uint32_t language, HWND window, const std::string& name)
{
    if (language == kChineseLanguage) {
        EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(window), "letters_chinese_" + name));
    }
}

// Runs a dialog modally until it has painted whole, with what more opens
// over it, and closes it.
void Show(const std::function<void()>& run, uint32_t language, const std::string& name,
          const std::function<void(HWND)>& more = nullptr)
{
    Script script({[&] {
        HWND d = FindOwnedDialog(nullptr);
        if (!d) return false;
        gui::PaintNow(d);
        Shot(language, d, name);
        if (more) more(d);
        PostMessageW(d, WM_CLOSE, 0, 0);
        return true;
    }});
    script.Start();
    run();
    EXPECT_TRUE(script.Finished()) << name;
}

// Each of the combo box's lists opened and painted.
void OpenLists(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        COMBOBOXINFO box = {};
        box.cbSize = sizeof(box);
        if (!GetComboBoxInfo(child, &box)) continue;
        SendMessageW(child, CB_SHOWDROPDOWN, TRUE, 0);
        gui::PaintNow(box.hwndList);
        SendMessageW(child, CB_SHOWDROPDOWN, FALSE, 0);
    }
}

struct Letters : FrameTest {
    void TearDown() override
    {
        LoadLanguage(0);
        FrameTest::TearDown();
    }
};

// The pages as the conversation window shows them, in its own stand-in
// frame.
struct PageLetters : DialogTest {
    ConversationHost host;
    CTabbedWnd& tabbed = host.tabbed;

    void SetUp() override
    {
        DialogTest::SetUp();
        GetVoIPManager()->GetAudioEngine().SetCallMode(256);
        ASSERT_TRUE(host.Create(480, 460));
        ASSERT_TRUE(host.AddContactsTab());
        // The polls are the test's own.
        tabbed.KillTimer(CTabbedWnd::kPollTimer);
    }
    void TearDown() override
    {
        host.Destroy();
        LoadLanguage(0);
        DialogTest::TearDown();
    }
    // As the frame tells it of a new language.
    void LanguageChanged() { tabbed.RefreshTabTexts(); }
    // The window with the page shown now, painted whole.
    HWND Painted()
    {
        gui::PaintNow(host.frame);
        return host.frame;
    }
};

struct CallStep {
    const char* name;
    bool outgoing;
    std::function<void(HWND page)> steps;
};
}  // namespace

TEST_F(Letters, TheSignInEnrolmentSettingsAndAddContactDialogs)
{
    const std::vector<std::string> misses = gui::MissesInEachLanguage([](uint32_t language) {
        CLoginDlg signIn;
        Show([&] { signIn.DoModal(nullptr); }, language, "sign_in");
        CRegisterMidDlg enrolment;
        Show([&] { enrolment.DoModal(nullptr); }, language, "enrolment");
        CSettingsDlg settings;
        Show([&] { settings.DoModal(nullptr); }, language, "settings", OpenLists);
        CAddContactDlg add;
        Show([&] { add.DoModal(nullptr); }, language, "add_contact");
    });
    EXPECT_EQ(std::vector<std::string>{}, misses);
}

TEST_F(Letters, TheProgramsOwnBoxAndTheSystemsBoxes)
{
    const std::vector<std::string> misses = gui::MissesInEachLanguage([](uint32_t language) {
        CMsgBox own(LanguageTable[85]);
        Show([&] { own.DoModal(nullptr); }, language, "own_box");
        Show([] { MessageBoxWithLetters(nullptr, LanguageTable[13], LanguageTable[14], MB_ICONEXCLAMATION); },
             language, "system_box");
    });
    EXPECT_EQ(std::vector<std::string>{}, misses);
}

// Its texts follow each language as the settings dialog tells it of one.
TEST_F(Letters, TheMainFrameItsMenuBarTabsAndContactRows)
{
    ASSERT_TRUE(OpenFrame());
    // A contact online and one offline, whose row says so.
    DeliverContactList({{"alice@pelvane.test", "Alice Archer"}, {"bob@pelvane.test", "Bob Baker"}});
    GetVoIPManager()->GetHandlerRegistry().Broadcast(VE_ContactState,
                                                     VoipEventTextInt{"alice@pelvane.test", kContactReachable});
    GetVoIPManager()->GetHandlerRegistry().Broadcast(VE_ContactState,
                                                     VoipEventTextInt{"bob@pelvane.test", kContactUnreachable});
    for (int i = 0; i < 20; ++i) frame.ProcessEvents();
    ASSERT_EQ(2, frame.m_contactList.GetCount());
    const std::vector<std::string> misses = gui::MissesInEachLanguage([this](uint32_t language) {
        frame.SendMessage(WM_LANGUAGE_CHANGE_NOTICE);
        gui::PumpMessages(50);
        gui::PaintNow(frame);
        Shot(language, frame, "main_frame");
    });
    EXPECT_EQ(std::vector<std::string>{}, misses);
}

TEST_F(PageLetters, TheAboutChatAndFilePages)
{
    const std::vector<std::string> misses = gui::MissesInEachLanguage([this](uint32_t language) {
        LanguageChanged();
        ASSERT_TRUE(tabbed.OpenAboutPage());
        Shot(language, Painted(), "about");
        ASSERT_TRUE(tabbed.OpenChatPage("alice@pelvane.test", L"Alice", L"Hello"));
        auto* page = dynamic_cast<CChatDlg*>(tabbed.m_chatPages[host.Selected()->GetTabView()]);
        ASSERT_NE(nullptr, page);
        page->AppendLine(L"me@pelvane.test", LanguageTable[CChatDlg::kNotSentText], true);
        Shot(language, Painted(), "chat");
        for (bool sending : {true, false}) {
            ASSERT_TRUE(tabbed.OpenFileTransferPage("alice@pelvane.test", L"Alice", L"C:\\Downloads\\notes.txt",
                                                    L"notes.txt", "17", sending));
            Shot(language, Painted(), sending ? "file_sending" : "file_receiving");
        }
        // Closed, a transfer's page would ask whether to cancel it: the
        // pages stay, and each language adds its own.
    });
    EXPECT_EQ(std::vector<std::string>{}, misses);
}

// The title, the status line of each state and the volume label.
TEST_F(PageLetters, TheCallPageInEachOfItsStates)
{
    auto poll = [](HWND page) { SendMessageW(page, WM_PAGE_POLL, 0, 0); };
    const CallStep steps[] = {
        {"calling", true, [](HWND) {}},
        {"ringing_here", false, [](HWND) {}},
        {"ringing_there", true, [&](HWND page) {
             Post(VE_MediaConnected);
             poll(page);
         }},
        {"talking", true, [&](HWND page) {
             Post(VE_MediaConnected);
             poll(page);
             Post(VE_PeerAccepted);
             poll(page);
         }},
        {"refused", true, [&](HWND page) {
             PostValue(VE_CallReply, 3);
             poll(page);
         }},
    };
    const std::vector<std::string> misses = gui::MissesInEachLanguage([&](uint32_t language) {
        LanguageChanged();
        for (const CallStep& step : steps) {
            const uint32_t call = step.outgoing ? 0 : DeliverIncomingCall("alice@pelvane.test", "Alice");
            ASSERT_TRUE(tabbed.OpenCallPage("alice@pelvane.test", L"Alice", step.outgoing, call)) << step.name;
            HWND page = host.Selected()->GetTabView();
            poll(page);
            step.steps(page);
            // A refused call's page closes itself once its timer ticks,
            // which this paint does not wait for.
            Shot(language, Painted(), std::string("call_") + step.name);
            GetVoIPManager()->ResetSession();
            tabbed.EndAllCalls();
            tabbed.CloseAllButFirst();
            // What the ended call left queued for the next page.
            gui::PumpMessages(20);
        }
    });
    EXPECT_EQ(std::vector<std::string>{}, misses);
}
