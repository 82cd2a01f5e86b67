// Fonts for the windows' texts that hold their letters. A dialog's font and
// the pages' faces are chosen for Western letters; a language of other
// letters (Chinese) shows in them only where the system links in another
// font as it draws, which an edit box, a combo box's field or a page that
// draws in a face of its own do not do everywhere: there every letter the
// font lacks is an empty box. So a window chooses its font by the letters:
// its own face where that has them all, else one that does.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Gdi.h"

// Whether font has a glyph of its own for every character of texts (line
// breaks and the other control characters aside).
bool HasLetters(HFONT font, const std::vector<std::wstring>& texts);
// Every character the texts of the loaded language use, each once.
std::wstring LanguageLetters();
// font in a face that has a glyph of its own for every character of texts:
// its own face where that has them, else the first installed face that
// does, the faces made for the letters' script first; its own when none
// does. Only the face and the character set change: a LOGFONT for a point
// font (its height in tenths of a point) stays one.
LOGFONTW WithLetters(LOGFONTW font, const std::vector<std::wstring>& texts);
// WithLetters for the letters of the loaded language.
LOGFONTW WithLanguageLetters(const LOGFONTW& font);
// Selects into dc, for the holder's life, the font it has in a face with
// every letter of the loaded language and of texts, where its own lacks some.
class LettersSelected {
public:
    LettersSelected(HDC dc, const std::vector<std::wstring>& texts);
    ~LettersSelected();
    LettersSelected(const LettersSelected&) = delete;
    LettersSelected& operator=(const LettersSelected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    WTL::CFont font_;
};
// MessageBoxW, whose texts are drawn in a font with the loaded language's
// letters (the box's own is the system's).
int MessageBoxWithLetters(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// Gives window font in a face with the loaded language's letters, kept in
// holder (the font it had before is deleted).
void GiveLetters(HWND window, const LOGFONTW& font, WTL::CFont& holder);
// Gives window's children a font like the window's own (WM_GETFONT) in a
// face with every letter of the loaded language and of their own texts,
// kept in holder, where the window's font lacks some; where it has them
// all, the children get the window's font back. Again after a change of
// language.
void GiveChildrenLetters(HWND window, WTL::CFont& holder);
