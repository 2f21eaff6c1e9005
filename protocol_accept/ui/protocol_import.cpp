/*
 * Lets the user pick a protocol file and imports it into the database behind g_pConnection. The
 * button handler checks that the file can be opened exclusively, opens it again for the import and
 * passes it to the importer, which reaches the screen through two small adapters, one for the list
 * and one for warnings. A failed import comes back as an exception, and the handler turns each
 * type into one status text. Texts are kept as UTF-8 here and converted just before they reach a
 * control or a message box.
 */
#include "protocol_accept/ui/protocol_import.h"

#include <pqxx/pqxx>

#include "common/format.h"
#include "oldformat/file_error_text.h"
#include "platform/mfc/codepage.h"
#include "platform/win/file.h"
#include "protocol_accept/importer.h"
#include "server/session.h"

namespace {

// The controls and message boxes take ANSI text, while the constants below and the exception texts
// are UTF-8. A text must pass through here once, at the point where it is shown.
std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(utf8); }

const char kClickToStart[] = "Щракнете бутона \"Приеми протокол\", за да изберете и приемете протокол.";
const char kAccepting[] = "Приемане на данните...";
const char kDone[] = "ПРИЕМАНЕТО ЗАВЪРШИ!";
const char kFileUnavailable[] = "Файлът е недостъпен за работа!";
const char kServerUnavailable[] = "Сървърът е недостъпен за работа!";
const char kDuplicateText[] =
    "Документите в списъка по долу се повтарят в базата данни. Създайте протокол без тези документи. Ако има сметки "
    "или артикули в списъка, уеднаквете ги в двете бази данни и създайте нов протокол.";
const char kClosedPeriodText[] =
    "Документите в списъка по долу са в приключен период. Създайте протокол без тези документи.";
const char kMissingText[] =
    "Документите в списъка по долу са непълни или липсват. Създайте нов протокол, тъй като този е повреден.";
const char kLostConnection[] =
    "Мрежова Грешка: Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото оборудване и "
    "сървъра.";
const char kFileError[] = "Файлова Грешка: Възникнала е грешка във файла на протокола за приемане.";
// %ld takes the record's key and %s the reason, in that order; a reworded text must keep both and
// their order.
const char kUnsafeRecordText[] =
    "Протоколът е неприемлив: запис %ld от допълнителните колони не е от вида, който програмата създава (%s). "
    "Нищо не е променено в базата данни.";
const char kBadValueText[] =
    "Протоколът е неприемлив: %s. Такава стойност не може да влезе в базата данни. Нищо не е променено в базата "
    "данни.";
const char kKeyViolationText[] =
    "Сървърът отказа ред, който вече съществува (нарушен ключ): %s\nSQL Заявка: %s\nНищо не е променено в базата "
    "данни.";

// A failed statement (a record's, or a step's set of rows) is shown by its beginning.
std::string ShownStatement(const std::string& query) {
    const size_t kShown = 1000;
    if (query.size() <= kShown) return query;
    // A UTF-8 character must not be split, so the cut moves back while it stands on a continuation
    // byte (10xxxxxx). With a two-byte Cyrillic letter at bytes 999 and 1000 the cut goes from
    // 1000 to 999, and the letter is left out whole.
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(query[cut]) & 0xC0) == 0x80) --cut;
    return query.substr(0, cut) + " ...";
}

// Exclusive sharing makes the open fail while another handle to the file exists, so no other
// program can change the protocol while it is being read.
constexpr UINT kExclusiveOpen = CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary;

// The importer's view of the screen's list control.
class ListAdapter : public protocol_accept::ResultList {
public:
    // Keeps a reference only: the list control must outlive the adapter.
    explicit ListAdapter(CListCtrl& list) : m_list(list) {}
    int GetItemCount() const override { return m_list.GetItemCount(); }
    int InsertItem(int item, const std::string& ansiText) override { return m_list.InsertItem(item, ansiText); }
    void SetItemText(int item, int subItem, const std::string& ansiText) override {
        m_list.SetItemText(item, subItem, ansiText);
    }
    void DeleteItem(int item) override { m_list.DeleteItem(item); }

private:
    CListCtrl& m_list;
};

class WarningBox : public protocol_accept::ImportObserver {
public:
    // The box is modal, so the importer waits in this call until the user closes it.
    void OnCashCustomerWarning(const std::string& utf8Text) override { AfxMessageBox(A(utf8Text), MB_OK); }
};

}  // namespace

IMPLEMENT_DYNCREATE(CProtocolDoc, CScreenDocument)
IMPLEMENT_DYNCREATE(CProtocolImport, CFormView)

BEGIN_MESSAGE_MAP(CProtocolImport, CFormView)
    ON_BN_CLICKED(1025, &CProtocolImport::OnAcceptProtocol)
END_MESSAGE_MAP()

CProtocolImport::CProtocolImport() : CFormView(IDD) {}

CProtocolImport::~CProtocolImport() = default;

void CProtocolImport::DoDataExchange(CDataExchange* pDX) {
    CFormView::DoDataExchange(pDX);
    DDX_Control(pDX, 1005, m_list);
    DDX_Control(pDX, 1000, m_status);
    DDX_Control(pDX, 1025, m_button);
}

