/*
 * Collects test records as name and value pairs and encodes them only when the file is saved.
 * Adding just queues the fields, so names are resolved and values converted in Save, once the
 * table's record layout is at hand. Tables are written in the order they were first added, and
 * records within a table in the order of their Add calls.
 */
#include "tests/support/zmd_builder.h"

#include <stdexcept>

#include "common/dates.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "platform/win/file.h"

namespace testsupport {

uint32_t Seconds1904(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME rec{};
    rec.wYear = static_cast<WORD>(year);
    rec.wMonth = static_cast<WORD>(month);
    rec.wDay = static_cast<WORD>(day);
    rec.wHour = static_cast<WORD>(hour);
    rec.wMinute = static_cast<WORD>(minute);
    rec.wSecond = static_cast<WORD>(second);
    uint32_t s = 0;
    if (!DateRecToSeconds(rec, s)) throw std::invalid_argument("date outside 1904..2040");
    return s;
}

ZmdBuilder& ZmdBuilder::Add(int16_t tableId, const ZmdFields& fields) {
    // The map iterates by table number, so first use is noted separately: adding to 7000, 1000,
    // 7000 saves 7000 first, then 1000.
    if (!m_tables.count(tableId)) m_order.push_back(tableId);
    m_tables[tableId].push_back(fields);
    return *this;
}

namespace {

// "#3" yields 3 without a layout lookup, while "Свободно#2" asks the layout for the second field
// of that name. Anything but a number after "#" makes std::stoi throw.
int FieldNumber(const CRecord& rec, const std::string& name) {
    if (!name.empty() && name[0] == '#') return std::stoi(name.substr(1));
    size_t hash = name.find('#');
    if (hash != std::string::npos) return rec.Field(name.substr(0, hash), std::stoi(name.substr(hash + 1)));
    return rec.Field(name);
}

}  // namespace

void ZmdBuilder::Save(const std::string& path) const {
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::typeBinary, &error))
        throw std::runtime_error("cannot create " + path);
    for (int16_t id : m_order) {
        CRecordTable table(file, id);
        CRecord rec(table.GetRecordLayout());
        for (const ZmdFields& fields : m_tables.at(id)) {
            // One record buffer serves the whole table; uncleared, fields left unnamed would keep
            // the previous record's values.
            rec.Clear();
            for (const auto& [name, value] : fields) {
                int f = FieldNumber(rec, name);
                const int16_t type = rec.Layout().Field(f).type;
                if (auto* i = std::get_if<int64_t>(&value.v)) {
                    // Lets a test write 5 for a double field and have 5.0 stored.
                    if (type == kFieldDouble) rec.SetDouble(f, static_cast<double>(*i));
                    else rec.SetInt(f, *i);
                } else if (auto* d = std::get_if<double>(&value.v)) {
                    rec.SetDouble(f, *d);
                } else if (auto* r = std::get_if<ZmdRaw>(&value.v)) {
                    rec.SetText(f, r->bytes);
                } else {
                    rec.SetTextUtf8(f, std::get<std::string>(value.v));
                }
            }
            table.Write(rec.Data());
        }
        table.Close();
    }
    file.Close();
}

}  // namespace testsupport
