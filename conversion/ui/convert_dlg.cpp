/*
 * Lets the user pick an old company file and converts it into the database behind g_pConnection,
 * all inside the button's handler. OnOK chooses and probes the file, then Convert opens it again
 * and hands it to the engine, whose reports come back through DialogObserver as message boxes.
 * Success and caught exceptions end as one status text, while an unavailable server or file is
 * told in a box instead. Texts are UTF-8 here and pass through A() on their way to the windows.
 */
#include "conversion/ui/convert_dlg.h"

#include <exception>

#include <pqxx/pqxx>

#include "app/about_dlg.h"
#include "common/format.h"
#include "conversion/convert_engine.h"
#include "oldformat/file_error_text.h"
#include "platform/mfc/codepage.h"
#include "platform/win/file.h"
#include "server/session.h"

const char kFileUnavailableText[] = "Файлът е недостъпен за работа!";
const char kServerUnavailableText[] = "Сървърът е недостъпен за работа!";
const char kConvertingText[] = "Конвертиране на данните...";
const char kConvertDoneText[] = "ПРЕХВЪРЛЯНЕТО НА ДАННИТЕ ЗАВЪРШИ УСПЕШНО!";
const char kDuplicateUsersText[] =
    "Грешка: В базата данни за конвертиране има потребители с еднакви имена.\n\nМоля, поправете ги в старата "
    "програма \"Тавик Про 2.x\" - функция \"Настройка\"->\"Администратор\", като всички потребители трябва да бъдат "
    "с уникални имена.\n\nСлед това пробвайте отново да конвертирате данните.";
const char kFileErrorText[] = "Файлова Грешка: Възникнала е грешка във файла за конвертиране.";

namespace {

// The low four bits of a system command belong to Windows and are masked off in OnSysCommand, so
// this must be a multiple of 16: 16 & 0xFFF0 is still 16.
const UINT kAboutCommand = 16;
// The old file is only read, never written; nobody else may change it meanwhile.
const UINT kFileOpenFlags = CFile::modeRead | CFile::shareExclusive | CFile::typeBinary;

std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(utf8); }

// The engine's boxes: damage reports per table and the last statement of a failure.
class DialogObserver : public ConvertObserver {
public:
    // The box is modal, so the engine's call returns only after the user dismisses it.
    void OnDamageReport(const std::string& caption, const std::string& report) override {
        AfxShowMessageBox(nullptr, A(report), A(caption), MB_OK | MB_ICONWARNING);
    }
    void OnFailure(const std::string& lastStatement) override {
        AfxShowMessageBox(nullptr, A(lastStatement), A(kFailureCaption), MB_OK | MB_ICONWARNING);
    }
};

}  // namespace

IMPLEMENT_DYNAMIC(CConvertDlg, CDialog)

BEGIN_MESSAGE_MAP(CConvertDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDOK, &CConvertDlg::OnOK)
END_MESSAGE_MAP()

CConvertDlg::CConvertDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : nullptr;
}

CConvertDlg::~CConvertDlg() = default;

BOOL CConvertDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::string about;
    CMenu* sys = GetSystemMenu(FALSE);
    // Without a text for the item, the system menu keeps its standard entries and gets no stray
    // separator.
    if (sys && AfxLoadString(101, about) && !about.empty()) {
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, kAboutCommand, about);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CConvertDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == kAboutCommand) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// The platform draws a minimised window's icon itself.
void CConvertDlg::OnPaint() {}

HICON CConvertDlg::OnQueryDragIcon() { return m_hIcon; }

// Converts the text itself, so callers must pass UTF-8 that has not been through A() yet.
void CConvertDlg::SetStatus(const std::string& utf8) { SetDlgItemText(1000, A(utf8)); }

// The base OnOK is not called, because it would close the dialog before the user could read the
// outcome.
void CConvertDlg::OnOK() {
    CFileDialog dlg(TRUE, ".zmd", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                    A("Халворен Тавик Файл (*.zmd)|*.zmd||").c_str(), this);
    if (dlg.DoModal() != IDOK) return;
    const std::string path = dlg.GetPathName();
    // Declared outside the block so that the wait cursor and the probe are gone before a message
    // box or Convert follows.
    bool opened = false;
    {
        // Probe: a file another program holds keeps the dialog ready.
        CWaitCursor wait;
        CFile probe;
        opened = probe.Open(path.c_str(), kFileOpenFlags) != FALSE;
        // The probe must let go of the file here: it is opened for exclusive use, and Convert's
        // own Open would otherwise fail. Abort closes without throwing.
        if (opened) probe.Abort();
    }
    if (!opened) {
        AfxMessageBox(A(kFileUnavailableText));
        return;
    }
    Convert(path);
}

void CConvertDlg::Convert(const std::string& path) {
    std::string status;
    try {
        if (CWnd* w = GetDlgItem(1002)) w->ShowWindow(SW_HIDE);
        if (CWnd* w = GetDlgItem(1001)) w->ShowWindow(SW_HIDE);
        // The button stays disabled once an attempt has begun, even when one of the early returns
        // below ends it.
        if (CWnd* w = GetDlgItem(IDOK)) w->EnableWindow(FALSE);
        if (CWnd* w = GetDlgItem(1000)) w->ShowWindow(SW_SHOW);
        if (!g_pConnection) {
            AfxMessageBox(A(kServerUnavailableText));
            return;
        }
        CFile file;
        // The probe's success is no guarantee: another program can take the file between the two
        // opens.
        if (!file.Open(path.c_str(), kFileOpenFlags)) {
            AfxMessageBox(A(kFileUnavailableText));
            return;
        }
        file.SeekToBegin();
        SetStatus(kConvertingText);
        // Paints the status now, since the conversion runs inside this handler and holds up normal
        // painting.
        UpdateWindow();
        DialogObserver observer;
        ConvertOptions options;
        options.placeholderDigest = LoadPlaceholderDigest();
        ConvertOldCompany(*g_pConnection, file, observer, options);
        try {
            // The data is already converted and the file was only read, so a failed close is
            // ignored; otherwise the outer handlers would report a failure.
            file.Close();
        } catch (const CException&) {
        }
        status = kConvertDoneText;
    } catch (const pqxx::sql_error& e) {
        const std::string what = e.what();
        // Both parts are needed: a duplicate key under another constraint gets the general SQL
        // text, since advice about user names would mislead there.
        if (what.find("duplicate key") != std::string::npos && what.find("users_username") != std::string::npos)
            status = kDuplicateUsersText;
        else
            FormatString(status, "SQL Грешка: %s\nSQL Заявка: %s", e.what(), e.query().c_str());
    } catch (const pqxx::broken_connection&) {
        status = "Мрежова Грешка: Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото "
                 "оборудване и сървъра.";
    } catch (const CMemoryException&) {
        // The framework's own report of the exhausted memory.
        AfxMessageBox(A("Недостатъчна памет."), MB_OK | MB_ICONSTOP);
        status = "Възникна системна грешка.";
    } catch (const CFileException& e) {
        // What is wrong with the file, and where, as the record layer found it.
        status = std::string(kFileErrorText) + "\n" + oldformat::ShownFileError(e);
    } catch (const std::exception& e) {
        // The libpqxx errors also derive from std::exception, so their handlers have to stay above
        // this one to keep their own texts.
        FormatString(status, "Възникна системна грешка: %s", e.what());
    } catch (...) {
        // Reached by thrown values of other types, a plain int for example, which carry no text to
        // show.
        status = kFileErrorText;
    }
    SetStatus(status);
}

void RunConvertDialog() {
    CConvertDlg dlg(nullptr);
    dlg.DoModal();
}
