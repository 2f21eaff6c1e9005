/*
 * Generates an RC4 keystream and mixes it into a text byte by byte, with a feedback byte that
 * makes a result depend on the text before it. The constructor draws the first keystream byte as
 * the starting feedback, Transform draws more for each text byte, and Reset brings stream and
 * feedback back to the start.
 */
#include "common/scrambler.h"

#include <algorithm>
#include <cstring>
#include <utility>

void CRc4Stream::SetKey(const unsigned char* key, std::size_t length) {
    if (!key || length == 0) {
        m_keyed = 0;
        return;
    }
    length = std::min<std::size_t>(length, 256);
    for (int x = 0; x < 256; ++x) m_s0[x] = static_cast<unsigned char>(x);
    unsigned char j = 0;
    for (int x = 0; x < 256; ++x) {
        j = static_cast<unsigned char>(j + m_s0[x] + key[x % length]);
        std::swap(m_s0[x], m_s0[j]);
    }
    m_keyed = 1;
    Restart();
}

void CRc4Stream::Restart() {
    // NextByte swaps entries of m_s as it goes; m_s0 keeps the scheduled state, so a restart needs
    // no key.
    std::memcpy(m_s, m_s0, sizeof m_s);
    m_i = m_j = 0;
}

unsigned char CRc4Stream::NextByte() {
    if (!m_keyed) return 0;
    m_i = static_cast<unsigned char>(m_i + 1);
    m_j = static_cast<unsigned char>(m_j + m_s[m_i]);
    std::swap(m_s[m_i], m_s[m_j]);
    return m_s[static_cast<unsigned char>(m_s[m_i] + m_s[m_j])];
}

CTextScrambler::CTextScrambler(const std::string& key, int blockLength)
    : m_blockLength(std::max(blockLength, 1)),
      m_last(m_blockLength - 1),
      m_a(static_cast<std::size_t>(m_blockLength)),
      m_b(static_cast<std::size_t>(m_blockLength)) {
    m_rc4.SetKey(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    m_f0 = m_f = m_rc4.NextByte();
}

void CTextScrambler::Reset() {
    m_rc4.Restart();
    // Skips the byte the constructor took for m_f0; otherwise the keystream would be one byte off.
    m_rc4.NextByte();
    m_f = m_f0;
}

void CTextScrambler::Transform(const std::string& input, std::string& output) {
    std::string out(input.size(), '\0');
    for (std::size_t n = 0; n < input.size(); ++n) {
        for (int k = 0; k < m_blockLength; ++k) {
            // Pairs are drawn in ascending order but used from the last one down, so all are
            // fetched first.
            m_a[k] = m_rc4.NextByte();
            m_b[k] = m_rc4.NextByte();
        }
        unsigned char a = static_cast<unsigned char>(input[n]);
        for (int k = m_last; k >= 1; --k) a = static_cast<unsigned char>((a - m_b[k]) ^ m_a[k]);
        // With L = 1, the pair 5 and 3, feedback 7 and input 65: 65 - 3 = 62, 62 ^ 5 = 59, and 59
        // ^ 7 = 60 is written; the feedback becomes 7 ^ 60 = 59.
        unsigned char c = static_cast<unsigned char>(m_a[0] ^ static_cast<unsigned char>(a - m_b[0]) ^ m_f);
        out[n] = static_cast<char>(c);
        m_f ^= c;
    }
    output.swap(out);
}