void CProtocolImport::OnInitialUpdate() {
    // The base call runs DoDataExchange, which attaches m_list, m_status and m_button to their
    // windows. The code below uses them, so it has to come after.
    CFormView::OnInitialUpdate();
    if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
    ResizeParentToFit(FALSE);
    if (CDocument* doc = GetDocument()) doc->SetTitle(A("Приемане на протокол"));
    m_status.SetWindowText(A(kClickToStart));
    // The column numbers are the sub-item indexes that arrive through ListAdapter::SetItemText, so
    // columns cannot be reordered here alone.
    m_list.InsertColumn(0, A("Док № (См-ка, Арт.)"), LVCFMT_LEFT, 120);
    m_list.InsertColumn(1, A("Дата"), LVCFMT_LEFT, 77);
    m_list.InsertColumn(2, A("Вид на документа"), LVCFMT_LEFT, 220);
    m_list.InsertColumn(3, A("Сума"), LVCFMT_RIGHT, 100);
    m_list.ShowWindow(SW_SHOW);
}

void CProtocolImport::OnAcceptProtocol() {
    CFileDialog dlg(TRUE, ".zmt", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                    A("Халворен Тавик Протокол (*.zmt)|*.zmt||").c_str(), this);
    if (dlg.DoModal() != IDOK) return;
    const std::string path = dlg.GetPathName();

    // Probe: the file must be ours alone before anything on the screen changes.
    {
        CFile probe;
        if (!probe.Open(path.c_str(), kExclusiveOpen)) {
            AfxMessageBox(A(kFileUnavailable), MB_OK);
            return;
        }
        // Frees the exclusive handle at once; the second open below would fail against our own
        // probe otherwise.
        probe.Abort();
    }

    m_button.EnableWindow(FALSE);
    // Drawing stays off while the list is emptied and filled. Each way out from here on must turn
    // it on again, the early returns included.
    m_list.SetRedraw(FALSE);
    m_list.DeleteAllItems();
    if (!g_pConnection) {
        AfxMessageBox(A(kServerUnavailable), MB_OK);
        m_list.SetRedraw(TRUE);
        return;
    }

    // Stays empty when the import succeeds, so the check at the end leaves the "done" text in
    // place.
    std::string status;
    try {
        CFile file;
        // The probe's handle is already closed, so another program may have taken the file in
        // between; the open is tested again.
        if (!file.Open(path.c_str(), kExclusiveOpen)) {
            AfxMessageBox(A(kFileUnavailable), MB_OK);
            m_list.SetRedraw(TRUE);
            return;
        }
        file.SeekToBegin();
        m_status.SetWindowText(A(kAccepting));
        ListAdapter list(m_list);
        WarningBox warnings;
        protocol_accept::ImportProtocolFile(*g_pConnection, list, file, &warnings);
        try {
            file.Close();
        } catch (...) {
            // The data are committed; a failed close changes nothing of them.
        }
        m_status.SetWindowText(A(kDone));
        m_button.EnableWindow(TRUE);
    } catch (const protocol_accept::Refusal& e) {
        switch (e.Kind()) {
            case protocol_accept::RefusalKind::kDuplicate: status = kDuplicateText; break;
            case protocol_accept::RefusalKind::kMissing: status = kMissingText; break;
            case protocol_accept::RefusalKind::kInClosedPeriod: status = kClosedPeriodText; break;
        }
    } catch (const protocol_accept::UnsafeRecord& e) {
        FormatString(status, kUnsafeRecordText, e.Key(), e.Reason().c_str());
    } catch (const protocol_accept::BadValue& e) {
        FormatString(status, kBadValueText, e.what());
    } catch (const protocol_accept::CommitOutcomeUnknown& e) {
        // The exception already carries a complete text for the user, so it is shown without a
        // frame around it.
        status = e.what();
    } catch (const protocol_accept::AcceptanceBusy& e) {
        status = e.what();
    } catch (const pqxx::sql_error& e) {
        // A key violation comes as its own type, or replayed with its record named.
        if (e.sqlstate() == "23505")
            FormatString(status, kKeyViolationText, e.what(), ShownStatement(e.query()).c_str());
        else
            FormatString(status, "SQL Грешка: %s\nSQL Заявка: %s", e.what(), ShownStatement(e.query()).c_str());
    } catch (const pqxx::broken_connection&) {
        // Has to stand before the std::exception handler: pqxx::broken_connection derives from it
        // and would be shown as a general system error.
        status = kLostConnection;
    } catch (const std::exception& e) {
        FormatString(status, "Възникна системна грешка: %s", e.what());
    } catch (const CFileException& e) {
        FormatString(status, "%s\n%s", kFileError, oldformat::ShownFileError(e).c_str());
    } catch (const CMemoryException& e) {
        AfxMessageBox(e.what(), MB_OK | MB_ICONEXCLAMATION);
        status = "Възникна системна грешка.";
    } catch (...) {
        status = kFileError;
    }
    if (!status.empty()) m_status.SetWindowText(A(status));
    m_list.SetRedraw(TRUE);
}

MdiScreen AcceptProtocolScreen() {
    MdiScreen screen;
    screen.docClass = RUNTIME_CLASS(CProtocolDoc);
    screen.viewClass = RUNTIME_CLASS(CProtocolImport);
    // Dynamic creation through the runtime class would use the default constructor and leave the
    // document's template null; this factory hands the template over.
    screen.createDocument = [](CMultiDocTemplate* pTemplate) -> CScreenDocument* { return new CProtocolDoc(pTemplate); };
    return screen;
}
