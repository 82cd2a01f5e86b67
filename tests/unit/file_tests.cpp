// CFileHandle, the path helpers and CEvent on real files in a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "base/FileHandle.h"
#include "base/Locks.h"
#include "FolderFiles.h"
#include "TempFolder.h"

namespace {

TEST_F(TempFolder, OpenReadCreatesAMissingFileWhoseFirstReadFails)
{
    std::wstring p = Path(L"a.bin");
    EXPECT_FALSE(FileExists(p.c_str()));
    CFileHandle f;
    ASSERT_TRUE(f.OpenRead(p.c_str()));
    EXPECT_TRUE(FileExists(p.c_str()));
    char b[4];
    uint32_t got = 7;
    EXPECT_FALSE(f.Read(b, 4, &got));
    EXPECT_EQ(0u, got);
    uint32_t size = 1;
    EXPECT_TRUE(f.GetSize(size));
    EXPECT_EQ(0u, size);
}

TEST_F(TempFolder, WriteSeekReadAndShortReads)
{
    std::wstring p = Path(L"a.bin");
    CFileHandle f;
    ASSERT_TRUE(f.OpenReadWrite(p.c_str(), false));
    ASSERT_TRUE(f.Write("0123456789", 10));
    ASSERT_TRUE(f.Seek(0, 4));
    char b[16] = {};
    uint32_t got = 0;
    // A short read still counts; a read at the end does not.
    EXPECT_TRUE(f.Read(b, 16, &got));
    EXPECT_EQ(6u, got);
    EXPECT_EQ(std::string("456789"), std::string(b));
    EXPECT_FALSE(f.Read(b, 16));
    EXPECT_FALSE(f.Seek(1, 0));
    EXPECT_TRUE(f.Seek(0, 0));
    uint32_t size = 0;
    ASSERT_TRUE(f.GetSize(size));
    EXPECT_EQ(10u, size);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close());

    uint32_t high = 5;
    EXPECT_TRUE(FileHasContent(p.c_str(), high));
    EXPECT_EQ(0u, high);
}

TEST_F(TempFolder, CreateAlwaysEmptiesAndOpenAlwaysKeeps)
{
    std::wstring p = Path(L"a.bin");
    {
        CFileHandle f;
        ASSERT_TRUE(f.OpenReadWrite(p.c_str(), true));
        ASSERT_TRUE(f.Write("abc", 3));
    }
    {
        CFileHandle f;
        ASSERT_TRUE(f.OpenReadWrite(p.c_str(), false));
        uint32_t size = 0;
        ASSERT_TRUE(f.GetSize(size));
        EXPECT_EQ(3u, size);
    }
    {
        CFileHandle f;
        ASSERT_TRUE(f.OpenReadWrite(p.c_str(), true));
        uint32_t size = 1;
        ASSERT_TRUE(f.GetSize(size));
        EXPECT_EQ(0u, size);
    }
    uint32_t high = 0;
    EXPECT_FALSE(FileHasContent(p.c_str(), high));
    EXPECT_TRUE(DeleteFileAt(p.c_str()));
    EXPECT_FALSE(DeleteFileAt(p.c_str()));
    EXPECT_FALSE(FileHasContent(p.c_str(), high));
}

TEST_F(TempFolder, AHeldHandleIsKeptAndRefusedOpensLeaveNone)
{
    CFileHandle f;
    ASSERT_TRUE(f.OpenReadWrite(Path(L"a.bin").c_str(), true));
    EXPECT_FALSE(f.OpenRead(Path(L"b.bin").c_str()));
    EXPECT_FALSE(f.OpenReadWrite(Path(L"b.bin").c_str(), true));
    EXPECT_FALSE(FileExists(Path(L"b.bin").c_str()));
    EXPECT_TRUE(f.Write("x", 1));

    CFileHandle g;
    std::wstring nowhere = dir_ + L"\\no_such_folder\\c.bin";
    EXPECT_FALSE(g.OpenRead(nowhere.c_str()));
    EXPECT_FALSE(g.IsOpen());
    char b[1];
    EXPECT_FALSE(g.Read(b, 1));
    EXPECT_FALSE(g.Write("x", 1));
    uint32_t size;
    EXPECT_FALSE(g.GetSize(size));
}

