#include "dbmaint/ui/archive_load_dlg.h"

#include "common/scrambler.h"
#include "dbmaint/archive.h"
#include "dbmaint/db_admin.h"
#include "dbmaint/tools.h"
#include "dbmaint/ui/ui_texts.h"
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

const char* RestoreToolText(const ToolRunError& e) {
    if (e.tool() == Tool::kDecompress)
        return e.waiting() ? "Грешка при изчакване на декомпресирането." : "Грешка при декомпресиране на архива.";
    return e.waiting() ? "Грешка при изчакване на записа на данните." : "Грешка при запис на данните.";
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
    CFileDialog fileDlg(TRUE, "gz", nullptr, OFN_HIDEREADONLY, "Archive files (*.gz)|*.gz||", this);
    if (fileDlg.DoModal() != IDOK) return FALSE;
    const std::string path = fileDlg.GetPathName();  // the file system's own spelling
    CWaitCursor wait;
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    std::unique_ptr<CTextScrambler> second(NewSecondScrambler());
    SessionPlace session;
    session.connection = &g_pConnection;
    session.database = &g_strDatabase;
    session.server = U(g_strServer);
    session.userPosition = g_nUserPosition;

    std::unique_ptr<ArchiveRestore> restore;
    bool prepared = false;
    try {
        ToolContext ctx = LoadToolContext(session.server, first.get());
        restore.reset(new ArchiveRestore(ctx, path, first.get(), second.get()));
        delete g_pConnection;
        g_pConnection = nullptr;
        restore->Prepare();
        prepared = true;
    } catch (const pqxx::sql_error&) {
        Box(this,
            "Грешка при създаване на базата данни. Проверете дали базата данни не е вече създадена (виж "
            "\"Архивиране\"->\"Упр. на базата данни\"), също дали няма свързани потребители.",
            kSqlCaption);
    } catch (const pqxx::broken_connection&) {
        Box(this,
            "Загубена е връзката със сървъра на базата данни или служебният потребител е грешен. Моля, "
            "проверете мрежовото оборудване и сървъра.",
            kNetCaption);
    } catch (const DatabaseNameTooLong& e) {
        Box(this,
            "Името на базата данни \"" + e.name() +
                "\" е по-дълго от 63 байта и сървърът би го съкратил. Преименувайте архива с по-кратко име "
                "и опитайте отново.",
            kWarnCaption);
    } catch (const std::exception& e) {
        Box(this, std::string("Системна грешка: ") + e.what(), kSystemCaption);
    } catch (...) {
        Box(this, kSystemError, kSystemCaption);
    }

    if (prepared) {
        DrawnProgress progress([this](const std::string& text) { DrawProgress(text); });
        try {
            restore->Load(&progress);
            Box(this,
                "Зареждането приключи\n\nЗа да ползвате архивните данни влезте от \"Достъп\" и изберете архивната "
                "база данни.",
                "Зареждането приключи", MB_ICONINFORMATION);
        } catch (const pqxx::sql_error& e) {
            Box(this, SqlErrorText(e.what(), e.query()), kSqlCaption);
        } catch (const pqxx::broken_connection&) {
            Box(this, kLostConnection, kNetCaption);
        } catch (const ToolRunError& e) {
            Box(this, RestoreToolText(e), kWarnCaption);
        } catch (const std::exception& e) {
            Box(this, std::string("Системна грешка: ") + e.what(), kSystemCaption);
        } catch (...) {
            Box(this, kSystemError, kSystemCaption);
        }
    }
    const bool done = restore && restore->Done();
    // Work files go, and a database this run created but could not fill is dropped again.
    if (restore) restore->Finish();
    if (!done) {
        DrawProgress("Възникна грешка при зареждането");
        ReopenSessionIfClosed(session, first.get());
    }
    return done;
}

void RunArchiveLoad() {
    CArchiveLoadDlg dlg;
    dlg.Create(CFirstLoad::IDD, nullptr);
    dlg.Run();
    dlg.DestroyWindow();
}
