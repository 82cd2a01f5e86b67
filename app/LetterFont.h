// A font for a window's texts that holds their letters. A dialog's font is
// chosen for Western letters; a language of other letters (Chinese) shows in
// it only where the system links in another font as it draws, which an edit
// box or a combo box's field does not do everywhere: there every letter the
// font lacks is an empty box.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Whether font has a glyph of its own for every character of texts.
bool HasLetters(HFONT font, const std::vector<std::wstring>& texts);
// A font as base (size, weight) in a face that has every letter of texts,
// searched among the installed faces of the code page's character set;
// null when base has them itself, or when no face has them. The caller owns
// the font.
HFONT CreateFontWithLetters(HFONT base, uint32_t codePage, const std::vector<std::wstring>& texts);
