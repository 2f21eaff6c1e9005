/*
 * Implements a file object over a POSIX descriptor and turns errno values into exceptions with a
 * readable message. Open works on a local descriptor through the checks, the lock and the
 * truncation and stores it last, so a failed open leaves the object closed. Reads and writes go
 * through MoveWith, which absorbs signals and partial transfers, and its callers decide whether a
 * short count is an error. Close reports a failure, while Abort, used by the destructor, move
 * assignment and Open, drops the descriptor silently.
 */
#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* CauseText(int cause) {
    switch (cause) {
    case CFileException::none: return "no error";
    case CFileException::fileNotFound: return "file not found";
    case CFileException::badPath: return "bad path";
    case CFileException::tooManyOpenFiles: return "too many open files";
    case CFileException::accessDenied: return "access denied";
    case CFileException::invalidFile: return "invalid file";
    case CFileException::removeCurrentDir: return "cannot remove the current folder";
    case CFileException::directoryFull: return "folder full";
    case CFileException::badSeek: return "bad seek";
    case CFileException::hardIO: return "hardware I/O error";
    case CFileException::sharingViolation: return "file is in use (sharing violation)";
    case CFileException::lockViolation: return "lock violation";
    case CFileException::diskFull: return "disk full";
    case CFileException::endOfFile: return "unexpected end of file";
    default: return "file error";
    }
}

}  // namespace

CFileException::CFileException(int cause, LONG osError, std::string fileName, std::string detail)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)), m_strDetail(std::move(detail)) {
    // Reads the members, since the parameters have been moved from by now. Cause fileNotFound with
    // ENOENT on a.dat gives "a.dat: file not found (...)", the system's text in the brackets.
    m_message = (m_strFileName.empty() ? std::string("(no file)") : m_strFileName) + ": " + CauseText(cause);
    if (osError != 0) m_message += std::string(" (") + std::strerror(osError) + ")";
    if (!m_strDetail.empty()) m_message += ": " + m_strDetail;
}

int CFileException::OsErrorToCause(int err) {
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EBADF: return invalidFile;
    case EBUSY: return removeCurrentDir;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EWOULDBLOCK: return sharingViolation;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW: return badSeek;
    case EIO: return hardIO;
    // EEXIST ends up here too, which is why Rename picks the cause for it itself.
    default: return genericException;
    }
}

void AfxThrowFileException(int cause, LONG osError, const std::string& fileName) {
    throw CFileException(cause, osError, fileName);
}

CFile::CFile(LPCSTR fileName, UINT openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

CFile::CFile(CFile&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_attachment(std::move(other.m_attachment)) {
    // Marks the source closed; otherwise its destructor would close the descriptor now owned here.
    other.m_fd = -1;
}

CFile& CFile::operator=(CFile&& other) noexcept {
    // Without this test a self-move would close the file in Abort and then lose the descriptor.
    if (this != &other) {
        Abort();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_attachment = std::move(other.m_attachment);
        other.m_fd = -1;
    }
    return *this;
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
    // The file held before is given up first, even if the new open then fails.
    Abort();
    auto failWith = [&](int cause, int err, const char* detail) {
        // The caller may pass no error object and rely on the FALSE result alone.
        if (error) *error = CFileException(cause, err, fileName ? fileName : "", detail ? detail : "");
        return FALSE;
    };
    if (!fileName || !*fileName) return failWith(CFileException::badPath, 0, nullptr);

    // Keeps the descriptor from leaking into programs started by exec.
    int flags = O_CLOEXEC;
    switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: return failWith(CFileException::genericException, EINVAL, "bad access mode");
    }
    if (openFlags & modeCreate) flags |= O_CREAT;
    // No O_TRUNC here: truncating before the share lock is held would empty a file that
    // another holder opened exclusively.
    int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        int err = errno;
        // Creating, a missing name means a missing folder on the way (Win32's path not found).
        bool missingFolder = err == ENOENT && (openFlags & modeCreate);
        return failWith(missingFolder ? CFileException::badPath : CFileException::OsErrorToCause(err), err, nullptr);
    }
    // POSIX lets a folder be opened for reading, so it has to be refused explicitly.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failWith(CFileException::accessDenied, EISDIR, nullptr);
    }
    int lock = 0;
    // Share modes become flock locks, which bind only openers that also take one. Two
    // shareDenyWrite openers coexist on LOCK_SH; a shareExclusive opener then gets
    // sharingViolation. Modes falling to the default take no lock and are not stopped by one.
    switch (openFlags & 0x70) {
    case shareExclusive:
    case shareDenyRead: lock = LOCK_EX; break;
    case shareDenyWrite: lock = LOCK_SH; break;
    default: break;
    }
    if (lock) {
        int rc;
        // LOCK_NB makes a conflict fail immediately instead of waiting for the other holder.
        while ((rc = flock(fd, lock | LOCK_NB)) == -1 && errno == EINTR) {
        }
        if (rc == -1) {
            int err = errno;
            ::close(fd);
            return failWith(err == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::OsErrorToCause(err),
                            err, nullptr);
        }
    }
    // Runs once any requested lock is held. Read-only opens are skipped because ftruncate needs a
    // writable descriptor.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && (openFlags & 3) != modeRead) {
        if (ftruncate(fd, 0) == -1) {
            int err = errno;
            ::close(fd);
            return failWith(CFileException::OsErrorToCause(err), err, nullptr);
        }
    }
    m_fd = fd;
    m_path = fileName;
    return TRUE;
}

void CFile::CheckOpen() const {
    // Close and Abort leave m_path in place, so the message can still name the last file opened.
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path, "file is not open");
}

void CFile::Fail(int err) const { throw CFileException(CFileException::OsErrorToCause(err), err, m_path); }

