/*
 * Makes children look see-through over a parent's background bitmap: the piece of the bitmap under
 * a child is found by mapping the child's client points into the parent's client area, where the
 * bitmap is assumed to lie. CPageBackground keeps such a piece for one page and rebuilds it
 * whenever the source bitmap or the page's place changes. The other functions veil, blend,
 * gradient-fill and draw a level bar and banner text with GDI.
 */
#include "BackgroundDlg.h"

#include "DIBSection.h"
#include "LetterFont.h"
#include "settings/LanguageTable.h"

namespace {
// Where child's client point lies in parent's client area.
POINT InParent(HWND parent, HWND child, POINT p)
{
    ::ClientToScreen(child, &p);
    ::ScreenToClient(parent, &p);
    return p;
}

// A null pointer and an empty bitmap both mean there is nothing to paint, and the callers then
// leave dc untouched.
bool HasBitmap(const WTL::CBitmap* background) { return background && !background->IsNull(); }
}  // namespace

void PaintParentBackground(HDC dc, HWND parent, HWND child, const WTL::CBitmap* background)
{
    if (!HasBitmap(background)) return;
    RECT client;
    ::GetClientRect(child, &client);
    CCompatibleDC memory(dc);
    HGDIOBJ old = ::SelectObject(memory, *background);
    // The child's origin in parent coordinates is where the copy starts in the bitmap. A child at
    // (40, 30) in its parent copies from (40, 30) of the picture.
    POINT origin = InParent(parent, child, {0, 0});
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, origin.x, origin.y, SRCCOPY);
    ::SelectObject(memory, old);
}

void PaintParentBackgroundRect(HDC dc, HWND parent, HWND child, const RECT& rect, const WTL::CBitmap* background)
{
    if (!HasBitmap(background)) return;
    CCompatibleDC memory(dc);
    HGDIOBJ old = ::SelectObject(memory, *background);
    // Only rect is copied, with the source offset by rect's own corner as mapped into the parent.
    POINT origin = InParent(parent, child, {rect.left, rect.top});
    ::BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, origin.x, origin.y,
             SRCCOPY);
    ::SelectObject(memory, old);
}

void PaintParentBackgroundVeiled(HDC dc, HWND parent, HWND child, const WTL::CBitmap* background, BYTE alpha)
{
    PaintParentBackground(dc, parent, child, background);
    RECT client;
    ::GetClientRect(child, &client);
    VeilRect(dc, client, alpha);
}

WTL::CBitmap* CPageBackground::GetParentBackground()
{
    WTL::CBitmap* picture = m_source ? m_source->GetParentBackground() : nullptr;
    if (!HasBitmap(picture) || !::IsWindow(m_page)) return nullptr;
    HWND host = ::GetParent(m_page);
    RECT client;
    ::GetClientRect(m_page, &client);
    const POINT origin = InParent(host, m_page, {0, 0});
    const RECT place = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    // The cached piece is rebuilt when there is none, when the source bitmap handle differs, or
    // when the page has moved or resized within its host.
    if (m_part.IsNull() || m_takenFrom != *picture || !::EqualRect(&place, &m_takenAt)) {
        m_part.DeleteObject();
        // The tag is cleared first, so a failed rebuild can never match the old source on the next
        // call.
        m_takenFrom = nullptr;
        // A page with an empty client area gets null and keeps no piece.
        if (client.right <= 0 || client.bottom <= 0) return nullptr;
        HDC screen = ::GetDC(m_page);
        m_part.CreateCompatibleBitmap(screen, client.right, client.bottom);
        if (!m_part.IsNull()) {
            CCompatibleDC memory(screen);
            HGDIOBJ old = ::SelectObject(memory, m_part);
            // The piece is painted as the page's own client area, so callers blit it at the page's
            // (0, 0).
            PaintParentBackground(memory, host, m_page, picture);
            ::SelectObject(memory, old);
            m_takenFrom = *picture;
            m_takenAt = place;
        }
        ::ReleaseDC(m_page, screen);
    }
    return m_part.IsNull() ? nullptr : &m_part;
}

void AlphaBlendConst(HDC destination, int x, int y, int width, int height, HDC source, BYTE alpha)
{
    // The constant alpha scales a premultiplied, per-pixel-alpha source. Opaque white at alpha 128
    // turns a black pixel to about 128, halfway to white.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    ::AlphaBlend(destination, x, y, width, height, source, 0, 0, width, height, blend);
}

