#include "base/FileHandle.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "base/Locks.h"

namespace {
const FileCalls kSystemFileCalls = {FlushFileBuffers, MoveFileExW};
const FileCalls* g_fileCalls = &kSystemFileCalls;
}  // namespace

const FileCalls* SetFileCalls(const FileCalls* calls)
{
    const FileCalls* replaced = g_fileCalls;
    g_fileCalls = calls ? calls : &kSystemFileCalls;
    return replaced;
}

bool CFileHandle::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition)
{
    if (handle_)
        return false;
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    handle_ = h;
    return true;
}

bool CFileHandle::OpenReadWrite(const wchar_t* path, bool createAlways)
{
    return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, createAlways ? CREATE_ALWAYS : OPEN_ALWAYS);
}

bool CFileHandle::OpenRead(const wchar_t* path)
{
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
}

bool CFileHandle::OpenExisting(const wchar_t* path)
{
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

bool CFileHandle::OpenExistingForRead(const wchar_t* path)
{
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool CFileHandle::CreateNew(const wchar_t* path)
{
    return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
}

bool CFileHandle::OpenExistingForWrite(const wchar_t* path)
{
    return Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
}

bool CFileHandle::Read(void* buffer, uint32_t count, uint32_t* got)
{
    DWORD done = 0;
    bool ok = handle_ && ReadFile(handle_, buffer, count, &done, nullptr) && done > 0;
    if (got)
        *got = ok ? done : 0;
    return ok;
}

bool CFileHandle::Write(const void* data, uint32_t count)
{
    DWORD done = 0;
    return handle_ && WriteFile(handle_, data, count, &done, nullptr) && done == count;
}

bool CFileHandle::Seek(int origin, uint32_t offset)
{
    if (origin != 0 || !handle_)
        return false;
    // A 64-bit distance, so that offsets of 2 GB and more are not taken as
    // negative ones.
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != FALSE;
}

bool CFileHandle::GetSize(uint32_t& size)
{
    if (!handle_)
        return false;
    DWORD low = GetFileSize(handle_, nullptr);
    if (low == INVALID_FILE_SIZE)
        return false;
    size = low;
    return true;
}

bool CFileHandle::Flush()
{
    return handle_ && g_fileCalls->flushFileBuffers(handle_) != FALSE;
}

bool CFileHandle::Close()
{
    if (!handle_)
        return false;
    BOOL ok = CloseHandle(handle_);
    handle_ = nullptr;
    return ok != FALSE;
}

namespace {
const wchar_t kPartialSuffix[] = L".partial";
// The longest name of one file or folder that the file systems take.
const size_t kMaxNameUnits = 255;
// Names tried for a new file, and free names beside a target.
const unsigned kNameAttempts = 100;
const DWORD kHoldRetryMs = 100;

bool NameTaken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Whether a move over target failed with error because another program
// has it open, which may soon end; a folder or a read-only file in its
// place refuses the move the same way, for good.
bool HeldByAnother(const std::wstring& target, DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
        && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// "~pv" and eight hexadecimal digits with ".tmp".
bool IsTemporaryName(const wchar_t* name)
{
    if (wcslen(name) != 15 || _wcsnicmp(name, L"~pv", 3) != 0 || _wcsicmp(name + 11, L".tmp") != 0)
        return false;
    for (int i = 3; i < 11; ++i)
        if (!iswxdigit(name[i]))
            return false;
    return true;
}
}  // namespace

std::wstring FreeNameBeside(const std::wstring& path, unsigned n, const wchar_t* suffix)
{
    const size_t slash = path.find_last_of(L"\\/");
    const size_t nameAt = slash == std::wstring::npos ? 0 : slash + 1;
    // A leading dot starts the name, not an extension.
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || dot <= nameAt)
        dot = path.size();
    std::wstring stem = path.substr(nameAt, dot - nameAt);
    std::wstring tail = (n <= 1 ? std::wstring() : L" (" + std::to_wstring(n) + L")") + path.substr(dot)
        + (suffix ? suffix : L"");
    // A long name the user chose must still give names that can be made:
    // one the file system refuses would lose the received file.
    const size_t pathRoom = std::max<size_t>(MAX_PATH - 1, path.size());
    if (tail.size() < kMaxNameUnits && nameAt + tail.size() < pathRoom) {
        const size_t room = std::min(kMaxNameUnits - tail.size(), pathRoom - nameAt - tail.size());
        if (stem.size() > room) {
            size_t cut = room;
            // Never half of a character written as two units.
            if (cut > 0 && IS_HIGH_SURROGATE(stem[cut - 1]))
                --cut;
            // The system drops trailing spaces and dots from a name.
            while (cut > 0 && (stem[cut - 1] == L' ' || stem[cut - 1] == L'.'))
                --cut;
            if (cut > 0)
                stem.resize(cut);
        }
    }
    return path.substr(0, nameAt) + stem + tail;
}

bool CReplacingFile::CreateAt(const std::wstring& path)
{
    temp_ = path;
    if (file_.CreateNew(temp_.c_str()))
        return true;
    temp_.clear();
    return false;
}

bool CReplacingFile::Open(const wchar_t* target, Naming naming)
{
    if (file_.IsOpen() || !target || !*target)
        return false;
    target_ = target;
    flushed_ = targetHeld_ = false;
    const size_t slash = target_.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : target_.substr(0, slash + 1);
    // Two programs, or two transfers of one, may be writing beside the same
    // target: a name that exists already is never reused.
    static LONG counter = 0;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (unsigned attempt = 1; attempt <= kNameAttempts; ++attempt) {
        std::wstring path;
        if (naming == kPartial) {
            path = FreeNameBeside(target_, attempt, kPartialSuffix);
        } else {
            wchar_t name[24];
            const DWORD salt = static_cast<DWORD>(InterlockedIncrement(&counter)) * 2654435761u;
            swprintf(name, 24, L"~pv%08lx.tmp", static_cast<unsigned long>(seed ^ salt));
            path = folder + name;
        }
        if (CreateAt(path))
            return true;
        if (!NameTaken(GetLastError()))
            break;
    }
    return false;
}

bool CReplacingFile::Flush()
{
    if (!flushed_)
        flushed_ = file_.Flush();
    return flushed_;
}

bool CReplacingFile::Commit(bool replace)
{
    targetHeld_ = false;
    if (!file_.IsOpen() || !Flush())
        return false;
    // Moved while it is still held: a clean-up cannot take it between the
    // close and the move.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    // A read-only file is never replaced: Windows refuses it, and some
    // systems that run Windows programs would not.
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!g_fileCalls->moveFileEx(temp_.c_str(), target_.c_str(), flags)) {
        targetHeld_ = HeldByAnother(target_, GetLastError());
        return false;
    }
    file_.Close();
    temp_.clear();
    return true;
}

bool CReplacingFile::CommitWithin(uint32_t patienceMs)
{
    // Elapsed time, not a count of tries: a pause may last far longer
    // than asked on a loaded machine. The program's one clock, which tests
    // can drive.
    const uint32_t start = GetTicks();
    while (!Commit()) {
        if (!targetHeld_ || GetTicks() - start >= patienceMs)
            return false;
        Sleep(kHoldRetryMs);
    }
    return true;
}

bool CReplacingFile::KeepBeside(std::wstring& keptAt, const NameInUse& inUse)
{
    if (!file_.IsOpen() || !Flush())
        return false;
    for (unsigned n = 2; n <= kNameAttempts; ++n) {
        const std::wstring name = FreeNameBeside(target_, n);
        // Another transfer's target: its file would take this one's place.
        if (inUse && inUse(name))
            continue;
        // Without replacing: a name that exists is the next one's turn.
        if (g_fileCalls->moveFileEx(temp_.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
            file_.Close();
            temp_.clear();
            keptAt = name;
            return true;
        }
        if (!NameTaken(GetLastError()))
            return false;
    }
    return false;
}

void CReplacingFile::Release()
{
    file_.Close();
    temp_.clear();
}

void CReplacingFile::Abandon()
{
    if (temp_.empty())
        return;
    file_.Close();
    DeleteFileW(temp_.c_str());
    temp_.clear();
}

bool ReplaceFileContents(const wchar_t* path, const void* data, uint32_t size, uint32_t patienceMs,
                         bool* targetHeld)
{
    CReplacingFile file;
    const bool replaced = file.Open(path) && file.Write(data, size) && file.CommitWithin(patienceMs);
    if (targetHeld)
        *targetHeld = !replaced && file.TargetHeld();
    return replaced;
}

int RemoveStrayTemporaryFiles(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"~pv*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTemporaryName(found.cFileName))
            continue;
        // Only a file nobody holds: a save of a program running beside this
        // one holds its new file until it is in place.
        HANDLE h = CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            ++removed;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

bool GetModuleDirPath(const wchar_t* name, wchar_t* buffer, uint32_t bufferUnits)
{
    if (!buffer || bufferUnits == 0)
        return false;
    wmemset(buffer, 0, bufferUnits);
    // The executable's own name may be longer than the name asked for, so
    // the folder is found in an area of its own.
    const DWORD kUnits = 32768;
    std::vector<wchar_t> exe(kUnits, 0);
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), kUnits);
    if (n == 0 || n >= kUnits)
        return false;
    wchar_t* slash = wcsrchr(exe.data(), L'\\');
    if (!slash)
        return false;
    size_t dir = static_cast<size_t>(slash - exe.data()) + 1;
    size_t len = wcslen(name);
    if (dir + len >= bufferUnits)
        return false;
    wmemcpy(buffer, exe.data(), dir);
    wmemcpy(buffer + dir, name, len);
    return true;
}

bool FileExists(const wchar_t* path)
{
    return PathFileExistsW(path) != FALSE;
}

bool FileHasContent(const wchar_t* path, uint32_t& sizeHigh)
{
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(h, &high);
    bool failed = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR;
    CloseHandle(h);
    if (failed)
        return false;
    sizeHigh = high;
    return low != 0;
}

bool DeleteFileAt(const wchar_t* path)
{
    return DeleteFileW(path) != FALSE;
}
