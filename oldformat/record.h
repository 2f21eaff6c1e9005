// Field access on a record in memory form, by 1-based field number or by field name (UTF-8 or
// Windows-1251; names repeat in a few layouts, so the first match is taken unless an
// occurrence is given). Offsets and sizes come from the layout, never from a struct.
// Unknown fields and values of the wrong kind throw std::invalid_argument.
#pragma once
#include "oldformat/layout.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class CRecord {
public:
    explicit CRecord(const RecordLayout& layout) : m_layout(&layout), m_data(layout.recordSize, 0) {}

    const RecordLayout& Layout() const { return *m_layout; }
    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }
    size_t Size() const { return m_data.size(); }
    void Clear() { std::fill(m_data.begin(), m_data.end(), 0); }

    int Field(const std::string& name, int occurrence = 1) const;  // number, or throws
    // The field's bytes in the record (for the counted-string helpers of common/codepage.h).
    uint8_t* FieldData(int field);
    const uint8_t* FieldData(int field) const;

    // Integer fields (types 0, 11 to 17).
    int64_t GetInt(int field) const;
    void SetInt(int field, int64_t value);
    // Double fields (type 18).
    double GetDouble(int field) const;
    void SetDouble(int field, double value);
    // Counted strings (type 19): the Windows-1251 text, at most capacity-1 bytes; longer text is cut.
    std::string GetText(int field) const;
    void SetText(int field, const std::string& cp1251);

    // The same as UTF-8 (characters outside Windows-1251 become '?').
    std::string GetTextUtf8(int field) const;
    void SetTextUtf8(int field, const std::string& utf8);

    int64_t GetInt(const std::string& name) const { return GetInt(Field(name)); }
    void SetInt(const std::string& name, int64_t value) { SetInt(Field(name), value); }
    double GetDouble(const std::string& name) const { return GetDouble(Field(name)); }
    void SetDouble(const std::string& name, double value) { SetDouble(Field(name), value); }
    std::string GetText(const std::string& name) const { return GetText(Field(name)); }
    void SetText(const std::string& name, const std::string& cp1251) { SetText(Field(name), cp1251); }
    std::string GetTextUtf8(const std::string& name) const { return GetTextUtf8(Field(name)); }
    void SetTextUtf8(const std::string& name, const std::string& utf8) { SetTextUtf8(Field(name), utf8); }

private:
    const FieldDescriptor& Checked(int field, bool (*kind)(int16_t)) const;

    const RecordLayout* m_layout;
    std::vector<uint8_t> m_data;
};
