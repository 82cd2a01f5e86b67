// The sign-in dialog, run modally and driven from inside its loop: its
// texts and start options, the core it starts and stops, the events that
// drive its status line, its boxes and results, the enrolment it opens.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "DialogTestKit.h"
#include "GuiHarness.h"
#include "LoginDlg.h"
#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"
#include "UserRegistry.h"

using namespace dlgtest;

namespace {
// Registry key that holds the dialog's AutoLogin and AutoStart options as strings; the tests write
// it before a dialog opens and read it back after.
const wchar_t kProgram[] = L"SoftWare\\Quorvel\\Pelvane";
// The Windows Run key: each value under it names a command that starts at logon. The tests read
// the value the start-with-Windows box writes or removes here.
const wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The sign-in dialog is the one with no owner. Boxes and dialogs it opens are found by passing its
// handle to FindOwnedDialog instead. It is looked up again on every call, so each step sees the
// window as it is now.
HWND SignIn() { return FindOwnedDialog(nullptr); }

// The executable's path as the Run value holds it.
std::wstring RunCommand() { return L"\"" + BesideExe(L"dialog_tests.exe") + L"\""; }

// Copies each wide unit into one char and drops any high byte. That is enough for the ASCII option
// values used in trace labels, e.g. L"1" gives "1", but not for other text.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Each test runs one CLoginDlg modally and drives it from scripted steps. Tests that loop over
// cases build a fresh dialog per case instead of using this member, so no state crosses cases.
struct SignInDialog : DialogTest {
    CLoginDlg dialog;

    // Both options are written exactly as given. An empty string is stored as an empty value,
    // which the saved-options test uses to show that neither box gets checked.
    void SaveOptions(const wchar_t* autoLogin, const wchar_t* autoStart)
    {
        WriteString(kProgram, L"AutoLogin", autoLogin);
        WriteString(kProgram, L"AutoStart", autoStart);
    }
    // Puts an account into the live config that the dialog fills its name and password fields from
    // when it opens.
    void SavedUser(const char* name, const char* password)
    {
        GetAppConfig()->SetUserName(name);
        GetAppConfig()->SetPassword(password);
    }
    // The status line shows a text of the started core.
    static bool CoreReports() { return ItemText(SignIn(), IDC_STATUS) == LanguageTable[4]; }
    // A step: Sign In pressed for alice once the dialog is there.
    static bool SignInAsAlice()
    {
        // Reports false until the dialog exists, so the step waits instead of typing into nothing.
        if (!SignIn()) return false;
        TypeText(GetDlgItem(SignIn(), IDC_NAME), L"alice@pelvane.test");
        Click(SignIn(), IDC_SIGN_IN);
        return true;
    }
};

// Global, because the hook procedure has no other way to reach the handle it must pass to
// CallNextHookEx. It is set just before DoModal and removed right after.
HHOOK g_pressSettings = nullptr;

// A WH_CALLWNDPROC hook on this thread sees each message sent to one of its windows before that
// window's procedure handles it.
LRESULT CALLBACK PressSettingsWhenShown(int code, WPARAM wParam, LPARAM lParam)
{
    // For this hook type, lParam points to a CWPSTRUCT that describes the sent message.
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // Fires when the sign-in window is being shown. A nonzero wParam means showing, having no
    // owner rules out boxes and the settings dialog, and having a Sign In button rules out other
    // windows. The command is posted, and WM_TIMER is only generated when the queue holds nothing
    // else, so Settings is handled before any tick.
    if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam && !GetWindow(call->hwnd, GW_OWNER) &&
        GetDlgItem(call->hwnd, IDC_SIGN_IN))
        PostMessageW(call->hwnd, WM_COMMAND, MAKEWPARAM(IDC_SETTINGS, BN_CLICKED), 0);
    // Passes the message on so the rest of the hook chain still sees it.
    return CallNextHookEx(g_pressSettings, code, wParam, lParam);
}

// Marks the dialog's slots so that a text taken from the template instead
// of the table shows.
void MarkSlots()
{
    // Overwrites table entries 104 to 111 with their own index in angle brackets, e.g. entry 105
    // becomes "<105>", within kLanguageSlotUnits units. A control still showing text from its
    // template would then not match.
    for (int id = 104; id <= 111; ++id) swprintf(LanguageTable[id], kLanguageSlotUnits, L"<%d>", id);
}
}  // namespace

