/*
 * Finds a face that can draw every character of given texts, always including the loaded language
 * table's texts, and swaps it in when the requested face lacks glyphs. Letters reduces texts to
 * their distinct drawable characters. Choose tests the requested face in a memory DC and otherwise
 * enumerates installed families, script charsets first and DEFAULT_CHARSET last. WithLetters
 * caches each choice in a static map that lives for the program. LettersSelected, GiveLetters,
 * GiveChildrenLetters and a thread-local CBT hook for message boxes apply the chosen face.
 */
#include "LetterFont.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "settings/LanguageTable.h"

namespace {
class MemoryDc {
public:
    // Compatible with the screen; callers test the conversion to HDC for a failed creation.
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

// The characters of texts that are drawn, each once, in order: no control
// character, and no U+FFFF, which starts the "text" of a control that shows
// a picture (its resource number).
std::wstring Letters(const std::vector<std::wstring>& texts)
{
    // The ordered set drops repeats and sorts by code unit, so equal sets of characters give an
    // equal string, and equal cache keys. For example, "ba\tab" gives "ab". Characters below 0x20
    // and from 0x7F to 0x9F are skipped.
    std::set<wchar_t> found;
    for (const std::wstring& text : texts)
        for (wchar_t c : text)
            if (c >= 0x20 && (c < 0x7F || c > 0x9F) && c != 0xFFFF) found.insert(c);
    return std::wstring(found.begin(), found.end());
}

bool DcHasLetters(HDC dc, HFONT font, const std::wstring& letters)
{
    // No letters to check: true without touching the DC.
    if (letters.empty()) return true;
    HGDIOBJ old = ::SelectObject(dc, font);
    std::vector<WORD> glyphs(letters.size());
    // With GGI_MARK_NONEXISTING_GLYPHS, a missing character comes back as glyph 0xFFFF. One such
    // glyph, or a failed call, makes the answer false. The DC's font is restored either way.
    bool all = ::GetGlyphIndicesW(dc, letters.c_str(), static_cast<int>(letters.size()), glyphs.data(),
                                  GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    for (WORD glyph : glyphs)
        if (glyph == 0xFFFF) all = false;
    ::SelectObject(dc, old);
    return all;
}

bool FaceHasLetters(HDC dc, const LOGFONTW& font, const std::wstring& letters)
{
    // A face that cannot be created counts as lacking the letters. The made font is always
    // deleted.
    HFONT made = ::CreateFontIndirectW(&font);
    const bool all = made && DcHasLetters(dc, made, letters);
    if (made) ::DeleteObject(made);
    return all;
}

// Returning 1 keeps the enumeration going. Enumerating with an empty face name lists a family once
// per character set, so repeats are skipped.
int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces)
{
    std::vector<std::wstring>& found = *reinterpret_cast<std::vector<std::wstring>*>(faces);
    // Faces named with '@' lay their letters sideways, for vertical text.
    const std::wstring face = font->lfFaceName;
    if (!face.empty() && face[0] != L'@' && std::find(found.begin(), found.end(), face) == found.end())
        found.push_back(face);
    return 1;
}

// The character sets whose faces are tried first: those made for the
// letters' script.
std::vector<BYTE> ScriptCharsets(const std::wstring& letters)
{
    // Any CJK ideograph, compatibility ideograph or full-width form sends the four East Asian
    // charsets ahead of DEFAULT_CHARSET. Letters containing U+4E2D, for instance, try GB2312 faces
    // first.
    for (wchar_t c : letters)
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
            return {GB2312_CHARSET, CHINESEBIG5_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET};
    return {};
}

struct Choice {
    std::wstring face;
    BYTE charset;
};

// What was chosen for a face and its letters: a page is painted often.
typedef std::tuple<std::wstring, bool, bool, BYTE, std::wstring> ChoiceKey;
std::map<ChoiceKey, Choice>& Choices()
{
    static std::map<ChoiceKey, Choice> choices;
    return choices;
}

// Tries the requested face first, and returns it too when no DC can be made or no installed face
// draws all the letters.
Choice Choose(const LOGFONTW& font, const std::wstring& letters)
{
    MemoryDc dc;
    if (!dc || FaceHasLetters(dc, font, letters)) return {font.lfFaceName, font.lfCharSet};
    std::vector<BYTE> charsets = ScriptCharsets(letters);
    charsets.push_back(DEFAULT_CHARSET);
    for (BYTE charset : charsets) {
        // Only the charset is set, with an empty face, so every family of that charset is listed.
        LOGFONTW search = {};
        search.lfCharSet = charset;
        std::vector<std::wstring> faces;
        ::EnumFontFamiliesExW(dc, &search, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
        // Keeps the request's height, weight and italic; only the face and charset change.
        LOGFONTW tried = font;
        tried.lfCharSet = charset;
        for (const std::wstring& face : faces) {
            lstrcpynW(tried.lfFaceName, face.c_str(), LF_FACESIZE);
            if (FaceHasLetters(dc, tried, letters)) return {face, charset};
        }
    }
    return {font.lfFaceName, font.lfCharSet};
}
}  // namespace

bool HasLetters(HFONT font, const std::vector<std::wstring>& texts)
{
    MemoryDc dc;
    return dc && DcHasLetters(dc, font, Letters(texts));
}

// Compares every slot with the table on each call and rebuilds the letters only when one differs,
// so a language switch shows up at the next call.
std::wstring LanguageLetters()
{
    // Read again whenever the table's texts changed since.
    static std::vector<std::wstring> texts;
    static std::wstring letters;
    bool same = texts.size() == kLanguageSlots;
    for (uint32_t k = 0; same && k < kLanguageSlots; ++k) same = texts[k] == LanguageTable[k];
    if (!same) {
        texts.assign(LanguageTable, LanguageTable + kLanguageSlots);
        letters = Letters(texts);
    }
    return letters;
}

LOGFONTW WithLetters(LOGFONTW font, const std::vector<std::wstring>& texts)
{
    // The key folds the face to lower case and the weight to bold-or-not at FW_SEMIBOLD: 600 and
    // 700 share a key, 400 does not. Height is left out because only face and charset are chosen.
    const std::wstring letters = Letters(texts);
    std::wstring face = font.lfFaceName;
    std::transform(face.begin(), face.end(), face.begin(), ::towlower);
    const ChoiceKey key(face, font.lfWeight >= FW_SEMIBOLD, font.lfItalic != 0, font.lfCharSet, letters);
    auto known = Choices().find(key);
    // Choose runs only on a cache miss, and its result is stored for later calls.
    const Choice choice = known != Choices().end() ? known->second : (Choices()[key] = Choose(font, letters));
    lstrcpynW(font.lfFaceName, choice.face.c_str(), LF_FACESIZE);
    font.lfCharSet = choice.charset;
    return font;
}

LOGFONTW WithLanguageLetters(const LOGFONTW& font) { return WithLetters(font, {LanguageLetters()}); }

// Picks a face for the given texts plus the language table's letters. If reading the current font
// fails, or the chosen face is the same or cannot be created, the DC is left as it was. font_
// keeps the made font alive while it is selected.
LettersSelected::LettersSelected(HDC dc, const std::vector<std::wstring>& texts) : dc_(dc)
{
    LOGFONTW own = {};
    if (!::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof(own), &own)) return;
    std::vector<std::wstring> all = texts;
    all.push_back(LanguageLetters());
    const LOGFONTW chosen = WithLetters(own, all);
    if (lstrcmpiW(chosen.lfFaceName, own.lfFaceName) != 0 && font_.CreateFontIndirect(&chosen))
        old_ = ::SelectObject(dc, font_);
}

LettersSelected::~LettersSelected()
{
    // Puts back the font that was selected before, only if one was replaced.
    if (old_) ::SelectObject(dc_, old_);
}

namespace {
// The boxes open on this thread, the latest last: a box may open while
// another waits.
struct OpenBox {
    HHOOK hook = nullptr;
    HWND box = nullptr;
    WTL::CFont font;
};
// Each entry points to an OpenBox on MessageBoxWithLetters' stack. A box opened while another
// waits is pushed on top, and the hook serves only the latest.
thread_local std::vector<OpenBox*> g_openBoxes;

LRESULT CALLBACK GiveBoxLetters(int code, WPARAM wParam, LPARAM lParam)
{
    // Without an open box there is no hook handle to pass on, so it answers 0.
    OpenBox* open = g_openBoxes.empty() ? nullptr : g_openBoxes.back();
    if (!open) return 0;
    // Once the box has its texts and is about to show.
    if (code == HCBT_ACTIVATE && !open->box) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t kind[16] = {};
        ::GetClassNameW(window, kind, 16);
        if (lstrcmpW(kind, L"#32770") == 0) {
            open->box = window;
            // The OpenBox's font holds the made font until MessageBoxW has returned and the box is
            // gone.
            GiveChildrenLetters(window, open->font);
        }
    }
    return ::CallNextHookEx(open->hook, code, wParam, lParam);
}
}  // namespace

