// Protocols written by protocol creation from generated companies (every document kind, keys
// that collide across stocks and partners, packaging both ways, entries linked both ways) are
// accepted and reproduce the source rows column by column; what the receiver held before is
// left as it was; a closed period refuses the protocol with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "protocol_create/protocol_writer.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/protocol_generator.h"

namespace accepttest {
namespace {

using testsupport::GeneratedCompany;
using testsupport::GeneratedDocument;

// The master tables whose rows a protocol merges (stock movements, prices, accounts).
bool IsMaster(const std::string& table) {
    static const std::set<std::string> kMasters = {"article",  "articlebills", "articlestock", "stockinfo",
                                                   "topbill",  "partida",      "users",        "options",
                                                   "valutatable"};
    return kMasters.count(table) > 0;
}

// The value of `name=` in a difference line ("table: missing a=1|name=x|...").
std::string Field(const std::string& line, const std::string& name) {
    const size_t at = line.find("|" + name + "=") != std::string::npos ? line.find("|" + name + "=") + 1
                                                                        : line.find(" " + name + "=") + 1;
    if (at == 0) return "";
    const size_t from = at + name.size() + 1, to = line.find('|', from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class GeneratedRoundTripTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_seed = testsupport::GeneratorSeed();
        m_source = testsupport::UniqueDatabaseName();
        testsupport::CreateCompanyDatabase(m_source);
        m_sourceConn = std::make_unique<pqxx::connection>(testsupport::ServiceConnStringFor(m_source));
        pqxx::work tx(*m_sourceConn);
        testsupport::GeneratorOptions options;
        options.seed = m_seed;
        m_company = testsupport::GenerateCompany(tx, options);
        tx.commit();
    }
    void TearDown() override {
        m_sourceConn.reset();
        if (!m_source.empty()) testsupport::DropDatabase(m_source);
        AcceptTest::TearDown();
    }

    // Documents that travel together, picked in a seeded order until `limit`; each with its
    // group, and none that clashes with one already picked.
    std::vector<size_t> Choose(std::mt19937_64& rng, size_t limit, const std::set<size_t>& taken = {}) {
        std::vector<size_t> order(m_company.documents.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<size_t> chosen;
        for (size_t i : order) {
            if (chosen.size() >= limit) break;
            if (taken.count(i) || std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
            std::vector<size_t> tryIt = chosen;
            const auto& group = m_company.documents[i].group;
            // A group travels whole, in one protocol; documents whose keys meet in the old format
            // meet in the receiver too, whichever protocol brings them.
            const auto& clashes = m_company.documents[i].clashes;
            if (std::any_of(group.begin(), group.end(), [&](size_t m) { return taken.count(m) > 0; }) ||
                std::any_of(clashes.begin(), clashes.end(), [&](size_t m) { return taken.count(m) > 0; }))
                continue;
            if (group.empty()) tryIt.push_back(i);
            for (size_t member : group)
                if (std::find(tryIt.begin(), tryIt.end(), member) == tryIt.end()) tryIt.push_back(member);
            if (testsupport::ChoiceTravels(m_company, tryIt)) chosen = tryIt;
        }
        return chosen;
    }

    std::vector<GeneratedDocument> Documents(const std::vector<size_t>& chosen) const {
        std::vector<GeneratedDocument> out;
        for (size_t i : chosen) out.push_back(m_company.documents[i]);
        return out;
    }

    // Writes the chosen documents into the protocol file. Documents the writer refuses (it names
    // each) are left out, with their groups, and the rest written; `chosen` keeps what travels.
    void Write(std::vector<size_t>& chosen) {
        for (;;) {
            std::vector<ProtocolDocument> docs;
            for (size_t i : chosen) {
                const GeneratedDocument& g = m_company.documents[i];
                // As the list gives it: the server's timestamp text and the document's whole key.
                ProtocolDocument d;
                d.date = g.date;
                if (d.date.find('.') != std::string::npos) {
                    while (d.date.back() == '0') d.date.pop_back();
                    if (d.date.back() == '.') d.date.pop_back();
                }
                d.number = g.number;
                d.stockcode = g.stockcode;
                d.tostockcode = g.tostockcode;
                d.strcode = g.strcode;
                d.bankaccount = g.bankaccount;
                d.doctype = g.doctype;
                d.kind = g.kind;
                docs.push_back(d);
            }
            try {
                for (const ProtocolTextChange& c :
                     CreateProtocolFile(*m_sourceConn, m_path, docs, false, ProtocolExportOptions{}).changedTexts)
                    m_reported.push_back({c.column, c.from, c.to});
                return;
            } catch (const ProtocolRefusal& e) {
                std::set<size_t> out;
                for (size_t i : chosen) {
                    const GeneratedDocument& g = m_company.documents[i];
                    if (std::string(e.what()).find(DocumentName(g.kind, g.number, WholeSecondDate(g.date))) ==
                        std::string::npos)
                        continue;
                    out.insert(i);
                    out.insert(g.group.begin(), g.group.end());
                }
                if (out.empty()) throw;
                chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [&](size_t i) { return out.count(i) > 0; }),
                             chosen.end());
            }
        }
    }

    // The differences the receiving rules make on purpose, told by SQL over the receiver: an
    // analytic value becomes an item of its account's field (the generated source lacks those
    // items), and an order's service row of an article that is no service article becomes an
    // ordinary row.
    std::vector<std::string> Differences(const std::vector<size_t>& chosen) {
        std::vector<std::string> out;
        const std::vector<std::string> all =
            testsupport::CompareWithSource(*m_sourceConn, *m_conn, Documents(chosen), m_reported);
        pqxx::work tx(*m_conn);
        for (const std::string& d : all) {
            if (d.rfind("partida: unexpected ", 0) == 0) {
                const std::string bill = Field(d, "bill"), value = Field(d, "partida");
                const long field = std::lround(std::stod(Field(d, "fieldnumber")));
                if (tx.exec_params1("SELECT EXISTS (SELECT 1 FROM analyticlong WHERE bill=$1 AND fieldnumber=$2 AND "
                                    "longfieldcontent::text=$3) OR EXISTS (SELECT 1 FROM analyticdouble WHERE bill=$1 "
                                    "AND fieldnumber=$2 AND round(doublefieldcontent::numeric,6)::text=$3) OR EXISTS "
                                    "(SELECT 1 FROM analyticstring WHERE bill=$1 AND fieldnumber=$2 AND "
                                    "stringfieldcontent=$3)",
                                    bill, field, value)[0]
                        .as<bool>())
                    continue;
            }
            if (d.rfind("queryserviceitem: missing ", 0) == 0 || d.rfind("queryitem: unexpected ", 0) == 0) {
                if (!tx.exec_params1("SELECT EXISTS (SELECT 1 FROM article WHERE articlecode=$1 AND "
                                     "COALESCE(typeofitem,0)=1)",
                                     Field(d, "articlecode"))[0]
                         .as<bool>())
                    continue;
            }
            out.push_back(d);
        }
        return out;
    }

    std::string Names(const std::vector<size_t>& chosen) const {
        std::string s;
        for (size_t i : chosen) s += "\n  " + m_company.documents[i].Name();
        return s;
    }

    uint64_t m_seed = 0;
    std::string m_source;
    std::unique_ptr<pqxx::connection> m_sourceConn;
    GeneratedCompany m_company;
    std::vector<testsupport::TextChange> m_reported;  // by the writer, of every protocol written
};

// Two protocols of disjoint documents, one after the other, into one company: each arrives
// exactly, and the second leaves every document row of the first as it was.
TEST_F(GeneratedRoundTripTest, ProtocolsArriveExactlyAndLeaveWhatWasThere) {
    std::mt19937_64 rng(m_seed);
    std::vector<size_t> first = Choose(rng, m_company.documents.size() / 2);
    std::vector<size_t> second = Choose(rng, m_company.documents.size(), {first.begin(), first.end()});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    std::vector<size_t> arrived;
    for (auto* chosen : {&first, &second}) {
        const auto before = Snapshot(*m_conn);
        Write(*chosen);
        SCOPED_TRACE("documents:" + Names(*chosen));
        arrived.insert(arrived.end(), chosen->begin(), chosen->end());
        m_list = MemoryResultList();
        try {
            AcceptFile();
        } catch (const protocol_accept::Refusal& e) {
            std::string rows;
            for (const auto& row : m_list.RowsUtf8()) rows += "\n  " + row[0] + " " + row[1] + " " + row[2];
            FAIL() << e.what() << rows;
        }
        // The receiver holds what both protocols carried, exactly.
        for (const std::string& difference : Differences(arrived)) ADD_FAILURE() << difference;
        // Every row a document table held before is still there, unchanged.
        const auto after = Snapshot(*m_conn);
        for (const auto& [table, rows] : before) {
            if (IsMaster(table)) continue;
            const auto& now = after.at(table);
            for (const std::string& row : rows)
                EXPECT_GE(now.count(row), rows.count(row)) << table << ": " << row;
        }
    }
}

// A closing in the receiver at the earliest document's second: the protocol is refused, its
// document listed, and nothing is written.
TEST_F(GeneratedRoundTripTest, ClosedPeriodRefusesWithNothingWritten) {
    std::mt19937_64 rng(m_seed + 1);
    std::vector<size_t> chosen = Choose(rng, 12);
    const auto before = Snapshot(*m_conn);
    Write(chosen);
    ASSERT_GE(chosen.size(), 2u);
    std::vector<std::string> dates;
    for (size_t i : chosen) dates.push_back(m_company.documents[i].date.substr(0, 19));
    std::sort(dates.begin(), dates.end());
    // Closed up to the earliest document's second: that one is inside.
    Sql("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('" + dates.front() + "', 'Z1')");
    try {
        AcceptFile();
        ADD_FAILURE() << "accepted into a closed period";
    } catch (const protocol_accept::Refusal& e) {
        EXPECT_EQ(e.Kind(), protocol_accept::RefusalKind::kInClosedPeriod);
        ASSERT_EQ(m_list.GetItemCount(), 1);
    }
    auto after = Snapshot(*m_conn);
    after["finishstock"].clear();
    EXPECT_EQ(after, before);
}

// The generated documents accepted once, then moved to a quarter past their second at the
// receiver (a database keeps the server's time): the same protocol again, and each document's
// own protocol, are refused with the document listed, or (an unpaid copy that is there) change
// nothing; never a row stored twice.
TEST_F(GeneratedRoundTripTest, DocumentsHeldAtAFractionAreRefusedNotStoredTwice) {
    std::mt19937_64 rng(m_seed + 2);
    std::vector<size_t> chosen = Choose(rng, m_company.documents.size());
    Write(chosen);
    ASSERT_FALSE(chosen.empty());
    SCOPED_TRACE("documents:" + Names(chosen));
    AcceptFile();
    {
        pqxx::work tx(*m_conn);
        for (const auto& col : tx.exec("SELECT table_name, column_name FROM information_schema.columns WHERE "
                                       "table_schema = 'public' AND data_type LIKE 'timestamp%'")) {
            const std::string t = tx.quote_name(col[0].c_str()), n = tx.quote_name(col[1].c_str());
            tx.exec("UPDATE " + t + " SET " + n + " = date_trunc('second', " + n + ") + interval '0.25 second' WHERE " +
                    n + " IS NOT NULL");
        }
        tx.commit();
    }
    const auto held = Snapshot(*m_conn);
    std::vector<std::vector<size_t>> protocols = {chosen};
    for (size_t i : chosen) {
        std::vector<size_t> alone = m_company.documents[i].group;
        if (alone.empty()) alone.push_back(i);
        protocols.push_back(alone);
    }
    for (std::vector<size_t>& p : protocols) {
        Write(p);
        if (p.empty()) continue;
        SCOPED_TRACE("protocol of:" + Names(p));
        m_list = MemoryResultList();
        bool unpaidOnly = true;
        for (size_t i : p) unpaidOnly &= m_company.documents[i].kind == 21 || m_company.documents[i].kind == 31;
        try {
            AcceptFile();
            EXPECT_TRUE(unpaidOnly) << "accepted again";
        } catch (const protocol_accept::Refusal&) {
            EXPECT_EQ(m_list.GetItemCount(), 1);
        }
        EXPECT_EQ(Snapshot(*m_conn), held);
    }
}

}  // namespace
}  // namespace accepttest
