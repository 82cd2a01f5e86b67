// The language files the build placed beside the executables.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "FolderFiles.h"
#include "settings/LanguageRecords.h"
#include "settings/LanguageTable.h"

namespace {

// Source files indexed by language number, in the same order as the code pages below: index 3 is
// read as Chinese and index 4 as Romanian.
const wchar_t* const kSources[] = {L"dat\\string_engilsh.txt", L"dat\\string_spanish.txt",
                                   L"dat\\string_portuguese.txt", L"dat\\string_chinese.txt",
                                   L"dat\\string_romanian.txt"};

// A source line as its language reads it; false for bytes that are no text
// of that code page.
bool Decode(uint32_t codePage, const std::string& s, std::wstring& w)
{
    // One wide unit per input byte, plus one, is enough room: the single-byte and double-byte code
    // pages used here never yield more UTF-16 units than bytes.
    w.assign(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), &w[0],
                                static_cast<int>(w.size()));
    // A failed conversion returns 0, so the text comes back empty rather than holding leftover
    // zeros.
    w.resize(n > 0 ? n : 0);
    // An empty line converts to zero units, which is also the failure value, so an empty line is
    // counted as valid text on its own.
    return s.empty() || n > 0;
}

TEST(InstalledLanguages, EverySourceLineIsItsLanguageTextInItsOwnCodePage)
{
    // Windows code page per language: 1252 (Western) for English, Spanish and Portuguese, 936 for
    // Chinese, 1250 for Romanian.
    const uint32_t codePages[kLanguageCount] = {1252, 1252, 1252, 936, 1250};
    for (uint32_t i = 0; i < kLanguageCount; ++i) {
        ASSERT_EQ(codePages[i], LanguageCodePage(i));
        std::vector<unsigned char> raw = ReadAll(BesideExe(kSources[i]));
        std::vector<std::string> lines =
            SplitSourceLines(std::string(raw.begin(), raw.end()));
        // The format test reads text ids up to 146, so every source must have at least 147 lines.
        ASSERT_GT(lines.size(), 146u) << i;
        // LoadLanguage reads the enciphered .dat file, not this source, so each check below proves
        // the two files agree line by line.
        ASSERT_TRUE(LoadLanguage(i)) << i;
        for (size_t k = 0; k < lines.size(); ++k) {
            std::wstring text;
            EXPECT_TRUE(Decode(codePages[i], lines[k], text)) << i << " text " << k;
            // The table holds the line as its own code page decodes it, whatever code page the
            // machine uses.
            EXPECT_EQ(text, std::wstring(LanguageTable[k])) << i << " text " << k;
            // GetLanguageBytes returns the line's raw bytes unchanged, the form sent on the wire.
            EXPECT_EQ(lines[k], GetLanguageBytes(static_cast<int32_t>(k))) << i << " text " << k;
        }
    }
}

TEST(InstalledLanguages, TemplateTextsAreInPlace)
{
    // The expected texts are English, so language 0 is loaded.
    ASSERT_TRUE(LoadLanguage(0));
    struct { int id; const wchar_t* text; } cases[] = {
        {104, L"Sign In"}, {105, L"Quorvel Sign In"}, {106, L"E-mail:"}, {107, L"password:"},
        {108, L"Settings..."}, {109, L"Sign me in when Quorvel starts"},
        {110, L"Start Quorvel when windows starts"}, {111, L"Cancel"}, {116, L"Add Contact..."},
        {72, L"Secure Contact Name:"}, {100, L"English"}, {101, L"Spanish"}, {102, L"Portuguese"},
        {103, L"Chinese"}, {128, L"Romanian"},
    };
    for (auto& k : cases)
        EXPECT_EQ(std::wstring(k.text), std::wstring(LanguageTable[k.id])) << k.id;
}

TEST(InstalledLanguages, FormatTextsTakeTheirArguments)
{
    // Every language's format texts take the arguments the windows pass.
    for (uint32_t i = 0; i < kLanguageCount; ++i) {
        ASSERT_TRUE(LoadLanguage(i));
        wchar_t out[1024];
        // Text 27 takes two strings and then an integer, in that order; a missing argument would
        // leave one of the three values out of the output.
        swprintf(out, 1024, LanguageTable[27], L"Bob", L"a.txt", 1234);
        std::wstring s(out);
        EXPECT_NE(std::wstring::npos, s.find(L"Bob")) << i;
        EXPECT_NE(std::wstring::npos, s.find(L"a.txt")) << i;
        EXPECT_NE(std::wstring::npos, s.find(L"1234")) << i;
        // Each of these ids takes exactly one string argument.
        for (int id : {2, 24, 140, 146}) {
            swprintf(out, 1024, LanguageTable[id], L"ARG");
            EXPECT_NE(std::wstring::npos, std::wstring(out).find(L"ARG")) << i << " " << id;
        }
    }
}

}  // namespace
