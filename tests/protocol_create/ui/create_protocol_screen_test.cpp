// The create-protocol screen, headless: listing, moving documents, writing on close.
#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/session.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/testing.h"
#include "protocol_create/ui/create_protocol_view.h"
#include "tests/support/company_seed.h"
#include "tests/support/template_db.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace t = mfc::testing;
using namespace testsupport;

namespace {

std::string Today(const char* time) {
    return COleDateTime::GetCurrentTime().Format("%Y-%m-%d").str() + " " + time;
}

class CreateProtocolScreenTest : public CompanyDatabaseTest {
protected:
    void SetUp() override {
        CompanyDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        t::EnsureApplication();
        m_conn = std::make_unique<pqxx::connection>(m_connString);
        {
            pqxx::work tx(*m_conn);
            SeedUser(tx, 1, "Иван");
            SeedStock(tx, "1", "Склад");
            SeedCustomer(tx, "C1", "Клиент");
            SeedArticle(tx, "A1", "Стока");
            SeedInvoice(tx, Today("10:00:00"), "9", "1", "C1", 1, {{"A1", 1, 2}});
            SeedInvoice(tx, Today("10:00:00"), "10", "1", "C1", 1, {{"A1", 1, 3}});
            SeedInvoice(tx, "2020-01-01 08:00:00", "OLD", "1", "C1", 1, {});
            tx.commit();
        }
        ResetSession();
        g_pConnection = m_conn.get();
        g_nUserPosition = 0;
        WireCreateProtocolScreen(Screens());
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        theApp.m_pMainWnd = m_frame;
        m_frame->ShowWindow(SW_SHOW);
        m_path = "/tmp/zmt-create-screen-" + m_dbName + ".zmt";
    }

    void TearDown() override {
        if (theApp.m_pMainWnd) {
            CWnd* main = theApp.m_pMainWnd;
            theApp.m_pMainWnd = nullptr;
            main->DestroyWindow();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_pConnection = nullptr;  // borrowed: the session must not delete it
        ResetSession();
        Screens() = ScreenRegistry();
        m_conn.reset();
        std::remove(m_path.c_str());
        CompanyDatabaseTest::TearDown();
    }

    CQueryAccntExportView* Open() {
        t::SendCommand(*m_frame, ID_CREATE_PROTOCOL);
        auto children = m_frame->GetMDIChildFrames();
        if (children.size() != 1) return nullptr;
        m_child = children.front();
        CView* view = m_child->GetActiveView();
        return view && view->IsKindOf(RUNTIME_CLASS(CQueryAccntExportView)) ? static_cast<CQueryAccntExportView*>(view)
                                                                            : nullptr;
    }

    static std::vector<std::string> Numbers(CListCtrl& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(mfc::AnsiToUtf8Text(list.GetItemText(i, 0)));
        return out;
    }

    size_t InvoiceRecords() {
        CFile f(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
        CRecordTable table(f, 7700);
        CRecord r(table.GetRecordLayout());
        size_t n = 0;
        while (table.ReadNext(r.Data())) ++n;
        table.Close();
        return n;
    }

    t::UiTestScope ui;
    std::unique_ptr<pqxx::connection> m_conn;
    CMainFrame* m_frame = nullptr;
    CMDIChildWnd* m_child = nullptr;
    std::string m_path;
};

TEST_F(CreateProtocolScreenTest, ListsMovesAndWritesOnClose) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(t::TextOf(*m_child), "Създаване на протокол");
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
    t::DoubleClickItem(*view, 1005, 0);
    EXPECT_EQ(Numbers(view->m_Chosen), (std::vector<std::string>{"10", "9"}));
    EXPECT_TRUE(Numbers(view->m_Available).empty());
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
    EXPECT_EQ(theApp.m_bProtocolWriteBusy, 0);
}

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
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui.FileDialogs().empty());
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
}

TEST_F(CreateProtocolScreenTest, SettingsExportOnlyForAnAdministrator) {
    CQueryAccntExportView* view = Open();
    ASSERT_NE(view, nullptr);
    t::ChooseItem(*view, 1012, 18);
    t::Click(*view, 1025);
    EXPECT_TRUE(Numbers(view->m_Available).empty());
    g_nUserPosition = 1;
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
        tx.exec("DROP TABLE articlebills");
        tx.commit();
    }
    ui.SetFileDialogDriver([&](const t::FileDialogRequest&) { return std::optional<std::string>(m_path); });
    t::CloseBox(*m_child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "SQL Грешка");
    EXPECT_NE(ui.MessageBoxes()[0].text.find("SQL Заявка: SELECT * FROM articleBills"), std::string::npos);
    EXPECT_EQ(ui.MessageBoxes()[0].Icon(), MB_ICONWARNING);
    EXPECT_FALSE(std::ifstream(m_path).good());
    EXPECT_TRUE(m_frame->GetMDIChildFrames().empty());
}

}  // namespace
