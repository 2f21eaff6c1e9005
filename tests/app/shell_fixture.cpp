#include "tests/app/shell_fixture.h"

#include <filesystem>

namespace shelltest {

int ScreenDoc::s_alive = 0;
IMPLEMENT_DYNCREATE(ScreenDoc, CScreenDocument)
IMPLEMENT_DYNCREATE(ScreenView, CFormView)

void ScreenView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    ResizeParentToFit(FALSE);
    GetDocument()->SetTitle(mfc::Utf8ToAnsiText("Екран"));
}

void WireStandInScreens() {
    static bool registered = false;
    // The dialog text is registered once per process, while the registry below is refilled on each
    // call because TearDown empties it.
    if (!registered) {
        registered = true;
        mfc::RegisterUiData(R"(
dialog 9147 ""
  size 200 60
  style child
  control static 1000 "Щракнете бутона" 7 7 180 20
  control button 1025 "Приеми протокол" 100 40 90 14 tabstop
end)",
                            "stand-in screen");
    }
    MdiScreen screen;
    screen.docClass = RUNTIME_CLASS(ScreenDoc);
    screen.viewClass = RUNTIME_CLASS(ScreenView);
    screen.createDocument = [](CMultiDocTemplate* t) -> CScreenDocument* { return new ScreenDoc(t); };
    Screens().acceptProtocol = screen;
    Screens().createProtocol = screen;
}

void ShellTest::SetUp() {
    ResetSession();
    WireStandInScreens();
    frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
    theApp.m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
}

void ShellTest::CloseScreens() {
    for (CMDIChildWnd* child : frame->GetMDIChildFrames()) child->DestroyWindow();
    // Runs the deletions Qt has queued, for all receivers, so those objects are gone before the
    // caller goes on to check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ShellTest::TearDown() {
    mfc::testing::DestroyMainWindow();
    theApp.m_bConvertBusy = theApp.m_bLoginBusy = theApp.m_bProtocolWriteBusy = 0;
    theApp.m_bLoadArchiveBusy = theApp.m_bDatabasesBusy = theApp.m_bClosingBusy = 0;
    ResetSession();
    Screens() = ScreenRegistry();
}

std::string ArtifactPath(const std::string& name) {
#ifdef ZMT_ARTIFACT_DIR
    std::filesystem::path dir = ZMT_ARTIFACT_DIR;
#else
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zmt-artifacts";
#endif
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

}  // namespace shelltest
