#include "dbmaint/ui/archive_load_dlg.h"

#include "app/not_connected.h"
#include "app/window_title.h"
#include "common/scrambler.h"
#include "dbmaint/archive.h"
#include "dbmaint/db_admin.h"
#include "dbmaint/dump_reader.h"
#include "dbmaint/tools.h"
#include "dbmaint/ui/ui_texts.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/session.h"

#include <functional>
#include <memory>
#include <stdexcept>

using namespace dbmaintui;

namespace {

class DrawnProgress : public MaintenanceProgress {
public:
    explicit DrawnProgress(std::function<void(const std::string&)> draw) : m_draw(std::move(draw)) {}
    void Status(const std::string& utf8) override { m_draw(utf8); }

private:
    std::function<void(const std::string&)> m_draw;
};

// The restore's one tool is gzip; ZMT loads the data itself.
const char* RestoreToolText(const ToolRunError& e) {
    return e.waiting() ? "Грешка при изчакване на декомпресирането." : "Грешка при декомпресиране на архива.";
}

// The box for the failure being handled. preparation: before the data load (the check of the
// archive and the new database), whose server failures the user is told in the preparation's
// words.
void ShowRestoreFailure(CWnd* owner, const std::string& path, bool preparation) {
    try {
        throw;
    } catch (const NotAdministrator& e) {
        Box(owner, e.what(), kWarnCaption);
    } catch (const ArchiveRefused& e) {
        Box(owner, e.what(), kWarnCaption);
    } catch (const DumpFormError& e) {
        Box(owner,
            "Архивът \"" + path +
                "\" не е архив на база данни на фирма във вида, който програмата зарежда, или е непълен. Нищо не е "
                "променено.\n" + e.what(),
            kWarnCaption);
    } catch (const pqxx::sql_error& e) {
        if (preparation)
            Box(owner,
                "Грешка при създаване на базата данни. Проверете дали базата данни не е вече създадена (виж "
                "\"Архивиране\"->\"Упр. на базата данни\"), също дали няма свързани потребители.",
                kSqlCaption);
        else
            Box(owner, SqlErrorText(e.what(), e.query()), kSqlCaption);
    } catch (const pqxx::broken_connection& e) {
        if (PasswordRefused(e.what()))
            Box(owner, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
        else if (preparation)
            Box(owner,
                "Загубена е връзката със сървъра на базата данни или служебният потребител е грешен. Моля, "
                "проверете мрежовото оборудване и сървъра.",
                kNetCaption);
        else
            Box(owner, kLostConnection, kNetCaption);
    } catch (const ToolRunError& e) {
        Box(owner, RestoreToolText(e), kWarnCaption);
    } catch (const std::exception& e) {
        Box(owner, std::string("Системна грешка: ") + e.what(), kSystemCaption);
    } catch (...) {
        Box(owner, kSystemError, kSystemCaption);
    }
}

}  // namespace

// ---- CFirstLoad ----

IMPLEMENT_DYNAMIC(CFirstLoad, CDialog)

CFirstLoad::CFirstLoad() : CDialog(IDD, nullptr) {}

CFirstLoad::~CFirstLoad() = default;

BOOL CFirstLoad::Run() { return CDialog::OnInitDialog(); }

void CFirstLoad::DrawProgress(const std::string& utf8) {
    PaintText(20, 20, A(utf8));
    UpdateWindow();
}

// ---- CArchiveLoadDlg ----

CArchiveLoadDlg::CArchiveLoadDlg() = default;

CArchiveLoadDlg::~CArchiveLoadDlg() { DestroyWindow(); }

BOOL CArchiveLoadDlg::Run() {
    CDialog::OnInitDialog();
    if (!g_pConnection) {
        ShowNotConnected(this, MB_ICONWARNING);
        return FALSE;
    }
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    std::unique_ptr<CTextScrambler> second(NewSecondScrambler());
    SessionPlace session;
    session.connection = &g_pConnection;
    session.database = &g_strDatabase;
    session.server = U(g_strServer);
    session.userPosition = g_nUserPosition;
    session.userCode = g_nUserCode;
    try {
        CWaitCursor wait;
        // The company is the one the connection is in: after a failure the session reopens there.
        SyncSessionCompany();
        ShowSessionInTitle();
        RequireAdministrator(session, g_strDatabase, first.get());
    } catch (...) {
        ShowRestoreFailure(this, std::string(), false);
        return FALSE;
    }

    CFileDialog fileDlg(TRUE, "gz", nullptr, OFN_HIDEREADONLY, "Archive files (*.gz)|*.gz||", this);
    if (fileDlg.DoModal() != IDOK) return FALSE;
    const std::string path = fileDlg.GetPathName();  // the file system's own spelling
    CWaitCursor wait;
    DrawnProgress progress([this](const std::string& text) { DrawProgress(text); });

    std::unique_ptr<ArchiveRestore> restore;
    bool prepared = false;
    try {
        ToolContext ctx = LoadToolContext(session.server, first.get());
        restore.reset(new ArchiveRestore(ctx, path, first.get(), second.get()));
        // Nothing is closed or created before the archive has proved whole and of our form.
        restore->Check(&progress);
        delete g_pConnection;
        g_pConnection = nullptr;
        restore->Prepare();
        prepared = true;
    } catch (...) {
        ShowRestoreFailure(this, path, true);
    }

    if (prepared) {
        try {
            restore->Load(&progress);
            Box(this,
                "Зареждането приключи\n\nЗа да ползвате архивните данни влезте от \"Достъп\" и изберете архивната "
                "база данни.",
                "Зареждането приключи", MB_ICONINFORMATION);
        } catch (...) {
            ShowRestoreFailure(this, path, false);
        }
    }
    const bool done = restore && restore->Done();
    // Work files go, and a database this run created but could not fill is dropped again.
    if (restore) restore->Finish();
    if (!done) {
        DrawProgress("Възникна грешка при зареждането");
        // The user is not logged out by a restore that did not happen.
        ReopenSessionIfClosed(session, first.get());
        AdoptSessionConnection(g_pConnection);
    }
    ShowSessionInTitle();
    return done;
}

void RunArchiveLoad() {
    CArchiveLoadDlg dlg;
    dlg.Create(CFirstLoad::IDD, nullptr);
    dlg.Run();
    dlg.DestroyWindow();
}
