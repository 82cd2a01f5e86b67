// The settings dialog: what it shows, what OK stores and saves, what the
// close box keeps, and the language change it reports to its owner.
#include <windows.h>

#include <gtest/gtest.h>

#include "AppMessages.h"
#include "base/FileHandle.h"
#include "DialogTestKit.h"
#include "GuiHarness.h"
#include "LetterFont.h"
#include "settings/AppConfig.h"
#include "settings/DeviceIdentity.h"
#include "settings/LanguageTable.h"
#include "SettingsDlg.h"
#include "WindowImpl.h"

using namespace dlgtest;

namespace {
// Script steps return false while this yields null, which marks that the dialog is not up yet;
// with no owner given it looks for an ownerless dialog.
HWND Settings(HWND owner = nullptr) { return FindOwnedDialog(owner); }

// The buffer starts zeroed, so an index past the end (CB_GETLBTEXT returns CB_ERR and writes
// nothing) comes back as an empty string.
std::wstring ComboItem(HWND d, int id, int index)
{
    wchar_t text[600] = {};
    SendDlgItemMessageW(d, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

// CB_GETCURSEL gives -1 (CB_ERR) when the box has no selection, so a test can tell "nothing
// chosen" from item 0.
int ComboSelection(HWND d, int id) { return static_cast<int>(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0)); }

void SetItemText(HWND d, int id, const wchar_t* text) { SetDlgItemTextW(d, id, text); }

std::string FileBytes(const std::wstring& path)
{
    // One byte more than kFileSize is asked for, so a file longer than the expected size reads
    // back longer and fails a size check instead of looking right.
    std::string bytes(AppConfig::kFileSize + 1, '\0');
    CFileHandle file;
    uint32_t got = 0;
    // If the file cannot be opened or read, got is forced to 0 and the result is an empty string
    // rather than a partial read.
    if (!file.OpenExisting(path.c_str()) || !file.Read(&bytes[0], static_cast<uint32_t>(bytes.size()), &got)) got = 0;
    // The string is cut to the bytes actually read, so a short file gives a short string.
    bytes.resize(got);
    return bytes;
}

// A step: the box over the settings dialog, kept in a screenshot.
Script::Step ShotOfBox(HWND owner, const char* name)
{
    // owner and name are captured by value; name is kept as a pointer, so it must outlive the
    // step, as the string literals passed here do.
    return [owner, name] {
        HWND d = Settings(owner);
        // The box is looked for as a dialog owned by the settings dialog, so a box on any other
        // window is not taken.
        HWND box = d ? FindOwnedDialog(d) : nullptr;
        // False while either window is missing, so the screenshot is taken only once the box is
        // over the dialog.
        if (!box) return false;
        EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(box), name));
        return true;
    };
}

// Records the language-change notices it is sent.
class Owner : public ATL::CWindowImpl<Owner> {
public:
    // Each notice's wParam, read as a window handle, in the order the notices arrive; tests clear
    // it between cases.
    std::vector<HWND> notices;
    BEGIN_MSG_MAP(Owner)
        MESSAGE_HANDLER(WM_LANGUAGE_CHANGE_NOTICE, OnLanguageChanged)
    END_MSG_MAP()
    LRESULT OnLanguageChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        notices.push_back(reinterpret_cast<HWND>(wParam));
        return 0;
    }
};

// Each test gets one dialog object and a known configuration; tests that loop call SetUp again per
// case to start each case from the same state.
struct SettingsDialog : DialogTest {
    CSettingsDlg dialog;
    // The file the dialog saves to; tests check its bytes or, through GetFileAttributesW, that it
    // was never written.
    std::wstring configFile = BesideExe(L"pvconf.dat");

    void SetUp() override
    {
        DialogTest::SetUp();
        AppConfig* config = GetAppConfig();
        config->SetServerHost("relay.example");
        config->SetBackupServerHost("backup.example");
        config->SetPort(12345);
        config->SetLanguageIndex(0);
        config->SetSoundsEnabled(1);
        // The file is removed so a test can prove that nothing was saved by finding no file at
        // all.
        DeleteFileW(configFile.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(configFile.c_str());
        DialogTest::TearDown();
    }
};
}  // namespace

