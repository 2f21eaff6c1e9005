// The accept-protocol screen headless: opened by the main frame's command, then one run per
// test through its button, with the file dialog and message boxes answered by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <limits>
#include <unistd.h>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "platform/mfc/testing.h"
#include "platform/win/file.h"
#include "protocol_accept/importer.h"
#include "protocol_accept/ui/protocol_import.h"
#include "server/session.h"
#include "tests/protocol_accept/shared_header.h"
#include "tests/support/oldformat_builder.h"
#include "tests/support/template_db.h"

namespace {

namespace ui = mfc::testing;
using testsupport::OldFormatBuilder;
using Rows = std::vector<std::vector<std::string>>;

// The source is UTF-8 and Status is compared with these literals directly, while list cells and
// the document title need AnsiToUtf8Text first.
const char kClickToStart[] = "Щракнете бутона \"Приеми протокол\", за да изберете и приемете протокол.";
const char kDone[] = "ПРИЕМАНЕТО ЗАВЪРШИ!";
const char kFileUnavailable[] = "Файлът е недостъпен за работа!";

// The fixture works through globals: g_pConnection, the Screens() registry and theApp.m_pMainWnd.
// SetUp fills them and TearDown takes them back, so that one test's screen does not reach the
// next.
class AcceptScreenTest : public testsupport::CompanyDatabaseTest {
protected:
    void SetUp() override {
        CompanyDatabaseTest::SetUp();
        // The base may skip the test, but its return leaves only the base's SetUp; without this
        // check the rest would go on with no database.
        if (IsSkipped()) return;
        // mkdtemp replaces the six X in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/accept-screen.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Just the name: no file exists until a test writes one.
        m_path = m_dir + "/p.zmt";
        ui::EnsureApplication();
        m_ui = std::make_unique<ui::UiTestScope>();
        ResetSession();
        // Count queries through this same connection, and one test deletes it and leaves null to
        // play an unreachable server.
        g_pConnection = new pqxx::connection(m_connString);
        // The screen is registered before ID_ACCEPT_PROTOCOL is sent below, so that the command
        // finds something to open.
        Screens().acceptProtocol = AcceptProtocolScreen();
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        theApp.m_pMainWnd = m_frame;
        m_frame->ShowWindow(SW_SHOW);
        ui::SendCommand(*m_frame, ID_ACCEPT_PROTOCOL);
        auto children = m_frame->GetMDIChildFrames();
        ASSERT_EQ(children.size(), 1u);
        ASSERT_EQ(static_cast<CChildFrame*>(children[0])->m_nViewId, 147);
        // The cast gives null when another kind of view is active, and the ASSERT then stops
        // before a test body uses it.
        m_view = dynamic_cast<CProtocolImport*>(children[0]->GetActiveView());
        ASSERT_NE(m_view, nullptr);
        // The driver reads m_path when the dialog is asked for, not now. An empty optional would
        // play a cancelled dialog.
        m_ui->SetFileDialogDriver([this](const ui::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    }
    // GoogleTest calls this even when SetUp was skipped or stopped at an ASSERT, hence the checks
    // for a main window and a folder.
    void TearDown() override {
        if (theApp.m_pMainWnd) {
            CWnd* main = theApp.m_pMainWnd;
            // Cleared before the destruction, so that code run by it does not find a dying main
            // window through theApp.
            theApp.m_pMainWnd = nullptr;
            main->DestroyWindow();
        }
        // Qt deletes deleteLater() objects when their DeferredDelete event is delivered. No event
        // loop runs here, so the events of all receivers are delivered by hand, while the UI scope
        // still stands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetSession();
        Screens() = ScreenRegistry();
        m_ui.reset();
        if (!m_dir.empty()) {
            std::string cmd = "rm -rf '" + m_dir + "'";
            // A folder that cannot be removed does not change the test's result.
            if (std::system(cmd.c_str()) != 0) {}
        }
        // Last, mirroring SetUp, where the base came first because it supplies m_connString.
        CompanyDatabaseTest::TearDown();
    }

    // The acceptance has run to its end when this returns; the tests read status, list and
    // database straight after it.
    void Click() { ui::Click(*m_view, 1025); }
    std::string Status() { return ui::TextOf(*m_view, 1000); }
    bool ButtonEnabled() { return ui::IsEnabled(*m_view, 1025); }
    Rows ListRows() {
        Rows rows;
        for (int i = 0; i < m_view->m_list.GetItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < 4; ++c) row.push_back(mfc::AnsiToUtf8Text(m_view->m_list.GetItemText(i, c)));
            rows.push_back(row);
        }
        return rows;
    }
    // The texts come in the order the scope recorded them. After two clicks the first run's cash
    // warning may be among them, which is why the held-file test looks at back().
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : m_ui->MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    // A table name cannot be a bound parameter, so it is joined into the text; callers pass
    // literals. The connection must be non-null and have no other transaction open, as pqxx allows
    // one at a time.
    long Count(const std::string& table) {
        pqxx::work tx(*g_pConnection);
        return tx.exec1("SELECT count(*) FROM " + table)[0].as<long>();
    }

    std::string m_dir, m_path;
    std::unique_ptr<ui::UiTestScope> m_ui;
    // Both pointers are borrowed: the fixture deletes neither, and TearDown destroys the frame's
    // window.
    CMainFrame* m_frame = nullptr;
    CProtocolImport* m_view = nullptr;
};

// The customer has payMethod 2 and the invoice payMethod 1. This pair brings the warning about
// non-cash invoices of customers who pay in cash, so a test that accepts this protocol gets a
// message box too.
OldFormatBuilder OneInvoice(const char* number) {
    OldFormatBuilder b;
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Касов клиент"}, {"payMethod", 2}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", number}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"payMethod", 1}, {"total", 12.5}});
    return b;
}

