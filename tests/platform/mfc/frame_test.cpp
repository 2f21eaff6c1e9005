/*
 * Builds a main MDI window and opens form views in it through a document template, then presses
 * keys and close boxes to check the default button, titles and closing. Open creates the child
 * window around a new document and then sends the view its initial update, in that order. Windows
 * and documents delete themselves on closing, so their ends are followed through static counters,
 * not pointers. A last test, without the fixture, fires an accelerator and checks that the
 * command's update handler can block it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QShortcut>

#include "platform/mfc/internal.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"

namespace {

namespace t = mfc::testing;
using mfc::Utf8ToAnsiText;

constexpr unsigned kForm = 9200;

class FormDoc : public CDocument {
    DECLARE_DYNCREATE(FormDoc)
public:
    FormDoc() { ++s_alive; }
    ~FormDoc() override { --s_alive; }
    // One static flag answers for all documents, so a test that sets it to false has to set it
    // back, or later windows would refuse to close.
    BOOL CanCloseFrame(CFrameWnd* pFrame) override { return s_mayClose; }
    static int s_alive;
    static bool s_mayClose;
};
int FormDoc::s_alive = 0;
bool FormDoc::s_mayClose = true;
IMPLEMENT_DYNCREATE(FormDoc, CDocument)

class FormView : public CFormView {
    DECLARE_DYNCREATE(FormView)
public:
    FormView() : CFormView(kForm) {}
    void OnInitialUpdate() override {
        // The base call runs the data exchange first; with m_period 0 it checks radio button 1026.
        // FALSE below lets the parent grow as well as shrink to the form.
        CFormView::OnInitialUpdate();
        ResizeParentToFit(FALSE);
        GetDocument()->SetTitle(Utf8ToAnsiText("Създаване на протокол"));
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, 1026, m_period); }
    void OnShow() { ++m_shows; }
    void OnAdd() { ++m_adds; }
    void OnSetFocusList(NMHDR*, LRESULT* pResult) {
        // Enter follows the focus: while the list has it, 1009 is the default id.
        SendMessage(DM_SETDEFID, 1009);
        *pResult = 0;
    }
    void OnKillFocusList(NMHDR*, LRESULT* pResult) {
        SendMessage(DM_SETDEFID, 0);
        // Clearing the default id and resetting the button's style are separate steps; the button
        // must lose its default look too.
        static_cast<CButton*>(GetDlgItem(1009))->SetButtonStyle(BS_PUSHBUTTON);
        *pResult = 0;
    }
    void OnDestroy() override { ++s_destroyed; }
    int m_period = 0, m_shows = 0, m_adds = 0;
    // Static, because the view no longer exists when a test reads the count.
    static int s_destroyed;
    DECLARE_MESSAGE_MAP()
};
int FormView::s_destroyed = 0;
IMPLEMENT_DYNCREATE(FormView, CFormView)

BEGIN_MESSAGE_MAP(FormView, CFormView)
ON_BN_CLICKED(1025, &FormView::OnShow)
ON_BN_CLICKED(1009, &FormView::OnAdd)
ON_NOTIFY(NM_SETFOCUS, 1004, &FormView::OnSetFocusList)
ON_NOTIFY(NM_KILLFOCUS, 1004, &FormView::OnKillFocusList)
ON_WM_DESTROY()
END_MESSAGE_MAP()

class MainFrame : public CMDIFrameWnd {
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        // Without this flag the frame does not add the document's title, so the caption stays
        // "Main" after a child sets its own.
        cs.style &= ~FWS_ADDTOTITLE;
        cs.lpszName = "Main";
        return TRUE;
    }
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The template must be registered before a view is created from it. Radio button 1026
        // opens the group, so it has position 0, and 1025 is the first default button.
        mfc::RegisterUiData(R"(
dialog 9200 ""
  size 300 120
  style child
  control radio 1026 "От" 7 6 24 12 group tabstop
  control radio 1027 "За целия период" 7 20 73 10
  control edit 1001 "" 90 6 56 12 border
  control defbutton 1025 "Покажи" 200 6 44 14
  control listview 1004 "" 7 40 280 50 report singlesel showselalways nosortheader border
  control button 1009 "Добави" 240 100 44 14
end)",
                            "frame test");
        app = new CWinApp;
        frame = new MainFrame;
        ASSERT_TRUE(frame->LoadFrame(128));
        app->m_pMainWnd = frame;
    }
    void TearDown() override {
        // Null when the test has already closed the main window itself.
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        // No event loop runs here, so deletions that Qt has put off must be carried out by hand,
        // before the application object goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }
    CMDIChildWnd* Open(FormDoc*& doc) {
        auto* tmpl = new CMultiDocTemplate(128, RUNTIME_CLASS(FormDoc), RUNTIME_CLASS(CMDIChildWnd),
                                           RUNTIME_CLASS(FormView));
        // The fixture owns the template. Members are destroyed after TearDown, so it outlives the
        // windows made from it.
        m_templates.emplace_back(tmpl);
        doc = new FormDoc;
        CFrameWnd* child = tmpl->CreateNewFrame(doc, nullptr);
        if (!child) return nullptr;
        // Sends the view its OnInitialUpdate; without this call the title and the radio button
        // would not be set.
        tmpl->InitialUpdateFrame(child, doc, TRUE);
        return static_cast<CMDIChildWnd*>(child);
    }

    t::UiTestScope ui;
    CWinApp* app = nullptr;
    MainFrame* frame = nullptr;
    std::vector<std::unique_ptr<CMultiDocTemplate>> m_templates;
};

TEST_F(FrameTest, FormViewGetsItsInitialUpdateAndEnterGoesToTheDefaultId) {
    FormDoc* doc = nullptr;
    CMDIChildWnd* child = Open(doc);
    ASSERT_NE(child, nullptr);
    auto* view = static_cast<FormView*>(child->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(child->GetDescendantWindow(AFX_IDW_PANE_FIRST), view);
    EXPECT_EQ(view->GetDocument(), doc);
    EXPECT_EQ(t::TextOf(*child), "Създаване на протокол");
    EXPECT_EQ(t::TextOf(*frame), "Main");
    // The initial update exchanged the radio value: "От" is checked.
    EXPECT_EQ(static_cast<CButton*>(view->GetDlgItem(1026))->GetCheck(), BST_CHECKED);

    // The edit field has the focus, so Enter goes to the template's default button 1025 and raises
    // m_shows to 1.
    t::FocusControl(*view, 1001);
    t::PressEnter(*view);
    EXPECT_EQ(view->m_shows, 1);

    // While the list has the focus, Enter means "add"; afterwards no button is the default.
    t::FocusControl(*view, 1004);
    EXPECT_EQ(view->GetDefID(), 1009u);
    t::PressEnter(*view);
    EXPECT_EQ(view->m_adds, 1);
    t::FocusControl(*view, 1001);
    EXPECT_EQ(view->GetDefID(), 0u);
    EXPECT_EQ(static_cast<CButton*>(view->GetDlgItem(1009))->GetButtonStyle(), BS_PUSHBUTTON);
    // The default id is now 0, so Enter presses nothing and both counts stay at 1.
    t::PressEnter(*view);
    EXPECT_EQ(view->m_shows, 1);
    EXPECT_EQ(view->m_adds, 1);
}

TEST_F(FrameTest, TheDocumentDecidesWhetherItsWindowCloses) {
    FormDoc* doc = nullptr;
    CMDIChildWnd* child = Open(doc);
    ASSERT_NE(child, nullptr);
    // The counter is static and may still hold views destroyed by earlier tests.
    FormView::s_destroyed = 0;
    FormDoc::s_mayClose = false;
    // The refusal must leave both the window and its document alive; the same click closes them
    // once the flag is true.
    t::CloseBox(*child);
    EXPECT_EQ(frame->GetMDIChildFrames().size(), 1u);
    EXPECT_EQ(FormDoc::s_alive, 1);
    FormDoc::s_mayClose = true;
    t::CloseBox(*child);
    EXPECT_TRUE(frame->GetMDIChildFrames().empty());
    EXPECT_EQ(FormView::s_destroyed, 1);
    EXPECT_EQ(FormDoc::s_alive, 0);
}

TEST_F(FrameTest, ClosingTheMainWindowTakesItsScreensAlong) {
    FormDoc* doc = nullptr;
    ASSERT_NE(Open(doc), nullptr);
    // The second call overwrites doc, which loses nothing, as each document ends with its own
    // window.
    ASSERT_NE(Open(doc), nullptr);
    EXPECT_EQ(FormDoc::s_alive, 2);
    t::CloseBox(*frame);
    // Closing also clears the application's pointer, and TearDown relies on that.
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(FormDoc::s_alive, 0);
}

}  // namespace

namespace {

class AccelFrame : public CMDIFrameWnd {
public:
    void OnRun() { ++m_runs; }
    void OnUpdateRun(CCmdUI* pCmdUI) { pCmdUI->Enable(m_allowed); }
    int m_runs = 0;
    bool m_allowed = true;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AccelFrame, CMDIFrameWnd)
ON_COMMAND(500, &AccelFrame::OnRun)
ON_UPDATE_COMMAND_UI(500, &AccelFrame::OnUpdateRun)
END_MESSAGE_MAP()

TEST(Accelerators, KeysRunCommandsThatTheirUpdateAllows) {
    // This test has no fixture, and a QShortcut can't exist without a running QApplication object.
    mfc::testing::EnsureApplication();
    mfc::RegisterUiData("accelerators 9300\n  \"Ctrl+K\" 500\nend\n", "accel test");
    auto* frame = new AccelFrame;
    ASSERT_TRUE(frame->LoadFrame(9300));
    ASSERT_EQ(frame->m_state->accels.size(), 1u);
    QShortcut* key = frame->m_state->accels[0];
    EXPECT_EQ(key->key(), QKeySequence("Ctrl+K"));
    // Emitting the signal stands in for the key press. The update handler is asked first and the
    // command runs only if it was enabled, so the second signal leaves m_runs at 1.
    emit key->activated();
    EXPECT_EQ(frame->m_runs, 1);
    frame->m_allowed = false;
    emit key->activated();
    EXPECT_EQ(frame->m_runs, 1);
    // The frame was made with new and deletes itself after DestroyWindow; the next line carries
    // out the postponed part.
    frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