TEST_F(SettingsDialog, ShowsTheConfigurationAndTheDeviceId)
{
    // Both values differ from SetUp's, so the selections read back prove the dialog shows the
    // configuration and not its defaults.
    GetAppConfig()->SetSoundsEnabled(0);
    GetAppConfig()->SetLanguageIndex(3);
    std::vector<std::wstring> labels, languages, sounds;
    std::wstring server, backup, deviceId, backupLabel;
    int language = -1, sound = -1;
    Script script({[&] {
        HWND d = Settings();
        if (!d) return false;
        for (int id : {IDC_DEVICE_ID_LABEL, IDC_SERVER_LABEL, IDC_LANGUAGE_LABEL, IDC_SOUNDS_LABEL})
            labels.push_back(ItemText(d, id));
        backupLabel = ItemText(d, IDC_BACKUP_SERVER_LABEL);
        // Exactly five language items and two sound items are read, matching the counts the list
        // test expects.
        for (int i = 0; i < 5; ++i) languages.push_back(ComboItem(d, IDC_LANGUAGE, i));
        for (int i = 0; i < 2; ++i) sounds.push_back(ComboItem(d, IDC_SOUNDS, i));
        language = ComboSelection(d, IDC_LANGUAGE);
        sound = ComboSelection(d, IDC_SOUNDS);
        server = ItemText(d, IDC_NAME);
        // The backup host is shown in the IDC_PASSWORD field and the main host in IDC_NAME, as the
        // checks below show.
        backup = ItemText(d, IDC_PASSWORD);
        deviceId = ItemText(d, IDC_DEVICE_ID);
        EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(d), "settings"));
        // WM_CLOSE closes the dialog without OK, so nothing is stored and DoModal returns 2
        // (IDCANCEL).
        PostMessageW(d, WM_CLOSE, 0, 0);
        return true;
    }});
    script.Start();
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_EQ((std::vector<std::wstring>{LanguageTable[112], LanguageTable[113], LanguageTable[114],
                                         LanguageTable[124]}),
              labels);
    EXPECT_EQ(L"Backup Server:", backupLabel);
    // In the order of the language indexes, though the box sorts.
    EXPECT_EQ((std::vector<std::wstring>{LanguageTable[100], LanguageTable[101], LanguageTable[102],
                                         LanguageTable[103], LanguageTable[128]}),
              languages);
    EXPECT_EQ((std::vector<std::wstring>{LanguageTable[125], LanguageTable[126]}), sounds);
    // Index 3 is the configured language, so the box's item order matches language indexes even
    // though the box sorts.
    EXPECT_EQ(3, language);
    // Sounds disabled (0) shows as item 1; in the same way enabled (1) is item 0, as SetUp's value
    // and the other tests show.
    EXPECT_EQ(1, sound);
    EXPECT_EQ(L"relay.example", server);
    EXPECT_EQ(L"backup.example", backup);
    std::string id;
    ASSERT_TRUE(GetMachineId(id));
    EXPECT_EQ(std::wstring(id.begin(), id.end()), deviceId);
    // The dialog was closed without OK, so it reports no server change.
    EXPECT_TRUE(dialog.serverChanged == false);
}

