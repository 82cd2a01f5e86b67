/*
 * Fills the one text control, gives the controls the language's letters, and ends with 1 on OK, 2
 * on close.
 */
#include "MsgBox.h"

#include "Gdi.h"
#include "LetterFont.h"

LRESULT CMsgBox::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    textControl_.Attach(GetDlgItem(IDC_MESSAGE_TEXT));
    // A null text shows as an empty box.
    textControl_.SetWindowText(text_ ? text_ : L"");
    GiveChildrenLetters(m_hWnd, lettersFont_);
    return TRUE;
}

LRESULT CMsgBox::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDialog(2);
    return 0;
}

LRESULT CMsgBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    WTL::CPaintDC dc(m_hWnd);
    return 0;
}

LRESULT CMsgBox::OnOK(WORD, WORD, HWND, BOOL&)
{
    EndDialog(1);
    return 0;
}
