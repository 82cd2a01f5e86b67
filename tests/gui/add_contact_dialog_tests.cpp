// The add-contact dialog: the names it refuses itself, the request it
// sends, and the answers for the name in flight.
#include <windows.h>

#include <gtest/gtest.h>

#include "AddContactDlg.h"
#include "DialogTestKit.h"
#include "GuiHarness.h"
#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"

using namespace dlgtest;

namespace {
// The dialog is looked up with a null owner, as every test here runs it with DoModal(nullptr);
// script steps that get null back return false and so wait for the dialog to open.
HWND AddContact() { return FindOwnedDialog(nullptr); }

// Builds an expected text from a table entry and one wide string through swprintf, so a test
// compares against that entry's format filled with the same name it typed.
std::wstring Formatted(const wchar_t* format, const std::wstring& text)
{
    wchar_t out[1024];
    swprintf(out, 1024, format, text.c_str());
    return out;
}

struct AddContactDialog : DialogTest {
    CAddContactDlg dialog;

    // Ready and Waiting are exact opposites: Ready needs the name box and Add enabled and status
    // entry 72, Waiting needs both disabled and entry 73.
    static bool Ready(HWND d)
    {
        return ItemEnabled(d, IDC_NAME) && ItemEnabled(d, IDC_ADD) && ItemText(d, IDC_STATUS) == LanguageTable[72];
    }
    static bool Waiting(HWND d)
    {
        return !ItemEnabled(d, IDC_NAME) && !ItemEnabled(d, IDC_ADD) && ItemText(d, IDC_STATUS) == LanguageTable[73];
    }
    // Add pressed and handled at once. Without a link the core refuses the
    // request there and then, with an event for the name that queues behind
    // whatever was posted before.
    static void AddNow(HWND d, const wchar_t* name)
    {
        // SendMessageW rather than PostMessageW, so the click has been handled when AddNow returns
        // and the caller can check Waiting straight after.
        SetDlgItemTextW(d, IDC_NAME, name);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_ADD, BN_CLICKED), 0);
    }
    // Sends the dialog's own timer id, so a test works off queued events one tick at a time
    // without waiting for the real timer.
    static void Tick(HWND d) { SendMessageW(d, WM_TIMER, CAddContactDlg::kTimerId, 0); }
};
}  // namespace

TEST_F(AddContactDialog, OpensReadyWithItsTextsAndTheFocusInTheName)
{
    std::wstring caption, button;
    bool ready = false;
    HWND focus = nullptr, edit = nullptr;
    int looks = 0;
    // Three steps in order: read the texts once the dialog exists, wait for the focus, then take a
    // screenshot and close.
    Script script({[&] {
                       HWND d = AddContact();
                       if (!d) return false;
                       wchar_t text[128];
                       GetWindowTextW(d, text, 128);
                       caption = text;
                       button = ItemText(d, IDC_ADD);
                       ready = Ready(d);
                       edit = GetDlgItem(d, IDC_NAME);
                       return true;
                   },
                   [&] {
                       // Another program's window may have taken the activation, and
                       // the focus with it: the dialog gives its focus back when it is
                       // active again.
                       HWND d = AddContact();
                       // `++looks > 60` bounds the wait, so the step ends even if the focus never
                       // comes; the EXPECT_EQ on focus then reports it.
                       if (GetActiveWindow() != d) SetActiveWindow(d);
                       focus = GetFocus();
                       return (focus && IsChild(d, focus)) || ++looks > 60;
                   },
                   Do([&] {
                       EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(AddContact()), "add_contact"));
                       PostMessageW(AddContact(), WM_CLOSE, 0, 0);
                   })});
    script.Start();
    // Closing with WM_CLOSE is expected to end DoModal with 2.
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_EQ(LanguageTable[116], caption);
    EXPECT_EQ(LanguageTable[122], button);
    EXPECT_TRUE(ready);
    EXPECT_EQ(edit, focus);
}

