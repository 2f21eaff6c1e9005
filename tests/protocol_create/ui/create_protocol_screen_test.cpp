// The create-protocol screen, headless: listing, moving documents, writing on close.
#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/testing.h"
#include "protocol_create/ui/create_protocol_view.h"
#include "server/server_settings.h"
#include "server/session.h"
#include "tests/protocol_create/file_size_limit.h"
#include "tests/server/private_registry.h"
#include "tests/support/company_seed.h"
#include "tests/support/template_db.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace t = mfc::testing;
using namespace testsupport;

namespace {

// Drives the create-protocol screen without a display, from a seeded company database to the
// records of the file it writes. The fixture lends its own database connection to the session,
// opens the main frame and registers the screen. Open() then brings the screen up, clicks move
// documents between the available and the chosen list, and closing the window starts the export
// into m_path. The result is judged from the recorded message boxes and file dialogs and by
// reading the file back with Texts(). Seeding belongs before Open(), because the screen lists on
// opening, and a closed window is gone only after the deferred deletes are delivered.
std::string Today(const char* time) {
    return COleDateTime::GetCurrentTime().Format("%Y-%m-%d").str() + " " + time;
}

class CreateProtocolScreenTest : public CompanyDatabaseTest {
protected:
    // Builds the world from the bottom up: database, connection, seed data, session, screen
    // registry, then the frame. The base class may skip or fail, and then nothing further is made,
    // which is why TearDown checks m_pMainWnd before using it.
    void SetUp() override {
        CompanyDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        t::EnsureApplication();
        m_conn = std::make_unique<pqxx::connection>(m_connString);
        {
            // The block ends the transaction before the screen is used: a pqxx connection carries
            // one transaction at a time, and the screen works on this same connection.
            pqxx::work tx(*m_conn);
            SeedUser(tx, 1, "Иван");
            SeedStock(tx, "1", "Склад");
            SeedCustomer(tx, "C1", "Клиент");
            SeedArticle(tx, "A1", "Стока");
            // The two invoices of today share one timestamp, so their order in the lists is
            // decided by number as text: "10" comes before "9" because '1' sorts before '9'.
            SeedInvoice(tx, Today("10:00:00"), "9", "1", "C1", 1, {{"A1", 1, 2}});
            SeedInvoice(tx, Today("10:00:00"), "10", "1", "C1", 1, {{"A1", 1, 3}});
            // Lies outside today's period, so it appears only after a test switches to the whole
            // period.
            SeedInvoice(tx, "2020-01-01 08:00:00", "OLD", "1", "C1", 1, {});
            tx.commit();
        }
        // Reset first, then lend the connection. In the other order the reset would dispose of a
        // connection that m_conn owns.
        ResetSession();
        g_pConnection = m_conn.get();
        // Position 0 is the starting point for the tests; the settings export test raises it to 1.
        g_nUserPosition = 0;
        WireCreateProtocolScreen(Screens());
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        theApp.m_pMainWnd = m_frame;
        m_frame->ShowWindow(SW_SHOW);
        // The database name in the path keeps tests that run on different databases from sharing
        // an output file.
        m_path = "/tmp/zmt-create-screen-" + m_dbName + ".zmt";
    }

    // Undoes SetUp in reverse: windows go while the connection still exists, then the session lets
    // go of the borrowed pointer, and after that m_conn closes. The base class comes last, so that
    // no connection from here is open when it cleans up its database.
    void TearDown() override {
        if (theApp.m_pMainWnd) {
            CWnd* main = theApp.m_pMainWnd;
            // Cleared before the window is destroyed, so the application does not point at a dying
            // frame.
            theApp.m_pMainWnd = nullptr;
            main->DestroyWindow();
        }
        // No event loop runs in these tests, so Qt would hold back objects marked for deferred
        // deletion; sending those events by hand deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_pConnection = nullptr;  // borrowed: the session must not delete it
        ResetSession();
        Screens() = ScreenRegistry();
        m_conn.reset();
        std::remove(m_path.c_str());
        unsetenv("HALVOREN_REGISTRY_DIR");
        CompanyDatabaseTest::TearDown();
    }

