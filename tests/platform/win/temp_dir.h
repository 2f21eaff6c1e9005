// A temporary folder for one test, removed with everything in it afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wintest {

// Owns one folder on disk, from construction to destruction.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zmt-win-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in tmpl, so it needs a writable buffer,
        // and m_path is taken only afterwards.
        if (!mkdtemp(&tmpl[0])) ADD_FAILURE() << "mkdtemp failed";
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload doesn't throw for file system errors; an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the same folder a second time, perhaps while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file that can't be opened reads as "", just like an empty one.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Sets an environment variable for the length of a scope, then restores it.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied first, since setenv may invalidate
    // the pointer from getenv.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was unset from one that was set but empty.
    bool m_had = false;
};

}  // namespace wintest