// With no saved options, the dialog must show the marked texts, leave automatic sign-in off and
// start-with-Windows on, and begin nothing across three timer ticks.
TEST_F(SignInDialog, AFirstStartOffersStartWithWindowsAndSignsNothingIn)
{
    // Marked before DoModal, so the dialog reads the marked entries as it sets its texts.
    MarkSlots();
    std::wstring caption, status;
    // Each flag starts at the opposite of its expected value, so a step that never runs fails the
    // checks below.
    bool autoChecked = true, startChecked = false, cancelEnabled = true, stillIdle = false;
    std::vector<std::pair<int, std::wstring>> texts;
    Script script({[&] {
                       HWND d = SignIn();
                       if (!d) return false;
                       // 64 units is enough for the short marked caption; GetWindowTextW cuts off
                       // anything longer.
                       wchar_t text[64];
                       GetWindowTextW(d, text, 64);
                       caption = text;
                       // Controls are read in a fixed order, and the expected pairs below use the
                       // same order.
                       for (int id : {IDC_SIGN_IN, IDC_CANCEL_SIGN_IN, IDC_SETTINGS, IDC_AUTO_SIGN_IN, IDC_STATIC,
                                      IDC_NAME_LABEL, IDC_PASSWORD_LABEL, IDC_START_WITH_WINDOWS})
                           texts.push_back({id, ItemText(d, id)});
                       autoChecked = ItemChecked(d, IDC_AUTO_SIGN_IN);
                       startChecked = ItemChecked(d, IDC_START_WITH_WINDOWS);
                       cancelEnabled = ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       return true;
                   },
                   // Ticks in which an automatic sign-in would have begun.
                   AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                       HWND d = SignIn();
                       // Idle means Sign In is usable and Cancel is not. While a sign-in runs the
                       // two are the other way round, as the later tests show.
                       stillIdle = ItemEnabled(d, IDC_SIGN_IN) && !ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       status = ItemText(d, IDC_STATUS);
                       PostMessageW(d, WM_CLOSE, 0, 0);
                   })});
    script.Start();
    // 2 is IDCANCEL. A dialog closed by WM_CLOSE with no successful sign-in ends this way.
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // The caption uses entry 104, the same entry as the Sign In button.
    EXPECT_EQ(L"<104>", caption);
    std::vector<std::pair<int, std::wstring>> expected = {
        {IDC_SIGN_IN, L"<104>"},   {IDC_CANCEL_SIGN_IN, L"<111>"}, {IDC_SETTINGS, L"<108>"},
        {IDC_AUTO_SIGN_IN, L"<109>"}, {IDC_STATIC, L"<105>"},      {IDC_NAME_LABEL, L"<106>"},
        {IDC_PASSWORD_LABEL, L"<107>"}, {IDC_START_WITH_WINDOWS, L"<110>"}};
    EXPECT_EQ(expected, texts);
    EXPECT_FALSE(autoChecked);
    EXPECT_TRUE(startChecked);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_TRUE(stillIdle);
    EXPECT_EQ(L"", status);
    // The options as they were shown, and the Run entry that goes with the
    // checked box.
    EXPECT_EQ(L"0", ReadString(kProgram, L"AutoLogin"));
    // On a first run the box starts checked, so AutoStart is written as "1" and a matching Run
    // value is expected.
    EXPECT_EQ(L"1", ReadString(kProgram, L"AutoStart"));
    // The Run value holds the quoted executable path, built the same way as RunCommand.
    EXPECT_EQ(RunCommand(), ReadString(kRun, L"Pelvane"));
}

TEST_F(SignInDialog, SavedOptionsAreShownAndAnAutomaticSignInClicksOnce)
{
    // Automatic sign-in set to "1" with a saved account signs in without a click. "0" or an empty
    // value leaves the dialog idle. In every case a second wait of three ticks after cancelling
    // must not start it again.
    struct Case {
        const wchar_t* autoLogin;
        const wchar_t* autoStart;
        bool signsIn;
    } cases[] = {{L"1", L"0", true}, {L"0", L"1", false}, {L"", L"", false}};
    for (const Case& c : cases) {
        // The trace labels each case with its two options, e.g. "1/0".
        SCOPED_TRACE(Narrow(c.autoLogin) + "/" + Narrow(c.autoStart));
        // Every case restores the same account, so only the options differ from one case to the
        // next.
        SavedUser("alice@pelvane.test", "demo");
        SaveOptions(c.autoLogin, c.autoStart);
        CLoginDlg login;
        std::wstring name, password;
        // startedAgain starts true so that the final check fails if its step never runs.
        bool autoChecked = false, startChecked = false, started = false, startedAgain = true;
        Script script({[&] {
                           HWND d = SignIn();
                           if (!d) return false;
                           name = ItemText(d, IDC_NAME);
                           password = ItemText(d, IDC_PASSWORD);
                           autoChecked = ItemChecked(d, IDC_AUTO_SIGN_IN);
                           startChecked = ItemChecked(d, IDC_START_WITH_WINDOWS);
                           return true;
                       },
                       AfterTicks(SignIn, CLoginDlg::kTimerId, 2), Do([&] {
                           // After two ticks an automatic sign-in shows as Cancel being enabled.
                           // It is cancelled here, and the next steps wait for Sign In to come
                           // back and then three more ticks, in which a second automatic start
                           // would enable Cancel again.
                           started = ItemEnabled(SignIn(), IDC_CANCEL_SIGN_IN);
                           if (started) Click(SignIn(), IDC_CANCEL_SIGN_IN);
                       }),
                       [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); }, AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                           startedAgain = ItemEnabled(SignIn(), IDC_CANCEL_SIGN_IN);
                           PostMessageW(SignIn(), WM_CLOSE, 0, 0);
                       })});
        script.Start();
        EXPECT_EQ(2, login.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(L"alice@pelvane.test", name);
        // The saved password is shown only when automatic sign-in was saved on. In the "0/1" and
        // empty cases the field stays empty even though a password is stored.
        EXPECT_EQ(c.signsIn ? L"demo" : L"", password);
        EXPECT_EQ(c.signsIn, autoChecked);
        // Only the exact value "1" checks the box; an empty value does not.
        EXPECT_EQ(c.autoStart == std::wstring(L"1"), startChecked);
        EXPECT_EQ(c.signsIn, started);
        EXPECT_FALSE(startedAgain);
        // Stops any core the automatic case started, so the next case begins without one.
        GetVoIPManager()->Stop();
    }
}

