// Stands in for MFC's CFile and CFileException, over POSIX descriptors.
// Read throws CFileException::endOfFile when fewer bytes than asked remain (a record is never
// half read); ReadSome returns the count like MFC's CFile::Read, for block copies.
// Sharing is advisory flock among our own opens: shareExclusive = LOCK_EX, shareDenyWrite = LOCK_SH.
#pragma once
#include "platform/win/exception.h"
#include "platform/win/wintypes.h"

#include <memory>
#include <string>

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException() = default;
    CFileException(int cause, LONG osError, std::string fileName, std::string detail = "");

    // The one place errno becomes a cause.
    static int OsErrorToCause(int err);

    // "<path>: <reason>[: <detail>]"
    const char* what() const noexcept override { return m_message.c_str(); }

    int m_cause = none;
    LONG m_lOsError = 0;  // errno, 0 when the error is not the system's (a short read)
    std::string m_strFileName;
    std::string m_strDetail;  // what the thrower added, as it wrote it (may be empty)

private:
    std::string m_message;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = 0, const std::string& fileName = "");

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,  // always so here: descriptors are close-on-exec
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,  // no line-end translation here; accepted for the shape
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(LPCSTR fileName, UINT openFlags);  // throws CFileException
    ~CFile();                                // releases; never throws (call Close to see errors)
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;

    // FALSE on failure, with the reason in *error when given; never throws.
    BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);

    UINT Read(void* buffer, UINT count);      // exactly count bytes or throws endOfFile
    UINT ReadSome(void* buffer, UINT count);  // up to count bytes; 0 at the end of the file
    void Write(const void* buffer, UINT count);  // all bytes or throws (diskFull, ...)

    // At a given offset, leaving the file position where it is (pread, pwrite).
    UINT ReadSomeAt(ULONGLONG offset, void* buffer, UINT count);  // fewer than count only at the end
    void WriteAt(ULONGLONG offset, const void* buffer, UINT count);  // all bytes or throws

    ULONGLONG Seek(LONGLONG offset, UINT from);  // the new position; badSeek before the start
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    void SetLength(ULONGLONG newLength);

    void Flush();   // to the disk (fsync)
    void Close();   // throws when the system reports a failed close
    void Abort();   // closes, ignoring errors

    bool IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }
    std::string GetFilePath() const { return m_path; }
    std::string GetFileName() const;  // the last path component

    // State a higher layer keeps for this open file (the old-format engine's block chains and
    // block cache); dropped when the file is closed, reopened or destroyed, moved with it.
    std::shared_ptr<void>& Attachment() { return m_attachment; }

    static void Remove(LPCSTR fileName);                 // throws CFileException
    static void Rename(LPCSTR oldName, LPCSTR newName);  // throws, also when newName exists

private:
    void CheckOpen() const;
    [[noreturn]] void Fail(int err) const;
    // count bytes through io: the bytes moved (a failure throws); a write also throws when
    // fewer than count bytes could be written.
    template <class Io> UINT MoveWith(UINT count, Io io);
    template <class Io> void WriteWith(UINT count, Io io);

    int m_fd = -1;
    std::string m_path;
    std::shared_ptr<void> m_attachment;
};
