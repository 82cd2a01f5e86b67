/*
 * Names this computer for the server. The register button stores the typed name in the
 * configuration and asks the core to register the device. A 100 ms timer then takes the core's
 * answers from a handler that is registered for the dialog's lifetime. A failure shows the reason
 * and enables the button again; success ends the dialog with 1.
 */
#include "RegisterMidDlg.h"

#include <memory>

#include "base/FileHandle.h"
#include "Gdi.h"
#include "LetterFont.h"
#include "session/VoIPManager.h"
#include "settings/AppConfig.h"
#include "settings/DeviceIdentity.h"
#include "settings/LanguageTable.h"
#include "TypedText.h"
#include "WideText.h"

namespace {
// The part of the picture that is shown, stretched over the picture area.
const int kPictureWidth = 236;
const int kPictureHeight = 62;
// The most code units read from the name field.
const int kMaxNameUnits = 1024;
}  // namespace

CRegisterMidDlg::~CRegisterMidDlg()
{
    // The dialog owns the loaded picture, which stays null when the path was not found or the
    // image did not load.
    if (picture_) DeleteObject(picture_);
}

LRESULT CRegisterMidDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    wchar_t path[MAX_PATH];
    if (GetModuleDirPath(L"pics\\logo.jpg", path, MAX_PATH))
        picture_ = static_cast<HBITMAP>(
            LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADFROMFILE));
    pictureArea_.Attach(GetDlgItem(IDC_DEVICE_PICTURE));
    statusText_.Attach(GetDlgItem(IDC_STATUS));
    registerButton_.Attach(GetDlgItem(IDC_REGISTER));
    // The installation's picture takes the built-in banner's place.
    if (picture_) ::ShowWindow(GetDlgItem(IDB_BANNER), SW_HIDE);
    GiveChildrenLetters(m_hWnd, lettersFont_);
    SetTimer(kTimerId, 100);
    // Registered before any request can be sent, so no answer is missed; OnDestroy removes it
    // again before handler_ dies with the dialog.
    GetVoIPManager()->GetHandlerRegistry().RegisterHandler(&handler_);
    return FALSE;
}

LRESULT CRegisterMidDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    // Made before the early return so that every paint is begun and ended and the area no longer
    // counts as invalid.
    WTL::CPaintDC dc(m_hWnd);
    if (!picture_ || !pictureArea_.m_hWnd) return 0;
    WTL::CRect area;
    pictureArea_.GetClientRect(&area);
    pictureArea_.ClientToScreen(&area);
    // Going through screen coordinates turns the control's client area into a rectangle in the
    // dialog's own client coordinates.
    ScreenToClient(&area);
    WTL::CDC memory;
    memory.CreateCompatibleDC(dc);
    HBITMAP old = memory.SelectBitmap(picture_);
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchBlt(area.left, area.top, area.Width(), area.Height(), memory, 0, 0, kPictureWidth, kPictureHeight,
                  SRCCOPY);
    // The old bitmap goes back in, so picture_ is no longer selected when the memory DC is freed.
    memory.SelectBitmap(old);
    return 0;
}

LRESULT CRegisterMidDlg::OnRegister(WORD, WORD, HWND, BOOL&)
{
    std::wstring name = GetWindowTextLimited(GetDlgItem(IDC_NAME), kMaxNameUnits);
    if (name.empty()) {
        boxes_.Box(m_hWnd, LanguageTable[46], LanguageTable[45], MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        return 0;
    }
    std::string ansiName;
    if (!TakeTypedText(m_hWnd, GetDlgItem(IDC_NAME), name, ansiName, &boxes_)) return 0;
    statusText_.SetWindowText(LanguageTable[47]);
    // Stays disabled until a failure event enables it again, so the dialog has one request out at
    // a time.
    registerButton_.EnableWindow(FALSE);
    GetAppConfig()->SetDeviceName(ansiName);
    GetVoIPManager()->RegisterDevice(ansiName, GetDeviceKind());
    return 0;
}

LRESULT CRegisterMidDlg::OnTimer(UINT, WPARAM, LPARAM, BOOL&)
{
    // One event per tick: nothing is taken while a box is open, and five queued events take five
    // ticks, about 500 ms, once it closes.
    if (boxes_.IsOpen()) return 0;
    std::unique_ptr<VoipEvent> event(handler_.PopEvent());
    if (!event) return 0;
    switch (event->GetKind()) {
    case VE_DeviceRegisterFailed: {
        VoipEventText* reason = event->Payload<VoipEventText>();
        std::wstring text = reason ? CoreText(reason->text, reason->wide) : std::wstring();
        boxes_.Box(m_hWnd, text.c_str(), LanguageTable[41], MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        statusText_.SetWindowText(LanguageTable[42]);
        registerButton_.EnableWindow(TRUE);
        break;
    }
    case VE_DeviceRegistered:
        boxes_.Box(m_hWnd, LanguageTable[43], LanguageTable[44], MB_SETFOREGROUND);
        EndDialog(1);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CRegisterMidDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    KillTimer(kTimerId);
    GetVoIPManager()->GetHandlerRegistry().UnregisterHandler(&handler_);
    return 0;
}

LRESULT CRegisterMidDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDialog(2);
    return 0;
}
