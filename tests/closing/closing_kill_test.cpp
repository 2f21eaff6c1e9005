// A closing whose process is killed midway, and the repair that the login, the database list
// and the next closing make of what it left behind; and a closing whose server connections sit
// in template1.
#include "app/login_dlg.h"
#include "closing/closing.h"
#include "platform/mfc/testing.h"
#include "server/session.h"
#include "server/unfinished_closing.h"
#include "tests/closing/closing_fixture.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace closingtest;
namespace ui = mfc::testing;

namespace {

// The progress titles in the order the closing shows them; a kill at a title is a kill after
// everything before it.
const char* const kTitles[] = {
    "Дневник за вх.контрол...", "Скл.разписки...", "Доставчици...", "Неразпределени безкасови плащания...",
    "Покупки...", "Клиенти...", "Неразпределени безкасови постъпления...", "Продажби...", "Предав.сведения...",
    "Скл.искания...", "Акт за брак...", "Дн.отчети...", "Заявки...", "Продукция...", "Пресмятане начални салда...",
    "Артикули...", "Сч.статии...", "Макети на счетоводни операции ...",
};

class KillAt : public ClosingStatus {
public:
    explicit KillAt(std::string title) : m_title(std::move(title)) {}
    void SetStatusText(const std::string& utf8) override {
        if (utf8 == m_title) ::raise(SIGKILL);
    }

private:
    std::string m_title;
};

class KilledClosingTest : public ClosingTest {
protected:
    // Runs the closing in a child process of its own that is killed at the title.
    void CloseAndKillAt(const std::string& title) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                pqxx::connection* session = OpenSession(m_company);
                KillAt status(title);
                ClosePeriod(&session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), &status);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);  // the title never came
        }
        int rc = 0;
        ASSERT_EQ(::waitpid(child, &rc, 0), child);
        ASSERT_TRUE(WIFSIGNALED(rc) && WTERMSIG(rc) == SIGKILL) << title << ": " << rc;
        // The server ends the dead client's sessions when it notices the closed sockets.
        for (int i = 0; i < 1200 && Count("postgres", "SELECT count(*) FROM pg_stat_activity WHERE left(datname, " +
                                                         std::to_string(m_company.size()) + ")=" +
                                                         Quoted(m_company)) > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    static std::string Quoted(std::string s) {
        SqlQuote(s, true);
        return s;
    }
    // Until the transaction ends, CREATE DATABASE ... TEMPLATE template0 waits for its lock.
    static void HoldTemplate0(pqxx::work& hold) {
        const pqxx::result comment =
            hold.exec("SELECT shobj_description(oid,'pg_database') FROM pg_database WHERE datname='template0'");
        hold.exec("COMMENT ON DATABASE template0 IS " +
                  (comment[0][0].is_null() ? std::string("NULL") : Quoted(comment[0][0].c_str())));
    }
    // Waits until a CREATE DATABASE waits for its lock; `then` (SQL over its pid) runs on it.
    bool WaitForCreateDatabase(const std::string& then) const {
        for (int i = 0; i < 1200; ++i) {
            if (Count("postgres", "SELECT count(*) FROM (SELECT pid" + then + " FROM pg_stat_activity WHERE "
                                  "wait_event_type='Lock' AND query LIKE 'CREATE DATABASE%') w") > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Runs the closing in a child process of its own, which exits with 0 when its server
    // connection broke, 1 when the closing returned, 2 on another failure. (A child, too,
    // because libpqxx keeps the result of a statement whose connection broke.)
    pid_t CloseInChild() {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                pqxx::connection* session = OpenSession(m_company);
                ClosePeriod(&session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), nullptr);
            } catch (const pqxx::broken_connection&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        return child;
    }
    // Kills the closing while the server is held in its CREATE DATABASE (a transaction of the
    // test keeps template0 locked meanwhile). The server then creates the database for the
    // dead client.
    void CloseAndKillWhileCreating() {
        pqxx::connection blocker(testsupport::ConnStringFor("postgres"));
        pqxx::work hold(blocker);
        HoldTemplate0(hold);
        const pid_t child = CloseInChild();
        ASSERT_GE(child, 0);
        const bool waiting = WaitForCreateDatabase("");
        ::kill(child, SIGKILL);
        int rc = 0;
        ASSERT_EQ(::waitpid(child, &rc, 0), child);
        hold.abort();
        ASSERT_TRUE(waiting) << "the closing never waited in CREATE DATABASE";
        ASSERT_TRUE(WIFSIGNALED(rc) && WTERMSIG(rc) == SIGKILL) << rc;
        const std::string temp = m_company + ".tmp";
        for (int i = 0; i < 1200 && DatabasesLike().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(DatabasesLike(), (std::vector<std::string>{m_company, temp}));
    }
    // Logs in as a user would; the login repairs what the dead closing left, lists the company
    // again and says what it did.
    void ExpectLoginRepairs() {
        ui::EnsureApplication();
        ResetSession();
        ui::UiTestScope scope;
        std::vector<std::string> listed;
        scope.SetDialogDriver(106, [&](CDialog& d) {
            ReleaseOnceTheDeadClosingsLockIsGone();  // from here on the leftovers are anybody's to repair
            ui::Click(d, 1);
            listed = ui::ComboItems(d, 1010);
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        CLoginDlg dlg;
        dlg.DoModal();
        ResetSession();
        EXPECT_NE(std::find(listed.begin(), listed.end(), m_company), listed.end());
        for (const std::string& name : listed) EXPECT_NE(name, m_company + ".tmp");
        ASSERT_EQ(scope.MessageBoxes().size(), 1u);
        const std::string& text = scope.MessageBoxes()[0].text;
        EXPECT_NE(text.find("отново приема връзки"), std::string::npos) << text;
        EXPECT_NE(text.find("временната база данни"), std::string::npos) << text;
        EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
        EXPECT_TRUE(AllowsConnections(m_company));
    }
    // Repairs on the connection that holds the closing's lock for the test: other tests'
    // repairs on the same server leave this company's leftovers alone, this one does not.
    std::string Repair() { return RepairUnfinishedClosings(Holder()); }
    pqxx::connection& Holder() {
        if (!m_holder) {
            m_holder.reset(new pqxx::connection(testsupport::ServiceConnStringFor("postgres")));
            pqxx::nontransaction t(*m_holder);
            t.exec("SELECT pg_advisory_lock_shared(" + ClosingLockArguments(m_company) + ")");
        }
        return *m_holder;
    }
    // The killed closing's server worker may hold its lock a while after the kill: wait until
    // the lock is free of everyone but the test, then let go of it, at once, not when the
    // holder's worker happens to end.
    void ReleaseOnceTheDeadClosingsLockIsGone() {
        pqxx::nontransaction t(Holder());
        const std::string args = "(" + ClosingLockArguments(m_company) + ")";
        t.exec("SELECT pg_advisory_unlock_shared" + args);
        for (int i = 0; i < 1200 && !t.exec("SELECT pg_try_advisory_lock" + args)[0][0].as<bool>(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.exec("SELECT pg_advisory_unlock_all()");
    }
    std::unique_ptr<pqxx::connection> m_holder;
};

TEST_F(KilledClosingTest, KilledAfterEachPhaseIsRepairedAndTheOldDataKept) {
    Seed();
    Holder();
    Exec("postgres", "COMMENT ON DATABASE " + SqlQuoteIdent(m_company) + " IS 'Фирма ''А'', главна книга'");
    const std::string temp = m_company + ".tmp";
    for (const char* title : kTitles) {
        SCOPED_TRACE(title);
        CloseAndKillAt(title);
        ASSERT_FALSE(AllowsConnections(m_company)) << "the kill left the company refusing connections";
        ASSERT_EQ(DatabasesLike(), (std::vector<std::string>{m_company, temp}));

        // A server worker still in the temporary database makes its drop wait for a later try.
        std::string note = Repair();
        for (int i = 0; i < 100 && DatabasesLike().size() > 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            note += "\n" + Repair();
        }
        EXPECT_NE(note.find("\"" + m_company + "\" отново приема връзки"), std::string::npos) << note;
        EXPECT_NE(note.find("временната база данни \"" + temp + "\""), std::string::npos) << note;
        EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
        EXPECT_TRUE(AllowsConnections(m_company));
        EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron"), 7);
        EXPECT_EQ(CommentOf(m_company), "Фирма 'А', главна книга");
        const std::string again = Repair();
        EXPECT_EQ(again.find(m_company), std::string::npos) << "nothing left to repair: " << again;
    }
    // And the company closes normally afterwards.
    m_session = OpenSession(m_company);
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), nullptr);
    EXPECT_FALSE(ArchiveOf().empty());
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron WHERE number=0"), 3);
}

// A running closing is left alone, and what an older program left unmarked (a company that
// refuses connections and its temporary database) is repaired all the same.
TEST_F(KilledClosingTest, RunningClosingIsLeftAloneAndUnmarkedLeftoversRepaired) {
    Seed();
    m_session = OpenSession(m_company);
    std::string whileRunning = "not called";
    struct Probe : ClosingStatus {
        std::function<void()> at;
        void SetStatusText(const std::string& t) override {
            if (t == "Покупки...") at();
        }
    } probe;
    probe.at = [&] {
        pqxx::connection c(testsupport::ServiceConnStringFor("postgres"));
        whileRunning = RepairUnfinishedClosings(c);
    };
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), &probe);
    EXPECT_EQ(whileRunning.find(m_company), std::string::npos) << whileRunning;
    EXPECT_FALSE(ArchiveOf().empty());

    Holder();
    const std::string temp = m_company + "3.tmp";
    testsupport::CreateDatabase(temp);
    Exec("postgres", "ALTER DATABASE " + SqlQuoteIdent(m_company) + " OWNER TO tavik_admin; ALTER DATABASE " +
                         SqlQuoteIdent(temp) + " OWNER TO tavik_admin; ALTER DATABASE " + SqlQuoteIdent(m_company) +
                         " WITH ALLOW_CONNECTIONS false; ALTER DATABASE " + SqlQuoteIdent(temp) +
                         " WITH ALLOW_CONNECTIONS false");
    const std::string note = Repair();
    EXPECT_NE(note.find("\"" + m_company + "\" отново приема връзки"), std::string::npos) << note;
    EXPECT_NE(note.find("\"" + temp + "\""), std::string::npos) << note;
    EXPECT_TRUE(AllowsConnections(m_company));
    for (const auto& db : DatabasesLike()) EXPECT_NE(db, temp);
}

// The login repairs it: the company is back in the list, and the user is told.
TEST_F(KilledClosingTest, LoginRepairsAndListsTheCompanyAgain) {
    Seed();
    Holder();
    CloseAndKillAt("Сч.статии...");
    ExpectLoginRepairs();
}

// Killed while the server creates the new database: the run had named it before, so the new
// database, unmarked and open to connections, is dropped like any other the run left.
TEST_F(KilledClosingTest, KilledWhileTheNewDatabaseIsCreatedIsRepairedAtTheLogin) {
    Seed();
    Holder();
    CloseAndKillWhileCreating();
    ASSERT_FALSE(AllowsConnections(m_company));
    EXPECT_TRUE(AllowsConnections(m_company + ".tmp"));
    ExpectLoginRepairs();
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron"), 7);
}

// The connection is lost while the server creates the new database: the run cannot know
// whether it exists, so its mark stays for the repair, and the company accepts connections.
TEST_F(KilledClosingTest, ConnectionLostWhileCreatingLeavesTheMarkForTheRepair) {
    Seed();
    Holder();
    pqxx::connection blocker(testsupport::ConnStringFor("postgres"));
    pqxx::work hold(blocker);
    HoldTemplate0(hold);
    const pid_t child = CloseInChild();
    ASSERT_GE(child, 0);
    EXPECT_TRUE(WaitForCreateDatabase(",pg_terminate_backend(pid)"));
    int rc = 0;
    ASSERT_EQ(::waitpid(child, &rc, 0), child);
    hold.abort();
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "the lost connection reaches the caller: " << rc;
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(RoleSettingsIn(m_company).rfind("application_name=zmt-closing 0 ", 0), 0u) << RoleSettingsIn(m_company);
    Repair();
    EXPECT_EQ(RoleSettingsIn(m_company), "");
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
}

// A database under the temporary name that the dead run did not create (it died before its
// CREATE DATABASE, and somebody made one of that name since) is not the run's: the repair
// leaves it, reopens the company and removes the mark. A mark of an older program that names no
// OID leaves it too, and says so.
TEST_F(KilledClosingTest, RepairDropsOnlyTheDatabaseTheRunCreated) {
    Seed();
    Holder();
    const std::string temp = m_company + ".tmp";
    for (const bool withOid : {true, false}) {
        SCOPED_TRACE(withOid ? "mark with an OID" : "mark without one");
        {
            pqxx::connection c(testsupport::ServiceConnStringFor("postgres"));
            pqxx::nontransaction t(c);
            t.exec(MarkClosingStatement(m_company, 0, withOid ? 123456789ul : 0ul));
            t.exec("ALTER DATABASE " + SqlQuoteIdent(m_company) + " WITH ALLOW_CONNECTIONS false");
            t.exec("CREATE DATABASE " + SqlQuoteIdent(temp));
        }
        const std::string note = Repair();
        EXPECT_NE(note.find("\"" + m_company + "\" отново приема връзки"), std::string::npos) << note;
        EXPECT_EQ(note.find("Изтрита е"), std::string::npos) << note;
        EXPECT_EQ(note.find("\"" + temp + "\" не е изтрита") != std::string::npos, !withOid) << note;
        EXPECT_EQ(DatabasesLike(), (std::vector<std::string>{m_company, temp}));
        EXPECT_TRUE(AllowsConnections(m_company));
        EXPECT_EQ(RoleSettingsIn(m_company), "");
        EXPECT_EQ(Repair().find(m_company), std::string::npos) << "nothing left to repair";
        backendtest::DropDatabaseQuietly(temp);
    }
}

// While another session keeps template0 locked, the new database is not created: the closing
// gives up after the lock time-out, naming the database and who holds it, and the company is
// online under its name as before.
TEST_F(KilledClosingTest, LockedTemplateEndsTheClosingBeforeAnythingIsCreated) {
    Seed();
    pqxx::connection blocker(testsupport::ConnStringFor("postgres"));
    pqxx::work hold(blocker);
    HoldTemplate0(hold);
    HoldFor holding(hold, std::chrono::seconds(40));
    std::string text = "not refused";
    try {
        CloseCompany(200);
    } catch (const ClosingRefused& e) {
        text = e.what();
    }
    holding.Release();
    EXPECT_NE(text.find("\"template0\" е заключена"), std::string::npos) << text;
    EXPECT_NE(text.find("свързан към \"postgres\""), std::string::npos) << text;
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(RoleSettingsIn(m_company), "");
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron"), 7);
}

// Server-level connections may go to template1 (the setting ServerDatabase): the closing's own
// connection and those of other workstations (their login lists) sit there while the new
// database is created, from template0.
using ServerSettingTest = ClosingTest;

TEST_F(ServerSettingTest, ServerConnectionsInTemplate1DoNotBlockTheClosing) {
    Seed();
    ASSERT_EQ(StoreServerSetting(setting::kServerDatabase, std::string("template1")), 0);
    pqxx::connection otherWorkstation(testsupport::ConnStringFor("template1"));
    CloseCompany(200);
    EXPECT_FALSE(ArchiveOf().empty());
    EXPECT_EQ(DatabasesLike().size(), 2u);
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron WHERE number=0"), 3);
}

}  // namespace
