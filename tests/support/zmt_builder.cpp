/*
 * Encodes each record as soon as it is added, so an unknown field name or a malformed date fails
 * at that Add call and not at writing. Finished records wait in one list in call order, and
 * writing groups them by table. Writing leaves the builder unchanged, so the same content can go
 * into several files.
 */
#include "tests/support/zmt_builder.h"

#include <cstdio>
#include <stdexcept>

#include "common/dates.h"
#include "oldformat/record_table.h"
#include "platform/win/file.h"

namespace testsupport {

uint32_t Seconds1904(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Three converted numbers are enough, leaving the time at midnight: "2024-05-02" passes,
    // "2024-05" converts two and throws.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3)
        throw std::invalid_argument("not a date: " + text);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    uint32_t seconds = 0;
    if (!DateRecToSeconds(st, seconds)) throw std::invalid_argument("date out of range: " + text);
    return seconds;
}

// Loads a table's layout on first request and then reuses it. The map holds pointers, so a
// returned reference stays valid while layouts of other tables are added.
const RecordLayout& ZmtBuilder::Layout(int16_t tableId) {
    auto& slot = m_layouts[tableId];
    if (!slot) slot = LoadRecordLayout(LoadFileDescriptor(tableId).recId);
    return *slot;
}

ZmtBuilder& ZmtBuilder::Add(int16_t tableId, ZmtFields fields) {
    CRecord rec(Layout(tableId));
    for (const auto& [name, value] : fields) {
        // "#3" is used directly as field number 3; a lone "#" is looked up as a name.
        const int field = name.size() > 1 && name[0] == '#' ? std::stoi(name.substr(1)) : rec.Field(name);
        const int16_t type = rec.Layout().Field(field).type;
        switch (value.kind) {
            case ZmtValue::kInt:
                if (type == kFieldDouble) rec.SetDouble(field, static_cast<double>(value.i));
                else rec.SetInt(field, value.i);
                break;
            case ZmtValue::kDouble:
                rec.SetDouble(field, value.d);
                break;
            case ZmtValue::kText:
                // The field's type, not the value's, decides here: text for a date field is parsed
                // into 1904 seconds.
                if (type == kFieldDate) rec.SetInt(field, Seconds1904(value.text));
                else rec.SetTextUtf8(field, value.text);
                break;
            case ZmtValue::kRaw:
                rec.SetText(field, value.text);
                break;
        }
    }
    m_records.emplace_back(tableId, std::move(rec));
    return *this;
}

void ZmtBuilder::WriteInto(CFile& file) const {
    // Holds pointers into m_records, valid because nothing changes that list during the write.
    // Records added to 7000, 1000, 7000 come out as both of 7000, then 1000, so each table is
    // opened once.
    std::map<int16_t, std::vector<const CRecord*>> byTable;
    std::vector<int16_t> order;
    for (const auto& [id, rec] : m_records) {
        if (!byTable.count(id)) order.push_back(id);
        byTable[id].push_back(&rec);
    }
    for (int16_t id : order) {
        CRecordTable table(file, id);
        for (const CRecord* rec : byTable[id]) table.Write(rec->Data());
        table.Close();
    }
}

void ZmtBuilder::Write(const std::string& path) const {
    CFile file(path.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::typeBinary);
    WriteInto(file);
    file.Close();
}

}  // namespace testsupport
