/*
 * Holds one block of bytes with a read position and a flag that tells whether the block is
 * borrowed. Open drops what was held and copies the resource into memory the object itself frees;
 * Attach and Detach set the flag, after which freeing is the caller's business. Read and Seek
 * share the one position.
 */
#include "common/resbuf.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/resource.h"

namespace {
constexpr std::size_t kZeroTail = 16;  // so the content can be used as a C text
}

CResourceBuffer::~CResourceBuffer() { CResourceBuffer::Close(); }

void CResourceBuffer::Close() {
    if (m_buffer && !m_borrowed) std::free(m_buffer);
    m_buffer = nullptr;
    m_length = 0;
    m_position = 0;
    m_open = 0;
}

unsigned char* CResourceBuffer::Detach() {
    if (!m_open) return nullptr;
    // The caller must keep the buffer alive as long as this object reads from it.
    m_borrowed = 1;
    return m_buffer;
}

unsigned char* CResourceBuffer::Duplicate() {
    if (!m_open) return nullptr;
    auto* copy = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(m_length) + 2, 1));
    if (copy && m_length) std::memcpy(copy, m_buffer, static_cast<std::size_t>(m_length));
    return copy;
}

int CResourceBuffer::Open(const void*, unsigned id, const char* type) {
    Close();
    if (!type) return 0;
    return OpenEntry(win::FindResourceEntry(type, id));
}

int CResourceBuffer::Open(const void*, const char* name, const char* type) {
    Close();
    if (!type || !name) return 0;
    return OpenEntry(win::FindResourceEntry(type, name));
}

int CResourceBuffer::OpenEntry(const win::ResourceEntry* entry) {
    if (!entry || entry->size > static_cast<std::size_t>(INT32_MAX)) return 0;
    // calloc supplies the zero tail; the size test above lets the length fit int32_t.
    auto* buffer = static_cast<unsigned char*>(std::calloc(entry->size + kZeroTail, 1));
    if (!buffer) return 0;
    if (entry->size) std::memcpy(buffer, entry->data, entry->size);
    m_buffer = buffer;
    m_length = static_cast<int32_t>(entry->size);
    m_position = 0;
    m_open = 1;
    m_borrowed = 0;
    return 1;
}

int32_t CResourceBuffer::Read(void* dest, int32_t n) {
    auto* out = static_cast<unsigned char*>(dest);
    // Leaves the caller an empty text even when there is nothing to read.
    if (out && n > 0) out[0] = 0;
    if (!m_open || m_position >= m_length) return 0;
    int32_t left = m_length - m_position;
    if (out && n > 0) std::memcpy(out, m_buffer + m_position, static_cast<std::size_t>(n < left ? n : left));
    // With length 100, position 40 and n = 10, ten bytes are copied, the position becomes 100 and
    // 60 is returned.
    if (out) m_position = m_length;  // a read always consumes the rest
    return left;
}

int32_t CResourceBuffer::Seek(int32_t offset, int origin) {
    if (!m_open) return -1;
    // 64 bits wide, so position plus offset cannot overflow before the range test. The length
    // itself is a legal position, the end.
    int64_t target;
    if (origin == 1) target = int64_t(m_position) + offset;
    else if (origin == 2) target = m_length;
    else target = offset;
    if (target < 0 || target > m_length) return -1;
    m_position = static_cast<int32_t>(target);
    return m_position;
}

void CResourceBuffer::Attach(unsigned char* buffer, int32_t length) {
    if (!buffer || length <= 0) return;
    // An own buffer held until now would otherwise be lost.
    if (m_buffer && !m_borrowed && m_buffer != buffer) std::free(m_buffer);
    m_buffer = buffer;
    m_length = length;
    // The position is not rewound as in Open, just cut to the new length.
    if (m_position > m_length) m_position = m_length;
    m_open = 1;
    m_borrowed = 1;
}