TEST_F(AddContactDialog, NamesRefusedHereSendNothing)
{
    // The Cyrillic case depends on code page 1252 lacking those characters, so the test stops at
    // once on a machine with another ANSI code page.
    ASSERT_EQ(1252u, GetACP());
    // Bob's display text gives the second case a name equal to a contact's text.
    DeliverContactList({{"bob@pelvane.test", "Bob Baker"}});
    struct Case {
        const wchar_t* name;
        std::wstring text;
        std::wstring caption;
    } cases[] = {{L"", LanguageTable[79], LanguageTable[80]},
                 {L"Bob Baker", Formatted(LanguageTable[140], L"Bob Baker"), LanguageTable[76]},
                 // Cyrillic, which the ANSI code page (1252) lacks.
                 {L"\x0438\x0432\x0430\x043D@pelvane.test", LanguageTable[144], LanguageTable[145]}};
    for (const Case& c : cases) {
        // The trace narrows each wide code unit to a char, so it labels ASCII names readably and
        // the Cyrillic one only roughly.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        // A fresh dialog, probe and box per case, so nothing carries from one case to the next.
        CAddContactDlg add;
        EventProbe probe;
        ShownBox box;
        bool ready = false;
        Script script({[&] {
                           if (!AddContact()) return false;
                           TypeText(GetDlgItem(AddContact(), IDC_NAME), c.name);
                           Click(AddContact(), IDC_ADD);
                           return true;
                       },
                       AnswerBox(AddContact, &box), Pause(400), Do([&] {
                           NoBoxOver(AddContact());
                           ready = Ready(AddContact());
                           PostMessageW(AddContact(), WM_CLOSE, 0, 0);
                       })});
        script.Start();
        EXPECT_EQ(2, add.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(c.text, box.text);
        EXPECT_EQ(c.caption, box.caption);
        EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
        EXPECT_TRUE(ready);
        // A request sent without a link fails at once with its event.
        EXPECT_TRUE(probe.Kinds().empty());
    }
}

TEST_F(AddContactDialog, ARequestThatCannotGoOutIsRefusedAndTheDialogIsReadyAgain)
{
    // Equal to a contact's first text only: that is sent.
    DeliverContactList({{"bob@pelvane.test", "Bob Baker"}});
    EventProbe probe;
    ShownBox box;
    bool ready = false;
    Script script({[&] {
                       if (!AddContact()) return false;
                       // The contact's id, not its display text, so the dialog sends the request
                       // and the core, having no link, refuses it.
                       TypeText(GetDlgItem(AddContact(), IDC_NAME), L"bob@pelvane.test");
                       Click(AddContact(), IDC_ADD);
                       return true;
                   },
                   AnswerBox(AddContact, &box), [&] { return Ready(AddContact()); }, Do([&] {
                       ready = true;
                       PostMessageW(AddContact(), WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LanguageTable[138], box.text);
    EXPECT_EQ(LanguageTable[76], box.caption);
    EXPECT_TRUE(ready);
    EXPECT_EQ(std::vector<int>{VE_AddContactFailed}, probe.Kinds());
}

TEST_F(AddContactDialog, OnlyAnswersForThePendingNameCount)
{
    ShownBox refused, added;
    std::vector<bool> waiting;
    Script script({[&] {
                       HWND d = AddContact();
                       if (!d) return false;
                       // Carol's failure and success are queued ahead of dave's request; neither
                       // matches the pending name, so all three Waiting checks stay true.
                       PostPair(VE_AddContactFailed, "carol@pelvane.test", "No such user");
                       Post(VE_AddContactDone, "carol@pelvane.test");
                       AddNow(d, L"dave@pelvane.test");
                       waiting.push_back(Waiting(d));
                       // One event per tick; the answers for carol change nothing.
                       for (int i = 0; i < 2; ++i) {
                           Tick(d);
                           waiting.push_back(Waiting(d));
                       }
                       return true;
                   },
                   // The core's refusal for dave.
                   AnswerBox(AddContact, &refused), [&] { return Ready(AddContact()); }, Do([&] {
                       HWND d = AddContact();
                       // This Done for dave is queued before the refusal the core will make for
                       // the request below, so the dialog takes the success first: box 77 with no
                       // icon, and DoModal returns 1.
                       Post(VE_AddContactDone, "dave@pelvane.test");
                       AddNow(d, L"dave@pelvane.test");
                   }),
                   AnswerBox(AddContact, &added)});
    script.Start();
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ((std::vector<bool>{true, true, true}), waiting);
    EXPECT_EQ(LanguageTable[138], refused.text);
    EXPECT_EQ(LanguageTable[76], refused.caption);
    EXPECT_EQ(LanguageTable[77], added.text);
    EXPECT_EQ(LanguageTable[78], added.caption);
    EXPECT_EQ(nullptr, added.icon);
}

TEST_F(AddContactDialog, ASessionResetEndsTheDialogWithTwoAfterItsBox)
{
    ShownBox box;
    bool waiting = false;
    Script script({[&] {
                       HWND d = AddContact();
                       if (!d) return false;
                       // The reset is queued before the request, so it is taken first: its box
                       // shows, and with no close step DoModal ends on its own with 2.
                       Post(VE_SessionReset);
                       AddNow(d, L"dave@pelvane.test");
                       waiting = Waiting(d);
                       return true;
                   },
                   AnswerBox(AddContact, &box)});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(waiting);
    EXPECT_EQ(LanguageTable[74], box.text);
    EXPECT_EQ(LanguageTable[75], box.caption);
    EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
}

TEST_F(AddContactDialog, AResetWaitsForTheRefusalsBox)
{
    ShownBox refused, reset;
    size_t openWithRefusal = 0;
    bool readyAfterRefusal = false;
    Script script({[&] {
                       HWND d = AddContact();
                       if (!d) return false;
                       // Without a link the core refuses at once.
                       AddNow(d, L"dave@pelvane.test");
                       Post(VE_SessionReset);
                       return true;
                   },
                   CountOpenAfter(AddContact, 400, &openWithRefusal), AnswerBox(AddContact, &refused),
                   // The refusal is worked off before the reset's box comes.
                   [&] {
                       HWND d = AddContact();
                       // Waits for a box owned by the add dialog, which is the reset's, and checks
                       // Ready at that moment, proving the refusal restored the controls before
                       // the reset was handled.
                       if (!d || !FindOwnedDialog(d)) return false;
                       readyAfterRefusal = Ready(d);
                       return true;
                   },
                   AnswerBox(AddContact, &reset)});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(1u, openWithRefusal);
    EXPECT_EQ(LanguageTable[138], refused.text);
    EXPECT_TRUE(readyAfterRefusal);
    EXPECT_EQ(LanguageTable[74], reset.text);
}
