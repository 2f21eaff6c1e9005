// The draws every seeded value generator of the tests starts from.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

class SeededGen {
public:
    explicit SeededGen(uint64_t seed) : m_gen(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))];
    }

private:
    std::mt19937_64 m_gen;
};

}  // namespace testsupport
