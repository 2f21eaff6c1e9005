// The closing dialog's flows, headless, against the real test server.
#include "app/not_connected.h"
#include "closing/ui/end_of_period.h"
#include "platform/mfc/testing.h"
#include "server/session.h"
#include "tests/closing/closing_fixture.h"
#include "tests/support/pg_fixture.h"

#include <gtest/gtest.h>

using namespace closingtest;
namespace ui = mfc::testing;

namespace {

// Compared in full below, so a change of wording in the dialog fails the test.
const char kNoCalculation[] =
    "Не е извършено пресмятане цена на потребление към тази дата. Първо пуснете едноименната функция.";

// LogIn is kept apart from SetUp so that a test can open the dialog with no session. Tests that
// need one call Seed() first, then LogIn().
class EndOfPeriodTest : public ClosingTest {
protected:
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before the rest goes on.
    void SetUp() override {
        ClosingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ui::EnsureApplication();
        ResetSession();
    }
    // The reverse order of SetUp: the session is reset first, while the base fixture is still in
    // place.
    void TearDown() override {
        ResetSession();
        ClosingTest::TearDown();
    }
    void LogIn() {
        g_pConnection = OpenSession(m_company);
        g_strServer = m_env->m_host;
        g_strDatabase = m_company;
        g_nUserCode = 200;
    }
    // Registers the driver before DoModal, because DoModal returns only when the dialog has ended.
    // After the driver a dialog that is still running is closed, or the test would hang; that path
    // gives IDCANCEL. A test that wants to know whether the dialog stayed open must therefore ask
    // inside its driver.
    std::intptr_t Run(ui::UiTestScope& scope, std::function<void(CDialog&)> driver) {
        scope.SetDialogDriver(142, [driver](CDialog& d) {
            driver(d);
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        CEndOfPeriod dlg;
        return dlg.DoModal();
    }
};

// No LogIn here. The flag stays false only if the driver never ran, so the CloseBox in Run was not
// reached either and IDCANCEL comes from the dialog itself.
TEST_F(EndOfPeriodTest, WithoutConnectionTellsSoAndCloses) {
    ui::UiTestScope scope;
    bool driven = false;
    EXPECT_EQ(Run(scope, [&](CDialog&) { driven = true; }), IDCANCEL);
    EXPECT_FALSE(driven);
    // ASSERT, not EXPECT: the next lines index the list, and an empty one must stop the test
    // first.
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].text, kNotConnectedText);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "Грешка");
    EXPECT_EQ(scope.MessageBoxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(EndOfPeriodTest, DateWithoutCalculationIsRefused) {
    Seed();  // a calculation ran on 31.12.2024 only
    LogIn();
    ui::UiTestScope scope;
    EXPECT_EQ(Run(scope, [&](CDialog& d) {
                  // One day before the seeded calculation, so the date itself is valid and only
                  // the calculation is lacking.
                  ui::TypeText(d, 1001, "30.12.2024");
                  ui::Click(d, IDOK);
              }),
              IDCANCEL);
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].text, kNoCalculation);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "Грешка");
    // A closing that ran would leave an archive beside the company's database; a count of one
    // shows that none was made.
    EXPECT_EQ(DatabasesLike().size(), 1u);
}

// A date that is no date says so, and the dialog stays open for another; nothing is closed.
TEST_F(EndOfPeriodTest, AnInvalidDateIsSaidToBeOne) {
    Seed();
    LogIn();
    // In turn: nothing typed, a day February lacks, month 13, a real date in the wrong notation,
    // 29 February outside a leap year, and day zero.
    for (const std::string typed : {"", "31.02.2026", "31.13.2024", "2024-12-31", "29.02.2023", "0.12.2024"}) {
        // A new scope for each text, so the count of one message below belongs to this attempt
        // alone.
        ui::UiTestScope scope;
        bool stillOpen = false;
        Run(scope, [&](CDialog& d) {
            ui::TypeText(d, 1001, typed);
            ui::Click(d, IDOK);
            stillOpen = d.IsModalRunning() && ui::IsEnabled(d, IDOK);
        });
        EXPECT_TRUE(stillOpen) << typed;
        ASSERT_EQ(scope.MessageBoxes().size(), 1u) << typed;
        EXPECT_EQ(scope.MessageBoxes()[0].text,
                  "Датата \"" + typed + "\" не е валидна. Въведете съществуваща дата във вида дд.мм.гггг.");
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Грешка");
    }
    EXPECT_EQ(DatabasesLike().size(), 1u);
}

// Other failures keep their own text: a statement the server refuses is no missing calculation.
TEST_F(EndOfPeriodTest, AServerErrorKeepsItsOwnText) {
    Seed();
    LogIn();
    // The connection stays good and the date has its calculation; only the lookup's table is gone,
    // so the failure comes from the server.
    Exec(m_company, "ALTER TABLE finishstock RENAME TO finishstock_gone");
    ui::UiTestScope scope;
    Run(scope, [&](CDialog& d) {
        ui::TypeText(d, 1001, "31.12.2024");
        ui::Click(d, IDOK);
    });
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "SQL Грешка");
    // PostgreSQL folds unquoted names to lower case, so its message says finishstock, while the
    // statement appended below it keeps the spelling finishStock.
    EXPECT_NE(scope.MessageBoxes()[0].text.find("finishstock"), std::string::npos) << scope.MessageBoxes()[0].text;
    EXPECT_NE(scope.MessageBoxes()[0].text.find("\nSQL Заявка: SELECT 1 FROM finishStock"), std::string::npos)
        << scope.MessageBoxes()[0].text;
    EXPECT_EQ(DatabasesLike().size(), 1u);
}

