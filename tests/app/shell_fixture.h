// A main frame with stand-in protocol screens, for tests of the shell.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <string>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/screens.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"
#include "server/session.h"
#include "tests/support/pg_fixture.h"

#include <pqxx/pqxx>

namespace shelltest {

constexpr unsigned kScreenForm = 9147;

class ScreenDoc : public CScreenDocument {
    DECLARE_DYNCREATE(ScreenDoc)
public:
    explicit ScreenDoc(CMultiDocTemplate* pTemplate = nullptr) : CScreenDocument(pTemplate) { ++s_alive; }
    ~ScreenDoc() override { --s_alive; }
    static int s_alive;
};

class ScreenView : public CFormView {
    DECLARE_DYNCREATE(ScreenView)
public:
    ScreenView() : CFormView(kScreenForm) {}
    void OnInitialUpdate() override;
};

void WireStandInScreens();

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Closes every protocol screen.
    void CloseScreens();

    mfc::testing::UiTestScope ui;
    CMainFrame* frame = nullptr;
};

std::string ArtifactPath(const std::string& name);

// A live connection to the test server lent to the session; the session forgets it at the end,
// since it must not outlive the test.
struct BorrowedConnection {
    BorrowedConnection() { g_pConnection = &live; }
    ~BorrowedConnection() { g_pConnection = nullptr; }
    pqxx::connection live{testsupport::ServerConnString()};
};

}  // namespace shelltest