TEST_F(SettingsDialog, OkStoresTheFieldsResetsTheMediaPortAndSaves)
{
    struct Case {
        const wchar_t* server;
        const wchar_t* backup;
        // changed is what serverChanged should report after OK for this case.
        bool changed;
    } cases[] = {{nullptr, nullptr, false},
                 {L"Relay.Example", nullptr, true},
                 {L"relay2.example", L"", true},
                 {nullptr, L"other.example", false}};
    // Cases: nothing typed; the host typed with only its letter case changed, which still counts
    // as a change; a new host with an emptied backup; only the backup changed, which does not
    // count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server ? std::string(c.server, c.server + wcslen(c.server)) : "unchanged");
        // Resets the configuration and deletes the file, so each case's save is checked on its
        // own.
        SetUp();
        CSettingsDlg settings;
        Script script({[&] {
            HWND d = Settings();
            if (!d) return false;
            if (c.server) SetItemText(d, IDC_NAME, c.server);
            if (c.backup) SetItemText(d, IDC_PASSWORD, c.backup);
            Click(d, IDOK);
            return true;
        }});
        script.Start();
        EXPECT_EQ(1, settings.DoModal(nullptr));
        EXPECT_EQ(c.changed, settings.serverChanged);
        AppConfig* config = GetAppConfig();
        // The expected host is the typed text or, if none was typed, SetUp's value.
        const std::wstring server = c.server ? c.server : L"relay.example";
        const std::wstring backup = c.backup ? c.backup : L"backup.example";
        EXPECT_EQ(std::string(server.begin(), server.end()), config->GetServerHost());
        EXPECT_EQ(std::string(backup.begin(), backup.end()), config->GetBackupServerHost());
        // The port ends at 11500 whatever it was before (SetUp put 12345), on every OK.
        EXPECT_EQ(11500, config->GetPort());
        EXPECT_EQ(0, config->GetLanguageIndex());
        EXPECT_EQ(1, config->GetSoundsEnabled());
        // Saved: what a fresh load reads back.
        config->SetServerHost("");
        config->SetPort(1);
        ASSERT_TRUE(config->Load());
        EXPECT_EQ(std::string(server.begin(), server.end()), config->GetServerHost());
        EXPECT_EQ(11500, config->GetPort());
    }
}