int MessageBoxWithLetters(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    OpenBox open;
    // Hooks only this thread. If hooking fails, the box still shows, just without a changed font.
    // Push before and pop after the call, so the hook sees this box while it is open.
    open.hook = ::SetWindowsHookExW(WH_CBT, GiveBoxLetters, nullptr, ::GetCurrentThreadId());
    g_openBoxes.push_back(&open);
    const int answer = ::MessageBoxW(owner, text, caption, type);
    g_openBoxes.pop_back();
    if (open.hook) ::UnhookWindowsHookEx(open.hook);
    return answer;
}

// If the font cannot be made, the window keeps its font and holder is untouched. The holder takes
// the font only after the window has it.
void GiveLetters(HWND window, const LOGFONTW& font, WTL::CFont& holder)
{
    const LOGFONTW chosen = WithLanguageLetters(font);
    WTL::CFont made;
    if (!made.CreateFontIndirect(&chosen)) return;
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(made)), TRUE);
    holder.Attach(made.Detach());
}

// Collects the children's texts and the language letters, then sends every child either a font
// with the chosen face or, when none is needed but holder has one, the window's own font back.
// Only after all children have switched is the holder's font deleted. With no new font and an
// empty holder, nothing changes.
void GiveChildrenLetters(HWND window, WTL::CFont& holder)
{
    HFONT own = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW font = {};
    if (!own || !::GetObjectW(own, sizeof(font), &font)) return;
    std::vector<std::wstring> texts = {LanguageLetters()};
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // One extra character makes room for the terminator; the resize keeps only the characters
        // actually copied.
        std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(child)) + 1, L'\0');
        text.resize(static_cast<size_t>(::GetWindowTextW(child, &text[0], static_cast<int>(text.size()))));
        texts.push_back(text);
    }
    const LOGFONTW chosen = WithLetters(font, texts);
    WTL::CFont made;
    if (lstrcmpiW(chosen.lfFaceName, font.lfFaceName) != 0) made.CreateFontIndirect(&chosen);
    if (made.IsNull() && holder.IsNull()) return;
    HFONT given = made.IsNull() ? own : static_cast<HFONT>(made);
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(given), TRUE);
    // The font the children had until now goes once none draws with it.
    holder.DeleteObject();
    if (!made.IsNull()) holder.Attach(made.Detach());
}