    // Sends the menu command and accepts exactly one child window, so a second screen or none at
    // all gives null. The class is checked before the cast. As a side effect m_child is set, which
    // the closing steps of the tests need.
    CQueryAccntExportView* Open() {
        t::SendCommand(*m_frame, ID_CREATE_PROTOCOL);
        auto children = m_frame->GetMDIChildFrames();
        if (children.size() != 1) return nullptr;
        m_child = children.front();
        CView* view = m_child->GetActiveView();
        return view && view->IsKindOf(RUNTIME_CLASS(CQueryAccntExportView)) ? static_cast<CQueryAccntExportView*>(view)
                                                                            : nullptr;
    }

    // Column 0 of the rows in display order. The control holds its text in the ANSI code page
    // while the expected literals are UTF-8, hence the conversion.
    static std::vector<std::string> Numbers(CListCtrl& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(mfc::AnsiToUtf8Text(list.GetItemText(i, 0)));
        return out;
    }

    // Counts the invoice headers in the written file, one text per record of table 7700.
    size_t InvoiceRecords() { return Texts(7700, "invoiceNumber").size(); }

    // One text field of every record of a table of the written file.
    std::vector<std::string> Texts(int16_t tableId, const char* field) {
        CFile f(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
        CRecordTable table(f, tableId);
        // The buffer takes its layout from the table in the file. ReadNext refills this one buffer
        // for every record, so the field text is copied out before the next read.
        CRecord r(table.GetRecordLayout());
        std::vector<std::string> out;
        while (table.ReadNext(r.Data())) out.push_back(r.GetTextUtf8(field));
        table.Close();
        return out;
    }

    // Commits at once, so the change is visible to whatever the screen queries next. No other
    // transaction may be open on m_conn at that moment.
    void Sql(const std::string& sql) {
        pqxx::work tx(*m_conn);
        tx.exec(sql);
        tx.commit();
    }

    // Chooses every listed document and closes the screen into m_path.
    void ChooseAllAndClose(CQueryAccntExportView& view) {
        // Button 1006 moves the whole available list to the chosen one. The dialog driver
        // installed next stays in force for later closings too. After a successful write m_child
        // and the view are gone; after a refusal both are still there, and one test goes on
        // working with them.
        t::Click(view, 1006);
        ui.SetFileDialogDriver([&](const t::FileDialogRequest&) { return std::optional<std::string>(m_path); });
        t::CloseBox(*m_child);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the screen, which must list `numbers`, chooses every row and closes it without a
    // word; the sorted texts of `field` in table `tableId` of the file must be `values`.
    void WriteAllExpecting(const std::vector<std::string>& numbers, int16_t tableId, const char* field,
                           const std::vector<std::string>& values) {
        // The expected numbers are in display order, while the file's texts are sorted first, so
        // values must be given sorted. Comparing whole vectors also catches duplicates: a payment
        // written twice would add an element.
        CQueryAccntExportView* view = Open();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(Numbers(view->m_Available), numbers);
        ChooseAllAndClose(*view);
        EXPECT_TRUE(ui.MessageBoxes().empty());
        std::vector<std::string> texts = Texts(tableId, field);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, values);
    }

    PrivateRegistry m_registry;  // the export password setting is made here
    // Records message boxes and file dialogs. Until a driver is set, a save dialog counts as
    // cancelled, which the first test uses.
    t::UiTestScope ui;
    std::unique_ptr<pqxx::connection> m_conn;
    // Not deleted by the fixture: TearDown destroys it through theApp.m_pMainWnd.
    CMainFrame* m_frame = nullptr;
    // Borrowed from the frame by Open(); it must not be used once the screen has closed.
    CMDIChildWnd* m_child = nullptr;
    std::string m_path;
};

// Walks one screen through its whole life, each step starting from the lists the previous one
// left. In the end "10" is the one document still chosen, which is why the file must hold a single
// invoice.
TEST_F(CreateProtocolScreenTest, ListsMovesAndWritesOnClose) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(t::TextOf(*m_child), "Създаване на протокол");
    // Nineteen kinds, so the last has index 18, the one the settings export test chooses.
    EXPECT_EQ(t::ComboItems(*view, 1012).size(), 19u);
    EXPECT_EQ(t::ComboItems(*view, 1011), (std::vector<std::string>{"Всички", "Иван"}));
    EXPECT_EQ(t::ListHeadings(*view, 1004),
              (std::vector<std::string>{"Док. №", "Дата", "Час", "Вид", "Сума", "Потребител"}));
    // Today's documents of every kind and user; the old one is outside the period.
    ASSERT_EQ(Numbers(view->m_Available), (std::vector<std::string>{"10", "9"}));
    EXPECT_EQ(mfc::AnsiToUtf8Text(view->m_Available.GetItemText(0, 3)), "Фактура продажба");
    EXPECT_EQ(view->m_Available.GetItemText(0, 4), "100.00");
    EXPECT_EQ(view->m_Available.GetItemText(0, 2), "10:00:00");