TEST_F(TempFolder, AWriteOfFewerBytesThanAskedFails)
{
    // A handle opened for reading only writes nothing.
    std::wstring p = Path(L"a.bin");
    CFileHandle f;
    ASSERT_TRUE(f.OpenRead(p.c_str()));
    EXPECT_FALSE(f.Write("0123456789", 10));
}

TEST_F(TempFolder, AReplacingFileLeavesTheTargetAloneUntilItsCommit)
{
    const std::wstring target = Path(L"keep.bin");
    WriteAll(target, "the user's own bytes", 20);
    CReplacingFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    ASSERT_TRUE(file.Write("new", 3));
    auto during = FolderContents(dir_);
    ASSERT_EQ(2u, during.size());
    EXPECT_EQ("the user's own bytes", during[L"keep.bin"]);
    const std::wstring temp = file.GetTempPath();
    const std::wstring name = temp.substr(temp.rfind(L'\\') + 1);
    EXPECT_EQ(dir_ + L"\\" + name, temp);
    EXPECT_EQ(0u, name.find(L"~pv"));
    EXPECT_EQ(15u, name.size());
    EXPECT_EQ(L".tmp", name.substr(11));

    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(file.IsOpen());
    std::map<std::wstring, std::string> after{{L"keep.bin", "new"}};
    EXPECT_EQ(after, FolderContents(dir_));
}

TEST_F(TempFolder, AnAbandonedOrFailedReplacementLeavesOnlyWhatWasThere)
{
    const std::wstring target = Path(L"keep.bin");
    WriteAll(target, "old", 3);
    const auto before = FolderContents(dir_);
    {
        CReplacingFile dropped;
        ASSERT_TRUE(dropped.Open(target.c_str()));
        ASSERT_TRUE(dropped.Write("half", 4));
    }
    EXPECT_EQ(before, FolderContents(dir_));

    CReplacingFile abandoned;
    ASSERT_TRUE(abandoned.Open(target.c_str()));
    abandoned.Abandon();
    EXPECT_FALSE(abandoned.Commit());
    EXPECT_EQ(before, FolderContents(dir_));

    // A folder in the target's place.
    const std::wstring folder = Path(L"sub");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(ReplaceFileContents(folder.c_str(), "x", 1));
    EXPECT_EQ(before, FolderContents(dir_));
    RemoveDirectoryW(folder.c_str());

    CReplacingFile nowhere;
    EXPECT_FALSE(nowhere.Open((dir_ + L"\\no_such_folder\\a.bin").c_str()));
    EXPECT_FALSE(nowhere.Open(L""));
    EXPECT_TRUE(nowhere.GetTempPath().empty());
}

TEST_F(TempFolder, ReplacementsCreateMissingTargetsAndNeverShareANewFile)
{
    const std::wstring target = Path(L"new.bin");
    CReplacingFile first, second;
    ASSERT_TRUE(first.Open(target.c_str()));
    ASSERT_TRUE(second.Open(target.c_str()));
    EXPECT_NE(first.GetTempPath(), second.GetTempPath());
    ASSERT_TRUE(first.Write("first", 5));
    ASSERT_TRUE(second.Write("second", 6));
    ASSERT_TRUE(first.Commit());
    ASSERT_TRUE(second.Commit());
    std::map<std::wstring, std::string> after{{L"new.bin", "second"}};
    EXPECT_EQ(after, FolderContents(dir_));

    ASSERT_TRUE(ReplaceFileContents(target.c_str(), "whole", 5));
    after[L"new.bin"] = "whole";
    EXPECT_EQ(after, FolderContents(dir_));
}

// The file calls that put new files in place, as they come: which file
// each flush and each move acted on, by the system's number of the file.
struct FileCall {
    char kind;  // 'F' flush, 'M' move
    uint64_t file;
};
std::vector<FileCall> g_fileCalls;
bool g_flushFails = false;

