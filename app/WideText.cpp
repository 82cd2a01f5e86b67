/*
 * Converts between UTF-16 and the ANSI code page with the usual two Win32 calls: one asks for the
 * needed length, the second converts into a buffer of exactly that size. ToAnsiExactly adds a
 * round trip through FromAnsi, so a text that would come back different is refused. The remaining
 * helpers read a window's text and fill printf-style formats into buffers that grow.
 */
#include "WideText.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

std::string ToAnsi(const std::wstring& text)
{
    // Empty text is answered at once instead of passing a zero length to the conversion, where a
    // result of 0 would read as failure.
    if (text.empty()) return std::string();
    const int units = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), units, &out[0], n, nullptr, nullptr);
    return out;
}

bool ToAnsiExactly(const std::wstring& text, std::string& out)
{
    out.clear();
    if (text.empty()) return true;
    const int units = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), units, nullptr, 0, nullptr, &usedDefault);
    // Some code pages (UTF-8 among them) take neither the flag nor the
    // question; for them the way back below decides alone.
    const bool plain = n <= 0 && (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER);
    if (plain) n = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    // A failed length query, or a character already known to need the default one, ends the
    // attempt before any buffer is made.
    if (n <= 0 || usedDefault) return false;
    std::string converted(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, plain ? 0 : WC_NO_BEST_FIT_CHARS, text.data(), units, &converted[0], n, nullptr,
                        plain ? nullptr : &usedDefault);
    // The plain path for code pages such as UTF-8 cannot report default characters, so only an
    // identical round trip counts as exact.
    if (usedDefault || FromAnsi(converted) != text) return false;
    out.swap(converted);
    return true;
}

std::wstring FromAnsi(const std::string& text)
{
    if (text.empty()) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, &out[0], n);
    return out;
}

std::wstring CoreText(const std::string& text, const std::wstring& wide)
{
    return wide.empty() ? FromAnsi(text) : wide;
}

std::wstring GetWindowTextLimited(HWND window, int maxUnits)
{
    // One extra unit holds the terminator. An empty window or a failed read returns 0, which gives
    // an empty string.
    std::vector<wchar_t> buffer(static_cast<size_t>(maxUnits) + 1, L'\0');
    int n = GetWindowTextW(window, buffer.data(), maxUnits + 1);
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring FormatText(const wchar_t* format, ...)
{
    // A cut-short text and a bad format look alike here: the buffer grows
    // a few times, then the format stands.
    for (size_t size = wcslen(format) + 256; size <= 65536; size *= 4) {
        std::vector<wchar_t> buffer(size);
        va_list arguments;
        va_start(arguments, format);
        const int n = vswprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        // vswprintf returns a negative count when the output does not fit, so only a count below
        // the size means a whole result.
        if (n >= 0 && static_cast<size_t>(n) < size) return std::wstring(buffer.data(), static_cast<size_t>(n));
    }
    return format;
}

std::wstring FormatWithText(const wchar_t* format, const std::wstring& argument)
{
    return FormatText(format, argument.c_str());
}
