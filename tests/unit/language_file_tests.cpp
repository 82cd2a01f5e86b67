// LoadLanguage and the enc_resource tool on files in this program's own
// folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "crypto/RecordKey.h"
#include "FolderFiles.h"
#include "settings/LanguageRecords.h"
#include "settings/LanguageTable.h"
#include "StoredRecords.h"

namespace {

// Two-letter codes that name each language's .dat file, indexed like kSources.
const wchar_t* const kCodes[] = {L"en", L"sp", L"pt", L"ch", L"ro"};
const wchar_t* const kSources[] = {L"string_engilsh.txt", L"string_spanish.txt",
                                   L"string_portuguese.txt", L"string_chinese.txt",
                                   L"string_romanian.txt"};

// Every language file and source lives in the dat folder beside the executable.
std::wstring Dat(const std::wstring& name) { return BesideExe((L"dat\\" + name).c_str()); }
std::wstring LanguageFile(int i) { return Dat(std::wstring(kCodes[i]) + L".dat"); }

// Builds a language file in memory: one enciphered record per text, with text k at offset k *
// kLanguageRecord. It uses the same record key the loader rebuilds.
std::vector<unsigned char> Records(const std::vector<std::string>& texts)
{
    CryptoPP::AES::Encryption enc;
    unsigned char key[kRecordKeySize];
    BuildRecordKey(key);
    enc.SetKey(key, sizeof(key));
    std::vector<unsigned char> out(texts.size() * kLanguageRecord);
    for (size_t k = 0; k < texts.size(); ++k)
        EncryptLanguageRecord(enc, texts[k], &out[k * kLanguageRecord]);
    return out;
}

class LanguageFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the dat folder if it is missing; the call fails harmlessly when the folder already
        // exists.
        CreateDirectoryW(BesideExe(L"dat").c_str(), nullptr);
        Clean();
        // The table is global and outlives each test, so every slot is blanked. A test then sees
        // only what its own load wrote.
        for (auto& slot : LanguageTable)
            slot[0] = 0;
    }
    void TearDown() override { Clean(); }
    void Clean()
    {
        // Removes both the .dat file and the source for all five languages, so no test inherits
        // another's files.
        for (int i = 0; i < 5; ++i) {
            DeleteFileAt(LanguageFile(i).c_str());
            DeleteFileAt(Dat(kSources[i]).c_str());
        }
    }
    static void Put(const std::wstring& path, const std::string& text)
    {
        WriteAll(path, text.data(), text.size());
    }
};

TEST_F(LanguageFolder, LoadFillsSlotsFromRecordsAndKeepsTheRest)
{
    // Slot 2 lies past the two records loaded below; it must keep this text.
    wcscpy(LanguageTable[2], L"old two");
    WriteAll(LanguageFile(1), Records({"cero", "uno"}));
    ASSERT_TRUE(LoadLanguage(1));
    EXPECT_EQ(L"cero", std::wstring(LanguageTable[0]));
    EXPECT_EQ(L"uno", std::wstring(LanguageTable[1]));
    EXPECT_EQ(L"old two", std::wstring(LanguageTable[2]));
    EXPECT_EQ("uno", GetLanguageString(1));
    // Ids outside the 256 slots, below or above, give an empty string instead of reading out of
    // range.
    EXPECT_EQ("", GetLanguageString(-1));
    EXPECT_EQ("", GetLanguageString(256));
}