uint64_t FileNumber(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return 0;
    return static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

uint64_t FileNumberAt(const wchar_t* path)
{
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const uint64_t number = FileNumber(h);
    CloseHandle(h);
    return number;
}

BOOL WINAPI RecordedFlush(HANDLE file)
{
    g_fileCalls.push_back({'F', FileNumber(file)});
    if (g_flushFails) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

BOOL WINAPI RecordedMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    g_fileCalls.push_back({'M', FileNumberAt(from)});
    return MoveFileExW(from, to, flags);
}

const FileCalls kRecordedFileCalls = {RecordedFlush, RecordedMove};

class FileCallOrder : public TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        g_fileCalls.clear();
        g_flushFails = false;
        SetFileCalls(&kRecordedFileCalls);
    }
    void TearDown() override
    {
        SetFileCalls(nullptr);
        TempFolder::TearDown();
    }
    // Every move of a file into place came after a flush of that file.
    static ::testing::AssertionResult FlushedBeforeEachMove()
    {
        size_t moves = 0;
        for (size_t i = 0; i < g_fileCalls.size(); ++i) {
            if (g_fileCalls[i].kind != 'M')
                continue;
            ++moves;
            bool flushed = false;
            for (size_t j = 0; j < i; ++j)
                flushed = flushed || (g_fileCalls[j].kind == 'F' && g_fileCalls[j].file == g_fileCalls[i].file);
            if (!g_fileCalls[i].file || !flushed)
                return ::testing::AssertionFailure() << "move " << moves << " of a file never flushed";
        }
        if (!moves)
            return ::testing::AssertionFailure() << "nothing was moved";
        return ::testing::AssertionSuccess();
    }
};