TEST_F(AcceptScreenTest, OpensWithItsTitleTextAndColumns) {
    EXPECT_EQ(Status(), kClickToStart);
    EXPECT_EQ(ui::ListHeadings(*m_view, 1005),
              (std::vector<std::string>{"Док № (См-ка, Арт.)", "Дата", "Вид на документа", "Сума"}));
    EXPECT_TRUE(ui::IsVisible(*m_view, 1005));
    EXPECT_TRUE(ButtonEnabled());
    EXPECT_EQ(mfc::AnsiToUtf8Text(m_view->GetDocument()->GetTitle()), "Приемане на протокол");
    // The command raises the open screen instead of making a second one.
    ui::SendCommand(*m_frame, ID_ACCEPT_PROTOCOL);
    // Still the one child frame that SetUp found.
    EXPECT_EQ(m_frame->GetMDIChildFrames().size(), 1u);
}

TEST_F(AcceptScreenTest, AcceptedProtocolListsItsDocumentsAfterTheCashWarning) {
    OneInvoice("77").Write(m_path);
    Click();
    ASSERT_EQ(m_ui->FileDialogs().size(), 1u);
    EXPECT_EQ(m_ui->FileDialogs()[0].defExt, ".zmt");
    EXPECT_EQ(m_ui->FileDialogs()[0].filter, "Халворен Тавик Протокол (*.zmt)|*.zmt||");
    // Comparing the whole vector also proves that no second box came up.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Следните безкасови ф-ри са на клиенти, които плащат в брой:\n\nC1 Касов клиент: "
                              "77/05.03.2024; \n"}));
    EXPECT_EQ(Status(), kDone);
    // The builder's 2024-03-05 is shown as 05.03.2024 and its 12.5 as 12.50.
    EXPECT_EQ(ListRows(), (Rows{{"77", "05.03.2024", "Ф-ра продажба", "12.50"}}));
    EXPECT_TRUE(ButtonEnabled());
    EXPECT_EQ(Count("invoice"), 1);
}

TEST_F(AcceptScreenTest, EmptyProtocolFinishesWithAnEmptyList) {
    // A container with no records is still readable, so this run ends as done and not as a file
    // error.
    OldFormatBuilder().Write(m_path);
    Click();
    EXPECT_EQ(Status(), kDone);
    EXPECT_TRUE(ListRows().empty());
    EXPECT_TRUE(ButtonEnabled());
}