TEST_F(LanguageFolder, EachLanguageIsReadInItsOwnCodePageWhateverTheMachines)
{
    // One byte means another letter in each code page; the machine's (1252
    // here) must not decide how Chinese or Romanian reads.
    struct Case {
        // Language index whose code page decodes the bytes.
        uint32_t language;
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {3, "\xB5\xC7\xC2\xBC", L"\x767B\x5F55"},             // "sign in" in Chinese
        {3, "\xC0\xEB\xCF\xDF", L"\x79BB\x7EBF"},             // "offline"
        {4, "Fi\xBAier", L"Fi\x015Fier"},                          // s with cedilla
        {4, "Autentific\xE3-m\xE3 \xFE", L"Autentific\x0103-m\x0103 \x0163"},
        {0, "Fi\xBAier \xE3", L"Fi\x00BAier \x00E3"},
        {1, "Configuraci\xF3n", L"Configuraci\x00F3n"},
        {2, "N\xE3o", L"N\x00E3o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Record 1 holds the case's bytes; record 0 is there to show that a neighbouring record
        // stays as it was.
        WriteAll(LanguageFile(c.language), Records({"first", c.bytes}));
        ASSERT_TRUE(LoadLanguage(c.language));
        EXPECT_EQ(c.shown, std::wstring(LanguageTable[1]));
        // On the wire the text keeps the bytes its file holds.
        EXPECT_EQ(c.bytes, GetLanguageBytes(1));
        EXPECT_EQ("first", GetLanguageBytes(0));
    }
}

// Two 256-byte records cut to 300 bytes leave 44 bytes of the second. That covers two whole
// 16-byte cipher blocks, enough for the 20 letters and their terminator.
TEST_F(LanguageFolder, AShortLastRecordIsZeroFilled)
{
    // 300 bytes: one whole record and 44 bytes of the next.
    std::vector<unsigned char> bytes = Records({"zero", "0123456789abcdefghij"});
    bytes.resize(300);
    WriteAll(LanguageFile(0), bytes);
    ASSERT_TRUE(LoadLanguage(0));
    EXPECT_EQ(L"zero", std::wstring(LanguageTable[0]));
    EXPECT_EQ(L"0123456789abcdefghij", std::wstring(LanguageTable[1]));
}

TEST_F(LanguageFolder, OnlyTheFirst256RecordsLoad)
{
    // 300 records are written, but only slots 0 to 255 exist, so the rest are ignored.
    std::vector<std::string> texts(300);
    for (size_t k = 0; k < texts.size(); ++k)
        texts[k] = "t" + std::to_string(k);
    WriteAll(LanguageFile(2), Records(texts));
    ASSERT_TRUE(LoadLanguage(2));
    EXPECT_EQ(L"t255", std::wstring(LanguageTable[255]));
}

TEST_F(LanguageFolder, MissingEmptyOrUnknownLanguagesFailAndChangeNothing)
{
    wcscpy(LanguageTable[0], L"kept");
    // No file for language 3 exists yet, so the load fails.
    EXPECT_FALSE(LoadLanguage(3));
    // A missing file is not created: the next start fails the same way.
    EXPECT_FALSE(FileExists(LanguageFile(3).c_str()));
    // A file of zero bytes also fails to load.
    WriteAll(LanguageFile(3), nullptr, 0);
    EXPECT_FALSE(LoadLanguage(3));
    WriteAll(LanguageFile(0), Records({"x"}));
    // Index 5 is one past the five languages, so it fails even though a file for language 0
    // exists.
    EXPECT_FALSE(LoadLanguage(5));
    EXPECT_EQ(L"kept", std::wstring(LanguageTable[0]));
}

TEST_F(LanguageFolder, AtStartTheChosenLanguageLoadsOrElseTheFirstThatCan)
{
    struct Case {
        std::vector<int> present;
        int32_t chosen;
        int32_t loaded;
    } cases[] = {{{0, 3}, 3, 3}, {{0, 4}, 3, 0}, {{0}, 7, 0}, {{0}, -1, 0}, {{2, 4}, 1, 2}, {{}, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Clean();
        wcscpy(LanguageTable[0], L"before");
        for (int i : c.present)
            WriteAll(LanguageFile(i), Records({"text of " + std::to_string(i)}));
        EXPECT_EQ(c.loaded, LoadStartLanguage(c.chosen));
        // Slot 0 shows which file loaded, or keeps "before" when none did.
        EXPECT_EQ(c.loaded < 0 ? L"before" : L"text of " + std::to_wstring(c.loaded), std::wstring(LanguageTable[0]));
    }
}

// A check that reports every code page except 936 as installed.
bool WithoutChinese(uint32_t codePage) { return codePage != 936; }

// A Windows without the Chinese code page: that language is refused whole,
// at start the next one loads instead, and the others are not touched.
TEST_F(LanguageFolder, ALanguageWhoseCodePageTheMachineLacksIsRefused)
{
    for (int i = 0; i < 5; ++i)
        WriteAll(LanguageFile(i), Records({"text of " + std::to_string(i)}));
    // SetCodePageCheck returns the check it replaces; it is put back below so later tests use the
    // machine's real one.
    CodePageCheck installed = SetCodePageCheck(WithoutChinese);
    ASSERT_TRUE(LoadLanguage(4));
    // The refusal leaves the Romanian texts loaded just before in place.
    EXPECT_FALSE(LoadLanguage(3));
    EXPECT_EQ(L"text of 4", std::wstring(LanguageTable[0]));
    // The chosen Chinese is refused, so start falls back to language 0.
    EXPECT_EQ(0, LoadStartLanguage(3));
    EXPECT_EQ(L"text of 0", std::wstring(LanguageTable[0]));
    SetCodePageCheck(installed);
    EXPECT_TRUE(LoadLanguage(3));
}

TEST_F(LanguageFolder, TheToolWritesOnlyTheLanguagesWhoseSourceIsThere)
{
    // Three source lines; the middle one is empty and must still take its own record.
    Put(Dat(kSources[1]), "hola\r\n\r\nadios");
    // An older, longer file must not keep its surplus records.
    WriteAll(LanguageFile(1), Records({"a", "b", "c", "d", "e"}));
    EncryptLanguageFiles();
    for (int i : {0, 2, 3, 4})
        EXPECT_FALSE(FileExists(LanguageFile(i).c_str())) << i;
    // Exactly three records: the file is rewritten to the length of the source.
    EXPECT_EQ(3 * kLanguageRecord, ReadAll(LanguageFile(1)).size());
    ASSERT_TRUE(LoadLanguage(1));
    EXPECT_EQ(L"hola", std::wstring(LanguageTable[0]));
    EXPECT_EQ(L"", std::wstring(LanguageTable[1]));
    EXPECT_EQ(L"adios", std::wstring(LanguageTable[2]));
}

// A language file an earlier build's tool wrote loads with every letter in
// its place, and the tool of this build writes the same bytes.
TEST_F(LanguageFolder, AFileAnEarlierBuildWroteLoadsAndTheToolWritesItAlike)
{
    // Bytes of a Romanian file written earlier, kept as data in the test.
    const std::vector<unsigned char> stored(std::begin(kStored_ro_dat), std::end(kStored_ro_dat));
    WriteAll(LanguageFile(4), stored);
    ASSERT_TRUE(LoadLanguage(4));
    int k = 0;
    // Each stored line must land in the slot of the same index.
    for (const StoredLanguageLine& line : kStoredLanguageLines)
        EXPECT_EQ(line.shown, std::wstring(LanguageTable[k++]));

    DeleteFileAt(LanguageFile(4).c_str());
    // The source those stored lines came from; the tool must rebuild the identical file from it.
    Put(Dat(kSources[4]), StoredLanguageSource());
    EncryptLanguageFiles();
    EXPECT_EQ(stored, ReadAll(LanguageFile(4)));
}

TEST_F(LanguageFolder, TheToolKeeps255LettersAndCutsLongerLines)
{
    // A line of exactly 255 letters fits whole. The 700-letter line is cut to 255, and "end" still
    // lands in slot 2, so the cut does not shift later lines.
    Put(Dat(kSources[0]), std::string(255, 'a') + "\n" + std::string(700, 'b') + "\nend\n");
    EncryptLanguageFiles();
    ASSERT_TRUE(LoadLanguage(0));
    EXPECT_EQ(std::wstring(255, L'a'), std::wstring(LanguageTable[0]));
    EXPECT_EQ(std::wstring(255, L'b'), std::wstring(LanguageTable[1]));
    EXPECT_EQ(L"end", std::wstring(LanguageTable[2]));
}

}  // namespace
