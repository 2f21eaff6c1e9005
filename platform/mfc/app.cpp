/*
 * Carries the application object from start to exit under Qt and shows the program's message
 * boxes. AfxWinMain needs a CWinApp that already exists; it creates the QApplication, calls
 * InitInstance and, if that succeeds, Run, and ends with ExitInstance after the main window is
 * destroyed. Message boxes go through AfxShowMessageBox, which either records the box in the
 * shared hooks and returns an answer at once, or runs a dialog from BuildMessageBox. The dialog's
 * buttons leave their id in a property that MessageBoxParts::Result reads after the box closes.
 */
#include "platform/mfc/app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/internal.h"

namespace {
// The application object constructed last; not owned here. It is null before the first one is
// constructed and after the registered one is destroyed.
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
    // An object that a later one has replaced must not clear the newer registration.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

const std::string& AfxGetAppName() {
    // The function returns a reference, so a name found while there is no application object needs
    // storage that outlives the call. The order is the object's own name, the title resource, then
    // the fixed text; a title found in the resource is kept in the object for later calls.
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
        // Arguments starting with '-' or '/' are passed over. Of the rest, the first becomes the
        // file name and later ones are ignored: "-x a.dat b.dat" gives a.dat and FileOpen.
        if (!arg || arg[0] == '-' || arg[0] == '/') continue;
        if (rCmdInfo.m_strFileName.empty()) {
            rCmdInfo.m_strFileName = arg;
            rCmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
        }
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    // FileNew, the default command, succeeds without doing anything, so a start without a file
    // name passes.
    switch (rCmdInfo.m_nShellCommand) {
        case CCommandLineInfo::FileNothing:
        case CCommandLineInfo::FileNew:
            return TRUE;
        default:
            return FALSE;  // no document templates are registered with the application
    }
}

void CWinApp::OnAppExit() {
    // A frame goes through its own close handling; with another kind of main window, or none, the
    // loop is told to quit directly. The run-time class test is what makes the cast valid.
    if (m_pMainWnd && m_pMainWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
        static_cast<CFrameWnd*>(m_pMainWnd)->OnClose();
    else
        QCoreApplication::quit();
}

int CWinApp::Run() {
    if (m_pMainWnd) {
        // The zero-delay timer fires once the loop is running, so a smoke run starts the loop and
        // then leaves by the normal exit path.
        if (SmokeMode()) QTimer::singleShot(0, qApp, [this]() { OnAppExit(); });
        QApplication::exec();
    }
    // Tested again because handlers run by the loop may have cleared the pointer. It is set to
    // null before DestroyWindow, so code running during destruction gets null from AfxGetMainWnd.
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
    // Only success is remembered; after a failed load the next call tries again.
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
    // The application object must be constructed before this call, typically as a global; without
    // one the program ends with code 1.
    if (!app) return 1;
    // On Unix this constructor adopts the user's locale, so the LC_NUMERIC setting has to follow
    // it. The translator also needs the application object to exist.
    QApplication qapp(argc, argv);
    // Numbers in SQL text and files always use '.', whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    LoadQtTranslations();
    InstallKeyRouter();
    app->m_argc = argc;
    app->m_argv = argv;
    // Stays FALSE unless InitInstance runs to its end and returns success, so an exception there
    // counts as a failed start.
    BOOL ok = FALSE;
    Guarded([&] { ok = app->InitInstance(); });
    if (!ok) {
        // A failed InitInstance may already have created the main window. It is destroyed here
        // while the QApplication, which widgets depend on, is still alive.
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
// The answer given when no box is shown and none is queued: IDYES for the yes/no types and IDOK
// for others. MB_DEFBUTTON2 has no influence on it.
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

namespace {
// The window a box is centred on: its owner while that is on the screen, else the main window
// (a dialog that reports before it is shown would put the box in the screen's corner).
CWnd* BoxParent(CWnd* owner) {
    if (owner && owner->m_state && owner->IsWindowVisible()) return owner;
    CWnd* main = AfxGetMainWnd();
    if (main && main->m_state && main->IsWindowVisible()) return main;
    // With neither window visible, a hidden owner still serves as parent if it has its window
    // state.
    return owner && owner->m_state ? owner : nullptr;
}
}  // namespace

int AfxShowMessageBox(CWnd* owner, const TextArg& text, const TextArg& caption, UINT nType) {
    Hooks& hooks = TheHooks();
    owner = BoxParent(owner);
    if (hooks.active || SmokeMode()) {
        MessageBoxRecord record{AnsiToUtf8Text(text), AnsiToUtf8Text(caption), nType, owner};
        hooks.boxes.push_back(record);
        // Queued answers are used up from the front, one per box: with IDNO and IDYES queued, the
        // first box returns IDNO, the second IDYES and a third falls back to FirstButton.
        if (!hooks.answers.empty()) {
            int answer = hooks.answers.front();
            hooks.answers.erase(hooks.answers.begin());
            return answer;
        }
        return FirstButton(nType);
    }
    QWidget* parent = owner && owner->m_state ? owner->m_state->widget.data() : nullptr;
    MessageBoxParts parts = BuildMessageBox(parent, ToQt(text), TitleText(ToQt(caption)), nType);
    // The message box has the ordinary arrow even under a wait cursor.
    int depth = WaitDepth();
    // Qt keeps override cursors on a stack, so each level has to be taken off to reveal the arrow.
    // The same number is put back afterwards: at depth 2, two restores and then two sets.
    for (int i = 0; i < depth; ++i) QApplication::restoreOverrideCursor();
    parts.box->exec();
    for (int i = 0; i < depth; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
    return parts.Result();
}

namespace mfc {

namespace {

// The buttons of a box type, in order: label, role, result.
struct ButtonSpec {
    const char* label;
    QMessageBox::ButtonRole role;
    int id;
};
// The order matters to BuildMessageBox: the last entry supplies the Escape result, except for
// MB_YESNO, and the second is the one MB_DEFBUTTON2 selects.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{"OK", QMessageBox::AcceptRole, IDOK}, {"Отказ", QMessageBox::RejectRole, IDCANCEL}};
        case MB_YESNO:
            return {{"&Да", QMessageBox::YesRole, IDYES}, {"&Не", QMessageBox::NoRole, IDNO}};
        case MB_YESNOCANCEL:
            return {{"&Да", QMessageBox::YesRole, IDYES},
                    {"&Не", QMessageBox::NoRole, IDNO},
                    {"Отказ", QMessageBox::RejectRole, IDCANCEL}};
        default:
            return {{"OK", QMessageBox::AcceptRole, IDOK}};
    }
}

QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONWARNING: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

QStyle::StandardPixmap PixmapOf(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Critical: return QStyle::SP_MessageBoxCritical;
        case QMessageBox::Question: return QStyle::SP_MessageBoxQuestion;
        case QMessageBox::Warning: return QStyle::SP_MessageBoxWarning;
        default: return QStyle::SP_MessageBoxInformation;
    }
}

// Whether the standard box would show the text within the screen: it wraps words at about half
// the screen's width (at most 500 pixels) and grows as tall as the text. A word wider than that,
// or a text taller than half the work area, goes into a scrolling text instead.
bool FitsStandardBox(const QString& text, const QFont& font, const QRect& work) {
    // For a work area of 1920 x 1040 the wrap width is min(960, 500) = 500. The text fits if it
    // measures at most min(1720, 1000) = 1000 wide and 520 high. The huge rectangle height leaves
    // the measured height to the text alone.
    const int wrap = std::min(work.width() / 2, 500);
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, wrap, 1 << 24),
                                                     Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return r.width() <= std::min(work.width() - 200, 1000) && r.height() <= work.height() / 2;
}

}  // namespace

int MessageBoxParts::Result() const {
    // The property exists only after a button was clicked. A box closed without that yields the
    // escape result, where -1 stands for a yes/no box and becomes IDNO.
    const QVariant v = box->property("zmtResult");
    if (v.isValid()) return v.toInt();
    return escapeId == -1 ? IDNO : escapeId;
}

MessageBoxParts BuildMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) {
    MessageBoxParts parts;
    const std::vector<ButtonSpec> specs = ButtonsOf(type);
    // MB_DEFBUTTON2 is ignored for a box with a single button, which keeps the index within the
    // list.
    const int def = (type & MB_DEFBUTTON2) && specs.size() > 1 ? 1 : 0;
    // A yes/no box has no cancel button, hence the -1 marker. An OK box gives IDOK on Escape,
    // since its last button is also its only one.
    parts.escapeId = (type & MB_TYPEMASK) == MB_YESNO ? -1 : specs.back().id;
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Without a screen to ask, a work area of 1024 x 768 is assumed.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    // Measured with the font Qt uses for QMessageBox, so that the estimate matches what the box
    // would draw.
    if (FitsStandardBox(text, QApplication::font("QMessageBox"), work)) {
        auto* box = new QMessageBox(parent);
        parts.box.reset(box);
        box->setWindowTitle(caption);
        // Texts carry server messages, names and paths: what looks like markup is shown as it is.
        box->setTextFormat(Qt::PlainText);
        box->setText(text);
        box->setIcon(IconOf(type));
        for (const ButtonSpec& b : specs) {
            QPushButton* button = box->addButton(QString::fromUtf8(b.label), b.role);
            // The id is captured by value because specs is gone by the time the button is clicked.
            QObject::connect(button, &QPushButton::clicked, box, [box, id = b.id] { box->setProperty("zmtResult", id); });
            parts.buttons.push_back(button);
        }
        box->setDefaultButton(static_cast<QPushButton*>(parts.buttons[def]));
        if (parts.escapeId != -1) box->setEscapeButton(parts.buttons.back());
        return parts;
    }

    // A long report: the whole text in a scrolling, selectable area, the box within the work area.
    auto* box = new QDialog(parent);
    parts.box.reset(box);
    box->setWindowTitle(caption);
    box->setObjectName("zmt_long_message_box");
    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    const QMessageBox::Icon icon = IconOf(type);
    if (icon != QMessageBox::NoIcon) {
        auto* label = new QLabel(box);
        const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        label->setPixmap(box->style()->standardIcon(PixmapOf(icon), nullptr, box).pixmap(size, size));
        label->setAlignment(Qt::AlignTop);
        row->addWidget(label);
    }
    auto* area = new QPlainTextEdit(box);
    area->setObjectName("zmt_message_text");
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside a word when it must, so a long path wraps instead of running past the edge.
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setPlainText(text);
    row->addWidget(area, 1);
    layout->addLayout(row, 1);
    auto* buttonBox = new QDialogButtonBox(box);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The cast relies on both Qt role enumerations using the same values.
        QPushButton* button = buttonBox->addButton(QString::fromUtf8(specs[i].label),
                                                   static_cast<QDialogButtonBox::ButtonRole>(specs[i].role));
        // Otherwise a focused button would take over as the default; only the one chosen below
        // should answer Enter.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, box, [box, id = specs[i].id] {
            // The id is stored before done() ends the dialog. Every button finishes with Accepted,
            // so the property alone tells which was pressed.
            box->setProperty("zmtResult", id);
            box->done(QDialog::Accepted);
        });
        parts.buttons.push_back(button);
    }
    static_cast<QPushButton*>(parts.buttons[def])->setDefault(true);
    layout->addWidget(buttonBox);
    // Room for the frame the window manager adds; the text area takes what is left and scrolls.
    const int width = std::min(std::max(480, work.width() / 2), work.width() - 40);
    const int lines = QFontMetrics(area->font()).lineSpacing();
    // Height follows the newlines in the text, not its wrapped lines. With 30 newlines and
    // 16-pixel lines it is 16 x 34 + 120 = 664; the count stops at 60 lines, and the next step
    // keeps the box 80 pixels below the work area's height.
    const int wanted = lines * std::min<int>(text.count(QLatin1Char('\n')) + 4, 60) + 120;
    const int height = std::min(wanted, work.height() - 80);
    box->resize(width, height);
    // The work area's own left and top are added, so the box is also centred on a screen that does
    // not start at 0, 0.
    box->move(work.left() + (work.width() - width) / 2, work.top() + (work.height() - height) / 2);
    // With the focus in the text, the keyboard can scroll it at once.
    area->setFocus();
    return parts;
}

}  // namespace mfc

void MessageBeep(UINT) {
    Hooks& hooks = TheHooks();
    ++hooks.beeps;
    // The beep is counted in either case but sounds only without active hooks and with a Qt
    // application present.
    if (!hooks.active && qApp) QApplication::beep();
}

// Push and pop are tied to the object's scope, so an early return or an exception also gives the
// cursor back.
CWaitCursor::CWaitCursor() { PushWaitCursor(); }
CWaitCursor::~CWaitCursor() { PopWaitCursor(); }
