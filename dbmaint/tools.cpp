/*
 * Runs pg_dump and gzip as child processes and manages the files and descriptors they need.
 * LoadToolContext gathers settings and tool paths; a ToolLogin made from them writes a password
 * file, whose path reaches the child through its environment. RunTool starts a tool and waits for
 * it, while RunningTool separates start from Wait so that tools can be joined through descriptors
 * such as those of a ToolPipe. ToolLogin and ToolOutputFile delete their files when destroyed, so
 * each must outlive the child using it. Files left by dead processes are swept whenever a
 * ToolLogin is constructed.
 */
#include "dbmaint/tools.h"

#include "platform/win/process.h"
#include "platform/win/shell.h"
#include "server/server_settings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

const char kToolOutputFile[] = "cmderrkd";

namespace fs = std::filesystem;

namespace {

// A field of a password file line: ':' and '\' are escaped.
std::string PassFileField(const std::string& text) {
    std::string out;
    for (char c : text) {
        // An unescaped ':' would end the field early: a:b\c is written as a\:b\\c.
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

const char* ToolName(Tool tool) {
    switch (tool) {
        case Tool::kDump: return "pg_dump";
        default: return "gzip";
    }
}

const char kPassFilePrefix[] = ".pgpass-";
const char kLegacyRestorePrefix[] = "restore-";
const std::size_t kTempSuffixLength = 6;  // the XXXXXX of mkstemp and mkdtemp

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "<prefix><pid>-XXXXXX" of a process that is gone; with withoutPid, also "<prefix>XXXXXX" of
// an earlier version.
bool StaleRunFileName(const std::string& name, const std::string& prefixText, bool withoutPid) {
    const std::size_t prefix = prefixText.size();
    if (name.compare(0, prefix, prefixText) != 0) return false;
    const std::string rest = name.substr(prefix);
    // The two forms cannot be confused: with a pid the rest has at least eight characters, a
    // digit, a dash and the suffix.
    if (withoutPid && rest.size() == kTempSuffixLength) return true;
    const std::size_t dash = rest.find('-');
    // For ".pgpass-4321-Ab12Cd" the rest is "4321-Ab12Cd": 11 - 4 - 1 = 6, so the suffix fits and
    // the pid is "4321".
    if (dash == std::string::npos || rest.size() - dash - 1 != kTempSuffixLength) return false;
    const std::string pid = rest.substr(0, dash);
    // At most nine digits keep the number below 1,000,000,000, so neither stol nor the cast to
    // pid_t can overflow.
    if (!AllDigits(pid) || pid.size() > 9) return false;
    const pid_t owner = static_cast<pid_t>(std::stol(pid));
    // Signal 0 only tests whether the process exists. EPERM means it lives under another user, so
    // only ESRCH makes the file stale; a pid since reused keeps the file.
    return owner != getpid() && kill(owner, 0) == -1 && errno == ESRCH;
}

// "restore-XXXXXX": where earlier versions decompressed an archive before loading it.
bool LegacyRestoreFolderName(const std::string& name) {
    // sizeof counts the terminating null, hence the - 1: 8 characters of prefix and 6 of suffix
    // make 14.
    const std::size_t prefix = sizeof kLegacyRestorePrefix - 1;
    return name.size() == prefix + kTempSuffixLength && name.compare(0, prefix, kLegacyRestorePrefix) == 0;
}

win::ChildProcess StartChild(Tool tool, const win::ProcessSpec& spec) {
    win::ChildProcess child;
    // The false marks a tool that never started; WaitChild passes true for one that started but
    // could not be waited for.
    if (!child.Start(spec)) throw ToolRunError(tool, false, std::string(ToolName(tool)) + ": " + child.ErrorText());
    return child;
}

// The exit code is returned unjudged: a tool that ran and failed does not throw here.
DWORD WaitChild(Tool tool, win::ChildProcess& child) {
    DWORD code = 0;
    if (!child.Wait(code)) throw ToolRunError(tool, true, std::string(ToolName(tool)) + ": " + child.ErrorText());
    return code;
}

win::ProcessSpec ToolSpec(const ToolContext& ctx, const ToolLogin* login, const std::vector<std::string>& argv) {
    win::ProcessSpec spec;
    spec.argv = argv;
    if (login) spec.env = login->Environment();
    spec.workDir = ctx.workFolder;
    return spec;
}

}  // namespace

// Carries no password; the tool finds that in the file written by ToolLogin.
std::string ToolContext::ToolConnString(const std::string& dbname) const {
    return BuildConnString({{"host", host},
                            {"port", std::to_string(port)},
                            {"user", user},
                            {"dbname", dbname},
                            {"connect_timeout", std::to_string(connectTimeout)}});
}

std::string MaintenanceWorkFolder() {
    char path[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE) && path[0]) {
        std::string folder = std::string(path) + "/TavikPro";
        // A folder that cannot be created, written or entered is passed over for the executable's
        // folder, and failing that the current one.
        if (win::CreateFolders(folder, 0700) && access(folder.c_str(), W_OK | X_OK) == 0) return folder;
    }
    std::string exe = win::GetExecutableFolder();
    return exe.empty() ? std::string(".") : exe;
}

ToolContext LoadToolContext(const std::string& host, CTextScrambler* pFirst) {
    ServerSettings s = LoadServerSettings(pFirst);
    ToolContext ctx;
    ctx.host = host;
    ctx.port = s.port;
    ctx.connectTimeout = s.connectTimeout;
    ctx.lockWaitTimeout = s.statementTimeout;
    ctx.user = s.serviceUser;
    ctx.password = s.servicePassword;
    ctx.workFolder = MaintenanceWorkFolder();
    for (auto [name, out] : {std::make_pair("pg_dump", &ctx.pgDump), std::make_pair("gzip", &ctx.gzip)}) {
        *out = win::FindTool(name);
        // A tool not found keeps its bare name, so a failure shows when it is started, not here.
        if (out->empty()) *out = name;
    }
    return ctx;
}

void RemoveStaleWorkFiles(const std::string& workFolder) {
    std::error_code ec;
    // The error_code overloads end the sweep silently when the folder cannot be read, instead of
    // throwing.
    for (fs::directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st;
        // lstat does not follow links, so a symbolic link matches neither branch below and stays,
        // as does anything owned by another user.
        if (lstat(it->path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
        std::error_code ignored;
        if (S_ISREG(st.st_mode) && (StaleRunFileName(name, kPassFilePrefix, true) ||
                                    StaleRunFileName(name, std::string(kToolOutputFile) + "-", false)))
            fs::remove(it->path(), ignored);
        else if (S_ISDIR(st.st_mode) && LegacyRestoreFolderName(name))
            fs::remove_all(it->path(), ignored);
    }
}

ToolLogin::ToolLogin(const ToolContext& ctx) {
    RemoveStaleWorkFiles(ctx.workFolder);
    // The pid in the name is what StaleRunFileName later checks to see whether the owner is gone.
    std::string tmpl = ctx.WorkPath(kPassFilePrefix + std::to_string(getpid()) + "-XXXXXX");
    int fd = mkstemp(&tmpl[0]);  // 0600, a name of its own
    if (fd < 0)
        throw std::runtime_error("не може да се създаде файл за паролата в " + ctx.workFolder + ": " +
                                 std::strerror(errno));
    m_path = tmpl;
    fchmod(fd, 0600);
    // The wildcards stand for host, port and database, so one line serves every connection of this
    // user.
    const std::string line = "*:*:*:" + PassFileField(ctx.user) + ":" + PassFileField(ctx.password) + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        // The destructor does not run when the constructor throws, so the file must be removed
        // here.
        RemoveQuietly(m_path);
        throw std::runtime_error("не може да се запише файлът за паролата " + m_path);
    }
}

ToolLogin::~ToolLogin() { RemoveQuietly(m_path); }

ToolOutputFile::ToolOutputFile(const ToolContext& ctx) {
    std::string tmpl = ctx.WorkPath(std::string(kToolOutputFile) + "-" + std::to_string(getpid()) + "-XXXXXX");
    // Creating the file reserves a unique name; the descriptor is closed at once, since tools are
    // given the path.
    const int fd = mkstemp(&tmpl[0]);
    if (fd < 0)
        throw std::runtime_error("не може да се създаде работен файл в " + ctx.workFolder + ": " + std::strerror(errno));
    ::close(fd);
    m_path = tmpl;
}

ToolOutputFile::~ToolOutputFile() { RemoveQuietly(m_path); }

std::vector<std::pair<std::string, std::string>> ToolLogin::Environment() const {
    return {{"PGPASSFILE", m_path}, {"PGPASSWORD", ""}};
}

DWORD RunTool(Tool tool, const ToolContext& ctx, const ToolLogin* login, const std::vector<std::string>& argv,
              const std::string& outputPath, const std::string& workDir) {
    win::ProcessSpec spec = ToolSpec(ctx, login, argv);
    if (!workDir.empty()) spec.workDir = workDir;
    spec.stdoutPath = outputPath;
    spec.stderrPath = outputPath;
    win::ChildProcess child = StartChild(tool, spec);
    return WaitChild(tool, child);
}

RunningTool::RunningTool(Tool tool, const ToolContext& ctx, const ToolLogin* login,
                         const std::vector<std::string>& argv, const std::string& outputPath, int stdinFd,
                         int stdoutFd)
    : m_tool(tool) {
    win::ProcessSpec spec = ToolSpec(ctx, login, argv);
    spec.stdinFd = stdinFd;
    spec.stdoutFd = stdoutFd;
    spec.stderrPath = outputPath;
    // Set only here, not in RunTool: tools running side by side may be given the same file for
    // their messages.
    spec.appendOutput = true;
    m_child = StartChild(tool, spec);
}

DWORD RunningTool::Wait() { return WaitChild(m_tool, m_child); }

ToolPipe::ToolPipe() {
    // Close-on-exec keeps stray copies of the ends out of children; a stray write end would keep
    // the reader from seeing end of file.
    if (pipe2(m_fd, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("не може да се създаде канал към инструмента: ") + std::strerror(errno));
}

ToolPipe::~ToolPipe() { Close(); }

// Needed in the parent once the writing tool has started: the reader gets end of file only when
// every copy of the write end is closed.
void ToolPipe::CloseWriteEnd() {
    if (m_fd[1] >= 0) ::close(m_fd[1]);
    m_fd[1] = -1;
}

void ToolPipe::Close() {
    for (int& fd : m_fd) {
        if (fd >= 0) ::close(fd);
        // The -1 makes a repeated Close harmless; the old number may by then belong to another
        // open file.
        fd = -1;
    }
}

// Returns at most the first 512 bytes, and an empty string when the file cannot be opened.
std::string ReadToolOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    char buf[512];
    in.read(buf, sizeof buf);
    std::string text(buf, static_cast<std::size_t>(in.gcount()));
    // Do not end inside a character: the message is shown converted.
    std::size_t end = text.size();
    // Steps back over UTF-8 continuation bytes, leaving lead - 1 at the first byte of the last
    // character.
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        unsigned char c = static_cast<unsigned char>(text[lead - 1]);
        // A two-byte letter cut after its first byte at 512 gives need 2 but 512 - 511 = 1 byte
        // present, so the text shrinks to 511.
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (end - (lead - 1) < need) text.resize(lead - 1);
    }
    return text;
}

// Failure is ignored because destructors call this; an empty path means there is nothing to
// delete.
void RemoveQuietly(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}