TEST_F(SettingsDialog, AHostTheCodePageCannotCarryIsRefusedAndNothingStored)
{
    // The refused host depends on the ANSI code page being 1252; on any other the test stops here.
    ASSERT_EQ(1252u, GetACP());
    // Cyrillic, which code page 1252 lacks.
    const wchar_t* const host = L"\x0441\x0435\x0440\x0432\x0435\x0440.example";
    // Each host field is tried alone, both times with the same unmappable host.
    for (int field : {IDC_NAME, IDC_PASSWORD}) {
        SCOPED_TRACE(field);
        CSettingsDlg settings;
        ShownBox box;
        bool open = false;
        Script script({[&] {
                           HWND d = Settings();
                           if (!d) return false;
                           SetItemText(d, field, host);
                           // Sounds set to item 1 (disabled) so the check below shows that even
                           // the valid fields are not stored when a host is refused.
                           SendDlgItemMessageW(d, IDC_SOUNDS, CB_SETCURSEL, 1, 0);
                           Click(d, IDOK);
                           return true;
                       },
                       AnswerBox([] { return Settings(); }, &box),
                       AfterPostedBefore([] { return Settings(); }), Do([&] {
                           // After the box, the dialog must still be open: the refusal keeps the
                           // dialog up rather than closing it.
                           open = Settings() != nullptr;
                           PostMessageW(Settings(), WM_CLOSE, 0, 0);
                       })});
        script.Start();
        // 2 because the dialog was finally closed by WM_CLOSE, not by OK.
        EXPECT_EQ(2, settings.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(LanguageTable[144], box.text);
        EXPECT_EQ(LanguageTable[145], box.caption);
        EXPECT_TRUE(open);
        const AppConfig* config = GetAppConfig();
        EXPECT_EQ("relay.example", config->GetServerHost());
        EXPECT_EQ("backup.example", config->GetBackupServerHost());
        EXPECT_EQ(12345, config->GetPort());
        EXPECT_EQ(1, config->GetSoundsEnabled());
        // No file exists, so the refusal saved nothing.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(configFile.c_str()));
    }
}

TEST_F(SettingsDialog, TheCloseBoxKeepsEverythingAsItWas)
{
    Script script({[&] {
        HWND d = Settings();
        if (!d) return false;
        SetItemText(d, IDC_NAME, L"typed.example");
        SetItemText(d, IDC_PASSWORD, L"typed-backup.example");
        // Every field is changed, so any value leaking into the configuration would fail one of
        // the checks below.
        SendDlgItemMessageW(d, IDC_LANGUAGE, CB_SETCURSEL, 2, 0);
        SendDlgItemMessageW(d, IDC_SOUNDS, CB_SETCURSEL, 1, 0);
        // Escape does not close it; the close box does.
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    },
                   AfterPostedBefore([] { return Settings(); }),
                   Do([&] { PostMessageW(Settings(), WM_CLOSE, 0, 0); })});
    script.Start();
    // IDCANCEL did not end the dialog; the later WM_CLOSE did, giving 2.
    EXPECT_EQ(2, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    const AppConfig* config = GetAppConfig();
    EXPECT_EQ("relay.example", config->GetServerHost());
    EXPECT_EQ("backup.example", config->GetBackupServerHost());
    EXPECT_EQ(12345, config->GetPort());
    EXPECT_EQ(0, config->GetLanguageIndex());
    EXPECT_EQ(1, config->GetSoundsEnabled());
    EXPECT_FALSE(dialog.serverChanged);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(configFile.c_str()));
}

TEST_F(SettingsDialog, AnotherLanguageIsLoadedAndTheOwnerIsTold)
{
    Owner owner;
    // A visible top-level owner is needed so the dialog has a window to send the notice to.
    RECT r = {50, 50, 350, 250};
    ASSERT_NE(nullptr, owner.Create(nullptr, &r, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // Entry 104 is read before any change; if it differs afterwards, another language was loaded.
    const std::wstring english = LanguageTable[104];
    HWND shown = nullptr;
    struct Case {
        int chosen;
        bool told;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        owner.notices.clear();
        CSettingsDlg settings;
        Script script({[&] {
            HWND d = Settings(owner);
            if (!d) return false;
            // The notice's wParam is expected to be this dialog's handle.
            shown = d;
            SendDlgItemMessageW(d, IDC_LANGUAGE, CB_SETCURSEL, c.chosen, 0);
            SendDlgItemMessageW(d, IDC_SOUNDS, CB_SETCURSEL, 1, 0);
            Click(d, IDOK);
            return true;
        }});
        script.Start();
        EXPECT_EQ(1, settings.DoModal(owner));
        EXPECT_EQ(c.chosen, GetAppConfig()->GetLanguageIndex());
        // Sounds item 1 stores SoundsEnabled 0.
        EXPECT_EQ(0, GetAppConfig()->GetSoundsEnabled());
        EXPECT_EQ(c.told ? std::vector<HWND>{shown} : std::vector<HWND>{}, owner.notices);
        // The table entry changes only in the case that notified the owner.
        EXPECT_EQ(c.told, english != LanguageTable[104]);
    }
    owner.DestroyWindow();
}

TEST_F(SettingsDialog, ATypedChoiceCountsOnlyWhenItNamesAnItem)
{
    struct Case {
        const wchar_t* language;
        const wchar_t* sound;
        int languageIndex;
        int soundsEnabled;
    } cases[] = {{L"Portuguese", L"Off", 2, 0}, {L"Klingon", L"Loud", 0, 1}, {L"", L"", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language, c.language + wcslen(c.language)));
        SetUp();
        CSettingsDlg settings;
        Script script({[&] {
            HWND d = Settings();
            if (!d) return false;
            SetItemText(d, IDC_LANGUAGE, c.language);
            SetItemText(d, IDC_SOUNDS, c.sound);
            Click(d, IDOK);
            return true;
        }});
        script.Start();
        EXPECT_EQ(1, settings.DoModal(nullptr));
        EXPECT_EQ(c.languageIndex, GetAppConfig()->GetLanguageIndex());
        EXPECT_EQ(c.soundsEnabled, GetAppConfig()->GetSoundsEnabled());
        // The Portuguese case loads another language, so language 0 is reloaded before the next
        // case.
        LoadLanguage(0);
    }
}

TEST_F(SettingsDialog, ALanguageThatCannotBeLoadedIsRefusedAndTheOldOneKept)
{
    // This installation has lost its Romanian file.
    const std::wstring file = BesideExe(L"dat\\ro.dat"), away = file + L".away";
    // The file is moved, not deleted, so PutBack can restore it.
    ASSERT_TRUE(MoveFileW(file.c_str(), away.c_str()));
    struct PutBack {
        std::wstring from, to;
        // The destructor moves the file back even when an ASSERT below ends the test early.
        ~PutBack() { MoveFileW(from.c_str(), to.c_str()); }
    } putBack{away, file};
    Owner owner;
    RECT r = {50, 50, 350, 250};
    ASSERT_NE(nullptr, owner.Create(nullptr, &r, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    const std::wstring caption = LanguageTable[104];
    ShownBox box;
    Script script({[&] {
                       HWND d = Settings(owner);
                       if (!d) return false;
                       // Item 4 is Romanian, the language whose file is missing.
                       SendDlgItemMessageW(d, IDC_LANGUAGE, CB_SETCURSEL, 4, 0);
                       SendDlgItemMessageW(d, IDC_SOUNDS, CB_SETCURSEL, 1, 0);
                       Click(d, IDOK);
                       return true;
                   },
                   ShotOfBox(owner, "settings_language_refused"),
                   AnswerBox([&] { return Settings(owner); }, &box)});
    script.Start();
    // OK still ends the dialog with 1 though the language was refused.
    EXPECT_EQ(1, dialog.DoModal(owner));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LanguageTable[151], box.text);
    EXPECT_EQ(LanguageTable[12], box.caption);
    EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
    EXPECT_TRUE(owner.notices.empty());
    // Entry 104 is unchanged, so the old language is still loaded.
    EXPECT_EQ(caption, LanguageTable[104]);
    // The other settings are taken and saved with the old language.
    EXPECT_EQ(0, GetAppConfig()->GetLanguageIndex());
    EXPECT_EQ(0, GetAppConfig()->GetSoundsEnabled());
    // A fresh AppConfig reads only the file, so these checks show what was saved, not what is in
    // memory.
    AppConfig saved;
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(0, saved.GetLanguageIndex());
    EXPECT_EQ(0, saved.GetSoundsEnabled());
    owner.DestroyWindow();
}

TEST_F(SettingsDialog, ASaveThatFailsIsReportedAndLeavesTheOldFile)
{
    // Writes the file first so there are old bytes to compare with.
    ASSERT_TRUE(GetAppConfig()->Save());
    const std::string before = FileBytes(configFile);
    // Exactly kFileSize; FileBytes reads one byte more, so a longer file would fail here.
    ASSERT_EQ(AppConfig::kFileSize, before.size());
    // A backup reads the file, letting others write it but not replace it.
    HANDLE held = CreateFileW(configFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ShownBox box;
    Script script({[&] {
                       HWND d = Settings();
                       if (!d) return false;
                       SetItemText(d, IDC_NAME, L"other.example");
                       Click(d, IDOK);
                       return true;
                   },
                   ShotOfBox(nullptr, "settings_not_saved"), AnswerBox([] { return Settings(); }, &box)});
    script.Start();
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    // The handle is held until DoModal returns, so the save inside OK meets it.
    CloseHandle(held);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LanguageTable[150], box.text);
    EXPECT_EQ(LanguageTable[12], box.caption);
    EXPECT_EQ(BoxIcon(MB_ICONERROR), box.icon);
    // The file is byte for byte as before.
    EXPECT_EQ(before, FileBytes(configFile));
    // They hold for this run.
    EXPECT_EQ("other.example", GetAppConfig()->GetServerHost());
}

// Every text of the dialog is drawn in a font that has its letters: the
// labels, the boxes' fields and their lists, in Chinese as in the Western
// languages; the dialog's own font lacks the Chinese letters. A list opens
// with every item in view. Screenshots: settings_<language>.png, and
// settings_<language>_open.png with the language list open.
TEST_F(SettingsDialog, EveryTextIsInAFontWithItsLettersAndEachListOpensWhole)
{
    const struct {
        int language;
        const char* name;
        bool ownFontHasThem;
    } cases[] = {{0, "english", true}, {3, "chinese", false}, {4, "romanian", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The language is loaded and recorded in the configuration, so the dialog opens in it.
        ASSERT_TRUE(LoadLanguage(c.language));
        GetAppConfig()->SetLanguageIndex(c.language);
        const std::vector<std::wstring> languageTexts = {LanguageTable[114], LanguageTable[128], LanguageTable[125]};
        std::vector<std::wstring> lacking;
        // Starts as the opposite of the expectation, so the check fails if the step never ran.
        bool ownFontHasThem = !c.ownFontHasThem;
        struct OpenList {
            // For an opened list: item count, item height, client height shown, and first visible
            // item.
            int id, rows, rowHeight, shownHeight, top;
        };
        std::vector<OpenList> lists;
        HWND languageList = nullptr;
        CSettingsDlg settings;
        Script script({[&] {
            HWND d = Settings();
            if (!d) return false;
            // The dialog's own font is tested on three texts of the loaded language.
            ownFontHasThem = HasLetters(reinterpret_cast<HFONT>(SendMessageW(d, WM_GETFONT, 0, 0)), languageTexts);
            // What draws a control's text: the control, or a box's field
            // and its list.
            auto check = [&](HWND drawing, int id, const std::wstring& text) {
                // A font lacking any letter of the text records the control's id and the text.
                if (!HasLetters(reinterpret_cast<HFONT>(SendMessageW(drawing, WM_GETFONT, 0, 0)), {text}))
                    lacking.push_back(std::to_wstring(id) + L" " + text);
            };
            // Only direct children of the dialog are walked; a combo box's edit field and list are
            // reached through GetComboBoxInfo.
            for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                const int id = GetDlgCtrlID(child);
                COMBOBOXINFO box = {};
                box.cbSize = sizeof(box);
                // GetComboBoxInfo fails for anything that is not a combo box, so such a child is
                // checked as one control with its own text.
                if (!GetComboBoxInfo(child, &box)) {
                    check(child, id, ItemText(d, id));
                    continue;
                }
                // The edit field draws the current text, the list draws every item, so both fonts
                // are checked.
                check(box.hwndItem, id, ItemText(d, id));
                const int rows = static_cast<int>(SendMessageW(child, CB_GETCOUNT, 0, 0));
                for (int i = 0; i < rows; ++i) check(box.hwndList, id, ComboItem(d, id, i));
            }
            EXPECT_TRUE(gui::SavePng(gui::CaptureScreen(d), (std::string("settings_") + c.name).c_str()));
            for (int id : {IDC_SOUNDS, IDC_LANGUAGE}) {
                HWND combo = GetDlgItem(d, id);
                COMBOBOXINFO box = {};
                box.cbSize = sizeof(box);
                GetComboBoxInfo(combo, &box);
                // The list is opened before it is measured, so the height read is the height
                // actually shown.
                SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
                RECT shown;
                GetClientRect(box.hwndList, &shown);
                lists.push_back({id, static_cast<int>(SendMessageW(box.hwndList, LB_GETCOUNT, 0, 0)),
                                 static_cast<int>(SendMessageW(box.hwndList, LB_GETITEMHEIGHT, 0, 0)),
                                 static_cast<int>(shown.bottom),
                                 static_cast<int>(SendMessageW(box.hwndList, LB_GETTOPINDEX, 0, 0))});
                // Kept so the next step can capture this open list.
                if (id == IDC_LANGUAGE) languageList = box.hwndList;
            }
            return true;
        },
                       // The open list, once the display shows its last row.
                       [&] {
                           HWND d = Settings();
                           const gui::Pixels list = gui::CaptureDisplay(languageList);
                           if (list.Empty() || list.At(list.width - 4, list.height - 4) == gui::Rgb(0, 0, 0)) return false;
                           RECT dialog, open, both;
                           GetWindowRect(d, &dialog);
                           GetWindowRect(languageList, &open);
                           UnionRect(&both, &dialog, &open);
                           gui::SavePng(gui::CaptureDisplay(both), (std::string("settings_") + c.name + "_open").c_str());
                           // The list is closed before the dialog, so it does not stay on screen.
                           SendDlgItemMessageW(d, IDC_LANGUAGE, CB_SHOWDROPDOWN, FALSE, 0);
                           PostMessageW(d, WM_CLOSE, 0, 0);
                           return true;
                       }});
        script.Start();
        EXPECT_EQ(2, settings.DoModal(nullptr));
        EXPECT_EQ(c.ownFontHasThem, ownFontHasThem);
        EXPECT_EQ(std::vector<std::wstring>{}, lacking);
        ASSERT_EQ(2u, lists.size());
        for (const OpenList& list : lists) {
            SCOPED_TRACE(list.id);
            EXPECT_EQ(list.id == IDC_LANGUAGE ? 5 : 2, list.rows);
            // All rows fit without scrolling: 5 rows of 16 pixels need at least 80 pixels of
            // height.
            EXPECT_GE(list.shownHeight, list.rows * list.rowHeight);
            // Top index 0: the list opens at its first item, not scrolled.
            EXPECT_EQ(0, list.top);
        }
    }
    // Language 0 is restored for the tests that run after this one.
    LoadLanguage(0);
}
