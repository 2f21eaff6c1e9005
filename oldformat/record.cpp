/*
 * Reads and writes typed values inside a record's byte image at the offsets its layout gives. The
 * accessors pass through Checked, which vets the field number and the type before an offset is
 * used, and the overloads by name first turn the name into a number with Field. The record keeps
 * only a pointer to the layout, so the layout must outlive it. Numbers are moved with memcpy
 * because a field's offset need not be aligned for its type.
 */
#include "oldformat/record.h"

#include "common/codepage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The link type has id 0, apart from the run 11 to 17, so it needs its own test.
bool IsInt(int16_t t) { return t == kFieldLink || (t >= kFieldChar && t <= kFieldDate); }
bool IsDouble(int16_t t) { return t == kFieldDouble; }
bool IsText(int16_t t) { return t == kFieldPString; }

}  // namespace

// FindField reports a miss as 0, which can't be a field number because they start at 1.
int CRecord::Field(const std::string& name, int occurrence) const {
    int n = m_layout->FindField(name, occurrence);
    if (n == 0) throw std::invalid_argument("no field '" + name + "' in this layout");
    return n;
}

// The predicate accepts every type, so only the number is checked; reading the bytes correctly is
// up to the caller.
uint8_t* CRecord::FieldData(int field) {
    return m_data.data() + Checked(field, [](int16_t) { return true; }).offset;
}

const uint8_t* CRecord::FieldData(int field) const {
    return m_data.data() + Checked(field, [](int16_t) { return true; }).offset;
}

// The range test comes first so that a bad number gives std::invalid_argument and not the layout's
// std::out_of_range. With five fields, 0 and 6 both throw.
const FieldDescriptor& CRecord::Checked(int field, bool (*kind)(int16_t)) const {
    if (field < 1 || field > m_layout->FieldCount()) throw std::invalid_argument("no field " + std::to_string(field) + " in this layout");
    const FieldDescriptor& f = m_layout->Field(field);
    if (!kind(f.type)) throw std::invalid_argument("field '" + f.nameUtf8 + "' holds another kind of value");
    return f;
}

// The type decides width and sign: a stored byte 0xFF reads as -1 for kFieldChar and as 255 for
// kFieldByte.
int64_t CRecord::GetInt(int field) const {
    const FieldDescriptor& f = Checked(field, IsInt);
    const uint8_t* p = m_data.data() + f.offset;
    switch (f.type) {
        case kFieldChar: return static_cast<int8_t>(p[0]);
        case kFieldByte: return p[0];
        case kFieldShort: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case kFieldUShort: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case kFieldLong: { int32_t v; std::memcpy(&v, p, 4); return v; }
        // Links, unsigned longs and dates: widening from uint32_t keeps large values positive, so
        // 0xFFFFFFFF gives 4294967295.
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// Keeps only the low bits that fit and reports no overflow: 70000 in a 16-bit field is stored as
// 4464. Signed and unsigned types of one width share a case because their bits are the same.
void CRecord::SetInt(int field, int64_t value) {
    const FieldDescriptor& f = Checked(field, IsInt);
    uint8_t* p = m_data.data() + f.offset;
    switch (f.type) {
        case kFieldChar: case kFieldByte: p[0] = static_cast<uint8_t>(value); break;
        case kFieldShort: case kFieldUShort: { auto v = static_cast<uint16_t>(value); std::memcpy(p, &v, 2); break; }
        default: { auto v = static_cast<uint32_t>(value); std::memcpy(p, &v, 4); break; }
    }
}

double CRecord::GetDouble(int field) const {
    const FieldDescriptor& f = Checked(field, IsDouble);
    double v;
    std::memcpy(&v, m_data.data() + f.offset, 8);
    return v;
}

void CRecord::SetDouble(int field, double value) {
    const FieldDescriptor& f = Checked(field, IsDouble);
    std::memcpy(m_data.data() + f.offset, &value, 8);
}

std::string CRecord::GetText(int field) const {
    const FieldDescriptor& f = Checked(field, IsText);
    const uint8_t* p = m_data.data() + f.offset;
    // The stored length isn't relied on: with a size of 16, a length byte of 200 still yields 15
    // characters and the read stays inside the field.
    size_t n = std::min<size_t>(p[0], static_cast<size_t>(f.size - 1));
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

void CRecord::SetText(int field, const std::string& cp1251) {
    const FieldDescriptor& f = Checked(field, IsText);
    uint8_t* p = m_data.data() + f.offset;
    size_t n = std::min<size_t>(cp1251.size(), static_cast<size_t>(f.size - 1));
    // Clearing the whole field first leaves no tail of a longer earlier text behind the new one.
    std::memset(p, 0, static_cast<size_t>(f.size));
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, cp1251.data(), n);
}

// Builds a fresh counted string from GetText's result, so the converter sees the clipped length
// and not the stored length byte.
std::string CRecord::GetTextUtf8(int field) const {
    std::string cp1251 = GetText(field);
    std::string pstr(1, static_cast<char>(cp1251.size()));
    pstr += cp1251;
    std::string out;
    PStrToUtf8(pstr.c_str(), out, false);
    return out;
}

void CRecord::SetTextUtf8(int field, const std::string& utf8) {
    const FieldDescriptor& f = Checked(field, IsText);
    // Cleared before the conversion for the same reason as in SetText.
    std::memset(m_data.data() + f.offset, 0, static_cast<size_t>(f.size));
    Utf8ToPStr(utf8.c_str(), m_data.data() + f.offset, f.size);
}