TEST_F(SignInDialog, SettingsBeforeTheFirstTickCancelsTheAutomaticSignIn)
{
    SavedUser("alice@pelvane.test", "demo");
    // Both options are on and an account is saved. Without the hook, the first ticks would start
    // an automatic sign-in.
    SaveOptions(L"1", L"1");
    // Settings is pressed as soon as the dialog shows: a posted command comes
    // ahead of any tick of its timer.
    g_pressSettings = SetWindowsHookExW(WH_CALLWNDPROC, PressSettingsWhenShown, nullptr, GetCurrentThreadId());
    // The hook is installed on this thread only and before DoModal, so it is in place when the
    // dialog first shows.
    ASSERT_NE(nullptr, g_pressSettings);
    bool idleUnderSettings = false, idleAfter = false;
    // Waits for the settings dialog, opened by the posted command, over the sign-in dialog. Two
    // ticks later the sign-in dialog must still be idle.
    Script script({[&] { return SignIn() && FindOwnedDialog(SignIn()); }, AfterTicks(SignIn, CLoginDlg::kTimerId, 2), Do([&] {
                       idleUnderSettings = ItemEnabled(SignIn(), IDC_SIGN_IN);
                       // Settings is closed without OK, so no option changes.
                       PostMessageW(FindOwnedDialog(SignIn()), WM_CLOSE, 0, 0);
                   }),
                   [&] { return !FindOwnedDialog(SignIn()); }, AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                       // Three ticks after settings is gone, an automatic sign-in held back behind
                       // it would have begun. The dialog must instead be idle with an empty status
                       // line.
                       HWND d = SignIn();
                       idleAfter = ItemEnabled(d, IDC_SIGN_IN) && !ItemEnabled(d, IDC_CANCEL_SIGN_IN) &&
                                   ItemText(d, IDC_STATUS).empty();
                       PostMessageW(d, WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    // Removed as soon as the modal loop ends, so it cannot press Settings on any later window of
    // this thread.
    UnhookWindowsHookEx(g_pressSettings);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(idleUnderSettings);
    EXPECT_TRUE(idleAfter);
}

TEST_F(SignInDialog, AnEmptyAddressIsRefusedAndTheButtonsWaitForCancel)
{
    // The probe records the kinds of core events that reach it from here on. An empty list at the
    // end shows that no core was started.
    EventProbe probe;
    ShownBox box;
    bool signInAfterBox = true, settingsAfterBox = true, cancelAfterBox = false;
    bool settingsAfterCancel = false, cancelAfterCancel = true;
    Script script({[&] {
                       if (!SignIn()) return false;
                       // Only a password is typed; the address stays empty.
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), L"demo");
                       Click(SignIn(), IDC_SIGN_IN);
                       return true;
                   },
                   AnswerBox(SignIn, &box), [&] { return !FindOwnedDialog(SignIn()); }, Do([&] {
                       // After the refusal box is answered and gone, Sign In and Settings stay
                       // disabled and only Cancel works until it is pressed.
                       HWND d = SignIn();
                       signInAfterBox = ItemEnabled(d, IDC_SIGN_IN);
                       settingsAfterBox = ItemEnabled(d, IDC_SETTINGS);
                       cancelAfterBox = ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       Click(d, IDC_CANCEL_SIGN_IN);
                   }),
                   [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); }, AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                       // Three ticks after Cancel, Settings is usable again and Cancel is
                       // disabled.
                       HWND d = SignIn();
                       settingsAfterCancel = ItemEnabled(d, IDC_SETTINGS);
                       cancelAfterCancel = ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       PostMessageW(d, WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // Texts 9 and 10 are the empty-address refusal, shown with the exclamation icon.
    EXPECT_EQ(LanguageTable[9], box.text);
    EXPECT_EQ(LanguageTable[10], box.caption);
    EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
    EXPECT_FALSE(signInAfterBox);
    EXPECT_FALSE(settingsAfterBox);
    EXPECT_TRUE(cancelAfterBox);
    EXPECT_TRUE(settingsAfterCancel);
    EXPECT_FALSE(cancelAfterCancel);
    // Nothing was started: no core reported anything.
    EXPECT_TRUE(probe.Kinds().empty());
    // The empty address was not stored in the config.
    EXPECT_EQ("", GetAppConfig()->GetUserName());
}

TEST_F(SignInDialog, AnAccountIsNeverLongerThanTheSettingsFileKeeps)
{
    // Three units more than the config keeps. If the limit is N, then N + 3 'x' are typed and
    // exactly N must reach the fields.
    const std::wstring typed(AppConfig::kMaxSecretLength + 3, L'x');
    size_t nameShown = 0, passwordShown = 0;
    Script script({[&] {
                       if (!SignIn()) return false;
                       TypeText(GetDlgItem(SignIn(), IDC_NAME), typed);
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), typed);
                       // Kept, for signing in automatically.
                       CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, BST_CHECKED);
                       // Read back from the controls, which means the fields themselves cap the
                       // text at kMaxSecretLength.
                       nameShown = ItemText(SignIn(), IDC_NAME).size();
                       passwordShown = ItemText(SignIn(), IDC_PASSWORD).size();
                       Click(SignIn(), IDC_SIGN_IN);
                       return true;
                   },
                   CoreReports, Do([&] { Click(SignIn(), IDC_CANCEL_SIGN_IN); }),
                   [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); },
                   Do([&] { PostMessageW(SignIn(), WM_CLOSE, 0, 0); })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(AppConfig::kMaxSecretLength, nameShown);
    EXPECT_EQ(AppConfig::kMaxSecretLength, passwordShown);
    // What was signed in with survives the settings file.
    std::vector<unsigned char> file(AppConfig::kFileSize);
    GetAppConfig()->Format(file.data());
    AppConfig reloaded;
    ASSERT_TRUE(reloaded.Parse(file.data(), AppConfig::kFileSize));
    EXPECT_EQ(std::string(AppConfig::kMaxSecretLength, 'x'), reloaded.GetUserName());
    EXPECT_EQ(std::string(AppConfig::kMaxSecretLength, 'x'), reloaded.GetPassword());
}

TEST_F(SignInDialog, TextsTheCodePageCannotCarryAreRefusedBeforeAnythingStarts)
{
    // The texts below are those that code page 1252 lacks.
    ASSERT_EQ(1252u, GetACP());
    // refused names the control that must hold the focus after the box is answered.
    struct Case {
        const wchar_t* name;
        const wchar_t* password;
        int refused;
    } cases[] = {
        // Cyrillic, which would become "??????" like every such password.
        {L"alice@pelvane.test", L"\x043F\x0430\x0440\x043E\x043B\x044C", IDC_PASSWORD},
        // Letters a best fit would change: "lodz".
        {L"alice@pelvane.test", L"\x0142\x00F3d\x017A", IDC_PASSWORD},
        // A Cyrillic a in the address.
        {L"\x0430lice@pelvane.test", L"demo", IDC_NAME},
    };
    // Each case gets a new dialog and a new probe, so events from one case cannot count in
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        CLoginDlg login;
        EventProbe probe;
        ShownBox box;
        bool focused = false, idle = false;
        Script script({[&] {
                           if (!SignIn()) return false;
                           TypeText(GetDlgItem(SignIn(), IDC_NAME), c.name);
                           TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), c.password);
                           Click(SignIn(), IDC_SIGN_IN);
                           return true;
                       },
                       AnswerBox(SignIn, &box), [&] { return !FindOwnedDialog(SignIn()); }, AfterPostedBefore(SignIn),
                       Do([&] {
                           HWND d = SignIn();
                           HWND refused = GetDlgItem(d, c.refused), focus = GetFocus();
                           // The focus may be the refused control or any child of it. Any other
                           // window, or no focus at all, fails.
                           focused = focus && (focus == refused || IsChild(refused, focus));
                           idle = ItemEnabled(d, IDC_SIGN_IN) && ItemEnabled(d, IDC_SETTINGS) &&
                                  !ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                           PostMessageW(d, WM_CLOSE, 0, 0);
                       })});
        script.Start();
        EXPECT_EQ(2, login.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        // Texts 144 and 145 are used whether the name or the password is the text that cannot be
        // carried.
        EXPECT_EQ(LanguageTable[144], box.text);
        EXPECT_EQ(LanguageTable[145], box.caption);
        EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
        // The field to retype has the focus (the address's is its combo's edit).
        EXPECT_TRUE(focused);
        EXPECT_TRUE(idle);
        // Nothing was started or kept.
        EXPECT_TRUE(probe.Kinds().empty());
        // A refused account is not stored, whichever field caused the refusal.
        EXPECT_EQ("", GetAppConfig()->GetUserName());
    }
}

