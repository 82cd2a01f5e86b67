// What the dialogs do with a text the user typed that the ANSI code page,
// in which the core, the settings file and the wire carry it, cannot carry
// exactly.
#pragma once

#include <windows.h>

#include <string>

#include "ModalGuard.h"

// The field's text in the ANSI code page, when it converts exactly (see
// ToAnsiExactly). Otherwise the user is told in a box over dialog (with
// the guard open, when there is one), the field gets the focus with its
// text selected, and the result is false: nothing may be sent or kept.
bool TakeTypedText(HWND dialog, HWND field, const std::wstring& typed, std::string& out, ModalGuard* guard);
