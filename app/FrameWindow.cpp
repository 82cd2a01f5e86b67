// The frame's window operations: hide and show, flash, come to the front,
// and the tray icon's image.
#include "PelvaneFrame.h"
#include "TrayNotifyIcon.h"

void CPelvaneFrame::ToggleVisible()
{
    if (IsWindowVisible()) {
        ShowWindow(SW_HIDE);
    } else {
        ShowWindow(SW_SHOW);
        SetForegroundWindow();
    }
}

void CPelvaneFrame::ShowAndFlash()
{
    // A hidden frame comes back minimised: flashing on the task bar, not in
    // the user's way.
    ShowWindow(IsWindowVisible() ? SW_SHOW : SW_SHOWMINIMIZED);
    FlashWindow(TRUE);
}

namespace {
struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM param)
{
    OwnedSearch* search = reinterpret_cast<OwnedSearch*>(param);
    if (::GetWindow(window, GW_OWNER) != search->owner || !::IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The box or dialog the user works in: the window itself, unless a modal
// one it owns has it disabled, and so on down.
HWND UsableWindow(HWND window)
{
    while (!::IsWindowEnabled(window)) {
        OwnedSearch search = {window, nullptr};
        ::EnumThreadWindows(::GetCurrentThreadId(), FindOwned, reinterpret_cast<LPARAM>(&search));
        if (!search.found) break;
        window = search.found;
    }
    return window;
}
}  // namespace

void CPelvaneFrame::ForceForeground()
{
    const DWORD own = ::GetCurrentThreadId();
    const DWORD foreground = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
    const bool attached = foreground && foreground != own && ::AttachThreadInput(own, foreground, TRUE);
    // While a box or dialog of the frame's is open, it comes forward: the
    // user closes it first, and the frame must not cover it.
    HWND front = UsableWindow(m_hWnd);
    ::BringWindowToTop(front);
    ::SetForegroundWindow(front);
    if (attached) ::AttachThreadInput(own, foreground, FALSE);
}

HICON CPelvaneFrame::TrayImage(bool online)
{
    // The tray shows the icon it was given again after a shell restart, so
    // both live as long as the process.
    static const HICON offline = CTrayNotifyIcon::LoadSmallIcon(IDI_TRAY_OFFLINE);
    static const HICON signedIn = CTrayNotifyIcon::LoadSmallIcon(IDI_TRAY_ONLINE);
    return online ? signedIn : offline;
}

void CPelvaneFrame::UpdateTrayIcon()
{
    if (m_frameState == kFrameOffline) GetTrayIcon()->SetIcon(TrayImage(false));
    if (m_frameState == kFrameIdle) GetTrayIcon()->SetIcon(TrayImage(true));
}
