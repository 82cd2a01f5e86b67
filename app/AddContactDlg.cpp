/*
 * Runs the add-contact dialog. OnAdd checks the typed name: it must be non-empty, accepted by
 * TakeTypedText and not already among the contacts. It then stores the name in pendingName_, asks
 * the manager to add it and disables the input. A 100 ms timer takes one queued event per tick. A
 * reset closes with 2, a refusal for the pending name re-enables the input, and a success for it
 * closes with 1.
 */
#include "AddContactDlg.h"

#include <memory>

#include "Gdi.h"
#include "LetterFont.h"
#include "session/ContactTable.h"
#include "session/VoIPManager.h"
#include "settings/LanguageTable.h"
#include "TypedText.h"
#include "WideText.h"

namespace {
const int kMaxNameUnits = 1023;
}  // namespace

LRESULT CAddContactDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    statusText_.Attach(GetDlgItem(IDC_STATUS));
    nameEdit_.Attach(GetDlgItem(IDC_NAME));
    addButton_.Attach(GetDlgItem(IDC_ADD));
    GetVoIPManager()->GetHandlerRegistry().RegisterHandler(&handler_);
    CenterWindow(GetParent());
    // Polls the event queue that handler_ fills, ten times a second.
    SetTimer(kTimerId, 100);
    SetWaiting(false);
    SetWindowText(LanguageTable[116]);
    addButton_.SetWindowText(LanguageTable[122]);
    GiveChildrenLetters(m_hWnd, lettersFont_);
    nameEdit_.SetFocus();
    // FALSE keeps the focus that SetFocus just gave the name box.
    return FALSE;
}

void CAddContactDlg::SetWaiting(bool waiting)
{
    nameEdit_.EnableWindow(!waiting);
    addButton_.EnableWindow(!waiting);
    statusText_.SetWindowText(LanguageTable[waiting ? 73 : 72]);
}

bool CAddContactDlg::IsListed(const std::string& name)
{
    ContactTable contacts;
    GetVoIPManager()->GetContacts(contacts);
    for (const auto& entry : contacts.Entries())
        if (entry.second.secondText == name) return true;
    return false;
}

LRESULT CAddContactDlg::OnAdd(WORD, WORD, HWND, BOOL&)
{
    // At most kMaxNameUnits (1023) UTF-16 units are read from the edit box.
    const std::wstring typed = GetWindowTextLimited(nameEdit_, kMaxNameUnits);
    if (typed.empty()) {
        boxes_.Box(m_hWnd, LanguageTable[79], LanguageTable[80], MB_ICONEXCLAMATION);
        return 0;
    }
    std::string name;
    // If TakeTypedText fails, no request is sent.
    if (!TakeTypedText(m_hWnd, nameEdit_, typed, name, &boxes_)) return 0;
    if (IsListed(name)) {
        boxes_.Box(m_hWnd, FormatWithText(LanguageTable[140], FromAnsi(name)).c_str(), LanguageTable[76],
                   MB_ICONEXCLAMATION);
        return 0;
    }
    // Stored before the request, so the timer can match the answer to this name.
    pendingName_ = name;
    GetVoIPManager()->AddContact(name);
    SetWaiting(true);
    return 0;
}

LRESULT CAddContactDlg::OnTimer(UINT, WPARAM, LPARAM, BOOL&)
{
    // While a box is open, events stay queued and are taken on a later tick.
    if (boxes_.IsOpen()) return 0;
    // The popped event is owned here and deleted at the end of this handler.
    std::unique_ptr<VoipEvent> event(handler_.PopEvent());
    if (!event) return 0;
    switch (event->GetKind()) {
    case VE_SessionReset:
        boxes_.Box(m_hWnd, LanguageTable[74], LanguageTable[75], MB_ICONEXCLAMATION);
        EndDialog(2);
        break;
    case VE_AddContactFailed: {
        TextPair* refusal = event->Payload<TextPair>();
        // Refusals for any other name are ignored, and the dialog keeps waiting.
        if (refusal && !pendingName_.empty() && refusal->first == pendingName_) {
            boxes_.Box(m_hWnd, LanguageTable[138], LanguageTable[76], MB_ICONEXCLAMATION);
            SetWaiting(false);
        }
        break;
    }
    case VE_AddContactDone: {
        VoipEventText* added = event->Payload<VoipEventText>();
        if (added && !pendingName_.empty() && added->text == pendingName_) {
            boxes_.Box(m_hWnd, LanguageTable[77], LanguageTable[78], MB_OK);
            EndDialog(1);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CAddContactDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // Unregisters before handler_, a member, is destroyed with the dialog.
    GetVoIPManager()->GetHandlerRegistry().UnregisterHandler(&handler_);
    KillTimer(kTimerId);
    return 0;
}

LRESULT CAddContactDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDialog(2);
    return 0;
}

LRESULT CAddContactDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    // Constructing CPaintDC begins and ends the paint, which validates the update region so
    // WM_PAINT stops repeating.
    WTL::CPaintDC dc(m_hWnd);
    return 0;
}