TEST_F(SignInDialog, APasswordTheCodePageHoldsSignsInAsBefore)
{
    Script script({[&] {
                       if (!SignIn()) return false;
                       TypeText(GetDlgItem(SignIn(), IDC_NAME), L"alice@pelvane.test");
                       // Its one non-ASCII unit lies within code page 1252, so it passes the check
                       // that refused the cases above.
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), L"d\x00EBmo");
                       // Kept for signing in automatically, so that it can be read back.
                       CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, BST_CHECKED);
                       Click(SignIn(), IDC_SIGN_IN);
                       return true;
                   },
                   CoreReports, Do([&] { Click(SignIn(), IDC_CANCEL_SIGN_IN); }),
                   [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); },
                   Do([&] { PostMessageW(SignIn(), WM_CLOSE, 0, 0); })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("alice@pelvane.test", GetAppConfig()->GetUserName());
    // Kept as the single code-page byte for that letter, not as a multi-byte form.
    EXPECT_EQ("d\xEBmo", GetAppConfig()->GetPassword());
}

TEST_F(SignInDialog, ASignedInCoreEndsTheDialogWithOneAndWhatCameAfterIsHandedOverWhole)
{
    // Queued behind the success, while the dialog ends, and after it ended
    // but before anyone took over: each reaches the one that takes over,
    // once and in order.
    Script script({[&] {
        // Once the dialog is up, a success is queued from the core side, with a chat message
        // queued behind it.
        if (!SignIn()) return false;
        Post(VE_SignedIn);
        GetVoIPManager()->GetHandlerRegistry().Broadcast(VE_ChatText,
                                                         VoipEventChat("bob@pelvane.test", "Bob Baker", L"hi"));
        return true;
    }});
    script.Start();
    // 1 is IDOK: the success ends the modal loop.
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // Queued after the dialog ended but before any handler took over.
    PostPair(VE_IncomingCall, "bob@pelvane.test", "Bob Baker");
    CoreMessageHandler frame;
    // The handler receives whatever the dialog still held. The event posted next must arrive after
    // those.
    dialog.HandOver(frame);
    PostValue(VE_CallEnded, 1);
    std::vector<int> kinds;
    // PopEvent gives the events in arrival order and hands each one over, hence the delete. A null
    // return ends the loop.
    while (VoipEvent* e = frame.PopEvent()) {
        kinds.push_back(e->GetKind());
        delete e;
    }
    // The local handler is unregistered before it goes out of scope, so no later broadcast can
    // reach it.
    GetVoIPManager()->GetHandlerRegistry().UnregisterHandler(&frame);
    // The success is not in the list, because it was used up ending the dialog.
    EXPECT_EQ((std::vector<int>{VE_ChatText, VE_IncomingCall, VE_CallEnded}), kinds);
}

