/*
 * Checks every text the process draws for letters the current font lacks, by pointing gdi32's
 * import of the kernel text call at WatchedTextOut, which checks the text and then forwards the
 * call to the saved original. The hook, the watching flag, the misses and the count of checked
 * texts are globals shared by every GlyphWatch and guarded by g_lock. A GlyphWatch turns checking
 * on and clears the results; its destructor only turns checking off, so the replaced slot keeps
 * forwarding for the rest of the process. MissesInEachLanguage loads each language, runs the
 * caller's drawing under a fresh watch and turns the results into readable lines.
 */
#include "GlyphWatch.h"

#include <cstring>
#include <mutex>

#include "settings/AppConfig.h"
#include "settings/LanguageTable.h"

namespace gui {

namespace {
// Every text drawing call of the process ends in this one, which gdi32
// imports from win32u: ExtTextOutW, TextOutW, DrawTextW, the edit boxes'
// and the list boxes' drawing alike.
typedef BOOL(WINAPI* TextOutCall)(HDC, INT, INT, UINT, const RECT*, const WCHAR*, UINT, const INT*, DWORD);
const char kDrawingModule[] = "gdi32.dll";
const char kCallModule[] = "win32u.dll";
const char kCall[] = "NtGdiExtTextOutW";

// The original call, saved when the slot is first replaced; WatchedTextOut forwards to it every
// time, so it has to be set before the slot points at the hook.
TextOutCall g_draw = nullptr;
std::mutex g_lock;
bool g_watching = false;
std::vector<GlyphWatch::Miss> g_misses;
size_t g_checked = 0;

// The import slot of call in module's table, or null.
void** ImportSlot(HMODULE module, const char* from, const char* call)
{
    BYTE* base = reinterpret_cast<BYTE*>(module);
    if (!base) return nullptr;
    // e_lfanew leads to the NT headers, whose import directory holds one descriptor per imported
    // DLL; the list ends at a descriptor whose Name is 0.
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), from) != 0) continue;
        // OriginalFirstThunk is the table of names, which binding leaves as it is, and FirstThunk
        // holds the addresses the loader filled in; the names table falls back to FirstThunk when
        // there is none. Both tables run in step, so slots[i] belongs to names[i].
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare, so it is skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* named =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(named->Name), call) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool Replace(void** slot, void* with)
{
    DWORD old = 0;
    // The import table is read-only after loading, so its page is made writable for this one
    // pointer and then given its old protection back; if it cannot be made writable, the slot is
    // left untouched.
    if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
    *slot = with;
    ::VirtualProtect(slot, sizeof(void*), old, &old);
    return true;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    if (window) ::GetClassNameW(window, name, 64);
    // A memory DC has no window and is reported as off-screen.
    return window ? name : L"(off-screen)";
}

// The system's own drawing: a title bar or a menu bar (in the frame of a
// window: its device context starts at the window's corner, not at its
// client area's), or a menu.
bool DrawnBySystem(HDC dc, HWND window)
{
    if (!window) return false;
    if (ClassOf(window) == L"#32768") return true;
    POINT origin = {};
    RECT frame = {};
    POINT client = {0, 0};
    if (!::GetDCOrgEx(dc, &origin) || !::GetWindowRect(window, &frame) || !::ClientToScreen(window, &client))
        return false;
    // A window DC starts at the window's corner, while a frame puts the client area somewhere
    // else. For a window at (100,100) with a 30-pixel title bar, the DC origin is (100,100) but
    // the client origin is about (108,131), so that drawing is the system's. A frameless window,
    // whose client area starts at its corner, never counts.
    return origin.x == frame.left && origin.y == frame.top && (client.x != frame.left || client.y != frame.top);
}

