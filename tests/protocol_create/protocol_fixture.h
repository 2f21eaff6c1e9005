// A company database with a connection, a temporary folder for the files, and readers of
// what a protocol file holds.
#pragma once
#include "common/dates.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "protocol_create/protocol_writer.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"
#include "tests/support/company_seed.h"
#include "tests/support/template_db.h"

#include <functional>
#include <map>
#include <memory>

namespace pctest {

// The export password the tests' protocols carry.
inline const char* const kExportPassword = "Pa55-word";

class ProtocolTest : public testsupport::CompanyConnectionTest {
protected:
    void Seed(const std::function<void(pqxx::work&)>& fill) {
        pqxx::work tx(*m_conn);
        fill(tx);
        tx.commit();
    }

    std::string Path(const char* name = "p.zmt") const { return m_dir.File(name); }

    void Write(const std::vector<ProtocolDocument>& docs, bool settings = false, const char* name = "p.zmt") {
        ProtocolExportOptions options;
        options.exportPassword = kExportPassword;
        CreateProtocolFile(*m_conn, Path(name), docs, settings, options);
    }

    // Table names of the file's directory (read independently of the engine).
    std::set<std::string> TableNames(const char* name = "p.zmt") const {
        testreader::Container c(oftest::ReadBytes(Path(name)));
        std::set<std::string> out;
        for (auto& [n, pos] : c.Directory()) out.insert(n);
        return out;
    }

    // Reads every table of the file with the independent reader, which fails on any block
    // outside the file, loop or overlap between record files. Returns the tables read.
    size_t CheckStructure(const char* name = "p.zmt") const {
        std::map<std::string, int16_t> ids;
        for (int16_t id : CatalogueTableIds()) ids[LoadFileDescriptor(id).name] = id;
        testreader::Container c(oftest::ReadBytes(Path(name)));
        size_t n = 0;
        for (auto& [table, pos] : c.Directory()) {
            auto it = ids.find(table);
            if (it == ids.end()) {
                ADD_FAILURE() << "unknown table " << table;
                continue;
            }
            FileDescriptor d = LoadFileDescriptor(it->second);
            c.Read(pos, TableRecordSize(it->second), static_cast<uint32_t>(d.recordsPerBlock));
            ++n;
        }
        return n;
    }

    std::vector<CRecord> Read(int16_t tableId, const char* name = "p.zmt") const {
        CFile f(Path(name).c_str(), CFile::modeReadWrite | CFile::shareExclusive);
        CRecordTable t(f, tableId);
        std::vector<CRecord> out;
        // The records outlive the table, so they get a layout of their own.
        m_layouts.push_back(std::make_unique<RecordLayout>(t.GetRecordLayout()));
        CRecord r(*m_layouts.back());
        while (t.ReadNext(r.Data())) out.push_back(r);
        t.Close();
        f.Close();
        return out;
    }

    // Extra-column records as "table.column" -> values (text, or the number), in key order.
    struct UniAdd {
        int32_t key;
        std::string table, column, where, strvalue;
        int valkind;
        double fvalue;
    };
    std::vector<UniAdd> UniAdds(const char* name = "p.zmt") const {
        std::vector<UniAdd> out;
        for (const CRecord& r : Read(3050, name))
            out.push_back({static_cast<int32_t>(r.GetInt("key")), r.GetTextUtf8("tablename"), r.GetTextUtf8("colname"),
                           r.GetTextUtf8("strwhere") + r.GetTextUtf8("reserved"), r.GetTextUtf8("strvalue"),
                           static_cast<int>(r.GetInt("valkind")), r.GetDouble("fvalue")});
        return out;
    }

    oftest::TempDir m_dir;
    mutable std::vector<std::unique_ptr<RecordLayout>> m_layouts;
};

inline ProtocolDocument Doc(DocumentKind kind, const std::string& date, const std::string& number,
                            const std::string& stock = "", const std::string& to = "", const std::string& str = "") {
    ProtocolDocument d;
    d.date = date, d.number = number, d.stockcode = stock, d.tostockcode = to, d.strcode = str, d.kind = kind;
    return d;
}

// The old format's seconds for a date text, as the export computes them.
inline uint32_t Secs(const char* text) {
    uint32_t s = 0;
    COleDateTime dt;
    SYSTEMTIME st;
    if (ParseDateTimeText(text, dt, true, true) && dt.GetAsSystemTime(st)) DateRecToSeconds(st, s);
    return s;
}

}  // namespace pctest