TEST_F(SignInDialog, SignInStartsTheCoreWithTheTypedAccountAndCancelStopsItForGood)
{
    // Starts with a marker so that a step that never runs cannot pass as an empty line.
    std::wstring statusAfterCancel = L"?";
    bool cancelEnabled = false, settingsEnabled = true;
    // Created only after the stop, so it sees only what a core still running would send.
    std::unique_ptr<EventProbe> probe;
    Script script({[&] {
                       if (!SignIn()) return false;
                       TypeText(GetDlgItem(SignIn(), IDC_NAME), L"alice@pelvane.test");
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), L"demo");
                       Click(SignIn(), IDC_SIGN_IN);
                       return true;
                   },
                   CoreReports, Do([&] {
                       HWND d = SignIn();
                       cancelEnabled = ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       settingsEnabled = ItemEnabled(d, IDC_SETTINGS);
                       EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(d), "sign_in_connecting"));
                       // A success the session queued just before it was stopped is
                       // not taken for one.
                       Post(VE_SignedIn);
                       // SendMessageW runs Cancel immediately, before any timer tick can take the
                       // success queued just before it.
                       SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CANCEL_SIGN_IN, BN_CLICKED), 0);
                   }),
                   [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); },
                   // Registered after the stop: a core still running would reach it.
                   // As many ticks as a running core needs to report a connect twice over.
                   Do([&] { probe.reset(new EventProbe); }), AfterTicks(SignIn, CLoginDlg::kTimerId, 25), Do([&] {
                       statusAfterCancel = ItemText(SignIn(), IDC_STATUS);
                       PostMessageW(SignIn(), WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ("alice@pelvane.test", GetAppConfig()->GetUserName());
    // The password is kept only when automatic sign-in is checked, and here it was not.
    EXPECT_EQ("", GetAppConfig()->GetPassword()) << "not kept without automatic sign-in";
    EXPECT_TRUE(cancelEnabled);
    // Settings is disabled while a sign-in runs.
    EXPECT_FALSE(settingsEnabled);
    // Cancel cleared the status line, and 25 further ticks did not fill it again.
    EXPECT_EQ(L"", statusAfterCancel);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->Kinds().empty());
}

TEST_F(SignInDialog, EventsSetTheStatusLineOnePerTick)
{
    struct Case {
        VoipEventKind kind;
        int text;  // -1: the line stays as it was
    } cases[] = {{VE_StartSucceeded, 0}, {VE_ContactsChanged, -1}, {VE_ConnectFailed, 4}, {VE_Connecting, 5},
                 {VE_DeviceRegistered, -1}, {VE_Connected, 6}, {VE_SignInSending, 7}, {VE_SessionReset, -1}};
    std::vector<std::wstring> shown;
    Script script({[&] {
        HWND d = SignIn();
        if (!d) return false;
        // Two events at a time; each tick takes one.
        for (size_t i = 0; i + 1 < sizeof(cases) / sizeof(cases[0]); i += 2) {
            Post(cases[i].kind);
            Post(cases[i + 1].kind);
            for (int tick = 0; tick < 2; ++tick) {
                // WM_TIMER is sent straight to the dialog, so exactly one tick runs between two
                // reads of the line.
                SendMessageW(d, WM_TIMER, CLoginDlg::kTimerId, 0);
                shown.push_back(ItemText(d, IDC_STATUS));
            }
        }
        PostMessageW(d, WM_CLOSE, 0, 0);
        return true;
    }});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    std::vector<std::wstring> expected;
    std::wstring line;
    // The expected lines follow the table: a -1 repeats the line before it. For example,
    // VE_ContactsChanged after VE_StartSucceeded expects text 0 again.
    for (const Case& c : cases) {
        if (c.text >= 0) line = LanguageTable[c.text];
        expected.push_back(line);
    }
    EXPECT_EQ(expected, shown);
}

TEST_F(SignInDialog, ARefusedLoginStopsTheCoreAndASecondSignInStartsItAnew)
{
    ShownBox box;
    bool idle = false;
    std::wstring statusAfterRefusal = L"?";
    std::unique_ptr<EventProbe> probe;
    std::vector<int> afterRefusal;
    bool restarted = false;
    // Signs in, waits until the core's status text shows, and then reports a refusal carrying the
    // server's reason.
    Script script({SignInAsAlice, CoreReports, Do([&] { Post(VE_LoginFailed, "Wrong e-mail address or password"); }),
                   AnswerBox(SignIn, &box), [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); }, Do([&] {
                       // Once Sign In is usable again, the dialog must be idle. A fresh probe then
                       // listens for anything a core left running might still send.
                       HWND d = SignIn();
                       idle = ItemEnabled(d, IDC_SETTINGS) && !ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       probe.reset(new EventProbe);
                   }),
                   AfterTicks(SignIn, CLoginDlg::kTimerId, 25), Do([&] {
                       // After 25 ticks the line must be empty and no event may have arrived. Sign
                       // In is then pressed a second time.
                       statusAfterRefusal = ItemText(SignIn(), IDC_STATUS);
                       afterRefusal = probe->Kinds();
                       Click(SignIn(), IDC_SIGN_IN);
                   }),
                   CoreReports, Do([&] {
                       // The second sign-in starts a new core, shown by Cancel being enabled once
                       // it reports.
                       restarted = ItemEnabled(SignIn(), IDC_CANCEL_SIGN_IN);
                       PostMessageW(SignIn(), WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // The refusal box shows the server's reason exactly as sent, under caption 1.
    EXPECT_EQ(L"Wrong e-mail address or password", box.text);
    EXPECT_EQ(LanguageTable[1], box.caption);
    EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
    EXPECT_TRUE(idle);
    EXPECT_EQ(L"", statusAfterRefusal);
    EXPECT_TRUE(afterRefusal.empty());
    EXPECT_TRUE(restarted);
}

TEST_F(SignInDialog, EventsWaitWhileARefusalIsShown)
{
    ShownBox box;
    size_t openWithRefusal = 0;
    bool idle = false;
    // The refusal is posted once the core reports. The next steps wait for its box and then queue
    // a success behind it.
    Script script({SignInAsAlice, CoreReports, Do([&] { Post(VE_LoginFailed, "Wrong e-mail address or password"); }),
                   // A success the refused session queued comes while the refusal is shown.
                   [&] { return FindOwnedDialog(SignIn()) != nullptr; }, Do([] { Post(VE_SignedIn); }),
                   CountOpenAfter(SignIn, 400, &openWithRefusal), AnswerBox(SignIn, &box),
                   [&] { return ItemEnabled(SignIn(), IDC_SIGN_IN); }, AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                       // The success queued during the refusal neither ended the dialog nor left
                       // it busy.
                       HWND d = SignIn();
                       idle = ItemEnabled(d, IDC_SETTINGS) && !ItemEnabled(d, IDC_CANCEL_SIGN_IN);
                       PostMessageW(d, WM_CLOSE, 0, 0);
                   })});
    script.Start();
    // Not signed in: the refusal stopped the session, and what it had
    // queued went with it.
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // Exactly one dialog was counted open over the sign-in dialog while the refusal was shown.
    EXPECT_EQ(1u, openWithRefusal);
    EXPECT_EQ(L"Wrong e-mail address or password", box.text);
    EXPECT_TRUE(idle);
}

TEST_F(SignInDialog, FailuresOfTheCoreAreShownAndEndTheDialogWithTwo)
{
    // The reason is ASCII only, so copying each char into a wchar_t gives the same text.
    const std::string reason = "The voice port could not be opened.";
    std::wstring wideReason(reason.begin(), reason.end());
    wchar_t started[512];
    // Text 2 formatted with the reason is the message expected for a start failure. 512 units
    // bound the result.
    swprintf(started, 512, LanguageTable[2], wideReason.c_str());
    struct Case {
        VoipEventKind kind;
        std::wstring text;
        std::wstring caption;
        UINT icon;
    } cases[] = {{VE_StartFailed, started, LanguageTable[3], 0},
                 {VE_SignInFailed, wideReason, LanguageTable[8], MB_ICONERROR}};
    // A start failure shows the formatted text under caption 3 with no icon. A sign-in failure
    // shows the bare reason under caption 8 with the error icon. Both end the dialog with 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CLoginDlg login;
        ShownBox box;
        Script script({[&] {
                           if (!SignIn()) return false;
                           // Posted as soon as the dialog is up, without Sign In being pressed.
                           Post(c.kind, reason);
                           return true;
                       },
                       AnswerBox(SignIn, &box)});
        script.Start();
        EXPECT_EQ(2, login.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(c.text, box.text);
        EXPECT_EQ(c.caption, box.caption);
        EXPECT_EQ(BoxIcon(c.icon), box.icon);
    }
}

TEST_F(SignInDialog, TheCoresStartFailureIsShownInTheLettersOfTheLoadedLanguage)
{
    // Chinese on a Western Windows: the texts have no ANSI form here.
    ASSERT_TRUE(LoadLanguage(kChineseLanguage));
    // The box must carry text 56 of the loaded table as its reason. That text has to contain a
    // Chinese letter, so that a loss in an ANSI round trip would show.
    const std::wstring reason = LanguageTable[56];
    ASSERT_TRUE(HasChineseLetter(reason));
    wchar_t expected[512];
    swprintf(expected, 512, LanguageTable[2], reason.c_str());
    // Another program holds the media port.
    SOCKET taken = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Port 0 in a zeroed address lets bind pick a free port, and getsockname reads back which one
    // it chose.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    int size = sizeof(a);
    ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ASSERT_EQ(0, getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size));
    // ntohs converts the port from network byte order. The config then points the core at the port
    // that is already taken.
    GetAppConfig()->SetPort(ntohs(a.sin_port));
    ShownBox box;
    // Signs in and waits for the failure box over the dialog, which is captured before it is
    // answered.
    Script script({SignInAsAlice, [] { return SignIn() && FindOwnedDialog(SignIn()); }, Do([] {
                       EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(FindOwnedDialog(SignIn())),
                                                "sign_in_start_failure_chinese"));
                   }),
                   AnswerBox(SignIn, &box)});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    // The socket is closed only after the dialog ends, so the port stays taken the whole time.
    closesocket(taken);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(std::wstring(expected), box.text);
    EXPECT_EQ(std::wstring(LanguageTable[3]), box.caption);
    // Switches back to language 0 for the tests that follow.
    LoadLanguage(0);
}

