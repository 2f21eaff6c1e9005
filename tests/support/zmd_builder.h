// Builds small old-format company files (.zmd) for tests: records given field by field by
// name, written table by table through the record-table layer.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace testsupport {

// Windows-1251 bytes put into a counted string as they are (inner NUL bytes included).
struct ZmdRaw {
    std::string bytes;
};

// A field value: an integer (also dates as 1904 seconds), a double, UTF-8 text or raw bytes.
struct ZmdValue {
    std::variant<int64_t, double, std::string, ZmdRaw> v;
    ZmdValue(ZmdRaw r) : v(std::move(r)) {}
    ZmdValue(int x) : v(static_cast<int64_t>(x)) {}
    ZmdValue(long x) : v(static_cast<int64_t>(x)) {}
    ZmdValue(long long x) : v(static_cast<int64_t>(x)) {}
    ZmdValue(unsigned x) : v(static_cast<int64_t>(x)) {}
    ZmdValue(double x) : v(x) {}
    ZmdValue(const char* s) : v(std::string(s)) {}
    ZmdValue(std::string s) : v(std::move(s)) {}
};
using ZmdFields = std::vector<std::pair<std::string, ZmdValue>>;

// 1904 seconds of a date and time.
uint32_t Seconds1904(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

class ZmdBuilder {
public:
    // Adds a record to table `tableId`; unnamed fields are zero / empty. A name may carry
    // "#N" for the N-th field of that name ("Свободно#2"), or be "#N" for field number N.
    ZmdBuilder& Add(int16_t tableId, const ZmdFields& fields);
    // Writes every table into a new file at path (tables without records are not written).
    void Save(const std::string& path) const;

private:
    std::map<int16_t, std::vector<ZmdFields>> m_tables;
    std::vector<int16_t> m_order;
};

}  // namespace testsupport
