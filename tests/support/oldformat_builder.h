// Builds small old-format container files for tests (company files .zmd, protocol files .zmt):
// records given field by field, written table by table through the record-table layer.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oldformat/layout.h"
#include "oldformat/record.h"

namespace testsupport {

// Windows-1251 bytes put into a counted string as they are (inner NUL bytes included).
struct RawBytes {
    std::string bytes;
};

// One field value: an integer (also a date as 1904 seconds), a double, UTF-8 text (for a date
// field "YYYY-MM-DD[ hh:mm:ss]", stored as its 1904 seconds) or raw counted-string bytes.
struct FieldValue {
    enum Kind { kInt, kDouble, kText, kRaw } kind;
    int64_t i = 0;
    double d = 0;
    std::string text;  // UTF-8 for kText, Windows-1251 bytes for kRaw
    FieldValue(int v) : kind(kInt), i(v) {}
    FieldValue(long v) : kind(kInt), i(v) {}
    FieldValue(long long v) : kind(kInt), i(v) {}
    FieldValue(unsigned v) : kind(kInt), i(v) {}
    FieldValue(double v) : kind(kDouble), d(v) {}
    FieldValue(const char* v) : kind(kText), text(v) {}
    FieldValue(std::string v) : kind(kText), text(std::move(v)) {}
    FieldValue(RawBytes r) : kind(kRaw), text(std::move(r.bytes)) {}
};
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// 1904 seconds of a date and time; throws std::invalid_argument outside 1904..2040.
uint32_t Seconds1904(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The same of a "YYYY-MM-DD[ hh:mm:ss]" text; throws std::invalid_argument.
uint32_t Seconds1904(const std::string& text);

class OldFormatBuilder {
public:
    // Adds a record to table `tableId`; fields not given stay zero (empty texts, 1904-01-01
    // dates). A name may be "#N" for field number N (1-based), or carry "#N" for the N-th field
    // of that name ("Свободно#2"). Throws std::invalid_argument for an unknown field.
    OldFormatBuilder& Add(int16_t tableId, const Fields& fields);
    // Writes every table into a new file at path (replacing one) and closes it; tables without
    // records are not written.
    void Write(const std::string& path) const;
    // The records given, in memory form, in the order given.
    const std::vector<std::pair<int16_t, CRecord>>& Records() const { return m_records; }

private:
    const RecordLayout& Layout(int16_t tableId);
    std::map<int16_t, std::unique_ptr<RecordLayout>> m_layouts;
    std::vector<std::pair<int16_t, CRecord>> m_records;
};

}  // namespace testsupport