    // The whole period lists the old invoice too; the chosen list stays sorted by date, then
    // by number as text.
    t::Click(*view, 1027);
    t::Click(*view, 1025);
    ASSERT_EQ(Numbers(view->m_Available).size(), 3u);
    t::SelectListItem(*view, 1004, 1);  // "9"
    // One row goes over by 1009 and the remaining two by 1006. The order expected below therefore
    // comes from the chosen list's own sorting, not from the order of moving.
    t::Click(*view, 1009);
    t::Click(*view, 1006);
    EXPECT_TRUE(Numbers(view->m_Available).empty());
    EXPECT_EQ(Numbers(view->m_Chosen), (std::vector<std::string>{"OLD", "10", "9"}));
    t::Click(*view, 1025);  // chosen documents do not come back
    EXPECT_TRUE(Numbers(view->m_Available).empty());

    // With today's period in force, removing the old invoice drops it; "9" returns.
    t::Click(*view, 1026);
    t::Click(*view, 1025);
    t::SelectListItem(*view, 1005, 0);
    // Row 0 is "OLD", the earliest date. A double click in the chosen list removes the row, and as
    // 2020 is outside the period it does not return to the available list.
    t::DoubleClickItem(*view, 1005, 0);
    EXPECT_EQ(Numbers(view->m_Chosen), (std::vector<std::string>{"10", "9"}));
    EXPECT_TRUE(Numbers(view->m_Available).empty());
    // The chosen list is now "10", "9", so row 1 is "9". It belongs to today and does come back
    // when 1008 removes it.
    t::SelectListItem(*view, 1005, 1);
    t::Click(*view, 1008);
    EXPECT_EQ(Numbers(view->m_Available), (std::vector<std::string>{"9"}));

    // Cancelling the save dialog keeps the screen.
    t::CloseBox(*m_child);
    ASSERT_EQ(ui.FileDialogs().size(), 1u);
    EXPECT_EQ(ui.FileDialogs()[0].defExt, ".zmt");
    EXPECT_FALSE(ui.FileDialogs()[0].open);
    EXPECT_EQ(m_frame->GetMDIChildFrames().size(), 1u);