TEST_F(SignInDialog, ACoreThatDoesNotStartIsReportedAndEndsWithTwo)
{
    // Already running: the dialog's start is refused.
    ASSERT_TRUE(GetVoIPManager()->Start("", CLoginDlg::kServerPort, "x", "y", GetAppConfig()->GetPort()));
    // The second start is expected to fail, because the core started above is still running.
    ShownBox box;
    Script script({SignInAsAlice, AnswerBox(SignIn, &box)});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LanguageTable[11], box.text);
    EXPECT_EQ(LanguageTable[12], box.caption);
    // This box carries no icon.
    EXPECT_EQ(nullptr, box.icon);
}

TEST_F(SignInDialog, AnUnknownDeviceOpensOneEnrolmentDialog)
{
    struct Case {
        bool registered;
        int result;
    } cases[] = {{false, 2}, {true, 1}};
    // If the device is not registered, closing the enrolment leaves the sign-in dialog to end with
    // 2. If it is registered, the enrolment's box is answered and a success then ends the dialog
    // with 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        CLoginDlg login;
        size_t enrolments = 0;
        ShownBox box;
        HWND enrolment = nullptr;
        std::vector<Script::Step> steps = {[&] {
                                               if (!SignIn()) return false;
                                               Post(VE_DeviceUnknown);
                                               return true;
                                           },
                                           [&] { return (enrolment = FindOwnedDialog(SignIn())) != nullptr; },
                                           // Asked again (after a reconnect): the open dialog answers.
                                           Do([&] { Post(VE_DeviceUnknown); }),
                                           AfterTicks(SignIn, CLoginDlg::kTimerId, 3), Do([&] {
                                               // The second unknown-device event must not open
                                               // another dialog: exactly one owned dialog is
                                               // counted.
                                               enrolments = OwnedDialogs(SignIn()).size();
                                               if (c.registered)
                                                   Post(VE_DeviceRegistered);
                                               else
                                                   PostMessageW(enrolment, WM_CLOSE, 0, 0);
                                           })};
        // The registered case adds steps: answer the box over the enrolment, wait for the
        // enrolment to close, then report the sign-in.
        if (c.registered)
            steps.insert(steps.end(), {AnswerBox([&] { return enrolment; }, &box),
                                       [&] { return !IsWindow(enrolment); }, Do([&] { Post(VE_SignedIn); })});
        Script script(steps);
        script.Start();
        EXPECT_EQ(c.result, login.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(1u, enrolments);
        if (c.registered) {
            // The box over the enrolment shows text 43.
            EXPECT_EQ(LanguageTable[43], box.text);
        }
    }
}

