// Every text this process draws while a watch lives is checked as it is
// drawn: the font selected in the device context at that moment is asked
// for a glyph of its own for each letter (GetGlyphIndicesW, missing glyphs
// marked). A letter without one shows as an empty box wherever the system
// links in no other font. The title bars and menus that the system draws
// in its own fonts are left out: those fonts are not the program's choice.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace gui {

class GlyphWatch {
public:
    struct Miss {
        std::wstring text;
        std::wstring face;
        std::wstring window;
    };

    GlyphWatch();
    ~GlyphWatch();
    GlyphWatch(const GlyphWatch&) = delete;
    GlyphWatch& operator=(const GlyphWatch&) = delete;

    // False where the drawing calls could not be watched.
    bool Active() const { return active_; }
    // The texts drawn with letters missing since the last call.
    std::vector<Miss> TakeMisses();
    // How many texts were checked.
    size_t Checked() const;

private:
    bool active_ = false;
};

// The five languages' names, by index.
const char* LanguageName(uint32_t language);

// Loads each of the five languages in turn (and makes it the configured
// one) and runs show with a watch on; then loads English again. The misses,
// each as "language: window: text (face)", for a failure that says where;
// a watch that cannot be set, or a language that shows no text, is a
// miss too.
std::vector<std::string> MissesInEachLanguage(const std::function<void(uint32_t language)>& show);

// Paints the window and every child of it now, frames included.
void PaintNow(HWND window);

}  // namespace gui