    ui.SetFileDialogDriver([&](const t::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_EQ(InvoiceRecords(), 1u);
    // The busy mark must be back at zero once the write is over.
    EXPECT_EQ(theApp.m_bProtocolWriteBusy, 0);
}

// Enter acts through the default button, which follows the focus: in the available list it adds,
// in the chosen list it is 1008 and removes, and in the date field 1001 there is none, so GetDefID
// gives 0.
TEST_F(CreateProtocolScreenTest, EnterAddsInTheAvailableListAndRemovesInTheChosenList) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    t::FocusControl(*view, 1004);
    t::SelectListItem(*view, 1004, 0);
    t::PressEnter(*view);
    EXPECT_EQ(Numbers(view->m_Chosen), (std::vector<std::string>{"10"}));
    t::FocusControl(*view, 1005);
    EXPECT_EQ(view->GetDefID(), 1008u);
    t::SelectListItem(*view, 1005, 0);
    t::PressEnter(*view);
    EXPECT_TRUE(Numbers(view->m_Chosen).empty());
    EXPECT_EQ(Numbers(view->m_Available), (std::vector<std::string>{"10", "9"}));
    t::FocusControl(*view, 1001);
    EXPECT_EQ(view->GetDefID(), 0u);
}

TEST_F(CreateProtocolScreenTest, ClosingWithNothingChosenWritesNothing) {
    ASSERT_NE(Open(), nullptr);
    // No driver is set: had a dialog come up, it would have been recorded and cancelled, and the
    // screen would have stayed open.
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui.FileDialogs().empty());
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
}

TEST_F(CreateProtocolScreenTest, SettingsExportOnlyForAnAdministrator) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    // Index 18 is the settings entry. It has no documents to list, so the available list is empty,
    // and yet closing must still ask for a file name.
    t::ChooseItem(*view, 1012, 18);
    t::Click(*view, 1025);
    EXPECT_TRUE(Numbers(view->m_Available).empty());
    // Raised after the screen has opened and listed, so a position taken over this late must still
    // let the export through.
    g_nUserPosition = 1;
    // The check inside the driver runs only if a dialog appears; the count of file dialogs below
    // makes sure that it did.
    ui.SetFileDialogDriver([&](const t::FileDialogRequest& r) {
        EXPECT_EQ(r.defExt, ".zmd");
        return std::optional<std::string>(m_path);
    });
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui.FileDialogs().size(), 1u);
    EXPECT_TRUE(std::ifstream(m_path).good());
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(CreateProtocolScreenTest, FailedWriteIsShownAndLeavesNoFile) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    t::Click(*view, 1006);
    {
        pqxx::work tx(*m_conn);
        // Dropped after the documents were listed and chosen, so the listing succeeds and the
        // failure falls into the export's own SELECT.
        tx.exec("DROP TABLE articlebills");
        tx.commit();
    }
    ui.SetFileDialogDriver([&](const t::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "SQL Грешка");
    EXPECT_NE(ui.MessageBoxes()[0].text.find("SQL Заявка: SELECT "), std::string::npos);
    EXPECT_NE(ui.MessageBoxes()[0].text.find("articlebills"), std::string::npos) << ui.MessageBoxes()[0].text;
    EXPECT_EQ(ui.MessageBoxes()[0].Icon(), MB_ICONWARNING);
    EXPECT_FALSE(std::ifstream(m_path).good());
    // An SQL failure closes the screen, unlike the refusal for a shared key, which keeps it open.
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
}

// A document written by now() carries fractions of a second: listed, chosen and written whole.
TEST_F(CreateProtocolScreenTest, FractionalSecondDocumentIsWritten) {
    // Clears the seeded invoices so that N1 is the one row listed and written.
    Sql("DELETE FROM invoice; DELETE FROM invoiceitem;");
    {
        pqxx::work tx(*m_conn);
        // A lookup by 11:30:15 would miss a row stored as 11:30:15.678901, and the header or its
        // line would be absent from the file.
        SeedInvoice(tx, Today("11:30:15.678901"), "N1", "1", "C1", 1, {{"A1", 1, 2}});
        tx.commit();
    }
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Numbers(view->m_Available), (std::vector<std::string>{"N1"}));
    ChooseAllAndClose(*view);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_EQ(Texts(7700, "invoiceNumber"), (std::vector<std::string>{"N1"}));
    // Table 7705 holds the invoice lines; finding A1 shows that the line travelled with its
    // header.
    EXPECT_EQ(Texts(7705, "articleCode"), (std::vector<std::string>{"A1"}));
}

// Texts the format changes are told after the write: the company's own text on the left (what
// Windows-1251 lacks as {U+XXXX}), what arrives on the right.
TEST_F(CreateProtocolScreenTest, ChangedTextsShowTheCompanysText) {
    Sql("DELETE FROM invoice; DELETE FROM invoiceitem;");
    {
        pqxx::work tx(*m_conn);
        SeedInvoice(tx, Today("11:30:00"), "N1", "1", "C1", 1, {{"A1", 1, 2}});
        tx.exec("UPDATE customer SET name = 'Müller Łódź GmbH' WHERE customercode = 'C1'");
        tx.commit();
    }
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    ChooseAllAndClose(*view);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    const std::string& text = ui.MessageBoxes()[0].text;
    EXPECT_NE(text.find("customer.name \"M{U+00FC}ller {U+0141}{U+00F3}d{U+017A} GmbH\" -> \"M?ller ??d? GmbH\""),
              std::string::npos)
        << text;
    // The message informs and does not refuse: the file is written all the same.
    EXPECT_EQ(Texts(7700, "invoiceNumber"), (std::vector<std::string>{"N1"}));
}

