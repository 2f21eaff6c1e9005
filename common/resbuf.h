// A read-only in-memory file over a copy of one resource compiled into the program; used to
// hand the SQL scripts to the database as one NUL-terminated text.
#pragma once
#include <cstdint>

namespace win {
struct ResourceEntry;
}

class CResourceBuffer {
public:
    CResourceBuffer() = default;
    virtual ~CResourceBuffer();
    CResourceBuffer(const CResourceBuffer&) = delete;
    CResourceBuffer& operator=(const CResourceBuffer&) = delete;

    virtual void Close();
    // Hands the buffer to the caller (free it with free()); the object still reads it but
    // no longer frees it. Null when not open.
    virtual unsigned char* Detach();
    // A malloc'd copy of the content plus two NUL bytes (the caller frees it); null when
    // not open.
    virtual unsigned char* Duplicate();
    // Copies the resource (type, numeric id or name) into an own buffer followed by 16 zero
    // bytes. module: null for the program itself (the only module there is). Returns 1, or
    // 0 with the object closed when there is no such resource.
    virtual int Open(const void* module, unsigned id, const char* type);
    virtual int Open(const void* module, const char* name, const char* type);
    // Takes every byte from the position to the end and copies the first n of them into
    // dest; returns the count taken (may exceed n). Without dest only counts what is left.
    virtual int32_t Read(void* dest, int32_t n);
    // origin 0 begin, 1 current, 2 end (offset ignored). Returns the new position or -1.
    virtual int32_t Seek(int32_t offset, int origin);
    virtual int32_t SeekToBegin() { return Seek(0, 0); }
    virtual int32_t SeekToEnd() { return Seek(0, 2); }
    // Wraps the caller's buffer without taking it over (both must be non-zero).
    virtual void Attach(unsigned char* buffer, int32_t length);

    bool IsOpen() const { return m_open != 0; }
    bool IsEOF() const { return m_position >= m_length; }
    unsigned char* GetBuffer() const { return m_buffer; }
    const char* GetText() const { return reinterpret_cast<const char*>(m_buffer); }
    int32_t GetLength() const { return m_length; }
    int32_t GetPosition() const { return m_position; }

private:
    int OpenEntry(const win::ResourceEntry* entry);

    unsigned char* m_buffer = nullptr;
    int32_t m_length = 0;
    int32_t m_position = 0;
    int32_t m_open = 0;
    int32_t m_borrowed = 0;
};
