// Damages a written file so that one table's directory entry leads to another table's header
// (both of one layout): the entry's records would read as the other table's.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace accepttest {

// Directory entries are a counted name of 32 bytes and the big-endian header position after
// it; names of ASCII letters read the same in the Mac code page.
inline void PointEntryAtHeaderOf(const std::string& path, const std::string& entry, const std::string& owner) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto find = [&](const std::string& name) {
        const std::string counted = std::string(1, static_cast<char>(name.size())) + name;
        auto it = std::search(bytes.begin(), bytes.end(), counted.begin(), counted.end());
        return static_cast<size_t>(it - bytes.begin()) + 32;
    };
    const size_t from = find(owner), to = find(entry);
    if (from + 4 > bytes.size() || to + 4 > bytes.size()) throw std::runtime_error("no entry " + entry);
    std::copy(bytes.begin() + from, bytes.begin() + from + 4, bytes.begin() + to);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace accepttest