// Two invoices that would share one header in the old format: refused, both named, no file.
TEST_F(CreateProtocolScreenTest, DocumentsSharingAnOldKeyAreRefusedByName) {
    {
        pqxx::work tx(*m_conn);
        SeedStock(tx, "2", "Склад 2");
        // Same number, date and kind as the seeded invoice "9", but from stock 2. The stock does
        // not tell the two apart in the old format's key.
        SeedInvoice(tx, Today("10:00:00"), "9", "2", "C1", 1, {{"A1", 1, 1}});
        tx.commit();
    }
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    ChooseAllAndClose(*view);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "Грешка");
    const std::string& text = ui.MessageBoxes()[0].text;
    EXPECT_NE(text.find("един и същ ключ"), std::string::npos) << text;
    // Both documents read the same when named, so the message must hold this text twice, separated
    // by a comma.
    const std::string nine = "Фактура продажба № 9 от " + Today("10:00:00");
    EXPECT_NE(text.find(nine + ", " + nine), std::string::npos) << text;
    EXPECT_FALSE(std::ifstream(m_path).good());
    // The screen stays open with its chosen list, so the choice can be mended.
    ASSERT_EQ(m_frame->GetMDIChildFrames().size(), 1u);
    EXPECT_EQ(Numbers(view->m_Chosen), (std::vector<std::string>{"10", "9", "9"}));
    // The chosen list is "10", "9", "9"; taking out row 2 leaves one "9", the clash is gone, and
    // the second close writes two invoices.
    t::SelectListItem(*view, 1005, 2);
    t::Click(*view, 1008);
    ui.SetFileDialogDriver([&](const t::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(InvoiceRecords(), 2u);
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
}

// Money documents that differ only in their bank account or document type are two rows, both
// chosen and both written.
TEST_F(CreateProtocolScreenTest, MoneyDocumentsOfOneNumberOnTwoAccountsAreTwoRows) {
    {
        pqxx::work tx(*m_conn);
        // Two accounts in the same currency, so that the documents below agree in date, number and
        // amount and differ in the account.
        SeedCurrencyAccount(tx, "BG11EUR", "EUR");
        tx.exec("INSERT INTO valutatable (banknumber,codevaluta) VALUES ('BG22EUR','EUR')");
        for (const char* account : {"BG11EUR", "BG22EUR"})
            SeedCurrencyDoc(tx, "otherincomesval", Today("09:00:00"), "OV", "", account, 1, 10, 1.95583);
        tx.commit();
    }
    // The documents of 09:00 stand after the invoices of 10:00 in the available list. Both must
    // reach the file, each with its own account.
    WriteAllExpecting({"10", "9", "OV", "OV"}, 23168, "bankNumber", {"BG11EUR", "BG22EUR"});
}

// A bank statement of one date and number with two customers' payments, each with its own
// entry: two rows, both chosen, each payment written once with its entry.
TEST_F(CreateProtocolScreenTest, BankPaymentsOfOneStatementForTwoCustomersAreTwoRows) {
    {
        pqxx::work tx(*m_conn);
        SeedCustomer(tx, "C2", "Втори клиент");
        SeedBankIncome(tx, Today("09:00:00"), "17", "C1", 1, 100);
        SeedBankIncome(tx, Today("09:00:00"), "17", "C2", 1, 250);
        // Both entries refer to the same document date and number "17" and differ in their own
        // time and code. Matching them by date and number for each of the two payments would give
        // 2 x 2 = 4 entries.
        SeedEntry(tx, Today("09:00:01"), 901, 1, {"503", "411"}, 11, Today("09:00:00"), "17");
        SeedEntry(tx, Today("09:00:02"), 902, 1, {"503", "411"}, 11, Today("09:00:00"), "17");
        tx.commit();
    }
    WriteAllExpecting({"10", "9", "17", "17"}, 24030, "customerCode", {"C1", "C2"});
    EXPECT_EQ(Texts(1200, "text").size(), 2u);
}

// Users travel with the installation's export password: made at random on first use, kept.
TEST_F(CreateProtocolScreenTest, UsersCarryTheInstallationsExportPassword) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    ChooseAllAndClose(*view);
    std::vector<std::string> passwords = Texts(2452, "password");
    // One record, for the one seeded user.
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_EQ(passwords[0].size(), 15u);
    EXPECT_NE(passwords[0], "KORVALIS");
    // Asking again after the export gives the password that is in the file, so it was stored and
    // not made anew.
    EXPECT_EQ(ExportPassword(), passwords[0]);
    // A password put into the settings by hand takes the place of the made one.
    StoreServerSecret(setting::kExportPassword, "Друга");
    EXPECT_EQ(ExportPassword(), "Друга");
}