void Check(HDC dc, UINT options, const WCHAR* text, UINT count)
{
    HWND window = ::WindowFromDC(dc);
    if (DrawnBySystem(dc, window)) return;
    bool missing = false;
    std::wstring shown;
    // With ETO_GLYPH_INDEX the text already holds glyph indices, so they are recorded as "#n", and
    // any index 0 is a miss.
    if (options & ETO_GLYPH_INDEX) {
        // Glyph 0 is the font's box for a letter it lacks.
        for (UINT i = 0; i < count; ++i) {
            if (text[i] == 0) missing = true;
            shown += L"#" + std::to_wstring(text[i]);
        }
    } else {
        shown.assign(text, count);
        std::wstring letters;
        // Control characters (below 0x20, and DEL) draw nothing and would otherwise be reported as
        // missing.
        for (wchar_t c : shown)
            if (c >= 0x20 && c != 0x7F) letters += c;
        std::vector<WORD> glyphs(letters.size());
        // A failed lookup counts as a miss. With GGI_MARK_NONEXISTING_GLYPHS, each letter the font
        // lacks comes back as 0xFFFF.
        if (!letters.empty() &&
            (::GetGlyphIndicesW(dc, letters.c_str(), static_cast<int>(letters.size()), glyphs.data(),
                                GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR))
            missing = true;
        for (WORD glyph : glyphs)
            if (glyph == 0xFFFF) missing = true;
    }
    wchar_t face[LF_FACESIZE] = {};
    if (missing) ::GetTextFaceW(dc, LF_FACESIZE, face);
    // The lock is taken only for the shared results, after the font queries, so that drawing on
    // other threads does not wait behind them.
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_checked;
    if (missing) g_misses.push_back({shown, face, ClassOf(window)});
}

BOOL WINAPI WatchedTextOut(HDC dc, INT x, INT y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                           const INT* dx, DWORD codePage)
{
    // The flag is copied and the lock released before Check runs, because Check takes the same
    // non-recursive mutex.
    bool watching;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        watching = g_watching;
    }
    if (watching && text && count) Check(dc, options, text, count);
    // Every call is forwarded, watched or not: the slot keeps pointing here after the watch ends.
    return g_draw(dc, x, y, options, rect, text, count, dx, codePage);
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    // The first call only measures the text; the second fills it. Empty text gives n = 0 and skips
    // the second call.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    out.resize(static_cast<size_t>(n));
    if (n) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}
}  // namespace

GlyphWatch::GlyphWatch()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Only gdi32's own import is replaced, so code that reaches the kernel call some other way is
    // not seen.
    void** slot = ImportSlot(::GetModuleHandleA(kDrawingModule), kCallModule, kCall);
    if (!slot) return;
    // If an earlier watch has already installed the hook, g_draw keeps the original: reading it
    // from the slot again would make the hook call itself.
    if (*slot != reinterpret_cast<void*>(WatchedTextOut)) {
        g_draw = reinterpret_cast<TextOutCall>(*slot);
        if (!Replace(slot, reinterpret_cast<void*>(WatchedTextOut))) return;
    }
    g_watching = true;
    // The results are global, so a new watch clears whatever an earlier one left behind.
    g_misses.clear();
    g_checked = 0;
    active_ = true;
}

GlyphWatch::~GlyphWatch()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // The slot stays: another thread may be inside the call; it only passes on.
    g_watching = false;
}

std::vector<GlyphWatch::Miss> GlyphWatch::TakeMisses()
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<Miss> taken;
    // The swap leaves the list empty, so the next call returns only newer misses.
    taken.swap(g_misses);
    return taken;
}

size_t GlyphWatch::Checked() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_checked;
}

const char* LanguageName(uint32_t language)
{
    static const char* const kNames[kLanguageCount] = {"english", "spanish", "portuguese", "chinese", "romanian"};
    // An index outside the table gives "?" rather than reading past its end.
    return language < kLanguageCount ? kNames[language] : "?";
}

std::vector<std::string> MissesInEachLanguage(const std::function<void(uint32_t language)>& show)
{
    std::vector<std::string> misses;
    for (uint32_t language = 0; language < kLanguageCount; ++language) {
        const std::string name = LanguageName(language);
        if (!LoadLanguage(language)) {
            misses.push_back(name + ": the language does not load");
            continue;
        }
        // The configured index is set as well, so that whatever show opens reads the same
        // language.
        GetAppConfig()->SetLanguageIndex(static_cast<int32_t>(language));
        // The watch starts after the language is loaded, so drawing done during loading is not
        // counted; it ends with each pass, before the next language loads.
        GlyphWatch watch;
        if (!watch.Active()) {
            misses.push_back(name + ": the text drawing calls cannot be watched");
            continue;
        }
        show(language);
        // A count of zero means show drew nothing under the watch, and an empty list of misses
        // would then prove nothing.
        if (watch.Checked() == 0) misses.push_back(name + ": no text was drawn");
        for (const GlyphWatch::Miss& miss : watch.TakeMisses())
            misses.push_back(name + ": " + Narrow(miss.window) + ": " + Narrow(miss.text) + " (" + Narrow(miss.face) + ")");
    }
    // English (index 0) is loaded again whatever the passes found.
    LoadLanguage(0);
    GetAppConfig()->SetLanguageIndex(0);
    return misses;
}

void PaintNow(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW);
}

}  // namespace gui
