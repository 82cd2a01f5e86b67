// The secure-device enrolment dialog: the installation's picture, the name
// it sends, and the core's answers.
#include <windows.h>

#include <gtest/gtest.h>

#include "DialogTestKit.h"
#include "GuiHarness.h"
#include "RegisterMidDlg.h"
#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"

using namespace dlgtest;

namespace {
// The lookup runs again in every script step rather than being kept, because each DoModal call
// creates a new dialog window that exists only while it runs.
HWND Enrolment() { return FindOwnedDialog(nullptr); }

struct EnrolmentDialog : DialogTest {
    // Only the last two tests use this shared dialog; the others build their own CRegisterMidDlg
    // inside each case's loop.
    CRegisterMidDlg dialog;
};

// The picture file's pixel at (x, y), 0x00RRGGBB; it is a 24-bit bottom-up
// bitmap file.
uint32_t PicturePixel(const std::vector<unsigned char>& file, int x, int y)
{
    // The bitmap header stores the width at byte 18 and the height at byte 22; 54 bytes of headers
    // come before the first row.
    const int width = *reinterpret_cast<const int32_t*>(&file[18]);
    const int height = *reinterpret_cast<const int32_t*>(&file[22]);
    // Each row is padded up to a multiple of 4 bytes. For 236 pixels that is 708 bytes, already a
    // multiple of 4, so the picture has no padding.
    const int stride = (width * 3 + 3) & ~3;
    // Rows are stored bottom-up, so picture row y is file row height-1-y. In each pixel the blue
    // byte comes first, which is why the channels are reversed below.
    const unsigned char* p = &file[54 + static_cast<size_t>(height - 1 - y) * stride + x * 3];
    return gui::Rgb(p[2], p[1], p[0]);
}

std::vector<unsigned char> ReadFileBytes(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    // A missing file gives an empty vector, and the size assertion in the caller then fails.
    if (!f) return bytes;
    unsigned char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

// Where the picture is painted: the picture area in client coordinates.
RECT PictureArea(HWND d)
{
    RECT area;
    GetClientRect(GetDlgItem(d, IDC_DEVICE_PICTURE), &area);
    // Mapping two points turns the control's client rectangle into the dialog's client
    // coordinates.
    MapWindowPoints(GetDlgItem(d, IDC_DEVICE_PICTURE), d, reinterpret_cast<POINT*>(&area), 2);
    return area;
}
}  // namespace

TEST_F(EnrolmentDialog, TheInstallationPictureTakesTheBannersPlace)
{
    const std::wstring picturePath = BesideExe(L"pics\\logo.jpg");
    const std::vector<unsigned char> picture = ReadFileBytes(picturePath);
    // This checks that the installed file is the 236 by 62 picture the samples assume: 54 +
    // 236*3*62 = 43950 bytes, with no row padding.
    ASSERT_EQ(54u + 236 * 3 * 62, picture.size());
    // Points of the picture: the middle of the green tick, the screen's
    // frame, and the band beside and below the word mark.
    const POINT samples[] = {{52, 37}, {14, 26}, {120, 55}, {225, 10}};
    struct Case {
        bool installed;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        const std::wstring aside = picturePath + L".aside";
        if (!c.installed) {
            // Moving the file aside lets the same dialog run as if no picture were installed. It
            // is moved back right after the dialog closes.
            ASSERT_TRUE(MoveFileW(picturePath.c_str(), aside.c_str()));
        }
        CRegisterMidDlg enrolment;
        // This holds the expected value until the script reads the real visibility.
        bool bannerShown = !c.installed;
        std::vector<uint32_t> shown, expected;
        Script script({[&] {
            HWND d = Enrolment();
            if (!d) return false;
            bannerShown = IsWindowVisible(GetDlgItem(d, IDB_BANNER)) != FALSE;
            // The capture covers the whole window, frame included, so the client coordinates below
            // are shifted by the client origin's offset from the window's top left.
            const gui::Pixels window = gui::CaptureScreen(d);
            EXPECT_TRUE(gui::SavePng(window, c.installed ? "enrolment" : "enrolment_without_picture"));
            RECT frame;
            GetWindowRect(d, &frame);
            POINT origin = {0, 0};
            ClientToScreen(d, &origin);
            const RECT area = PictureArea(d);
            const int width = area.right - area.left, height = area.bottom - area.top;
            for (POINT p : samples) {
                // A picture point is scaled to the painted area and rounded to the nearest pixel.
                // With a 472-pixel-wide area, x 52 maps to (52*472+236)/236 = 105.
                const int x = area.left + (p.x * width + width / 2) / 236 + origin.x - frame.left;
                const int y = area.top + (p.y * height + height / 2) / 62 + origin.y - frame.top;
                shown.push_back(window.At(x, y));
                expected.push_back(PicturePixel(picture, p.x, p.y));
            }
            PostMessageW(d, WM_CLOSE, 0, 0);
            return true;
        }});
        script.Start();
        // 2 is the value of IDCANCEL, the result this dialog gives after WM_CLOSE.
        EXPECT_EQ(2, enrolment.DoModal(nullptr));
        if (!c.installed) {
            // The file is restored before any checks, so a failed expectation below cannot leave
            // it missing for later cases or tests.
            ASSERT_TRUE(MoveFileW(aside.c_str(), picturePath.c_str()));
        }
        EXPECT_EQ(!c.installed, bannerShown);
        ASSERT_EQ(expected.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            // The picture's own colours are compared only when it is installed; scaling makes a
            // tolerance of 24 necessary.
            if (c.installed) {
                EXPECT_TRUE(gui::Near(expected[i], shown[i], 24)) << std::hex << expected[i] << " " << shown[i];
            }
        }
        // Without the picture the built-in banner shows: no green tick.
        if (!c.installed) {
            // The banner's colour at the tick's place must differ by more than 40 from the tick, a
            // wider margin than the match tolerance.
            EXPECT_FALSE(gui::Near(expected[0], shown[0], 40)) << std::hex << shown[0];
        }
    }
}

TEST_F(EnrolmentDialog, NamesRefusedHereAreNeitherSentNorKept)
{
    // The Cyrillic case depends on the ANSI code page having no form for those letters.
    ASSERT_EQ(1252u, GetACP());
    struct Case {
        const wchar_t* name;
        int text;
        int caption;
    } cases[] = {{L"", 46, 45},
                 // Cyrillic, which code page 1252 lacks.
                 {L"\x0420\x0430\x0431\x043E\x0447\x0438\x0439 PC", 144, 145}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A known name is stored first, so the last check can show that a refused name left it
        // unchanged.
        GetAppConfig()->SetDeviceName("Office PC");
        CRegisterMidDlg enrolment;
        EventProbe probe;
        ShownBox box;
        std::wstring status;
        bool enabled = false;
        Script script({[&] {
                           if (!Enrolment()) return false;
                           TypeText(GetDlgItem(Enrolment(), IDC_NAME), c.name);
                           Click(Enrolment(), IDC_REGISTER);
                           return true;
                       },
                       AnswerBox(Enrolment, &box), [&] { return !FindOwnedDialog(Enrolment()); }, Pause(300),
                       Do([&] {
                           status = ItemText(Enrolment(), IDC_STATUS);
                           // The button stays enabled because a refused name never starts a
                           // request.
                           enabled = ItemEnabled(Enrolment(), IDC_REGISTER);
                           PostMessageW(Enrolment(), WM_CLOSE, 0, 0);
                       })});
        script.Start();
        EXPECT_EQ(2, enrolment.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(LanguageTable[c.text], box.text);
        EXPECT_EQ(LanguageTable[c.caption], box.caption);
        EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
        EXPECT_EQ(L"New device detected. Please select a name for this secure device.", status);
        EXPECT_TRUE(enabled);
        EXPECT_EQ("Office PC", GetAppConfig()->GetDeviceName());
        // A request would have failed at once on the missing link, with its event.
        EXPECT_TRUE(probe.Kinds().empty());
    }
}

TEST_F(EnrolmentDialog, RegisterWaitsForTheCoreAndAFailureLetsTheUserTryAgain)
{
    // Chinese on a Western Windows too: the core's text has no ANSI form here.
    for (uint32_t language : {0u, kChineseLanguage}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadLanguage(language));
        GetAppConfig()->SetDeviceName("");
        CRegisterMidDlg enrolment;
        EventProbe probe;
        ShownBox box;
        std::wstring waitingStatus, retryStatus;
        // This starts true, so only a disabled reading taken while waiting passes.
        bool enabledWhileWaiting = true, enabledAfter = false;
        Script script({[&] {
                           HWND d = Enrolment();
                           if (!d) return false;
                           TypeText(GetDlgItem(d, IDC_NAME), L"Desk");
                           // Pressed and handled at once: no event is taken before the checks.
                           SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_REGISTER, BN_CLICKED), 0);
                           // The status is read right after the synchronous send, before any
                           // posted event can change it.
                           waitingStatus = ItemText(d, IDC_STATUS);
                           enabledWhileWaiting = ItemEnabled(d, IDC_REGISTER);
                           return true;
                       },
                       // Not connected: the core refuses at once with its own text.
                       AnswerBox(Enrolment, &box), [&] { return ItemEnabled(Enrolment(), IDC_REGISTER); }, Do([&] {
                           retryStatus = ItemText(Enrolment(), IDC_STATUS);
                           enabledAfter = true;
                           PostMessageW(Enrolment(), WM_CLOSE, 0, 0);
                       })});
        script.Start();
        EXPECT_EQ(2, enrolment.DoModal(nullptr));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(LanguageTable[47], waitingStatus);
        EXPECT_FALSE(enabledWhileWaiting);
        // The name is stored as soon as it is sent, even though the core then refuses it.
        EXPECT_EQ("Desk", GetAppConfig()->GetDeviceName());
        EXPECT_EQ(LanguageTable[50], box.text);
        EXPECT_EQ(LanguageTable[41], box.caption);
        EXPECT_EQ(BoxIcon(MB_ICONEXCLAMATION), box.icon);
        EXPECT_EQ(LanguageTable[42], retryStatus);
        EXPECT_TRUE(enabledAfter);
        // Exactly one event was seen, the failure.
        EXPECT_EQ(std::vector<int>{VE_DeviceRegisterFailed}, probe.Kinds());
    }
    // The default language is restored so later tests do not run in Chinese.
    LoadLanguage(0);
}