// A write that fails part-way (the file-size limit stands in for a full disk) keeps the older
// file and tells why.
TEST_F(CreateProtocolScreenTest, FailedOverwriteKeepsTheOlderFileAndNamesTheReason) {
    {
        // The block closes the stream, so the old content is on disk before the export starts.
        std::ofstream old(m_path, std::ios::binary);
        old << "older protocol";
    }
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    {
        // The limit covers just the closing step and is lifted before the results are examined.
        FileSizeLimit limit(2048);
        ChooseAllAndClose(*view);
    }
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "Системна Грешка");
    EXPECT_NE(ui.MessageBoxes()[0].text.find("файлът е твърде голям"), std::string::npos) << ui.MessageBoxes()[0].text;
    std::ifstream in(m_path, std::ios::binary);
    // The old content must be there complete, so the new protocol may not touch m_path before it
    // has been written in full.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older protocol");
}

}  // namespace

namespace {

// "Покажи" with a date that is no date says which field is wrong and keeps the list empty; a
// good period lists again.
TEST_F(CreateProtocolScreenTest, ShowWithAnInvalidDateSaysWhichField) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Numbers(view->m_Available).size(), 2u);
    // Taken from the screen itself, so the valid half of each case has the form the field expects.
    const std::string today = t::TextOf(*view, 1001);
    // Each case spoils one field and leaves the other valid: a day February lacks, an empty text,
    // a day 32, and a real date in the wrong notation. The last two members give the field name
    // and the text the message must quote.
    struct Case {
        std::string from, to, field, typed;
    } const cases[] = {
        {"31.02.2026", today, "От", "31.02.2026"},
        {"", today, "От", ""},
        {today, "32.01.2026", "до", "32.01.2026"},
        {today, "2026-01-31", "до", "2026-01-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " / " + c.to);
        // Boxes add up over the rounds, so each click is measured against the count before it:
        // exactly one more.
        const size_t before = ui.MessageBoxes().size();
        // Both fields are typed in every round, because the previous case left its bad date in one
        // of them.
        t::TypeText(*view, 1001, c.from);
        t::TypeText(*view, 1014, c.to);
        t::Click(*view, 1025);
        ASSERT_EQ(ui.MessageBoxes().size(), before + 1);
        EXPECT_EQ(ui.MessageBoxes().back().text, "Датата \"" + c.typed + "\" в полето \"" + c.field +
                                                     "\" не е валидна. Въведете съществуваща дата във вида дд.мм.гггг.");
        EXPECT_EQ(ui.MessageBoxes().back().caption, "Грешка");
        // The list held two rows on opening; a refused period must not leave them standing.
        EXPECT_TRUE(Numbers(view->m_Available).empty());
    }
    const size_t before = ui.MessageBoxes().size();
    t::TypeText(*view, 1001, today);
    t::TypeText(*view, 1014, today);
    t::Click(*view, 1025);
    EXPECT_EQ(ui.MessageBoxes().size(), before);
    EXPECT_EQ(Numbers(view->m_Available), (std::vector<std::string>{"10", "9"}));
}

}  // namespace