// Moves count bytes by calls of io(done, left) (a read or write, plain or at an offset),
// repeating after a signal; the bytes moved, fewer only when a call moved none.
template <class Io>
UINT CFile::MoveWith(UINT count, Io io) {
    // Checked before the loop, so even a transfer of 0 bytes throws on a closed file.
    CheckOpen();
    UINT done = 0;
    while (done < count) {
        // Asks only for the remainder: for 100 bytes where the first call moves 60, the next is
        // io(60, 40).
        ssize_t n = io(done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Throwing loses the count of bytes moved by earlier calls, though they have already
            // been transferred.
            Fail(errno);
        }
        // For a read this is the end of the file; stopping here also prevents an endless loop.
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Turns a short count into a diskFull error. The bytes already written stay in the file.
template <class Io>
void CFile::WriteWith(UINT count, Io io) {
    UINT done = MoveWith(count, io);
    if (done < count)
        throw CFileException(CFileException::diskFull, ENOSPC, m_path,
                             "wrote " + std::to_string(done) + " of " + std::to_string(count) + " bytes");
}

// Advances the file position and returns fewer bytes than asked at the end of the file, without
// throwing.
UINT CFile::ReadSome(void* buffer, UINT count) {
    return MoveWith(count, [&](UINT at, UINT left) { return ::read(m_fd, static_cast<char*>(buffer) + at, left); });
}

UINT CFile::Read(void* buffer, UINT count) {
    UINT done = ReadSome(buffer, count);
    // Asking for 16 bytes with 10 left throws "read 10 of 16 bytes"; by then the buffer holds
    // those 10 and the position has moved past them.
    if (done != count)
        throw CFileException(CFileException::endOfFile, 0, m_path,
                             "read " + std::to_string(done) + " of " + std::to_string(count) + " bytes");
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    WriteWith(count, [&](UINT at, UINT left) { return ::write(m_fd, static_cast<const char*>(buffer) + at, left); });
}

UINT CFile::ReadSomeAt(ULONGLONG offset, void* buffer, UINT count) {
    return MoveWith(count, [&](UINT at, UINT left) {
        // pread leaves the file position alone, so these reads can be mixed with sequential ones.
        // The sum is computed in 64 bits, so it does not wrap at 4 GB.
        return ::pread(m_fd, static_cast<char*>(buffer) + at, left, static_cast<off_t>(offset + at));
    });
}

void CFile::WriteAt(ULONGLONG offset, const void* buffer, UINT count) {
    WriteWith(count, [&](UINT at, UINT left) {
        // Like ReadSomeAt, this does not move the file position.
        return ::pwrite(m_fd, static_cast<const char*>(buffer) + at, left, static_cast<off_t>(offset + at));
    });
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    CheckOpen();
    // An unknown origin maps to -1 and is rejected before lseek sees it.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0) throw CFileException(CFileException::badSeek, EINVAL, m_path, "bad seek origin");
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) Fail(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
    CheckOpen();
    // A zero move from the current place reports the position without changing it.
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) Fail(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    CheckOpen();
    struct stat st {};
    if (fstat(m_fd, &st) == -1) Fail(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

// Growing the file fills the new part with zero bytes; the file position stays where it was, even
// beyond a shortened end.
void CFile::SetLength(ULONGLONG newLength) {
    CheckOpen();
    int rc;
    while ((rc = ftruncate(m_fd, static_cast<off_t>(newLength))) == -1 && errno == EINTR) {
    }
    if (rc == -1) Fail(errno);
}

void CFile::Flush() {
    CheckOpen();
    if (fsync(m_fd) == -1 && errno != EINVAL) Fail(errno);  // EINVAL: not syncable (a pipe)
}

void CFile::Close() {
    // The attachment is released while the descriptor is still open; Abort keeps the same order.
    m_attachment.reset();
    if (m_fd < 0) return;
    int fd = m_fd;
    // Cleared before closing: if Fail throws, the destructor's Abort must not close the same
    // number again, since another file may have received it by then. A second Close does nothing.
    m_fd = -1;
    // The descriptor is released even when close reports an error; do not retry it.
    if (::close(fd) == -1 && errno != EINTR) Fail(errno);
}

void CFile::Abort() {
    m_attachment.reset();
    // The result of close is ignored, so nothing is thrown from here into the destructor or the
    // noexcept move assignment.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::string CFile::GetFileName() const {
    auto slash = m_path.find_last_of('/');
    // "data/in/a.dat" gives "a.dat"; a path without a slash is returned whole.
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

void CFile::Remove(LPCSTR fileName) {
    if (!fileName || ::unlink(fileName) == -1) {
        // With a null name unlink was not called, so errno says nothing about this failure.
        int err = fileName ? errno : EINVAL;
        throw CFileException(CFileException::OsErrorToCause(err), err, fileName ? fileName : "");
    }
}

void CFile::Rename(LPCSTR oldName, LPCSTR newName) {
    if (!oldName || !newName) throw CFileException(CFileException::badPath, EINVAL, oldName ? oldName : "");
    // Like MoveFile: an existing target is an error, never silently replaced.
    int rc = renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE);
    // EINVAL can come from a file system that lacks the no-replace flag, ENOSYS from a kernel that
    // lacks the call; both lead to a check of the target followed by a plain rename.
    if (rc == -1 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link counts as an existing target
        // too.
        if (::lstat(newName, &st) == 0) {
            // rc is still -1 here, so setting errno sends this case through the same report as a
            // refusal by renameat2.
            errno = EEXIST;
        } else {
            rc = ::rename(oldName, newName);
        }
    }
    if (rc == -1) {
        int err = errno;
        throw CFileException(err == EEXIST ? CFileException::accessDenied : CFileException::OsErrorToCause(err), err,
                             oldName, std::string("to ") + newName);
    }
}
