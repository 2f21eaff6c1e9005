#include "platform/mfc/app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/internal.h"

namespace {
CWinApp* g_app = nullptr;
}  // namespace

namespace mfc {

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

bool SmokeMode() {
    const char* v = std::getenv("ZMT_UI_SMOKE");
    return v && std::strcmp(v, "1") == 0;
}

}  // namespace mfc

using namespace mfc;

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName) m_pszAppName = lpszAppName;
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

const std::string& AfxGetAppName() {
    static std::string fallback;
    if (g_app && !g_app->m_pszAppName.empty()) return g_app->m_pszAppName;
    std::string name;
    if (AfxLoadString(AFX_IDS_APP_TITLE, name) && !name.empty()) {
        if (g_app) {
            g_app->m_pszAppName = name;
            return g_app->m_pszAppName;
        }
        fallback = name;
        return fallback;
    }
    fallback = "ZMT";
    return fallback;
}

BOOL AfxLoadString(UINT nID, CString& text) {
    std::string value;
    BOOL found = AfxLoadString(nID, value);
    text = value;
    return found;
}

BOOL AfxLoadString(UINT nID, std::string& text) {
    std::string utf8;
    if (!FindStringResource(nID, utf8)) {
        text.clear();
        return FALSE;
    }
    text = Utf8ToAnsiText(utf8);
    return TRUE;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    for (int i = 1; i < m_argc; ++i) {
        const char* arg = m_argv[i];
        if (!arg || arg[0] == '-' || arg[0] == '/') continue;
        if (rCmdInfo.m_strFileName.empty()) {
            rCmdInfo.m_strFileName = arg;
            rCmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
        }
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
        case CCommandLineInfo::FileNothing:
        case CCommandLineInfo::FileNew:
            return TRUE;
        default:
            return FALSE;  // no document templates are registered with the application
    }
}

void CWinApp::OnAppExit() {
    if (m_pMainWnd && m_pMainWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
        static_cast<CFrameWnd*>(m_pMainWnd)->OnClose();
    else
        QCoreApplication::quit();
}

int CWinApp::Run() {
    if (m_pMainWnd) {
        if (SmokeMode()) QTimer::singleShot(0, qApp, [this]() { OnAppExit(); });
        QApplication::exec();
    }
    if (m_pMainWnd) {
        CWnd* main = m_pMainWnd;
        m_pMainWnd = nullptr;
        main->DestroyWindow();
    }
    return ExitInstance();
}

namespace mfc {

bool LoadQtTranslations() {
    // Qt's own texts (file dialogs, the edit fields' context menus) in the program's language,
    // from the translations that the system's Qt ships.
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* t = new QTranslator(qApp);
    if (!t->load(QLocale(QLocale::Bulgarian, QLocale::Bulgaria), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

}  // namespace mfc

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    QApplication qapp(argc, argv);
    // Numbers in SQL text and files always use '.', whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    LoadQtTranslations();
    InstallKeyRouter();
    app->m_argc = argc;
    app->m_argv = argv;
    BOOL ok = FALSE;
    Guarded([&] { ok = app->InitInstance(); });
    if (!ok) {
        if (app->m_pMainWnd) {
            CWnd* main = app->m_pMainWnd;
            app->m_pMainWnd = nullptr;
            main->DestroyWindow();
        }
        return app->ExitInstance();
    }
    return app->Run();
}

int AfxMessageBox(const TextArg& text, UINT nType) {
    return AfxShowMessageBox(AfxGetMainWnd(), text, AfxGetAppName(), nType);
}

namespace {
int FirstButton(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
    }
}
}  // namespace

int AfxShowMessageBox(CWnd* owner, const TextArg& text, const TextArg& caption, UINT nType) {
    Hooks& hooks = TheHooks();
    if (hooks.active || SmokeMode()) {
        MessageBoxRecord record{AnsiToUtf8Text(text), AnsiToUtf8Text(caption), nType};
        hooks.boxes.push_back(record);
        if (!hooks.answers.empty()) {
            int answer = hooks.answers.front();
            hooks.answers.erase(hooks.answers.begin());
            return answer;
        }
        return FirstButton(nType);
    }
    QWidget* parent = owner && owner->m_state ? owner->m_state->widget.data() : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(TitleText(ToQt(caption)));
    // Texts carry server messages, names and paths: what looks like markup is shown as it is.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQt(text));
    switch (nType & MB_ICONMASK) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    std::vector<std::pair<QPushButton*, int>> buttons;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, int id) {
        buttons.emplace_back(box.addButton(QString::fromUtf8(label), role), id);
    };
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
            add("OK", QMessageBox::AcceptRole, IDOK);
            add("Отказ", QMessageBox::RejectRole, IDCANCEL);
            break;
        case MB_YESNO:
            add("&Да", QMessageBox::YesRole, IDYES);
            add("&Не", QMessageBox::NoRole, IDNO);
            break;
        case MB_YESNOCANCEL:
            add("&Да", QMessageBox::YesRole, IDYES);
            add("&Не", QMessageBox::NoRole, IDNO);
            add("Отказ", QMessageBox::RejectRole, IDCANCEL);
            break;
        default:
            add("OK", QMessageBox::AcceptRole, IDOK);
            break;
    }
    int def = (nType & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].first);
    int escapeId = (nType & MB_TYPEMASK) == MB_YESNO ? -1 : buttons.back().second;
    if (escapeId != -1) box.setEscapeButton(buttons.back().first);
    // The message box has the ordinary arrow even under a wait cursor.
    int depth = WaitDepth();
    for (int i = 0; i < depth; ++i) QApplication::restoreOverrideCursor();
    box.exec();
    for (int i = 0; i < depth; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
    for (auto& [button, id] : buttons)
        if (box.clickedButton() == button) return id;
    return escapeId == -1 ? IDNO : escapeId;
}

void MessageBeep(UINT) {
    Hooks& hooks = TheHooks();
    ++hooks.beeps;
    if (!hooks.active && qApp) QApplication::beep();
}

CWaitCursor::CWaitCursor() { PushWaitCursor(); }
CWaitCursor::~CWaitCursor() { PopWaitCursor(); }
