/*
 * Turns named field values into in-memory records and writes them out as an old-format container
 * file. Add looks up the table's layout, converts each value to suit the field's type and stores
 * the record; Write later groups the stored records by table and passes them to CRecordTable.
 * Records keep the order of the Add calls, and Write changes nothing in the builder, so it can be
 * repeated.
 */
#include "tests/support/oldformat_builder.h"

#include <cstdio>
#include <stdexcept>

#include "common/dates.h"
#include "oldformat/record_table.h"
#include "platform/win/file.h"
#include "tests/support/date_rec.h"

namespace testsupport {

uint32_t Seconds1904(int year, int month, int day, int hour, int minute, int second) {
    uint32_t seconds = 0;
    if (!DateRecToSeconds(DateRec(year, month, day, hour, minute, second), seconds))
        throw std::invalid_argument("date outside 1904..2040");
    return seconds;
}

uint32_t Seconds1904(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Three numbers are enough: "2020-02-03" leaves the time at 00:00:00, and "2020-02-03 04:05"
    // leaves only the seconds at 0.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3)
        throw std::invalid_argument("not a date: " + text);
    return Seconds1904(y, mo, d, h, mi, s);
}

namespace {

int FieldNumber(const CRecord& rec, const std::string& name) {
    // A lone "#" is too short for this branch and falls through to the next one.
    if (name.size() > 1 && name[0] == '#') return std::stoi(name.substr(1));
    const size_t hash = name.find('#');
    if (hash != std::string::npos) return rec.Field(name.substr(0, hash), std::stoi(name.substr(hash + 1)));
    return rec.Field(name);
}

}  // namespace

const RecordLayout& OldFormatBuilder::Layout(int16_t tableId) {
    // Each layout is loaded once per table and held by pointer, so references to it stay valid as
    // the map grows.
    auto& slot = m_layouts[tableId];
    if (!slot) slot = LoadRecordLayout(LoadFileDescriptor(tableId).recId);
    return *slot;
}

OldFormatBuilder& OldFormatBuilder::Add(int16_t tableId, const Fields& fields) {
    CRecord rec(Layout(tableId));
    for (const auto& [name, value] : fields) {
        const int field = FieldNumber(rec, name);
        // The field's type matters as well as the value's kind: a plain 5 given to a double field
        // is stored as 5.0, and text given to a date field is parsed into seconds.
        const int16_t type = rec.Layout().Field(field).type;
        switch (value.kind) {
            case FieldValue::kInt:
                if (type == kFieldDouble) rec.SetDouble(field, static_cast<double>(value.i));
                else rec.SetInt(field, value.i);
                break;
            case FieldValue::kDouble:
                rec.SetDouble(field, value.d);
                break;
            case FieldValue::kText:
                if (type == kFieldDate) rec.SetInt(field, Seconds1904(value.text));
                else rec.SetTextUtf8(field, value.text);
                break;
            case FieldValue::kRaw:
                rec.SetText(field, value.text);
                break;
        }
    }
    m_records.emplace_back(tableId, std::move(rec));
    return *this;
}

void OldFormatBuilder::Write(const std::string& path) const {
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::typeBinary, &error))
        throw std::runtime_error("cannot create " + path);
    // Table by table, in the order the tables were first given.
    std::map<int16_t, std::vector<const CRecord*>> byTable;
    // The map sorts by table id, so the order of first appearance is kept separately. The id must
    // be tested before byTable[id] creates its entry.
    std::vector<int16_t> order;
    for (const auto& [id, rec] : m_records) {
        if (!byTable.count(id)) order.push_back(id);
        byTable[id].push_back(&rec);
    }
    for (int16_t id : order) {
        CRecordTable table(file, id);
        for (const CRecord* rec : byTable[id]) table.Write(rec->Data());
        // The tables share one file, so each is closed before the next is begun.
        table.Close();
    }
    file.Close();
}

}  // namespace testsupport
