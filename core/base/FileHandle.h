// The owner of one open file, and the helpers that place every file the
// program touches in the executable's folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// The system calls that make a new file durable and put it in its place,
// in one table: a test puts in its own to see the order they come in.
struct FileCalls {
    BOOL(WINAPI* flushFileBuffers)(HANDLE file);
    BOOL(WINAPI* moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);
};
// Returns the table it replaces; nullptr puts the system's calls back.
const FileCalls* SetFileCalls(const FileCalls* calls);

class CFileHandle {
public:
    CFileHandle() : handle_(nullptr) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    // createAlways empties an existing file; otherwise a missing one is created.
    bool OpenReadWrite(const wchar_t* path, bool createAlways);
    // A missing file is created empty, so its first Read fails.
    bool OpenRead(const wchar_t* path);
    // An existing file, for reading only, while others may read, write or
    // replace it. A missing one is not created: GetLastError tells why an
    // open failed.
    bool OpenExisting(const wchar_t* path);
    // An existing file, for reading, which others may then only read; a
    // missing one is not created.
    bool OpenExistingForRead(const wchar_t* path);
    // Fails when the file exists already. Others may read it, and it may be
    // moved while it is held: the holder's own move needs that.
    bool CreateNew(const wchar_t* path);
    // An existing file, for writing, which others may then only read; fails
    // (with the system's reason in GetLastError) when there is none.
    bool OpenExistingForWrite(const wchar_t* path);
    // True when at least one byte came; got (if given) receives the count.
    bool Read(void* buffer, uint32_t count, uint32_t* got = nullptr);
    // True only when every byte was written.
    bool Write(const void* data, uint32_t count);
    // Only origin 0 (the start of the file) is supported.
    bool Seek(int origin, uint32_t offset);
    bool GetSize(uint32_t& size);
    // Down to the disk, not only to the system's cache.
    bool Flush();
    bool Close();

    bool IsOpen() const { return handle_ != nullptr; }

private:
    // The one way a handle is taken: false, and nothing taken, while one is
    // held or when the system refuses (GetLastError tells why).
    bool Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition);

    HANDLE handle_;
};

// A file written beside the one it is to replace, and put in that one's
// place in a single step once it is whole: the target holds the old file or
// the new one, never a part, and is not touched before the commit. The new
// file lies in the target's folder (a move across volumes would not be one
// step) and is held open until it is moved, so that no clean-up of another
// start can take it meanwhile. An abandoned file is removed.
class CReplacingFile {
public:
    // How the new file is named.
    enum Naming {
        // "~pv", eight hexadecimal digits, ".tmp": the program's own saves,
        // whose strays a later start removes (RemoveStrayTemporaryFiles).
        kTemporary,
        // The target's name with ".partial" (or a free variant of it, see
        // FreeNameBeside): what a crash leaves of it says what it is.
        kPartial,
    };

    CReplacingFile() = default;
    ~CReplacingFile() { Abandon(); }
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // The target need not exist yet.
    bool Open(const wchar_t* target, Naming naming = kTemporary);
    bool Write(const void* data, uint32_t count) { return file_.Write(data, count); }
    // Down to the disk; once is enough.
    bool Flush();
    // Flushes the new file and tries once to move it over the target. On
    // failure the target is as it was, and the new file stays, whole and
    // held, for another try, KeepBeside or Abandon; TargetHeld then tells
    // whether another program's hold on the target was the reason. Without
    // replace, a file that is at the target's name fails the commit: one
    // that appeared there since the user chose the name is never replaced.
    bool Commit(bool replace = true);
    // Commit, tried again while the target is held, for up to patienceMs
    // by GetTicks.
    bool CommitWithin(uint32_t patienceMs);
    bool TargetHeld() const { return targetHeld_; }
    // Names that KeepBeside passes over, although no file has them yet.
    typedef std::function<bool(const std::wstring& path)> NameInUse;
    // Moves the flushed new file to the first free name beside the target
    // (FreeNameBeside, from 2 on) that inUse does not claim; keptAt gets its
    // path. False when it is not flushed or no name could be taken: it then
    // stays where it is.
    bool KeepBeside(std::wstring& keptAt, const NameInUse& inUse = NameInUse());
    // The new file is no longer this holder's: it stays, under its name.
    void Release();
    void Abandon();

    bool IsOpen() const { return file_.IsOpen(); }
    const std::wstring& GetTempPath() const { return temp_; }

private:
    bool CreateAt(const std::wstring& path);

    CFileHandle file_;
    std::wstring target_;
    std::wstring temp_;
    bool flushed_ = false;
    bool targetHeld_ = false;
};

// How long a save waits for another program to let go of its file: such
// holds (a viewer, a backup, an indexer, a virus scanner) are mostly brief.
const uint32_t kReplacePatienceMs = 3000;

// Puts size bytes of data in the place of the file at path in one step,
// waiting up to patienceMs for a hold on it to end. On failure, targetHeld
// (if given) tells whether that hold was the reason.
bool ReplaceFileContents(const wchar_t* path, const void* data, uint32_t size,
                         uint32_t patienceMs = kReplacePatienceMs, bool* targetHeld = nullptr);

// The name beside path numbered n, for n from 2: "report (2).pdf" for
// "report.pdf", "notes (2)" for "notes". For n of 1, path itself. suffix
// follows the whole name ("report.pdf.partial"). Where the name would not
// fit in one name of the file system (255 characters), or would make a
// path longer than path and MAX_PATH allow, the part before the extension
// is shortened: the extension and the number stay.
std::wstring FreeNameBeside(const std::wstring& path, unsigned n, const wchar_t* suffix = L"");

// Removes the new files that replacements in folder (a path ending in a
// backslash) left when they were cut off: those named as kTemporary names
// them that no program has open. Returns how many went.
int RemoveStrayTemporaryFiles(const std::wstring& folder);

// Zeroes the buffer and fills it with the executable's folder followed by
// name. False when the result would not fit: nothing is written past
// bufferUnits, and the buffer is left empty.
bool GetModuleDirPath(const wchar_t* name, wchar_t* buffer, uint32_t bufferUnits);
bool FileExists(const wchar_t* path);
// True when the file exists and the low 32 bits of its size are non-zero.
bool FileHasContent(const wchar_t* path, uint32_t& sizeHigh);
bool DeleteFileAt(const wchar_t* path);
