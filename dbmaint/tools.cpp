#include "dbmaint/tools.h"

#include "app/server_settings.h"
#include "platform/win/process.h"
#include "platform/win/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

const char kToolOutputFile[] = "cmderrkd";
const char kLoaderOutputFile[] = "sqlout";

namespace {

// A field of a password file line: ':' and '\' are escaped.
std::string PassFileField(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

const char* ToolName(Tool tool) {
    switch (tool) {
        case Tool::kDump: return "pg_dump";
        case Tool::kLoad: return "psql";
        default: return "gzip";
    }
}

}  // namespace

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
    ctx.user = s.serviceUser;
    ctx.password = s.servicePassword;
    ctx.workFolder = MaintenanceWorkFolder();
    for (auto [name, out] : {std::make_pair("pg_dump", &ctx.pgDump), std::make_pair("psql", &ctx.psql),
                             std::make_pair("gzip", &ctx.gzip)}) {
        *out = win::FindTool(name);
        if (out->empty()) *out = name;
    }
    return ctx;
}

ToolLogin::ToolLogin(const ToolContext& ctx) {
    std::string tmpl = ctx.WorkPath(".pgpass-XXXXXX");
    int fd = mkstemp(&tmpl[0]);  // 0600, a name of its own
    if (fd < 0) throw std::runtime_error("cannot create a password file in " + ctx.workFolder + ": " + std::strerror(errno));
    m_path = tmpl;
    fchmod(fd, 0600);
    const std::string line = "*:*:*:" + PassFileField(ctx.user) + ":" + PassFileField(ctx.password) + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        RemoveQuietly(m_path);
        throw std::runtime_error("cannot write the password file " + m_path);
    }
}

ToolLogin::~ToolLogin() { RemoveQuietly(m_path); }

std::vector<std::pair<std::string, std::string>> ToolLogin::Environment() const {
    return {{"PGPASSFILE", m_path}, {"PGPASSWORD", ""}};
}

DWORD RunTool(Tool tool, const ToolContext& ctx, const ToolLogin* login, const std::vector<std::string>& argv,
              const std::string& outputPath, const std::string& workDir) {
    win::ProcessSpec spec;
    spec.argv = argv;
    if (login) spec.env = login->Environment();
    spec.workDir = workDir.empty() ? ctx.workFolder : workDir;
    spec.stdoutPath = outputPath;
    spec.stderrPath = outputPath;
    win::ChildProcess child;
    if (!child.Start(spec)) throw ToolRunError(tool, false, std::string(ToolName(tool)) + ": " + child.ErrorText());
    DWORD code = 0;
    if (!child.Wait(code)) throw ToolRunError(tool, true, std::string(ToolName(tool)) + ": " + child.ErrorText());
    return code;
}

std::string ReadToolOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    char buf[512];
    in.read(buf, sizeof buf);
    std::string text(buf, static_cast<std::size_t>(in.gcount()));
    // Do not end inside a character: the message is shown converted.
    std::size_t end = text.size();
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        unsigned char c = static_cast<unsigned char>(text[lead - 1]);
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (end - (lead - 1) < need) text.resize(lead - 1);
    }
    return text;
}

void RemoveQuietly(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}
