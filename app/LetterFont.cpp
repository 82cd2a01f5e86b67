/*
 * Checks whether a font has its own glyph for every character of some texts, and finds another
 * face when it does not. Both public functions work in a screen-compatible memory DC that MemoryDc
 * creates and deletes. DcHasLetters selects a font into that DC, asks GDI for glyph indices and
 * then restores the old font. CreateFontWithLetters gathers face names through CollectFace and
 * tests each one, built from the base font's LOGFONT.
 */
#include "LetterFont.h"

#include <algorithm>

namespace {
// An empty list, or one holding only empty texts, counts as having every letter; a GDI failure
// counts as lacking them.
bool DcHasLetters(HDC dc, HFONT font, const std::vector<std::wstring>& texts)
{
    HGDIOBJ old = ::SelectObject(dc, font);
    bool all = true;
    for (const std::wstring& text : texts) {
        if (text.empty()) continue;
        std::vector<WORD> glyphs(text.size());
        if (::GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
            all = false;
            break;
        }
        // With GGI_MARK_NONEXISTING_GLYPHS, a character the face lacks comes back as index 0xFFFF
        // instead of the default glyph.
        for (WORD glyph : glyphs)
            if (glyph == 0xFFFF) all = false;
        if (!all) break;
    }
    ::SelectObject(dc, old);
    return all;
}

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces)
{
    std::vector<std::wstring>& found = *reinterpret_cast<std::vector<std::wstring>*>(faces);
    // Faces named with '@' lay their letters sideways, for vertical text.
    const std::wstring face = font->lfFaceName;
    if (!face.empty() && face[0] != L'@' && std::find(found.begin(), found.end(), face) == found.end())
        found.push_back(face);
    // Returning nonzero keeps the enumeration going over every face.
    return 1;
}

class MemoryDc {
public:
    MemoryDc() : dc_(::CreateCompatibleDC(nullptr)) {}
    ~MemoryDc()
    {
        if (dc_) ::DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    operator HDC() const { return dc_; }

private:
    HDC dc_;
};
}  // namespace

bool HasLetters(HFONT font, const std::vector<std::wstring>& texts)
{
    MemoryDc dc;
    return dc && DcHasLetters(dc, font, texts);
}

HFONT CreateFontWithLetters(HFONT base, uint32_t codePage, const std::vector<std::wstring>& texts)
{
    MemoryDc dc;
    LOGFONTW wanted = {};
    if (!dc || !base || !::GetObjectW(base, sizeof(wanted), &wanted) || DcHasLetters(dc, base, texts))
        return nullptr;
    CHARSETINFO charset = {};
    // A code page that TranslateCharsetInfo does not know maps to DEFAULT_CHARSET.
    wanted.lfCharSet = ::TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(codePage)), &charset,
                                              TCI_SRCCODEPAGE)
                           ? static_cast<BYTE>(charset.ciCharset)
                           : DEFAULT_CHARSET;
    // The faces made for the language's letters first, then any that has them.
    for (BYTE charset : {wanted.lfCharSet, static_cast<BYTE>(DEFAULT_CHARSET)}) {
        LOGFONTW search = {};
        search.lfCharSet = charset;
        std::vector<std::wstring> faces;
        ::EnumFontFamiliesExW(dc, &search, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
        wanted.lfCharSet = charset;
        for (const std::wstring& face : faces) {
            lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
            HFONT font = ::CreateFontIndirectW(&wanted);
            if (font && DcHasLetters(dc, font, texts)) return font;
            // A face that lacks a letter is deleted here, so only the font returned goes to the
            // caller.
            if (font) ::DeleteObject(font);
        }
    }
    return nullptr;
}
