/*
 * Exercises CFile on real files: reading, writing, seeking, access at an offset, sharing between
 * several objects, moving, and the cause each failure reports. The constructor throws
 * CFileException on failure, whereas Open returns FALSE and fills the exception passed to it. In
 * the sharing tests the order of opening and closing matters, because an open file keeps its lock
 * until Close or destruction.
 */
#include "platform/win/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/platform/win/temp_dir.h"

namespace {

using wintest::ReadWholeFile;
using wintest::TempDir;
using wintest::WriteWholeFile;

// Without modeNoTruncate this empties an existing file, and shareExclusive refuses any other open
// while the file is held.
const UINT kCreateRw = CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary;

TEST(CFileTest, ReadWriteSeekAndLength) {
    TempDir dir;
    std::string path = dir / "proto.zmt";
    CFile f(path.c_str(), kCreateRw);
    EXPECT_EQ(f.GetFilePath(), path);
    EXPECT_EQ(f.GetFileName(), "proto.zmt");
    f.Write("0123456789", 10);
    EXPECT_EQ(f.GetLength(), 10u);

    // The rows build on each other in a file of 10 bytes: 3 from the current position gives 5 only
    // because the row before left it at 2, and -1 from the end gives 9.
    const struct {
        LONGLONG offset;
        UINT from;
        ULONGLONG position;
    } seeks[] = {{2, CFile::begin, 2}, {3, CFile::current, 5}, {-1, CFile::end, 9}, {0, CFile::begin, 0}};
    for (const auto& s : seeks) EXPECT_EQ(f.Seek(s.offset, s.from), s.position) << s.offset << "/" << s.from;

    // Growing before writing, as the record files do with a new block.
    f.SetLength(388);
    EXPECT_EQ(f.GetLength(), 388u);
    EXPECT_EQ(f.SeekToEnd(), 388u);
    f.Seek(4, CFile::begin);
    // Overwrites bytes 4 and 5 in place, so the first six read back as 0123ab.
    f.Write("ab", 2);
    char buf[6] = {};
    f.SeekToBegin();
    EXPECT_EQ(f.Read(buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "0123ab");
    EXPECT_EQ(f.GetPosition(), 6u);
    // A target before the start of the file is an error; it is not clamped to 0.
    EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
    f.Flush();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadWholeFile(path).size(), 388u);
}

TEST(CFileTest, ReadsAndWritesAtAnOffsetLeaveThePositionAlone) {
    TempDir dir;
    std::string path = dir / "at";
    CFile f(path.c_str(), kCreateRw);
    f.Write("0123456789", 10);
    f.Seek(3, CFile::begin);
    // Turns the content into 012345xy89 while the position stays at 3. The next write starts at
    // 12, leaving bytes 10 and 11 as the gap and the length at 12 + 3 = 15.
    f.WriteAt(6, "xy", 2);
    f.WriteAt(12, "end", 3);  // beyond the end: the gap reads as zeros
    EXPECT_EQ(f.GetPosition(), 3u);
    EXPECT_EQ(f.GetLength(), 15u);
    char buf[16] = {};
    EXPECT_EQ(f.ReadSomeAt(4, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "45xy");
    // Of the 16 bytes asked for, 15 - 9 = 6 exist.
    EXPECT_EQ(f.ReadSomeAt(9, buf, 16), 6u);  // fewer only at the end of the file
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    EXPECT_EQ(std::string(buf, 6), std::string("9\0\0end", 6));
    // An offset past the end counts as nothing to read, not as a failure.
    EXPECT_EQ(f.ReadSomeAt(40, buf, 4), 0u);
    EXPECT_EQ(f.GetPosition(), 3u);
    f.Close();
    CFile r(path.c_str(), CFile::modeRead | CFile::typeBinary);
    EXPECT_THROW(r.WriteAt(0, "x", 1), CFileException);
}

TEST(CFileTest, ShortReadThrowsButReadSomeCounts) {
    TempDir dir;
    std::string path = dir / "short";
    WriteWholeFile(path, "abcde");
    CFile f(path.c_str(), CFile::modeRead | CFile::typeBinary);
    char buf[8];
    try {
        f.Read(buf, 8);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::endOfFile);
        EXPECT_EQ(e.m_strFileName, path);
        // Read demands the full count, and its message tells how much was there: 5 of 8.
        EXPECT_NE(std::string(e.what()).find("read 5 of 8"), std::string::npos) << e.what();
    }
    // Rewinds explicitly, so the following counts do not depend on where the failed Read left the
    // position.
    f.SeekToBegin();
    EXPECT_EQ(f.ReadSome(buf, 8), 5u);
    EXPECT_EQ(f.ReadSome(buf, 8), 0u);
    // Asking for zero bytes at the end is not a short read and does not throw.
    EXPECT_EQ(f.Read(buf, 0), 0u);
    // Writing to a file opened for reading only is an error, not a silent no-op.
    EXPECT_THROW(f.Write("x", 1), CFileException);
}

TEST(CFileTest, ErrorsCarryTheirCause) {
    TempDir dir;
    CFileException e;
    CFile f;
    // One CFile and one exception object serve all the cases, so a failed Open must leave the file
    // closed and overwrite the earlier cause. A missing parent directory is badPath, a missing
    // file fileNotFound, and a directory opened as a file accessDenied.
    const struct {
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {dir / "missing", CFile::modeRead, CFileException::fileNotFound},
        {dir / "missing/below", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
        {dir.path(), CFile::modeRead, CFileException::accessDenied},
        {"", CFile::modeRead, CFileException::badPath},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path << ": " << e.what();
    }
    EXPECT_THROW(CFile((dir / "missing").c_str(), CFile::modeRead), CFileException);

    // A full disk surfaces as diskFull.
    if (access("/dev/full", W_OK) == 0) {
        CFile full("/dev/full", CFile::modeWrite);
        try {
            // The error has to come from Write itself, not later from Flush or Close.
            full.Write("x", 1);
            ADD_FAILURE() << "no exception";
        } catch (const CFileException& ex) {
            EXPECT_EQ(ex.m_cause, CFileException::diskFull);
            EXPECT_EQ(ex.m_lOsError, ENOSPC);
        }
    }

    std::string a = dir / "a", b = dir / "b";
    WriteWholeFile(a, "A");
    WriteWholeFile(b, "B");
    EXPECT_THROW(CFile::Rename(a.c_str(), b.c_str()), CFileException);  // never replaces
    EXPECT_EQ(ReadWholeFile(b), "B");
    // Works only if the refused rename left the source file in place.
    CFile::Rename(a.c_str(), (dir / "c").c_str());
    CFile::Remove((dir / "c").c_str());
    try {
        CFile::Remove((dir / "c").c_str());
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& ex) {
        EXPECT_EQ(ex.m_cause, CFileException::fileNotFound);
    }
    // Operations on a closed file throw; closing twice does not.
    CFile closed;
    EXPECT_THROW(closed.GetLength(), CFileException);
    // Close on a file that was never opened does nothing, unlike GetLength above.
    closed.Close();
}

TEST(CFileTest, ExclusiveSharingRefusesOthersAndNeverTruncatesTheirFile) {
    TempDir dir;
    std::string path = dir / "company.zmd";
    CFile holder(path.c_str(), kCreateRw);
    holder.Write("records", 7);

    const UINT attempts[] = {
        kCreateRw,  // would empty the file if truncation came before the lock
        CFile::modeRead | CFile::shareDenyWrite,
        CFile::modeReadWrite | CFile::shareExclusive,
    };
    // The holder belongs to the same process, so the lock must work between separate opens; one
    // that excluded only other processes would let these attempts succeed.
    for (UINT flags : attempts) {
        CFileException e;
        CFile other;
        EXPECT_FALSE(other.Open(path.c_str(), flags, &e)) << flags;
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation) << flags;
    }
    // Still 7 bytes: the refused kCreateRw attempt did not empty the file.
    EXPECT_EQ(holder.GetLength(), 7u);

    // Readers that only deny writing share with each other; after Close the file is free.
    holder.Close();
    {
        CFile r1(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        CFile r2(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        CFile none(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        // An exclusive open fails while the three readers exist. The end of this block destroys
        // them, which frees the file for the next open.
        EXPECT_THROW(CFile(path.c_str(), kCreateRw), CFileException);
    }
    CFile again(path.c_str(), kCreateRw);  // modeCreate without modeNoTruncate empties it
    EXPECT_EQ(again.GetLength(), 0u);
    again.Close();
    WriteWholeFile(path, "kept");
    // With modeNoTruncate, modeCreate opens the existing file and keeps its 4 bytes.
    CFile keep(path.c_str(), kCreateRw | CFile::modeNoTruncate);
    EXPECT_EQ(keep.GetLength(), 4u);
}

TEST(CFileTest, MovedFileKeepsItsDescriptorAndLock) {
    TempDir dir;
    std::string path = dir / "m";
    CFile a(path.c_str(), kCreateRw);
    // The move transfers the open file, leaving the source closed. The lock goes along, so the
    // attempt through c is still refused.
    CFile b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    CFileException e;
    CFile c;
    EXPECT_FALSE(c.Open(path.c_str(), kCreateRw, &e));
    b.Write("z", 1);
    EXPECT_EQ(b.GetLength(), 1u);
}

TEST(ExceptionTest, MessagesAndTheirCopies) {
    CFileException e(CFileException::accessDenied, EACCES, "/x/y", "detail");
    // The order is path, cause, system error text in brackets, then the detail.
    EXPECT_STREQ(e.what(), (std::string("/x/y: access denied (") + strerror(EACCES) + "): detail").c_str());
    char small[5];
    // Five bytes hold four characters and the terminator; a message cut to fit still counts as
    // success.
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "/x/y");
    try {
        AfxThrowMemoryException();
    } catch (const CException& ex) {
        EXPECT_STREQ(ex.what(), "out of memory");
    }
}

}  // namespace