// After a power cut a file moved into place before its bytes reached the
// disk can be empty or short: a received file, the settings, the pad.
TEST_F(FileCallOrder, ANewFileIsOnTheDiskBeforeItTakesItsPlace)
{
    const struct {
        const char* way;
        bool targetThere;
        bool (*put)(const std::wstring& target);
    } cases[] = {
        {"commit over the target", true, [](const std::wstring& target) {
             CReplacingFile f;
             return f.Open(target.c_str()) && f.Write("new", 3) && f.Commit();
         }},
        {"commit to a free name", false, [](const std::wstring& target) {
             CReplacingFile f;
             return f.Open(target.c_str(), CReplacingFile::kPartial) && f.Write("new", 3) && f.Commit(false);
         }},
        {"kept beside the target", true, [](const std::wstring& target) {
             CReplacingFile f;
             std::wstring kept;
             return f.Open(target.c_str(), CReplacingFile::kPartial) && f.Write("new", 3)
                 && f.KeepBeside(kept);
         }},
        {"a save", true, [](const std::wstring& target) { return ReplaceFileContents(target.c_str(), "new", 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const std::wstring target = Path(L"t.bin");
        DeleteFileAt(target.c_str());
        DeleteFileAt(Path(L"t (2).bin").c_str());
        if (c.targetThere)
            WriteAll(target, "old", 3);
        g_fileCalls.clear();
        ASSERT_TRUE(c.put(target));
        EXPECT_TRUE(FlushedBeforeEachMove());
    }
}

// A new file that could not be flushed takes no place: the target keeps
// what it held, and the whole new file waits for another try.
TEST_F(FileCallOrder, AFileThatCannotBeFlushedIsNotMoved)
{
    const std::wstring target = Path(L"t.bin");
    WriteAll(target, "old", 3);
    CReplacingFile f;
    ASSERT_TRUE(f.Open(target.c_str()));
    ASSERT_TRUE(f.Write("new", 3));
    g_flushFails = true;
    EXPECT_FALSE(f.Commit());
    std::wstring kept;
    EXPECT_FALSE(f.KeepBeside(kept));
    for (const FileCall& call : g_fileCalls)
        EXPECT_EQ('F', call.kind);
    EXPECT_FALSE(g_fileCalls.empty());
    EXPECT_EQ("old", FolderContents(dir_)[L"t.bin"]);
    EXPECT_TRUE(f.IsOpen());

    g_flushFails = false;
    g_fileCalls.clear();
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(FlushedBeforeEachMove());
    EXPECT_EQ("new", FolderContents(dir_)[L"t.bin"]);
}

// Another program reads the target, letting others read it, or write it
// too (and delete it): the move over it is refused. The new file waits,
// whole, until the hold ends; a hold that outlasts the patience fails the
// commit.
TEST_F(TempFolder, AHeldTargetIsReplacedOnceItsHoldEnds)
{
    const std::wstring target = Path(L"keep.bin");
    for (DWORD share : {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}) {
        SCOPED_TRACE(share);
        WriteAll(target, "old", 3);
        HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        CReplacingFile file;
        ASSERT_TRUE(file.Open(target.c_str()));
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_FALSE(file.Commit());
        EXPECT_TRUE(file.TargetHeld());
        EXPECT_FALSE(file.CommitWithin(300));
        std::map<std::wstring, std::string> during{{L"keep.bin", "old"}, {file.GetTempPath().substr(dir_.size() + 1), "new"}};
        EXPECT_EQ(during, FolderContents(dir_));

        CloseHandle(held);
        EXPECT_TRUE(file.Commit());
        std::map<std::wstring, std::string> after{{L"keep.bin", "new"}};
        EXPECT_EQ(after, FolderContents(dir_));
    }

    // A hold that lasts is waited for as long as asked, and no longer.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const DWORD begun = GetTickCount();
    EXPECT_FALSE(ReplaceFileContents(target.c_str(), "late", 4, 500));
    EXPECT_LE(500u, GetTickCount() - begun);
    CloseHandle(held);
    std::map<std::wstring, std::string> kept{{L"keep.bin", "new"}};
    EXPECT_EQ(kept, FolderContents(dir_));

    // A read-only file or a folder in the target's place is not waited for,
    // and stays as it was: the new file, whole, can then be kept beside it,
    // where the user is told it is.
    const std::wstring folder = Path(L"sub"), readOnly = Path(L"ro.bin");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteAll(readOnly, "mine", 4);
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = FolderContents(dir_);
    const struct {
        const char* what;
        std::wstring target;
        const wchar_t* beside;
    } cases[] = {
        {"a folder", folder, L"sub (2)"},
        {"a read-only file", readOnly, L"ro (2).bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CReplacingFile file;
        ASSERT_TRUE(file.Open(c.target.c_str(), CReplacingFile::kPartial));
        ASSERT_TRUE(file.Write("received", 8));
        EXPECT_FALSE(file.Commit());
        EXPECT_FALSE(file.TargetHeld());
        std::wstring keptAt;
        ASSERT_TRUE(file.KeepBeside(keptAt));
        EXPECT_EQ(Path(c.beside), keptAt);
        auto after = before;
        after[c.beside] = "received";
        EXPECT_EQ(after, FolderContents(dir_));
        DeleteFileW(keptAt.c_str());
    }
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesW(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

// The program's clock, held still, that lets a held target go once a
// commit has read it a given number of times.
std::atomic<int> g_clockReads(0);
int g_letGoAt = 0;
HANDLE g_hold = INVALID_HANDLE_VALUE;
uint32_t LettingGoClock()
{
    if (++g_clockReads == g_letGoAt && g_hold != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hold);
        g_hold = INVALID_HANDLE_VALUE;
    }
    return 1000;
}

// The patience is counted on the program's clock, which tests drive: a
// machine that holds the program back longer than the patience between two
// tries does not make it give up, and a hold that ends within the patience
// on that clock is waited for.
TEST_F(TempFolder, APatienceIsCountedOnTheProgramsClock)
{
    const std::wstring target = Path(L"keep.bin");
    WriteAll(target, "old", 3);
    g_hold = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, g_hold);
    // Read as the wait begins and after each of three failed moves.
    g_clockReads = 0;
    g_letGoAt = 4;
    SetTickSource(LettingGoClock);
    CReplacingFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    ASSERT_TRUE(file.Write("new", 3));
    const bool committed = file.CommitWithin(200);
    SetTickSource(nullptr);
    if (g_hold != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hold);
        g_hold = INVALID_HANDLE_VALUE;
    }
    EXPECT_TRUE(committed);
    EXPECT_EQ(4, g_clockReads.load());
    std::map<std::wstring, std::string> after{{L"keep.bin", "new"}};
    EXPECT_EQ(after, FolderContents(dir_));
}

TEST(FreeName, NumbersTheNameBeforeItsExtension)
{
    const struct {
        const wchar_t* path;
        unsigned n;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\in\\report.pdf", 1, L"C:\\in\\report.pdf"},
        {L"C:\\in\\report.pdf", 2, L"C:\\in\\report (2).pdf"},
        {L"C:\\in\\archive.tar.gz", 12, L"C:\\in\\archive.tar (12).gz"},
        {L"C:\\in\\notes", 3, L"C:\\in\\notes (3)"},
        {L"C:\\in.box\\notes", 2, L"C:\\in.box\\notes (2)"},
        {L"C:\\in\\.profile", 2, L"C:\\in\\.profile (2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.name), FreeNameBeside(c.path, c.n));
}

// A name of 250 characters leaves no room for " (2)" or ".partial" in one
// name of the file system (255), nor in MAX_PATH: the part before the
// extension gives way, the extension and the number stay.
TEST(FreeName, ALongNameIsShortenedBeforeItsExtension)
{
    const std::wstring folder = L"C:\\in\\";
    const std::wstring longName = std::wstring(246, L'a') + L".pdf";
    const std::wstring spaced = std::wstring(240, L'b') + L"  ...c" + L".pdf";
    const struct {
        std::wstring path;
        unsigned n;
        const wchar_t* suffix;
        std::wstring name;
    } cases[] = {
        {folder + longName, 1, L"", folder + longName},
        // Only MAX_PATH limits: 259 units.
        {folder + longName, 2, L"", folder + std::wstring(245, L'a') + L" (2).pdf"},
        {folder + longName, 1, L".partial", folder + std::wstring(241, L'a') + L".pdf.partial"},
        {folder + longName, 3, L".partial", folder + std::wstring(237, L'a') + L" (3).pdf.partial"},
        // A longer path than MAX_PATH, as the system may allow: no longer
        // than the target's.
        {folder + std::wstring(300, L'd') + L"\\" + longName, 2, L".partial",
         folder + std::wstring(300, L'd') + L"\\" + std::wstring(234, L'a') + L" (2).pdf.partial"},
        // Cut where spaces and dots would end the shortened part: the
        // system would drop them.
        {folder + spaced, 2, L"", folder + std::wstring(240, L'b') + L" (2).pdf"},
        {L"C:\\in\\short.pdf", 2, L".partial", L"C:\\in\\short (2).pdf.partial"},
    };
    for (const auto& c : cases) {
        const std::wstring made = FreeNameBeside(c.path, c.n, c.suffix);
        EXPECT_EQ(c.name, made) << c.n;
        EXPECT_GE(255u, made.size() - made.rfind(L'\\') - 1);
    }
}

// A received file whose target has a name of 250 characters is written
// and kept beside it under names the file system takes.
TEST_F(TempFolder, ALongTargetNameStillGivesAPartialAndAKeptFile)
{
    const std::wstring target = Path((std::wstring(246, L'r') + L".bin").c_str());
    WriteAll(target, "own", 3);
    CReplacingFile received;
    ASSERT_TRUE(received.Open(target.c_str(), CReplacingFile::kPartial));
    EXPECT_EQ(FreeNameBeside(target, 1, L".partial"), received.GetTempPath());
    ASSERT_TRUE(received.Write("whole", 5));
    std::wstring keptAt;
    ASSERT_TRUE(received.KeepBeside(keptAt));
    EXPECT_EQ(FreeNameBeside(target, 2), keptAt);
    std::map<std::wstring, std::string> after{{target.substr(dir_.size() + 1), "own"},
                                              {keptAt.substr(dir_.size() + 1), "whole"}};
    EXPECT_EQ(after, FolderContents(dir_));

    CReplacingFile second;
    ASSERT_TRUE(second.Open(target.c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(second.Write("second", 6));
    ASSERT_TRUE(second.Commit());
    after[target.substr(dir_.size() + 1)] = "second";
    EXPECT_EQ(after, FolderContents(dir_));
}

// Two receives of the same name: the second one's target is where the
// first would keep its file. A file that appeared at a target that was not
// there is never replaced, and a kept file never takes another running
// receive's target.
TEST_F(TempFolder, AKeptFileIsNeverReplacedNorPutAtAnotherReceivesTarget)
{
    const std::wstring first = Path(L"r.bin"), second = Path(L"r (2).bin");
    CReplacingFile a, b;
    ASSERT_TRUE(a.Open(first.c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(b.Open(second.c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(a.Write("first", 5));
    ASSERT_TRUE(b.Write("second", 6));
    // Another program makes r.bin meanwhile.
    WriteAll(first, "theirs", 6);
    EXPECT_FALSE(a.Commit(false));
    EXPECT_FALSE(a.TargetHeld());
    std::wstring keptAt;
    ASSERT_TRUE(a.KeepBeside(keptAt, [&](const std::wstring& name) { return name == second; }));
    EXPECT_EQ(Path(L"r (3).bin"), keptAt);
    ASSERT_TRUE(b.Commit(false));
    std::map<std::wstring, std::string> after{{L"r.bin", "theirs"}, {L"r (2).bin", "second"}, {L"r (3).bin", "first"}};
    EXPECT_EQ(after, FolderContents(dir_));

    // Kept beside where the second receive's target was free, the first
    // file is not replaced by the second receive's commit either.
    CReplacingFile c, d;
    ASSERT_TRUE(c.Open(Path(L"s.bin").c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(d.Open(Path(L"s (2).bin").c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(c.Write("first", 5));
    ASSERT_TRUE(d.Write("second", 6));
    WriteAll(Path(L"s.bin"), "theirs", 6);
    EXPECT_FALSE(c.Commit(false));
    ASSERT_TRUE(c.KeepBeside(keptAt));
    EXPECT_EQ(Path(L"s (2).bin"), keptAt);
    EXPECT_FALSE(d.Commit(false));
    ASSERT_TRUE(d.KeepBeside(keptAt));
    after[L"s.bin"] = "theirs";
    after[L"s (2).bin"] = "first";
    after[keptAt.substr(dir_.size() + 1)] = "second";
    EXPECT_EQ(L"s (2) (2).bin", keptAt.substr(dir_.size() + 1));
    EXPECT_EQ(after, FolderContents(dir_));
}

// A received file is written under the target's name with ".partial", or a
// free variant of it, and a whole one that cannot take the target's place
// is kept beside it under the first free name.
TEST_F(TempFolder, PartialFilesSayWhatTheyAreAndWholeOnesAreKeptBeside)
{
    const std::wstring target = Path(L"report.pdf");
    WriteAll(target, "own", 3);
    WriteAll(Path(L"report.pdf.partial"), "a crash's", 9);
    WriteAll(Path(L"report (2).pdf"), "other", 5);
    CReplacingFile received;
    ASSERT_TRUE(received.Open(target.c_str(), CReplacingFile::kPartial));
    EXPECT_EQ(Path(L"report (2).pdf.partial"), received.GetTempPath());
    ASSERT_TRUE(received.Write("whole", 5));
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_FALSE(received.Commit());
    std::wstring keptAt;
    ASSERT_TRUE(received.KeepBeside(keptAt));
    EXPECT_EQ(Path(L"report (3).pdf"), keptAt);
    CloseHandle(held);
    received.Abandon();
    std::map<std::wstring, std::string> after{{L"report.pdf", "own"},
                                              {L"report.pdf.partial", "a crash's"},
                                              {L"report (2).pdf", "other"},
                                              {L"report (3).pdf", "whole"}};
    EXPECT_EQ(after, FolderContents(dir_));

    // Released, a new file stays where it is.
    CReplacingFile released;
    ASSERT_TRUE(released.Open(target.c_str(), CReplacingFile::kPartial));
    ASSERT_TRUE(released.Write("kept", 4));
    released.Release();
    after[L"report (2).pdf.partial"] = "kept";
    EXPECT_EQ(after, FolderContents(dir_));
}

// What a crash left of the program's own saves goes at the next start; a
// save in progress, and every other file, stays.
TEST_F(TempFolder, StrayTemporaryFilesAreRemovedUnlessInUse)
{
    const wchar_t* const others[] = {L"~pv0123abcg.tmp", L"~pv0123abcd.tmp.bak", L"~pv012345678.tmp",
                                     L"keep.bin", L"keep.bin.partial"};
    for (const wchar_t* name : others)
        WriteAll(Path(name), "x", 1);
    WriteAll(Path(L"~pv0123ABCD.tmp"), "stray", 5);
    WriteAll(Path(L"~pvfedcba98.tmp"), "stray", 5);
    CReplacingFile running;
    ASSERT_TRUE(running.Open(Path(L"conf.dat").c_str()));
    ASSERT_TRUE(running.Write("saving", 6));
    auto expected = FolderContents(dir_);
    expected.erase(L"~pv0123ABCD.tmp");
    expected.erase(L"~pvfedcba98.tmp");

    EXPECT_EQ(2, RemoveStrayTemporaryFiles(dir_ + L"\\"));
    EXPECT_EQ(expected, FolderContents(dir_));
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ("saving", FolderContents(dir_)[L"conf.dat"]);
    EXPECT_EQ(0, RemoveStrayTemporaryFiles(dir_ + L"\\"));
}

TEST(ModuleDirPath, PlacesNamesBesideTheExecutable)
{
    wchar_t exe[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    ASSERT_TRUE(GetModuleDirPath(L"pvconf.dat", path, MAX_PATH));
    std::wstring e(exe), p(path);
    std::wstring dir = e.substr(0, e.rfind(L'\\') + 1);
    EXPECT_EQ(dir + L"pvconf.dat", p);

    // A result that does not fit fails and writes nothing past the buffer.
    wchar_t small[MAX_PATH + 8];
    for (wchar_t& c : small)
        c = L'#';
    uint32_t units = static_cast<uint32_t>(dir.size()) + 3;
    EXPECT_FALSE(GetModuleDirPath(L"pvconf.dat", small, units));
    EXPECT_EQ(L'\0', small[0]);
    EXPECT_EQ(L'#', small[units]);
    EXPECT_TRUE(GetModuleDirPath(L"ab", small, units));
    EXPECT_EQ(dir + L"ab", std::wstring(small));
}

TEST(Event, ManualAndAutoResetStates)
{
    CEvent manual;
    ASSERT_TRUE(manual.Create(1, 1, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual.GetHandle(), 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual.GetHandle(), 0));
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual.GetHandle(), 0));
    EXPECT_TRUE(manual.Pulse());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual.GetHandle(), 0));

    CEvent automatic;
    ASSERT_TRUE(automatic.Create(0, 1, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(automatic.GetHandle(), 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(automatic.GetHandle(), 0));
    EXPECT_TRUE(automatic.Close());
    EXPECT_FALSE(automatic.Close());
}

TEST(Event, ReopeningANamedManualEventSetsTheAskedState)
{
    std::wstring name = L"pv_event_" + std::to_wstring(GetCurrentProcessId());
    CEvent first, second;
    ASSERT_TRUE(first.Create(1, 1, name.c_str()));
    ASSERT_TRUE(second.Create(1, 0, name.c_str()));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first.GetHandle(), 0));
}

}  // namespace