TEST_F(AcceptScreenTest, DuplicateLeavesOneRowItsTextAndTheButtonDisabled) {
    OneInvoice("77").Write(m_path);
    Click();
    // The second half means something only if the first click stored the invoice, so a failure
    // here ends the test.
    ASSERT_EQ(Count("invoice"), 1);
    // The same protocol again: its invoice exists now.
    Click();
    EXPECT_EQ(Status(),
              "Документите в списъка по долу се повтарят в базата данни. Създайте протокол без тези документи. Ако "
              "има сметки или артикули в списъка, уеднаквете ги в двете бази данни и създайте нов протокол.");
    // One row and not two: the row of the first run was removed before the duplicate was listed.
    EXPECT_EQ(ListRows(), (Rows{{"77", "05.03.2024", "Ф-ра продажба", "12.50"}}));
    EXPECT_FALSE(ButtonEnabled());
    EXPECT_EQ(Count("invoice"), 1);
}

TEST_F(AcceptScreenTest, FileHeldByAnotherOpenIsRefusedBeforeTheListIsTouched) {
    OneInvoice("77").Write(m_path);
    Click();
    ASSERT_EQ(ListRows().size(), 1u);
    // Opened without modeCreate, so the protocol keeps its contents. The holder lives to the end
    // of the test and so keeps its exclusive hold through the click.
    CFile holder(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
    Click();
    EXPECT_EQ(BoxTexts().back(), kFileUnavailable);
    EXPECT_EQ(ListRows().size(), 1u);
    // The text is still that of the first run, and the button stays enabled, so the user can try
    // again.
    EXPECT_EQ(Status(), kDone);
    EXPECT_TRUE(ButtonEnabled());
}

// Each kind of failure has its own text; a server message is never read for keywords.
TEST_F(AcceptScreenTest, FailuresAreToldApartByTheirKind) {
    struct Case {
        const char* name;
        const char* trigger;  // raised by an insert into invoice; empty for none
        bool unsafeRecord;
        const char* statusStart;
        const char* statusPart;
    };
    // The server texts hold words that fit other failures. The first says "missing" but has the
    // code unique_violation, so it must give the key text; the second has no code of its own and
    // must give the general SQL text.
    const Case cases[] = {
        {"KeyViolationSayingDuplicate", "RAISE EXCEPTION 'duplicate missing' USING ERRCODE = 'unique_violation'", false,
         "Сървърът отказа ред, който вече съществува (нарушен ключ): ", "duplicate missing"},
        {"ServerErrorSayingMissing", "RAISE EXCEPTION 'missing infinperiod'", false, "SQL Грешка: ",
         "missing infinperiod"},
        {"UnsafeRecord", "", true, "Протоколът е неприемлив: запис 4 от допълнителните колони",
         "условието за реда не е ключът на invoice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block ends this transaction before the screen needs the same connection.
            pqxx::work tx(*g_pConnection);
            // The cases share one database. The third has no trigger, so the one left by the
            // second must go, or the server would refuse the insert first.
            tx.exec("DROP TRIGGER IF EXISTS refuse ON invoice");
            if (*c.trigger) {
                // Dollar quoting lets the quotes inside c.trigger stand as they are. RAISE leaves
                // the function before its end, so no RETURN is needed.
                tx.exec(std::string("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN ") +
                        c.trigger + "; END $$");
                tx.exec("CREATE TRIGGER refuse BEFORE INSERT ON invoice FOR EACH ROW EXECUTE FUNCTION refuse()");
            }
            tx.commit();
        }
        OldFormatBuilder b = OneInvoice("77");
        // The condition "true" would fit every invoice instead of one. The record's key 4 is the
        // number the expected text names.
        if (c.unsafeRecord)
            b.Add(3050, {{"key", 4}, {"tablename", "invoice"}, {"colname", "osnovanie"}, {"valkind", 0},
                         {"strwhere", "true"}});
        b.Write(m_path);
        // The case before left the button disabled.
        m_view->m_button.EnableWindow(TRUE);
        Click();
        const std::string status = Status();
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(status.rfind(c.statusStart, 0), 0u) << status;
        EXPECT_NE(status.find(c.statusPart), std::string::npos) << status;
        EXPECT_FALSE(ButtonEnabled());
        EXPECT_EQ(Count("invoice"), 0);
    }
}

TEST_F(AcceptScreenTest, EntryLeadingToAnotherTablesHeaderShowsTheEngineReason) {
    OldFormatBuilder b = OneInvoice("77");
    b.Add(7715, {{"date", "2024-03-06"}, {"invoiceNumber", "9"}, {"stockCode", "S1"}, {"total", 5.0}});
    b.Write(m_path);
    // Done after Write, because it alters the finished file: two table entries then lead to one
    // header.
    accepttest::PointEntryAtHeaderOf(m_path, "UnPaid Invoices", "Invoice");
    Click();
    const std::string status = Status();
    EXPECT_EQ(status.rfind("Файлова Грешка: Възникнала е грешка във файла на протокола за приемане.\n", 0), 0u) << status;
    EXPECT_NE(status.find("водят до едно и също заглавие"), std::string::npos) << status;
    EXPECT_EQ(status.find("record-file"), std::string::npos) << status;
    EXPECT_TRUE(ListRows().empty());
    // Counts cannot be negative, so a sum of 0 means that both tables are empty.
    EXPECT_EQ(Count("invoice") + Count("unpaidinvoices"), 0);
}

TEST_F(AcceptScreenTest, FailuresOutsideTheImporterGiveTheirMessages) {
    // A damaged file.
    {
        CFile file(m_path.c_str(), CFile::modeReadWrite | CFile::modeCreate);
        const std::string junk(3000, '\x5a');
        file.Write(junk.data(), static_cast<UINT>(junk.size()));
        // Closed before the click, since the screen has to open the same file itself.
        file.Close();
    }
    Click();
    // The engine's reason follows the text.
    const std::string status = Status();
    EXPECT_EQ(status.rfind("Файлова Грешка: Възникнала е грешка във файла на протокола за приемане.\n" + m_path, 0), 0u)
        << status;
    EXPECT_FALSE(ButtonEnabled());

    // Cancelling the file dialog changes nothing.
    m_ui->SetFileDialogDriver([](const ui::FileDialogRequest&) { return std::optional<std::string>(); });
    Click();
    EXPECT_TRUE(BoxTexts().empty());

    // Without a connection.
    m_view->m_button.EnableWindow(TRUE);
    // The file is a readable one here, so the refusal comes from the missing connection.
    OldFormatBuilder().Write(m_path);
    m_ui->SetFileDialogDriver([this](const ui::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    delete g_pConnection;
    // Null is what stands for no connection; Count cannot be used after this point.
    g_pConnection = nullptr;
    Click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Сървърът е недостъпен за работа!"}));
    EXPECT_FALSE(ButtonEnabled());
}

}  // namespace

namespace {

// A value no column takes and a second acceptance that holds the lock each have their own text,
// in Bulgarian, and leave the database as it was.
TEST_F(AcceptScreenTest, RefusedValuesAndABusyDatabaseHaveTheirTexts) {
    // Invoice 77 is acceptable and 78 is not. The count of 0 below shows that the good one is not
    // kept either.
    OldFormatBuilder b = OneInvoice("77");
    b.Add(7700, {{"date", "2024-03-06"}, {"invoiceNumber", "78"}, {"stockCode", "S1"},
                 {"total", std::numeric_limits<double>::quiet_NaN()}});
    b.Write(m_path);
    Click();
    EXPECT_EQ(Status(), "Протоколът е неприемлив: Таблица 7700 (Invoice), Ф-ра продажба: date 06.03.2024 00:00:00, "
                        "invoiceNumber 78, поле total: NaN. Такава стойност не "
                        "може да влезе в базата данни. Нищо не е променено в базата данни.");
    EXPECT_EQ(Count("invoice"), 0);

    // A protocol without the bad value, so that the lock alone stands in the way.
    OneInvoice("77").Write(m_path);
    // Advisory locks belong to a session, and a session gets its own lock again without waiting;
    // the holder therefore needs its own connection.
    pqxx::connection holder(m_connString);
    pqxx::work hold(holder);
    // The lock lasts as long as its transaction, and hold stays open until the test ends.
    hold.exec("SELECT pg_advisory_xact_lock(" + std::to_string(protocol_accept::kAcceptLockKey) + ")");
    m_view->m_button.EnableWindow(TRUE);
    Click();
    EXPECT_EQ(Status(), "В тази база данни тече друго приемане на протокол. Опитайте отново, когато то завърши.");
    // The count is not held up, as an advisory lock stops only those who ask for it.
    EXPECT_EQ(Count("invoice"), 0);
}

}  // namespace
