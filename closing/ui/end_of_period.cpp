/*
 * Lets the user close a period from a modal dialog. OnOK turns the typed date into the end of that
 * day, looks for that day's row in finishStock, asks for confirmation and only then starts the
 * closing. Both stages work on the session's global connection, which ClosePeriod receives by
 * address, so the code after it checks what is left there and has the session adopt that
 * connection or a newly opened one. Texts are composed in UTF-8 and pass through A on their way to
 * a window, while text read from a window passes through U first.
 */
#include "closing/ui/end_of_period.h"

#include "app/not_connected.h"
#include "app/window_title.h"
#include "closing/closing.h"
#include "common/codepage.h"
#include "common/dates.h"
#include "common/oledatetime.h"
#include "common/scrambler.h"
#include "platform/mfc/codepage.h"
#include "platform/win/exception.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/session.h"
#include "server/unfinished_closing.h"

#include <memory>

namespace {

const char kNoCalculation[] =
    "Не е извършено пресмятане цена на потребление към тази дата. Първо пуснете едноименната функция.";
const char kConfirm[] =
    "Желаете ли да приключите периода?\nМоля преди да потвърдите, убедете се че нито едно от клиентските работни "
    "места не въвежда или чете данни от сървъра.";

// Names in a text (the company's, another client's) are spelled as in the lists, never as "?".
std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(SpellFor1251(utf8, true)); }
std::string U(const std::string& ansi) { return mfc::AnsiToUtf8Text(ansi); }

// Shows the closing's progress titles on the dialog's progress line.
class StaticStatus : public ClosingStatus {
public:
    // Keeps a reference, so the control must outlive this object; OnOK creates it on the stack,
    // within the dialog's own lifetime.
    explicit StaticStatus(CStatic& control) : m_control(control) {}
    void SetStatusText(const std::string& utf8) override {
        m_control.SetWindowText(A(utf8));
        // The closing runs inside OnOK, so no paint message is handled meanwhile; painting at once
        // makes each title visible while its step runs.
        m_control.UpdateWindow();
    }

private:
    CStatic& m_control;
};

}  // namespace

// A null argument throws the int -1, which a handler for std::exception does not catch, so callers
// pass real pointers.
void HasConsumptionPriceCalculation(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* date) {
    if (!pResult || !pTrans || !date) throw -1;
    // SqlQuote works in place, hence the copy: 2024-12-31 becomes '2024-12-31' with its
    // apostrophes. DATE() in the query drops the time of day, so a calculation made at any hour of
    // that day counts.
    std::string literal = date;
    SqlQuote(literal, true);
    *pResult = pTrans->exec("SELECT 1 FROM finishStock WHERE DATE(datefinishing)=" + literal + ";");
}

IMPLEMENT_DYNAMIC(CEndOfPeriod, CDialog)

BEGIN_MESSAGE_MAP(CEndOfPeriod, CDialog)
END_MESSAGE_MAP()

CEndOfPeriod::CEndOfPeriod(CWnd* pParent) : CDialog(IDD, pParent) {}

CEndOfPeriod::~CEndOfPeriod() = default;

void CEndOfPeriod::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, 1021, m_stProgress);
    DDX_Control(pDX, IDOK, m_btStart);
}

BOOL CEndOfPeriod::OnInitDialog() {
    CDialog::OnInitDialog();
    // OnOK dereferences the connection and hands both names to ClosePeriod, so the dialog ends
    // here when one of them is missing.
    if (!g_pConnection || g_strServer.empty() || g_strDatabase.empty()) {
        ShowNotConnected(this, MB_ICONWARNING);
        EndDialog(IDCANCEL);
    }
    // TRUE leaves the initial focus to the dialog manager.
    return TRUE;
}

