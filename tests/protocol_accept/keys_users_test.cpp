// What used to be lost or blocked: journal and template rows that share an account and part
// name, analytic items already there, login names taken, two runs of one protocol at once, and
// server errors that merely contain a keyword.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

using Rows = std::vector<std::vector<std::string>>;
const char kDay[] = "2024-03-05";

TEST_F(AcceptTest, JournalAndTemplateRowsOnOneAccountAndPartNameAllArrive) {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    b.Add(1000, {{"bill", "702"}, {"name", "Приходи"}});
    const struct {
        const char* bill;
        int row;
        double sum;
    } rows[] = {{"501", 1, 60.0}, {"501", 2, 40.0}, {"702", 3, -100.0}};
    for (const auto& r : rows) {
        b.Add(1205, {{"date", kDay}, {"number", 8}, {"bill", r.bill}, {"rowNumber", r.row}, {"sum", r.sum},
                     {"partName", "К1"}});
        b.Add(2100, {{"macros", "M1"}, {"bill", r.bill}, {"rowNumber", r.row}, {"sum", r.sum}, {"partName", "К1"}});
    }
    b.Add(1200, {{"date", kDay}, {"number", 8}, {"itemSum", 100.0}});
    Accept(b);
    EXPECT_EQ(Value("SELECT count(*) || '|' || sum(sum) FROM hron"), "3|0.000000");
    EXPECT_EQ(Value("SELECT count(*) || '|' || sum(sum) FROM macros"), "3|0.000000");
}

TEST_F(AcceptTest, AnalyticItemThatIsThereAlreadyIsNotAddedAgain) {
    // Fields whose type the item comparison does not cover: a long of general type 0 and a
    // string of type 1.
    Sql("INSERT INTO topbill VALUES ('411', 'Клиенти', 1, 2)");
    Sql("INSERT INTO topbillanalytic VALUES ('411', 1, 'Номер', 1, 0, 1, 0, 10), ('411', 2, 'Текст', 2, 0, 1, 1, 32)");
    Sql("INSERT INTO partida VALUES ('411', 1, '15'), ('411', 2, 'Обект')");
    OldFormatBuilder b;
    for (int number : {1, 2}) {
        b.Add(1205, {{"date", kDay}, {"number", number}, {"bill", "411"}, {"rowNumber", 1}, {"sum", 1.0}});
        b.Add(1210, {{"date", kDay}, {"number", number}, {"bill", "411"}, {"rowNumber", 1}, {"fieldNumber", 1},
                     {"longFieldContent", number == 1 ? 15 : 16}});
        // Two entries with the same value of a field the database has no item for yet.
        b.Add(1210, {{"date", kDay}, {"number", number}, {"bill", "411"}, {"rowNumber", 1}, {"fieldNumber", 3},
                     {"longFieldContent", 77}});
        b.Add(1212, {{"date", kDay}, {"number", number}, {"bill", "411"}, {"rowNumber", 1}, {"fieldNumber", 2},
                     {"stringFieldContent", "Обект"}});
        b.Add(1200, {{"date", kDay}, {"number", number}, {"itemSum", 1.0}});
    }
    EXPECT_EQ(Refusal(b), "");
    EXPECT_EQ(Value("SELECT string_agg(fieldnumber || ':' || partida, ',' ORDER BY fieldnumber, partida) FROM partida"),
              "1:15,1:16,2:Обект,3:77");
    EXPECT_EQ(Count("analyticlong"), 4);
    EXPECT_EQ(Count("analyticstring"), 2);
}

