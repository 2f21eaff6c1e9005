// For any choice of documents: the protocol, accepted into an empty company, gives exactly the
// source rows of the chosen documents and of what belongs to them, or the write is refused
// naming every document concerned. Documents from the shared generator; the oracle is SQL over
// the source rows (CompareWithSource) and what each generated document says it needs.
#include "protocol_accept/importer.h"
#include "protocol_create/document_list.h"
#include "tests/protocol_create/protocol_fixture.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/protocol_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <map>
#include <random>
#include <set>

using namespace pctest;
using namespace testsupport;

namespace {

// The server prints a fraction of a second without trailing zeros.
std::string ServerDate(std::string date) {
    if (date.find('.') == std::string::npos) return date;
    while (date.back() == '0') date.pop_back();
    if (date.back() == '.') date.pop_back();
    return date;
}

class InvariantTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GeneratorOptions options;
        options.seed = GeneratorSeed();
        Seed([&](pqxx::work& tx) { m_company = GenerateCompany(tx, options); });
        // The list shows every generated document as a row of its own, with its whole key.
        pqxx::nontransaction ntx(*m_conn);
        pqxx::result rows = QueryProtocolDocuments(ntx, nullptr, nullptr, -1, 0);
        for (const GeneratedDocument& g : m_company.documents) {
            int found = 0;
            for (const auto& r : rows) {
                const ProtocolDocument d = ListedDocument(r);
                if (d.kind == g.kind && d.date == ServerDate(g.date) && d.number == g.number &&
                    d.stockcode == g.stockcode && d.tostockcode == g.tostockcode && d.strcode == g.strcode &&
                    d.bankaccount == g.bankaccount && d.doctype == g.doctype) {
                    if (!found++) m_listed.push_back(d);
                }
            }
            ASSERT_EQ(found, 1) << g.Name();
        }
        // Under every kind code: exactly the documents of the kinds its item stands for (2 and 3
        // with their unpaid forms, 0 all, the settings item and codes without an item none).
        for (long code = -1; code <= 32; ++code) {
            std::multiset<std::string> expected, got;
            for (const GeneratedDocument& g : m_company.documents) {
                const long item = g.kind == 21 ? 2 : g.kind == 31 ? 3 : g.kind;
                if (code == 0 || code == item) expected.insert(std::to_string(g.kind) + " " + g.number + " " + ServerDate(g.date));
            }
            for (const auto& r : QueryProtocolDocuments(ntx, nullptr, nullptr, -1, code)) {
                const ProtocolDocument d = ListedDocument(r);
                got.insert(std::to_string(d.kind) + " " + d.number + " " + d.date);
            }
            EXPECT_EQ(got, expected) << "kind code " << code;
        }
        // And in the list of the month its time falls in, fractions of the last second included,
        // never in the month before or after.
        std::map<std::string, std::vector<ProtocolDocument>> months;
        auto month = [&](int year, int m) -> const std::vector<ProtocolDocument>& {
            char key[16];
            std::snprintf(key, sizeof key, "%04d-%02d", year, m);
            auto it = months.find(key);
            if (it != months.end()) return it->second;
            static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const int last = m == 2 && year % 4 != 0 ? 28 : kDays[m - 1];
            char from[32], to[32];
            std::snprintf(from, sizeof from, "%s-01 00:00:00", key);
            std::snprintf(to, sizeof to, "%s-%02d 23:59:59", key, last);
            std::vector<ProtocolDocument>& docs = months[key];
            for (const auto& r : QueryProtocolDocuments(ntx, from, to, -1, 0)) docs.push_back(ListedDocument(r));
            return docs;
        };
        auto count = [](const std::vector<ProtocolDocument>& list, const ProtocolDocument& d) {
            return std::count_if(list.begin(), list.end(), [&](const ProtocolDocument& x) {
                return x.kind == d.kind && x.date == d.date && x.number == d.number && x.stockcode == d.stockcode &&
                       x.tostockcode == d.tostockcode && x.strcode == d.strcode && x.bankaccount == d.bankaccount &&
                       x.doctype == d.doctype;
            });
        };
        for (const ProtocolDocument& d : m_listed) {
            int year = 0, m = 0;
            // Years the format cannot hold are listed too; the months of 1904-2040 are checked.
            if (std::sscanf(d.date.c_str(), "%d-%d", &year, &m) != 2 || year < 1905 || year > 2039 ||
                d.date.find("BC") != std::string::npos)
                continue;
            EXPECT_EQ(count(month(year, m), d), 1) << "not in its month: " << d.number << " " << d.date;
            EXPECT_EQ(count(month(m == 1 ? year - 1 : year, m == 1 ? 12 : m - 1), d), 0) << d.number << " " << d.date;
            EXPECT_EQ(count(month(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1), d), 0) << d.number << " " << d.date;
        }
    }
    void TearDown() override {
        for (const std::string& db : m_targets) DropDatabase(db);
        ProtocolTest::TearDown();
    }

    // Writes the chosen documents; on success accepts the file into a fresh company and returns
    // the differences from the source; on a refusal checks that it names exactly the documents
    // concerned.
    void Check(const std::vector<size_t>& chosen, const std::string& what) {
        SCOPED_TRACE(what);
        std::remove(Path().c_str());
        std::vector<ProtocolDocument> docs;
        std::vector<GeneratedDocument> generated;
        for (size_t i : chosen) {
            docs.push_back(m_listed[i]);
            generated.push_back(m_company.documents[i]);
        }
        std::set<size_t> concerned;
        const bool travels = ChoiceTravels(m_company, chosen, &concerned);
        ProtocolExportOptions options;
        options.exportPassword = kExportPassword;
        ProtocolWriteResult result;
        try {
            result = CreateProtocolFile(*m_conn, Path(), docs, false, options);
        } catch (const ProtocolRefusal& e) {
            EXPECT_FALSE(travels) << e.what();
            std::set<size_t> named;
            for (size_t place : e.Documents()) named.insert(chosen.at(place));
            std::set<size_t> expected;
            for (size_t i : concerned)
                if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) expected.insert(i);
            EXPECT_EQ(named, expected) << e.what();
            for (size_t i : concerned)
                EXPECT_NE(std::string(e.what()).find(m_company.documents[i].number), std::string::npos)
                    << m_company.documents[i].Name() << "\n" << e.what();
            EXPECT_FALSE(std::ifstream(Path()).good());
            return;
        }
        ASSERT_TRUE(travels) << "written, yet it should have been refused";
        // Every text the generator made for the format to change is named, once it travels.
        std::vector<TextChange> reported;
        for (const ProtocolTextChange& c : result.changedTexts) reported.push_back({c.column, c.from, c.to});

        m_targets.push_back(UniqueDatabaseName());
        CreateCompanyDatabase(m_targets.back());
        pqxx::connection target(ServiceConnStringFor(m_targets.back()));
        {
            protocol_accept::MemoryResultList list;
            CFile file(Path().c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
            try {
                protocol_accept::ImportProtocolFile(target, list, file, nullptr);
            } catch (const std::exception& e) {
                std::string rows;
                for (const auto& r : list.RowsUtf8()) rows += "\n" + r[0] + " " + r[1] + " " + r[2];
                FAIL() << "not accepted: " << e.what() << rows;
            }
            file.Close();
        }
        for (const std::string& line : CompareWithSource(*m_conn, target, generated, reported))
            ADD_FAILURE() << line;
        std::remove(Path().c_str());
    }

    GeneratedCompany m_company;
    std::vector<ProtocolDocument> m_listed;  // as the list gives each generated document
    std::vector<std::string> m_targets;
};

