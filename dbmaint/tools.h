// The external tools of database maintenance (pg_dump, gzip): where they and the work
// files live, how they log in, and running one to its end. No window code here.
//
// The service account's password reaches a tool only through a private password file named by
// PGPASSFILE in the tool's own environment: never on a command line, never in ZMT's environment.
#pragma once
#include "platform/win/process.h"
#include "platform/win/wintypes.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class CTextScrambler;

// The start of the name of a run's tool output file in the work folder.
extern const char kToolOutputFile[];  // "cmderrkd"

struct ToolContext {
    std::string host;  // raw
    unsigned port = 5432;
    unsigned connectTimeout = 10;
    unsigned lockWaitTimeout = 10;  // seconds the dump waits for a table another session locked
    std::string user;      // the service account
    std::string password;  // its password; only ever written to the private password file
    std::string workFolder;  // no trailing '/'
    std::string pgDump, gzip;  // paths (a bare name when not found: starting it fails)

    std::string WorkPath(const std::string& name) const { return workFolder + "/" + name; }
    // The libpq connection string the tools get for a database: host, port, user, dbname,
    // each value quoted, no password. A database name can never be read as options.
    std::string ToolConnString(const std::string& dbname) const;
};

// The working folder: TavikPro under the user's application-data folder, created when missing;
// the executable's folder when that cannot be had.
std::string MaintenanceWorkFolder();

// Settings of the service account (opened with the first scrambler), the tools found in
// pgcommand/ beside the executable or on PATH, and the work folder.
ToolContext LoadToolContext(const std::string& host, CTextScrambler* pFirst);

// The tools the engine starts, for the failures of starting and waiting.
enum class Tool { kDump, kCompress, kDecompress };

// A tool could not be started, or waiting for it failed.
class ToolRunError : public std::runtime_error {
public:
    ToolRunError(Tool tool, bool waiting, const std::string& why)
        : std::runtime_error(why), m_tool(tool), m_waiting(waiting) {}
    Tool tool() const { return m_tool; }
    bool waiting() const { return m_waiting; }

private:
    Tool m_tool;
    bool m_waiting;
};

// The private password file for one action: created 0600 in the work folder with one line
// for the service account, removed when the object goes. Its name carries our process id, so
// that files left by a killed run can be told apart from those of a run still working; each
// new one first removes those stale files (RemoveStaleWorkFiles).
class ToolLogin {
public:
    explicit ToolLogin(const ToolContext& ctx);
    ~ToolLogin();
    ToolLogin(const ToolLogin&) = delete;
    ToolLogin& operator=(const ToolLogin&) = delete;

    const std::string& Path() const { return m_path; }
    // What the tool's environment gets: PGPASSFILE, and an empty PGPASSWORD so that a value
    // inherited from elsewhere cannot stand in for the file.
    std::vector<std::pair<std::string, std::string>> Environment() const;

private:
    std::string m_path;
};

// Where the tools of one run write their standard output and error: "cmderrkd-<pid>-XXXXXX",
// created empty (0600, a name of its own) in the work folder and removed when the object goes,
// so that two ZMT windows never share or remove each other's.
class ToolOutputFile {
public:
    explicit ToolOutputFile(const ToolContext& ctx);
    ~ToolOutputFile();
    ToolOutputFile(const ToolOutputFile&) = delete;
    ToolOutputFile& operator=(const ToolOutputFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Removes what killed runs of ours left in the work folder: password files and tool output
// files whose process is gone (and password files of earlier versions, named without a process
// id), and the private folders
// earlier versions decompressed archives into. Only our own regular files and folders with
// those names are touched. Never throws.
void RemoveStaleWorkFiles(const std::string& workFolder);

// Runs a tool in the work folder with its standard output and error written (truncated first)
// to outputPath, or to /dev/null when empty; returns its exit code. ToolRunError when it cannot
// be started or waited for.
DWORD RunTool(Tool tool, const ToolContext& ctx, const ToolLogin* login, const std::vector<std::string>& argv,
              const std::string& outputPath, const std::string& workDir = std::string());

// One running tool of a pipeline. Its standard error is appended to outputPath; its standard
// input and output are the given descriptors (-1: /dev/null), which the caller keeps and closes.
// ToolRunError when it cannot be started.
class RunningTool {
public:
    RunningTool(Tool tool, const ToolContext& ctx, const ToolLogin* login, const std::vector<std::string>& argv,
                const std::string& outputPath, int stdinFd, int stdoutFd);
    // Its exit code; ToolRunError when waiting fails. A tool not waited for is killed when the
    // object goes.
    DWORD Wait();

private:
    Tool m_tool;
    win::ChildProcess m_child;
};

// An anonymous pipe; both ends close with the object (close them earlier once handed on).
class ToolPipe {
public:
    ToolPipe();
    ~ToolPipe();
    ToolPipe(const ToolPipe&) = delete;
    ToolPipe& operator=(const ToolPipe&) = delete;
    int ReadEnd() const { return m_fd[0]; }
    int WriteEnd() const { return m_fd[1]; }
    // Once the writing tool has it: the reader then sees the end when that tool ends.
    void CloseWriteEnd();
    void Close();

private:
    int m_fd[2] = {-1, -1};
};

// Up to the first 512 bytes of a tool's output file, cut back to whole UTF-8 characters.
std::string ReadToolOutput(const std::string& path);

// Removes a file when it exists; never throws.
void RemoveQuietly(const std::string& path);