TEST_F(AcceptTest, TakenLoginNamesGetAFreeOneAndLaterProtocolsStillArrive) {
    Sql("INSERT INTO users (usercode, name, username, userposition) VALUES (1, 'Петър', 'Иван', 2), "
        "(3, 'Трети', 'treti', 2), (4, 'Четвърти', 'user40', 2), (10, 'Друг', 'user11', 2)");
    auto protocol = [](const std::string& receipt) {
        OldFormatBuilder b;
        b.Add(2452, {{"userCode", 2}, {"userName", "Иван"}, {"password", "p"}});  // free code, login taken
        b.Add(2452, {{"userCode", 3}, {"userName", "Нов"}});  // code taken: a new user 11, login user11 taken
        b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", receipt}, {"stockCode", "S1"}, {"userCode", 2}});
        // A placeholder user 40, whose login user40 is taken.
        b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", receipt + "b"}, {"stockCode", "S1"}, {"userCode", 40}});
        return b;
    };
    Accept(protocol("R1"));
    EXPECT_EQ(Value("SELECT string_agg(usercode || ':' || name || ':' || username, ',' ORDER BY usercode) FROM users "
                    "WHERE usercode IN (2, 11, 40)"),
              "2:Иван:Иван2,11:Нов:user112,40:user40:user402");
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"Иван2", "", "Потребител Иван: името за вход Иван е заето", ""},
                                       {"user112", "", "Потребител Нов: името за вход user11 е заето", ""},
                                       {"R1", "01.04.2024", "Складова р-ка", "0.00"},
                                       {"R1b", "01.04.2024", "Складова р-ка", "0.00"},
                                       {"user402", "", "Потребител user40: името за вход user40 е заето", ""}}));
    // The same users in the branch's next protocol are found by their codes and names.
    m_list = MemoryResultList();
    EXPECT_EQ(Refusal(protocol("R2")), "");
    EXPECT_EQ(Count("users"), 7);
    EXPECT_EQ(Count("stockreceipt", "usercode = 2"), 2);
}

// A second run of the same protocol waits for the first, then finds its documents.
TEST_F(AcceptTest, TwoRunsOfOneProtocolAtOnceCommitItOnce) {
    OldFormatBuilder b;
    b.Add(23115, {{"customerCode", "C1"}, {"dateOfDoc", kDay}, {"numbOfdoc", "B1"}, {"typeOfdoc", 1},
                  {"valQty", 100.0}, {"rate", 1.95583}});
    b.Add(23168, {{"dateOfDoc", kDay}, {"numbOfdoc", "O1"}, {"valQty", 5.0}});
    b.Write(m_path);
    const std::string second = m_dir + "/second.zmt";
    b.Write(second);

    // The first run stops before its commit until released.
    struct Holding : Observer {
        std::promise<void> reached, release;
        void OnStep(int step, int16_t t) override {
            Observer::OnStep(step, t);
            if (step != 0) return;
            reached.set_value();
            release.get_future().wait();
        }
    } holding;
    auto first = std::async(std::launch::async, [&] {
        CFile file(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        MemoryResultList list;
        protocol_accept::ImportProtocolFile(*m_conn, list, file, &holding);
        file.Close();
    });
    holding.reached.get_future().wait();

    pqxx::connection other(m_connString);
    auto secondRun = std::async(std::launch::async, [&]() -> std::string {
        CFile file(second.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        MemoryResultList list;
        try {
            protocol_accept::ImportProtocolFile(other, list, file);
        } catch (const protocol_accept::Refusal& e) {
            return e.what();
        }
        return "accepted";
    });
    // Released only once the second run waits for the lock.
    pqxx::connection watcher(m_connString);
    for (int i = 0; i < 600; ++i) {
        pqxx::work tx(watcher);
        if (tx.exec1("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted")[0].as<long>() == 1)
            break;
        tx.commit();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    holding.release.set_value();
    first.get();
    EXPECT_EQ(secondRun.get(), "duplicate");
    EXPECT_EQ(Count("incomedocval"), 1);
    EXPECT_EQ(Count("otherincomesval"), 1);
}

// A server error is never taken for a refusal because of the words in its message.
TEST_F(AcceptTest, ServerErrorsWithKeywordsInTheirTextAreNoRefusals) {
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'duplicate missing "
        "infinperiod' USING ERRCODE = 'unique_violation'; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON invoice FOR EACH ROW EXECUTE FUNCTION refuse()");
    OldFormatBuilder b;
    b.Add(7700, {{"date", kDay}, {"invoiceNumber", "1"}, {"stockCode", "S1"}, {"total", 1.0}});
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::Refusal&) {
        ADD_FAILURE() << "taken for a refusal";
    } catch (const pqxx::sql_error& e) {
        // Replayed one statement at a time: the record is named by its document, the server's
        // code kept.
        EXPECT_EQ(e.sqlstate(), "23505");
        EXPECT_NE(std::string(e.what()).find("Таблица 7700 (Invoice), Ф-ра продажба: date "), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(", invoiceNumber 1: "), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count("invoice"), 0);
}

}  // namespace
}  // namespace accepttest