void CEndOfPeriod::OnOK() {
    std::string typed;
    GetDlgItemText(1001, typed);
    std::string text = typed;
    // The parser is asked for a date with a time, so 31.12.2024 becomes 31.12.2024 23:59:59. An
    // empty entry stays empty and is reported as invalid below.
    if (!text.empty()) text += " 23:59:59";
    COleDateTime date;
    ParseDateTimeText(text.c_str(), date, true, false);
    if (date.GetStatus() != COleDateTime::valid) {
        // Said as it is: a date that does not exist is no missing calculation.
        MessageBox(A("Датата \"" + U(typed) + "\" не е валидна. Въведете съществуваща дата във вида дд.мм.гггг."),
                   A("Грешка"), MB_OK | MB_ICONWARNING);
        // The dialog stays open so the date can be corrected; the failures further down end it.
        return;
    }

    bool calculated = false;
    try {
        // The closing acts on the company the session's connection is in, whatever name was
        // remembered (renamed since, here or from another workstation).
        SyncSessionCompany();
        ShowSessionInTitle();
        // A connection carries one transaction object at a time, so this one lives only within the
        // try block and is gone before the repair and the closing use the same connection.
        pqxx::nontransaction t(*g_pConnection);
        pqxx::result r;
        HasConsumptionPriceCalculation(&r, &t, date.Format("%Y-%m-%d").GetString());
        calculated = !r.empty();
    } catch (const pqxx::sql_error& e) {
        // The pqxx exceptions also derive from std::exception, so their handlers must come before
        // the general one, or the query text and the network message would be lost.
        MessageBox(A(std::string(e.what()) + "\nSQL Заявка: " + e.query()), A("SQL Грешка"), MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return;
    } catch (const pqxx::broken_connection& e) {
        MessageBox(A(ConnectionFailureText(e, U(g_strServer))), A("Мрежова Грешка"), MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return;
    } catch (const std::exception& e) {
        MessageBox(A(std::string("Възникна системна грешка: ") + e.what()), A("Системна Грешка"),
                   MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return;
    }
    if (!calculated) {
        MessageBox(A(kNoCalculation), A("Грешка"), MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return;
    }

    // Cancelling keeps the dialog open with the typed date, and nothing has been changed by the
    // closing yet.
    if (MessageBox(A(kConfirm), A("Приключване."), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;

    // Message boxes below still let messages through, so the button is disabled to keep a second
    // closing from starting. It is not enabled again because the dialog ends afterwards.
    m_btStart.EnableWindow(FALSE);
    {
        CWaitCursor wait;
        try {
            SYSTEMTIME st{};
            // The int thrown here ends in the catch (...) below, which shows the general message.
            if (!date.GetAsSystemTime(st)) throw -1;
            // A time typed with the date must not move the closing into the day: it closes at
            // the day's end.
            st.wHour = 23;
            st.wMinute = 59;
            st.wSecond = 59;
            // What an earlier closing left behind is repaired first, and the user is told.
            const std::string repaired = RepairUnfinishedClosings(*g_pConnection);
            if (!repaired.empty()) MessageBox(A(repaired), A("Приключване."), MB_OK | MB_ICONINFORMATION);
            StaticStatus status(m_stProgress);
            // The connection goes by address because the closing may replace it or leave it null;
            // the check after the handlers depends on reading the global again.
            ClosePeriod(&g_pConnection, g_strServer.c_str(), g_strDatabase.c_str(), g_nUserCode, st, &status);
        } catch (const pqxx::sql_error& e) {
            // Unlike the handlers of the first stage, these do not return: after a failure the
            // session must still get its connection back below.
            MessageBox(A(std::string(e.what()) + "\nSQL Заявка: " + e.query()), A("SQL Грешка"), MB_OK | MB_ICONWARNING);
        } catch (const ClosingRefused& e) {
            MessageBox(A(e.what()), A("Приключване."), MB_OK | MB_ICONWARNING);
        } catch (const pqxx::broken_connection& e) {
            MessageBox(A(ConnectionFailureText(e, U(g_strServer))), A("Мрежова Грешка"), MB_OK | MB_ICONWARNING);
        } catch (const std::exception& e) {
            MessageBox(A(std::string("Възникна системна грешка: ") + e.what()), A("Системна Грешка"),
                       MB_OK | MB_ICONWARNING);
        } catch (const CMemoryException& e) {
            MessageBox(A(std::string("Възникна системна грешка: ") + e.what()), A("Системна Грешка"),
                       MB_OK | MB_ICONWARNING);
            m_stProgress.SetWindowText(A("Възникна системна грешка."));
        } catch (...) {
            MessageBox(A("Възникнала е системна грешка."), A("Системна Грешка"), MB_OK | MB_ICONWARNING);
        }

        if (!g_pConnection) {
            std::unique_ptr<CTextScrambler> scrambler(NewFirstScrambler());
            pqxx::connection* conn = nullptr;
            try {
                OpenDatabaseConnection(&conn, g_strServer.c_str(), g_strDatabase.c_str(), scrambler.get(), 0);
            } catch (...) {
                // A failed opening may have left an object behind; it is freed, and the session
                // then adopts null rather than a dangling pointer.
                delete conn;
                conn = nullptr;
            }
            AdoptSessionConnection(conn);
        } else {
            AdoptSessionConnection(g_pConnection);
        }
        // Comes after the adoption, so that the title is made from the session's new state.
        ShowSessionInTitle();
    }
    EndDialog(IDOK);
}

void RunAnnualClosingDialog() {
    CEndOfPeriod dlg;
    dlg.DoModal();
}