TEST_F(SignInDialog, ALanguageChosenInTheSettingsRenamesEveryText)
{
    // Copied before the switch, because choosing a language rewrites the table in place.
    const std::wstring englishCaption = LanguageTable[104];
    std::wstring caption;
    std::vector<std::wstring> texts;
    Script script({[&] {
                       if (!SignIn()) return false;
                       EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(SignIn()), "sign_in"));
                       Click(SignIn(), IDC_SETTINGS);
                       return true;
                   },
                   [&] { return FindOwnedDialog(SignIn()) != nullptr; }, Do([&] {
                       HWND settings = FindOwnedDialog(SignIn());
                       // Selects the second entry of the language list; OK then applies it to the
                       // open sign-in dialog.
                       SendDlgItemMessageW(settings, IDC_LANGUAGE, CB_SETCURSEL, 1, 0);
                       Click(settings, IDOK);
                   }),
                   [&] { return !FindOwnedDialog(SignIn()); }, Do([&] {
                       HWND d = SignIn();
                       wchar_t text[128];
                       GetWindowTextW(d, text, 128);
                       caption = text;
                       for (int id : {IDC_SIGN_IN, IDC_CANCEL_SIGN_IN, IDC_SETTINGS, IDC_AUTO_SIGN_IN, IDC_STATIC,
                                      IDC_NAME_LABEL, IDC_PASSWORD_LABEL, IDC_START_WITH_WINDOWS})
                           texts.push_back(ItemText(d, id));
                       EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(d), "sign_in_spanish"));
                       PostMessageW(d, WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // The chosen list index is stored in the config.
    EXPECT_EQ(1, GetAppConfig()->GetLanguageIndex());
    EXPECT_NE(englishCaption, caption);
    EXPECT_EQ(LanguageTable[104], caption);
    std::vector<std::wstring> expected;
    // The ids are in the same order as the controls read above, e.g. Cancel's text is entry 111.
    for (int id : {104, 111, 108, 109, 105, 106, 107, 110}) expected.push_back(LanguageTable[id]);
    EXPECT_EQ(expected, texts);
}

TEST_F(SignInDialog, StartWithWindowsFollowsItsBoxAndOkSavesTheOptions)
{
    SavedUser("alice@pelvane.test", "demo");
    SaveOptions(L"0", L"0");
    // An entry an earlier installation left goes when the dialog closes
    // with the box off.
    WriteString(kRun, L"Pelvane", L"\"C:\\Old\\Pelvane.exe\"");
    {
        // The first run only closes the dialog with the box off, which must remove the stale Run
        // value.
        CLoginDlg closed;
        Script script({[&] {
            if (!SignIn()) return false;
            PostMessageW(SignIn(), WM_CLOSE, 0, 0);
            return true;
        }});
        script.Start();
        EXPECT_EQ(2, closed.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
    }
    // ReadString gives "<missing>" for a value that does not exist.
    EXPECT_EQ(L"<missing>", ReadString(kRun, L"Pelvane"));

    std::vector<std::wstring> runValues;
    Script script({[&] {
                       if (!SignIn()) return false;
                       // Checking the box writes the Run value at once and unchecking removes it.
                       // Both are read while the dialog is still open.
                       Click(SignIn(), IDC_START_WITH_WINDOWS);
                       return true;
                   },
                   [&] { return ItemChecked(SignIn(), IDC_START_WITH_WINDOWS); }, Do([&] {
                       runValues.push_back(ReadString(kRun, L"Pelvane"));
                       Click(SignIn(), IDC_START_WITH_WINDOWS);
                   }),
                   [&] { return !ItemChecked(SignIn(), IDC_START_WITH_WINDOWS); }, Do([&] {
                       runValues.push_back(ReadString(kRun, L"Pelvane"));
                       // OK is posted, so it is handled after this step returns. It ends the
                       // dialog with 1 and saves the options as shown: automatic sign-in on, start
                       // with Windows off.
                       CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, BST_CHECKED);
                       PostMessageW(SignIn(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                   })});
    script.Start();
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ((std::vector<std::wstring>{RunCommand(), L"<missing>"}), runValues);
    EXPECT_EQ(L"1", ReadString(kProgram, L"AutoLogin"));
    EXPECT_EQ(L"0", ReadString(kProgram, L"AutoStart"));
    EXPECT_EQ(L"<missing>", ReadString(kRun, L"Pelvane"));
}

// Saves the settings file as the program does at exit, and reads it back.
void SaveAsAtExit(AppConfig& saved)
{
    // Writes the live config to its file. A separate object then loads it, so the checks see the
    // file and not memory.
    EXPECT_TRUE(GetAppConfig()->Save());
    EXPECT_TRUE(saved.Load());
}

TEST_F(SignInDialog, ThePasswordIsSavedOnlyForAnAutomaticSignIn)
{
    struct Case {
        const wchar_t* autoLogin;  // as saved before
        bool typed;                // "demo" typed and Sign In pressed; else the automatic sign-in with "old"
        bool checkedAtSignIn;
        bool checkedAtEnd;
        const char* saved;
    } cases[] = {{L"0", true, false, false, ""},     {L"0", true, true, true, "demo"},
                 {L"0", true, false, true, "demo"},  {L"1", false, true, true, "old"},
                 {L"1", false, true, false, ""}};
    // Only the box's state as the success arrives decides the result. A typed "demo" is saved
    // whenever the box is on at that moment, and an automatic sign-in keeps "old" only if the box
    // stays on.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.autoLogin) + (c.typed ? " typed " : " automatic ") + std::to_string(c.checkedAtSignIn) +
                     std::to_string(c.checkedAtEnd));
        SavedUser("alice@pelvane.test", "old");
        SaveOptions(c.autoLogin, L"0");
        // The file is removed so that a load after the run reads only what the sign-in wrote.
        DeleteFileW(BesideExe(L"pvconf.dat").c_str());
        CLoginDlg login;
        Script script({[&] {
                           HWND d = SignIn();
                           if (!d) return false;
                           // Without typing, the saved "1" starts an automatic sign-in with "old".
                           if (c.typed) {
                               TypeText(GetDlgItem(d, IDC_PASSWORD), L"demo");
                               CheckDlgButton(d, IDC_AUTO_SIGN_IN, c.checkedAtSignIn ? BST_CHECKED : BST_UNCHECKED);
                               Click(d, IDC_SIGN_IN);
                           }
                           return true;
                       },
                       CoreReports, Do([&] {
                           // The box is set just before the success, and the saved password
                           // follows this final state.
                           CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, c.checkedAtEnd ? BST_CHECKED : BST_UNCHECKED);
                           Post(VE_SignedIn);
                       })});
        script.Start();
        EXPECT_EQ(1, login.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        // Saved as the sign-in succeeded, before any exit.
        AppConfig atSignIn;
        ASSERT_TRUE(atSignIn.Load());
        EXPECT_EQ("alice@pelvane.test", atSignIn.GetUserName());
        EXPECT_EQ(c.saved, atSignIn.GetPassword());
        AppConfig saved;
        SaveAsAtExit(saved);
        EXPECT_EQ("alice@pelvane.test", saved.GetUserName());
        EXPECT_EQ(c.saved, saved.GetPassword());
        // Stops the signed-in core before the next case.
        GetVoIPManager()->Stop();
    }
}

// Signed out because the server refused the password: the dialog neither
// shows nor keeps it, in memory or in the settings file.
TEST_F(SignInDialog, AfterASignOutTheRefusedPasswordIsGoneFromMemoryAndDisk)
{
    // Automatic sign-in and a password are saved and written to the file before the dialog opens.
    SavedUser("alice@pelvane.test", "old");
    SaveOptions(L"1", L"0");
    ASSERT_TRUE(GetAppConfig()->Save());
    // Constructed with true: the case this test describes as a sign-out after a refused password.
    CLoginDlg signedOut(true);
    std::wstring name, password = L"?";
    std::string inMemory = "?";
    bool autoChecked = false, loaded = false;
    AppConfig onDisk;
    Script script({[&] {
        HWND d = SignIn();
        if (!d) return false;
        name = ItemText(d, IDC_NAME);
        password = ItemText(d, IDC_PASSWORD);
        autoChecked = ItemChecked(d, IDC_AUTO_SIGN_IN);
        // Read while the dialog is still open: the password is already cleared both in memory and
        // on disk.
        inMemory = GetAppConfig()->GetPassword();
        loaded = onDisk.Load();
        PostMessageW(d, WM_CLOSE, 0, 0);
        return true;
    }});
    script.Start();
    EXPECT_EQ(2, signedOut.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(L"alice@pelvane.test", name);
    EXPECT_EQ(L"", password);
    // The choice stays: the next password signed in with is kept for it.
    EXPECT_TRUE(autoChecked);
    EXPECT_EQ("", inMemory);
    ASSERT_TRUE(loaded);
    EXPECT_EQ("alice@pelvane.test", onDisk.GetUserName());
    EXPECT_EQ("", onDisk.GetPassword());
    AppConfig atExit;
    SaveAsAtExit(atExit);
    EXPECT_EQ("", atExit.GetPassword());
}

TEST_F(SignInDialog, TheSettingsSaveNoPasswordWithoutAutomaticSignIn)
{
    SavedUser("alice@pelvane.test", "old");
    SaveOptions(L"1", L"0");
    AppConfig saved;
    bool loaded = false;
    // A password typed and signed in with, then cancelled; the box unchecked.
    Script script({[&] {
                       if (!SignIn()) return false;
                       // Unchecked on first show. The saved options still start an automatic
                       // sign-in, which the next step cancels.
                       CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, BST_UNCHECKED);
                       return true;
                   },
                   CoreReports, Do([&] { Click(SignIn(), IDC_CANCEL_SIGN_IN); }),
                   [&] { return ItemEnabled(SignIn(), IDC_SETTINGS); }, Do([&] {
                       // A new password is typed and Settings opened. Its OK saves the config,
                       // which must then hold no password.
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), L"demo");
                       Click(SignIn(), IDC_SETTINGS);
                   }),
                   [&] { return FindOwnedDialog(SignIn()) != nullptr; },
                   Do([&] { Click(FindOwnedDialog(SignIn()), IDOK); }),
                   [&] { return !FindOwnedDialog(SignIn()); }, Do([&] {
                       loaded = saved.Load();
                       PostMessageW(SignIn(), WM_CLOSE, 0, 0);
                   })});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    ASSERT_TRUE(loaded);
    EXPECT_EQ("alice@pelvane.test", saved.GetUserName());
    EXPECT_EQ("", saved.GetPassword());
}

