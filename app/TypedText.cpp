/*
 * Converts a typed text for the core; when it cannot be carried exactly, the user is warned,
 * through the guard if one is given, and the field is focused again.
 */
#include "TypedText.h"

#include "LetterFont.h"
#include "settings/LanguageTable.h"
#include "WideText.h"

namespace {
const int kNotCarriedText = 144;
const int kNotCarriedCaption = 145;
}  // namespace

bool TakeTypedText(HWND dialog, HWND field, const std::wstring& typed, std::string& out, ModalGuard* guard)
{
    // ToAnsiExactly leaves out empty on failure, so a false result never carries a partial text.
    if (ToAnsiExactly(typed, out)) return true;
    const UINT style = MB_ICONEXCLAMATION | MB_SETFOREGROUND;
    if (guard)
        guard->Box(dialog, LanguageTable[kNotCarriedText], LanguageTable[kNotCarriedCaption], style);
    else
        MessageBoxWithLetters(dialog, LanguageTable[kNotCarriedText], LanguageTable[kNotCarriedCaption], style);
    // As the dialog moves the focus: an edit's text comes selected.
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    return false;
}