void VeilRect(HDC dc, const RECT& rect, BYTE alpha)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return;
    // White with opaque alpha bytes. A bitmap filled by GDI would carry
    // alpha bytes of 0, and blended as premultiplied that adds the alpha to
    // every channel instead of laying a veil.
    CDIBSection white;
    if (!white.Create(width, -height, 32)) return;
    DWORD* pixels = static_cast<DWORD*>(white.GetBits());
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) pixels[i] = 0xFFFFFFFF;
    CCompatibleDC memory(dc);
    HGDIOBJ old = ::SelectObject(memory, white.GetBitmap());
    AlphaBlendConst(dc, rect.left, rect.top, width, height, memory, alpha);
    ::SelectObject(memory, old);
}

void CaptureControlBackground(HWND control, WTL::CBitmap& target, HDC parentDC)
{
    RECT client;
    ::GetClientRect(control, &client);
    // Copies what parentDC currently shows under the control, so parentDC must be drawn in the
    // parent's client coordinates.
    POINT origin = InParent(::GetParent(control), control, {0, 0});
    target.DeleteObject();
    target.CreateCompatibleBitmap(parentDC, client.right, client.bottom);
    CCompatibleDC memory(parentDC);
    HGDIOBJ old = ::SelectObject(memory, target);
    ::BitBlt(memory, 0, 0, client.right, client.bottom, parentDC, origin.x, origin.y, SRCCOPY);
    ::SelectObject(memory, old);
}

void GradientFillRectV(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom)
{
    // TRIVERTEX takes 16-bit channels, so each 8-bit value is shifted up 8 bits: 255 becomes
    // 0xFF00.
    TRIVERTEX vertices[2] = {
        {rect.left, rect.top, COLOR16(GetRValue(top) << 8), COLOR16(GetGValue(top) << 8), COLOR16(GetBValue(top) << 8), 0},
        {rect.right, rect.bottom, COLOR16(GetRValue(bottom) << 8), COLOR16(GetGValue(bottom) << 8),
         COLOR16(GetBValue(bottom) << 8), 0}};
    // One rectangle, from vertex 0 (top-left, top colour) to vertex 1 (bottom-right, bottom
    // colour), shaded top to bottom.
    GRADIENT_RECT mesh = {0, 1};
    ::GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

// A 1 px white frame, a dark gradient inside it, then 3 px further in a red fill over percent of
// the width. A 108 px area leaves 106 px, then 100 px, so 40% fills 40 px.
void DrawLevelBar(HDC dc, const RECT& area, int percent)
{
    RECT inside = area;
    if (IsRectEmpty(&inside)) return;
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FrameRect(dc, &inside, white);
    ::InflateRect(&inside, -1, -1);
    if (IsRectEmpty(&inside)) return;
    GradientFillRectV(dc, inside, RGB(84, 82, 82), RGB(12, 11, 1));
    ::InflateRect(&inside, -3, -3);
    if (IsRectEmpty(&inside)) return;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Integer division floors the width. At 0% right equals left, and the check below skips the
    // fill.
    inside.right = inside.left + (inside.right - inside.left) * percent / 100;
    if (inside.right > inside.left) GradientFillRectV(dc, inside, RGB(248, 0, 0), RGB(112, 6, 6));
}

LOGFONTW PageFont(LONG pointTenths)
{
    LOGFONTW font = {};
    font.lfHeight = pointTenths;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    lstrcpyW(font.lfFaceName, L"Tahoma");
    return WithLanguageLetters(font);
}

// Two columns of four language texts near the banner's bottom. Each text in the first column is
// drawn in grey, then in white one pixel up and left, so the grey shows as a shadow.
void DrawBannerColumns(HDC hdc, int firstLeft, int secondLeft, int right, int bottom)
{
    WTL::CDCHandle dc(hdc);
    WTL::CRect row(firstLeft, bottom - 70, right, bottom - 70 + 22);
    for (int k = 0; k < 4; ++k) {
        const wchar_t* text = LanguageTable[129 + k];
        // Tops step by 17 while bottoms step by 22, so row 1 spans from bottom - 53 to bottom -
        // 26.
        row.top = bottom - 70 + 17 * k;
        dc.SetTextColor(0x77746F);
        dc.DrawText(text, -1, &row, DT_VCENTER);
        WTL::CRect lifted = row;
        lifted.OffsetRect(-1, -1);
        dc.SetTextColor(0xFFFFFF);
        dc.DrawText(text, -1, &lifted, DT_VCENTER);
        row.bottom += 22;
    }

    static const int kSecondColumn[4] = {133, 134, 137, 135};
    row = WTL::CRect(secondLeft, bottom - 71, right, bottom - 48);
    // The second column is drawn in one colour, with no shadow, on rows one pixel higher than the
    // first column's.
    dc.SetTextColor(0xFF3333);
    for (int k = 0; k < 4; ++k) {
        row.top = bottom - 71 + 17 * k;
        dc.DrawText(LanguageTable[kSecondColumn[k]], -1, &row, DT_VCENTER);
        row.bottom += 22;
    }
}