TEST_F(EnrolmentDialog, ARegisteredDeviceClosesTheDialogWithOneAfterItsBox)
{
    ShownBox box;
    Script script({[&] {
                       if (!Enrolment()) return false;
                       // Kinds the dialog does not handle come first.
                       Post(VE_SignInSending);
                       Post(VE_DeviceUnknown);
                       Post(VE_DeviceRegistered);
                       return true;
                   },
                   AnswerBox(Enrolment, &box)});
    script.Start();
    // 1 is the value of IDOK. The dialog ends with it only after the success box is answered.
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LanguageTable[43], box.text);
    EXPECT_EQ(LanguageTable[44], box.caption);
    EXPECT_EQ(nullptr, box.icon);
}

TEST_F(EnrolmentDialog, ASuccessAfterAFailureWaitsForTheFailuresBox)
{
    ShownBox failed, registered;
    size_t openWithFailure = 0;
    Script script({[&] {
                       if (!Enrolment()) return false;
                       // This failure carries its own text, and the box shows that text instead of
                       // a table entry.
                       Post(VE_DeviceRegisterFailed, "The name is taken.");
                       return true;
                   },
                   [&] { return FindOwnedDialog(Enrolment()) != nullptr; }, Do([] { Post(VE_DeviceRegistered); }),
                   CountOpenAfter(Enrolment, 400, &openWithFailure), AnswerBox(Enrolment, &failed),
                   AnswerBox(Enrolment, &registered)});
    script.Start();
    EXPECT_EQ(1, dialog.DoModal(nullptr));
    EXPECT_TRUE(script.Finished());
    // The success was posted while the failure's box was open. Exactly one box was open after 400
    // ms, so the success box waited.
    EXPECT_EQ(1u, openWithFailure);
    EXPECT_EQ(L"The name is taken.", failed.text);
    // The second box answered is the success box, shown after the failure's box closed.
    EXPECT_EQ(LanguageTable[43], registered.text);
}
