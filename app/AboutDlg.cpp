/*
 * Shows the program's about page. OnInitDialog reads the product version once, and "---" stays if
 * the version data can't be opened. DoPaint draws the background, then the logo, edition name,
 * trademark, version line and notice. It then hands the area above the notice to DrawTextBlock,
 * which fits two columns of language texts to their widest entries.
 */
#include "AboutDlg.h"

#include <algorithm>
#include <initializer_list>

#include "settings/LanguageTable.h"
#include "VersionInfo.h"

namespace {
const wchar_t kEdition[] = L"Quorvel Enterprise";
const wchar_t kTrademark[] = L"TM";
const wchar_t kNotice[] = L"Copyright (C) Quorvel. All rights reserved.";
const COLORREF kMagenta = RGB(255, 0, 255);

SIZE TextSize(WTL::CDCHandle dc, const wchar_t* text)
{
    SIZE size = {};
    dc.GetTextExtent(text, lstrlenW(text), &size);
    return size;
}

// The widest of the given language texts.
LONG WidestText(WTL::CDCHandle dc, std::initializer_list<int> ids)
{
    LONG widest = 0;
    for (int id : ids) widest = std::max(widest, TextSize(dc, LanguageTable[id]).cx);
    return widest;
}
}  // namespace

LRESULT CAboutDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_banner = false;
    versionText_ = L"---";
    CFileVersionInfo version;
    if (version.Open(nullptr)) versionText_ = version.GetProductVersion();
    return TRUE;
}

void CAboutDlg::DoPaint(WTL::CDCHandle dc)
{
    DrawBackground(dc);
    WTL::CRect client;
    GetClientRect(&client);
    const LONG right = client.right, bottom = client.bottom;

    SIZE logo = {};
    m_logo.GetSize(logo);
    // The logo's bottom edge sits 30 pixels above the vertical centre minus half its height. For
    // bottom 400 and a logo 100 high, y0 is 200 - 50 - 30 = 120: the logo fills 20 to 120 and the
    // edition text starts at 150.
    const int y0 = bottom / 2 - logo.cy / 2 - 30;
    const int x0 = right / 2 - logo.cx / 2;
    if (!m_logo.IsNull()) {
        CCompatibleDC memory(dc);
        HGDIOBJ old = ::SelectObject(memory, m_logo);
        // Magenta pixels of the bitmap are left undrawn, so the background shows through them.
        dc.TransparentBlt(x0, y0 - logo.cy, logo.cx, logo.cy, memory, 0, 0, logo.cx, logo.cy, kMagenta);
        ::SelectObject(memory, old);
    }

    dc.SetBkMode(TRANSPARENT);
    WTL::CFont editionFont, smallFont;
    const LOGFONTW edition12 = PageFont(120), small7 = PageFont(70);
    editionFont.CreatePointFontIndirect(&edition12, dc);
    smallFont.CreatePointFontIndirect(&small7, dc);
    HFONT oldFont = dc.SelectFont(editionFont);
    dc.SetTextColor(0x333333);
    WTL::CRect text(client.left, y0 + 30, right, bottom);
    dc.DrawText(kEdition, -1, &text, DT_CENTER | DT_VCENTER);
    const SIZE edition = TextSize(dc, kEdition);

    dc.SelectFont(smallFont);
    // Starts where the centred edition text ends: half the client width plus half the text's
    // width, on the same top.
    WTL::CRect mark(right / 2 + edition.cx / 2, text.top, right, bottom);
    dc.DrawText(kTrademark, -1, &mark, DT_VCENTER);

    // Moves the text area down by the edition's height plus 10, so the version line falls below
    // it.
    text.top += edition.cy + 10;
    std::wstring version = std::wstring(LanguageTable[136]) + versionText_;
    dc.DrawText(version.c_str(), -1, &text, DT_CENTER | DT_VCENTER);

    // The notice takes the last 30 pixels; DrawTextBlock is given the client area without them.
    text.top = bottom - 30;
    dc.SetTextColor(0x666666);
    dc.DrawText(kNotice, -1, &text, DT_CENTER | DT_VCENTER);

    DrawTextBlock(dc, WTL::CRect(client.left, client.top, right, bottom - 30));
    // The earlier font goes back before editionFont and smallFont are destroyed at scope end.
    dc.SelectFont(oldFont);
}

void CAboutDlg::DrawTextBlock(WTL::CDCHandle dc, const RECT& area)
{
    dc.SetBkMode(TRANSPARENT);
    WTL::CFont font;
    const LOGFONTW banner = BannerFont();
    font.CreatePointFontIndirect(&banner, dc);
    HFONT oldFont = dc.SelectFont(font);
    // Each column as wide as its widest text in the current language, so
    // that no label runs into its value.
    const LONG first = WidestText(dc, {129, 130, 131, 132});
    const LONG second = WidestText(dc, {133, 134, 137, 135});
    // Centres the two columns plus a 40-pixel gap. For right 400, first 100 and second 80, left is
    // 200 - 110 = 90, so the positions passed on are 110 and 230.
    const LONG left = area.right / 2 - (first + second + 40) / 2;
    DrawBannerColumns(dc, left + 20, left + first + 40, area.right, area.bottom);
    dc.SelectFont(oldFont);
}
