// Helpers of the old-format tests: a container file in a temporary folder, its bytes, and
// records built field by field.
#pragma once
#include "platform/win/file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace oftest {

class TempDir {
public:
    // inMemory: under /dev/shm where the system has it (for tests that write many files).
    explicit TempDir(bool inMemory = false) {
        // mkdtemp writes the generated name over the X's, so both templates must be writable
        // arrays, not pointers to literals.
        char shm[] = "/dev/shm/oldformat-test.XXXXXX";
        char tmpl[] = "/tmp/oldformat-test.XXXXXX";
        const char* d = inMemory ? mkdtemp(shm) : nullptr;
        // Reached when memory was not asked for, and also when /dev/shm could not be used.
        if (!d) d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + m_path + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the high byte first and grows the vector with zeros when it is too short: 0x01020304 at 2
// in an empty vector gives 00 00 01 02 03 04. Bytes outside the four are kept.
inline void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    b[at] = uint8_t(v >> 24); b[at + 1] = uint8_t(v >> 16); b[at + 2] = uint8_t(v >> 8); b[at + 3] = uint8_t(v);
}

inline void PutBE16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v);
}

// The vector is grown once up front, so advancing the local offset stays inside it.
inline void PutBytes(std::vector<uint8_t>& b, size_t at, std::initializer_list<uint8_t> bytes) {
    if (b.size() < at + bytes.size()) b.resize(at + bytes.size());
    for (uint8_t x : bytes) b[at++] = x;
}

// modeNoTruncate keeps an existing file's content; modeCreate still makes a missing file.
constexpr UINT kReadWrite = CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::typeBinary;
// Without modeNoTruncate an existing file is cut to zero length.
constexpr UINT kCreate = CFile::modeReadWrite | CFile::modeCreate | CFile::typeBinary;

}  // namespace oftest