TEST_F(SignInDialog, TheSessionsEndSavesWhatClosingWouldAndEndsTheDialog)
{
    const std::wstring configFile = BesideExe(L"pvconf.dat");
    // There is no file yet, so one appearing later shows that a save happened.
    DeleteFileW(configFile.c_str());
    LRESULT query = FALSE;
    bool keptAfterRefusal = false, loaded = false;
    std::wstring autoLogin;
    AppConfig saved;
    Script script({[&] {
                       if (!SignIn()) return false;
                       TypeText(GetDlgItem(SignIn(), IDC_NAME), L"alice@pelvane.test");
                       TypeText(GetDlgItem(SignIn(), IDC_PASSWORD), L"demo");
                       CheckDlgButton(SignIn(), IDC_AUTO_SIGN_IN, BST_CHECKED);
                       Click(SignIn(), IDC_SIGN_IN);
                       return true;
                   },
                   CoreReports, Do([&] {
                       HWND d = SignIn();
                       // A nonzero answer to WM_QUERYENDSESSION lets the session end go ahead.
                       query = SendMessageW(d, WM_QUERYENDSESSION, 0, 0);
                       // Another program refused: nothing ends, nothing is saved yet.
                       SendMessageW(d, WM_ENDSESSION, FALSE, 0);
                       // After the refused end, neither the file nor the AutoLogin value exists.
                       keptAfterRefusal = GetFileAttributesW(configFile.c_str()) == INVALID_FILE_ATTRIBUTES &&
                                          ReadString(kProgram, L"AutoLogin") == L"<missing>";
                       // An installer closes the program: nothing ends the
                       // process for it, and the dialog ends by itself.
                       SendMessageW(d, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
                       // Read just after the ending message: the file and the options were written
                       // while it was handled.
                       loaded = saved.Load();
                       autoLogin = ReadString(kProgram, L"AutoLogin");
                   })});
    script.Start();
    // The dialog ended itself with 2 after the close-app end.
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_NE(FALSE, query);
    EXPECT_TRUE(keptAfterRefusal);
    ASSERT_TRUE(loaded);
    EXPECT_EQ("alice@pelvane.test", saved.GetUserName());
    EXPECT_EQ("demo", saved.GetPassword());
    EXPECT_EQ(L"1", autoLogin);
    // Removes the file this test caused to be written.
    DeleteFileW(configFile.c_str());
}
