// Keyed byte-wise transform over an RC4 keystream, used to turn texts kept scrambled in the
// settings into plain text at run time.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class CRc4Stream {
public:
    CRc4Stream() = default;

    // RC4 key schedule; keys longer than 256 bytes use their first 256. An empty key leaves
    // the stream unkeyed.
    void SetKey(const unsigned char* key, std::size_t length);
    // Back to the state right after SetKey.
    void Restart();
    // The next keystream byte (0 while unkeyed).
    unsigned char NextByte();
    bool IsKeyed() const { return m_keyed != 0; }

private:
    int m_keyed = 0;
    unsigned char m_s0[256] = {};
    unsigned char m_s[256] = {};
    unsigned char m_i = 0;
    unsigned char m_j = 0;
};

class CTextScrambler {
public:
    // blockLength L: 2L keystream bytes per text byte (a length below 1 is taken as 1).
    CTextScrambler(const std::string& key, int blockLength);
    virtual ~CTextScrambler() = default;
    CTextScrambler(const CTextScrambler&) = delete;
    CTextScrambler& operator=(const CTextScrambler&) = delete;

    // The state right after construction; call before each stored text.
    void Reset();
    // output gets input.size() bytes. Keystream and feedback carry on to the next call.
    void Transform(const std::string& input, std::string& output);

private:
    CRc4Stream m_rc4;
    int m_blockLength;
    int m_last;
    std::vector<unsigned char> m_a;
    std::vector<unsigned char> m_b;
    unsigned char m_f0 = 0;
    unsigned char m_f = 0;
};
