// Builds small protocol files (.zmt) for tests: records given field by field, by name, written
// through the record-table layer as the protocol writer would.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oldformat/layout.h"
#include "oldformat/record.h"
#include "platform/win/file.h"

namespace testsupport {

// One field value: integer, double, or text (UTF-8; for a date field "YYYY-MM-DD[ HH:MM:SS]").
// Raw() gives a counted string's Windows-1251 bytes as they are.
struct ZmtValue {
    enum Kind { kInt, kDouble, kText, kRaw } kind;
    long long i = 0;
    double d = 0;
    std::string text;
    ZmtValue(int v) : kind(kInt), i(v) {}
    ZmtValue(long v) : kind(kInt), i(v) {}
    ZmtValue(long long v) : kind(kInt), i(v) {}
    ZmtValue(unsigned v) : kind(kInt), i(v) {}
    ZmtValue(double v) : kind(kDouble), d(v) {}
    ZmtValue(const char* v) : kind(kText), text(v) {}
    ZmtValue(std::string v) : kind(kText), text(std::move(v)) {}
    static ZmtValue Raw(std::string cp1251) {
        ZmtValue v(std::move(cp1251));
        v.kind = kRaw;
        return v;
    }
};

using ZmtFields = std::initializer_list<std::pair<std::string, ZmtValue>>;

// 1904 seconds of a "YYYY-MM-DD[ HH:MM:SS]" text; throws std::invalid_argument.
uint32_t Seconds1904(const std::string& text);

class ZmtBuilder {
public:
    // Fields not given stay zero (empty texts, 1904-01-01 dates). A field name may be "#N"
    // for the N-th field (1-based). Throws std::invalid_argument for an unknown field.
    ZmtBuilder& Add(int16_t tableId, ZmtFields fields);
    // Writes every table into a new file at path (replacing one) and closes it.
    void Write(const std::string& path) const;
    // Writes into an open container (tests that keep the file open).
    void WriteInto(CFile& file) const;

private:
    const RecordLayout& Layout(int16_t tableId);
    std::map<int16_t, std::unique_ptr<RecordLayout>> m_layouts;
    std::vector<std::pair<int16_t, CRecord>> m_records;
};

}  // namespace testsupport