TEST_F(EndOfPeriodTest, CancelledConfirmationLeavesTheDialogOpen) {
    Seed();
    LogIn();
    ui::UiTestScope scope;
    // Queued before Run, since the confirmation appears while the dialog is running. With nothing
    // queued the closing goes ahead, as in the next test.
    scope.QueueAnswers({IDCANCEL});
    bool stillOpen = false;
    EXPECT_EQ(Run(scope, [&](CDialog& d) {
                  ui::TypeText(d, 1001, "31.12.2024");
                  ui::Click(d, IDOK);
                  stillOpen = d.IsModalRunning() && ui::IsEnabled(d, IDOK);
              }),
              IDCANCEL);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "Приключване.");
    EXPECT_EQ(scope.MessageBoxes()[0].Buttons(), static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(DatabasesLike().size(), 1u);
}

TEST_F(EndOfPeriodTest, ClosingRunsAndTheSessionReconnectsToTheNewDatabase) {
    Seed();
    LogIn();
    // Received in the evening of the closing day: in the opening stock even though a time of
    // day is typed with the date.
    Exec(m_company, "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
                    "('2024-12-31 18:00:00','R9','ART1','S1',1,1,5)");
    // A new connection may reuse the freed one's address; its server process tells them apart.
    const int before = g_pConnection->backendpid();
    ui::UiTestScope scope;
    std::string progress;
    EXPECT_EQ(Run(scope, [&](CDialog& d) {
                  ui::TypeText(d, 1001, "31.12.2024 10:00:00");
                  ui::Click(d, IDOK);
                  // Read inside the driver: the dialog is a local of Run and is gone once Run
                  // returns. The text is that of the last step shown.
                  progress = ui::TextOf(d, 1021);
              }),
              IDOK);
    ASSERT_EQ(scope.MessageBoxes().size(), 1u) << "no message after the confirmation";
    EXPECT_EQ(scope.MessageBoxes()[0].Icon(), static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(progress, "Макети на счетоводни операции ...");
    ASSERT_NE(g_pConnection, nullptr);
    EXPECT_NE(g_pConnection->backendpid(), before);
    pqxx::nontransaction t(*g_pConnection);
    // The new database bears the company's own name, so this would hold without any closing too;
    // the changed server process above shows that the session was reopened.
    EXPECT_EQ(std::string(t.exec("SELECT current_database()")[0][0].c_str()), m_company);
    EXPECT_EQ(t.exec("SELECT count(*) FROM hron WHERE number=0")[0][0].as<long>(), 3);
    // The casts fix the number of decimals, which makes the text comparison exact. The nine pieces
    // include the one from R9; a cut at the typed 10:00 would leave it out.
    EXPECT_EQ(std::string(t.exec("SELECT quantity::numeric(12,2)||' '||price::numeric(12,4) FROM stockitem WHERE "
                                 "stocknumber='0'")[0][0].c_str()),
              "9.00 2.2222");
    EXPECT_FALSE(ArchiveOf().empty());
}

TEST_F(EndOfPeriodTest, AnotherClientRefusesTheClosingAndTheSessionStays) {
    Seed();
    LogIn();
    // Must stay open for the whole of Run. The refusal names the client by this application_name.
    pqxx::connection other(testsupport::ConnStringFor(m_company) + " application_name=kasa-2");
    ui::UiTestScope scope;
    EXPECT_EQ(Run(scope, [&](CDialog& d) {
                  ui::TypeText(d, 1001, "31.12.2024");
                  ui::Click(d, IDOK);
              }),
              IDOK);
    // Gathered beforehand so that a wrong count prints every message that appeared.
    std::string shown;
    for (const auto& box : scope.MessageBoxes()) shown += box.caption + ": " + box.text + "\n";
    // The first box is the confirmation, the second the refusal. The dialog still ends with IDOK,
    // so its result does not tell whether the closing took place.
    ASSERT_EQ(scope.MessageBoxes().size(), 2u) << shown;
    EXPECT_EQ(scope.MessageBoxes()[1].caption, "Приключване.");
    EXPECT_NE(scope.MessageBoxes()[1].text.find("Към базата данни са свързани други клиенти:\n"), std::string::npos)
        << scope.MessageBoxes()[1].text;
    EXPECT_NE(scope.MessageBoxes()[1].text.find("kasa-2"), std::string::npos) << scope.MessageBoxes()[1].text;
    ASSERT_NE(g_pConnection, nullptr);
    pqxx::nontransaction t(*g_pConnection);
    EXPECT_EQ(t.exec("SELECT count(*) FROM hron")[0][0].as<long>(), 7);
    EXPECT_EQ(DatabasesLike().size(), 1u);
    // A refused closing must not leave the database shut to new connections.
    EXPECT_TRUE(AllowsConnections(m_company));
}

}  // namespace
