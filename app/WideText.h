// Text crossing between the windows (UTF-16) and the core (ANSI code page).
#pragma once

#include <windows.h>

#include <string>

std::string ToAnsi(const std::wstring& text);
// The same, only when every character converts exactly: none replaced by a
// look-alike or by the default character. A text the user typed goes
// through this before it is sent or kept, or two passwords could become one.
bool ToAnsiExactly(const std::wstring& text, std::string& out);
std::wstring FromAnsi(const std::string& text);
// A text the core posted: in its own letters when it came with them (a
// language text), else the ANSI text as this machine reads it (a text from
// the server or a peer).
std::wstring CoreText(const std::string& text, const std::wstring& wide);
// A window's text, at most maxUnits UTF-16 units of it.
std::wstring GetWindowTextLimited(HWND window, int maxUnits);
// A language text used as a format ("%ls" for a text, "%d" for a number);
// the format itself when it cannot be filled.
std::wstring FormatText(const wchar_t* format, ...);
// The same with one text argument.
std::wstring FormatWithText(const wchar_t* format, const std::wstring& argument);