TEST_F(InvariantTest, EveryChoiceArrivesWholeOrIsRefusedNamingItsDocuments) {
    const auto& docs = m_company.documents;
    std::vector<size_t> all(docs.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    Check(all, "every document");

    // Everything that can travel together: no document with a bad field, one of each clash.
    std::vector<size_t> whole;
    for (size_t i : all) {
        bool apart = false;
        for (size_t other : docs[i].clashes) apart |= std::find(whole.begin(), whole.end(), other) != whole.end();
        if (docs[i].problem.empty() && !apart) whole.push_back(i);
    }
    Check(whole, "every document that can travel");

    // Each hard case alone and with its partners.
    for (size_t i : all) {
        if (!docs[i].problem.empty()) Check({i}, "bad field of " + docs[i].Name());
        for (size_t other : docs[i].clashes)
            if (other > i) Check({i, other}, "clash of " + docs[i].Name());
        if (!docs[i].group.empty() && docs[i].group.front() == i) Check({i}, "part of a group " + docs[i].Name());
        // The goods documents of one key, one of each kind, share journal rows naming each kind:
        // alone, each carries the rows its kind owns and no other.
        if (docs[i].number == "J") Check({i}, "journal rows of the kind of " + docs[i].Name());
    }

    // Random choices, each written and accepted or refused: two of what can travel, two of
    // everything.
    std::mt19937_64 rng(m_company.seed);
    for (int round = 0; round < 4; ++round) {
        const std::vector<size_t>& from = round < 2 ? whole : all;
        std::vector<size_t> pick;
        for (size_t i : from)
            if (rng() % 3 == 0) pick.push_back(i);
        if (pick.empty()) pick.push_back(from.front());
        Check(pick, "random choice " + std::to_string(round));
    }
}

// Money documents that differ only in bank account or document type are documents of their
// own: each has its row in the list and its record in the file.
TEST_F(InvariantTest, MoneyDocumentsDifferingInAccountOrTypeEachTravel) {
    std::vector<ProtocolDocument> chosen;
    for (size_t i = 0; i < m_company.documents.size(); ++i) {
        const std::string& n = m_company.documents[i].number;
        if (n == "OV16" || n == "OV17" || n == "BT9" || n == "BT10") chosen.push_back(m_listed[i]);
    }
    ASSERT_EQ(chosen.size(), 8u);
    CreateProtocolFile(*m_conn, Path(), chosen, false, ProtocolExportOptions{});
    for (int16_t id : {23168, 23228, 24030, 24230}) EXPECT_EQ(Read(id).size(), 2u) << id;
    std::set<std::string> accounts;
    for (const CRecord& r : Read(23168)) accounts.insert(r.GetTextUtf8("bankNumber"));
    EXPECT_EQ(accounts, (std::set<std::string>{"BG11EUR", "BG22EUR"}));
}

// The settings export of the generated company holds every master record once (counted in the
// file as written against SQL over the source), or is refused naming the codes that would not
// arrive whole or would become one.
TEST_F(InvariantTest, SettingsExportCarriesEveryMasterRecordOrRefuses) {
    ProtocolExportOptions options;
    options.exportPassword = kExportPassword;
    try {
        CreateProtocolFile(*m_conn, Path("s.zmd"), {}, true, options);
        ADD_FAILURE() << "written with codes beyond their field";
    } catch (const ProtocolRefusal& e) {
        for (const char* code : {"stockinfo.stockcode \"STOCK-123456\"", "article.articlecode \"A234567890123456\""})
            EXPECT_NE(std::string(e.what()).find(code), std::string::npos) << code << "\n" << e.what();
    }
    Seed([](pqxx::work& tx) {
        tx.exec("DELETE FROM articlestock WHERE articlecode='A234567890123456' OR stockcode='STOCK-123456'");
        tx.exec("DELETE FROM article WHERE articlecode='A234567890123456'");
        tx.exec("DELETE FROM articlebills WHERE articlecode='A234567890123456'");
        tx.exec("DELETE FROM stockinfo WHERE stockcode='STOCK-123456'");
    });
    CreateProtocolFile(*m_conn, Path("s.zmd"), {}, true, options);
    auto count = [&](const char* table) {
        pqxx::nontransaction tx(*m_conn);
        return tx.exec1(std::string("SELECT count(*) FROM ") + table)[0].as<size_t>();
    };
    const std::pair<int16_t, const char*> tables[] = {{2452, "users"},     {7000, "stockinfo"}, {7100, "article"},
                                                      {7300, "customer"},  {7200, "vendor"},    {1000, "topbill"},
                                                      {1001, "topbillanalytic"}};
    for (const auto& [id, table] : tables) EXPECT_EQ(Read(id, "s.zmd").size(), count(table)) << table;

    Seed([](pqxx::work& tx) {
        SeedArticle(tx, "Z23456789012345X", "Първа");
        SeedArticle(tx, "Z23456789012345Y", "Втора");
    });
    try {
        CreateProtocolFile(*m_conn, Path("t.zmd"), {}, true, options);
        ADD_FAILURE() << "written";
    } catch (const ProtocolRefusal& e) {
        EXPECT_NE(std::string(e.what()).find("\"Z23456789012345X\" и \"Z23456789012345Y\""), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(std::ifstream(Path("t.zmd")).good());
}

TEST_F(InvariantTest, TextsTheFormatChangesAreNamedWithBothValues) {
    size_t tx = SIZE_MAX;
    for (size_t i = 0; i < m_company.documents.size(); ++i)
        if (m_company.documents[i].number == "TX") tx = i;
    ASSERT_NE(tx, SIZE_MAX);
    ProtocolExportOptions options;
    ProtocolWriteResult result = CreateProtocolFile(*m_conn, Path(), {m_listed[tx]}, false, options);
    std::map<std::string, ProtocolTextChange> byColumn;
    for (const ProtocolTextChange& c : result.changedTexts) byColumn[c.column + "=" + c.from] = c;
    for (const auto& [column, value] : m_company.changedTexts) {
        auto it = byColumn.find(column + "=" + value);
        ASSERT_NE(it, byColumn.end()) << column;
        EXPECT_NE(it->second.document.find("TX"), std::string::npos);
        EXPECT_NE(it->second.to, value);
    }
    EXPECT_EQ(byColumn.at("vendor.name=Müller Łódź GmbH").to, "M?ller ??d? GmbH");
    EXPECT_EQ(byColumn.at("article.artnotice=" + std::string(400, 'n')).to, std::string(255, 'n'));
}

}  // namespace
