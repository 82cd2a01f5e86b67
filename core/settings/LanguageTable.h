// The table of language texts the windows show: slot k holds language text
// k of the current language, loaded from "dat\xx.dat" beside the executable.
//
// Texts used as formats take their text arguments as UTF-16 ("%ls") and
// their numbers as "%d", which every wide formatting function of this
// toolchain reads alike.
#pragma once

#include <cstdint>
#include <string>

const uint32_t kLanguageSlots = 256;
const uint32_t kLanguageSlotUnits = 512;
const uint32_t kLanguageCount = 5;

extern wchar_t LanguageTable[kLanguageSlots][kLanguageSlotUnits];

// The code page a language's texts are written in: its own, not the
// machine's, so that every language reads right on every Windows. 0 for an
// index above 4.
uint32_t LanguageCodePage(uint32_t index);
// False, with the table unchanged, for an index above 4, for a language
// file that is missing or holds no record, and for a language whose code
// page this machine cannot convert: a start with it would show an interface
// without a word, or every word garbled.
bool LoadLanguage(uint32_t index);
// Whether this machine converts a code page (IsValidCodePage); a test
// stands in one of a machine that lacks some. Returns the one it replaces.
typedef bool (*CodePageCheck)(uint32_t codePage);
CodePageCheck SetCodePageCheck(CodePageCheck check);
// At start: the chosen language, or else the first of the five whose file
// loads, English before the others; the index loaded, or -1 when none
// does. One missing or damaged file must not stop every later start.
int32_t LoadStartLanguage(int32_t chosen);
// The slot in the ANSI code page, for the windows; empty for an id outside
// the table.
std::string GetLanguageString(int32_t id);
// The slot as the windows show it; empty for an id outside the table. The
// ANSI form loses every letter the machine's code page lacks (Chinese on a
// Western Windows), so a language text the core posts carries this too.
std::wstring GetLanguageText(int32_t id);
// The slot as its language file holds it, in that language's own code page:
// a language text that goes on the wire keeps the bytes it always had.
std::string GetLanguageBytes(int32_t id);
// The "enc_resource" tool: every "dat\string_*.txt" present becomes its
// language file, replaced whole.
void EncryptLanguageFiles();
