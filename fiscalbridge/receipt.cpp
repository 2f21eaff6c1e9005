#include "fiscalbridge/receipt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fiscalbridge/bridge_log.h"
#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_text.h"
#include "fiscalbridge/receipt_plan.h"

namespace {

constexpr int kOperator = 1;

bool IsPrinterStatus(int rc) { return rc > 0 && rc < 256; }

// No answer came: the link counts as gone and a new one must be opened before asking again.
bool Unanswered(COfpDriver& driver, int rc) {
    return rc == OfpError::kTimeout || rc == OfpError::kNotFound || driver.LinkGone();
}

uint32_t AskDeadline() { return OfpTickCount() + kAskWindowTimeouts * COfpDriver::ReadTimeout(); }

bool Expired(uint32_t deadline) { return static_cast<int32_t>(OfpTickCount() - deadline) >= 0; }

bool ParseDigits(const std::string& text, unsigned long long* value) {
    if (text.empty() || text.size() > 18) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

QrMatch MatchQr(const std::string& qr, unsigned number, long long cents) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (std::size_t star; (star = qr.find('*', pos)) != std::string::npos; pos = star + 1)
        fields.push_back(qr.substr(pos, star - pos));
    fields.push_back(qr.substr(pos));
    unsigned long long n = 0;
    if (fields.size() < 2 || !ParseDigits(fields[1], &n) || n != number) return QrMatch::kOther;
    double total = 0;
    int decimals = 0;
    const std::string& last = fields.back();
    if (fields.size() > 2 && ParsePlainDecimal(last, &total, &decimals) &&
        (decimals > 2 || std::llabs(DecimalUnits(last, 2)) != cents))
        return QrMatch::kThisOtherTotal;
    return QrMatch::kThis;
}

// Takes the QR text when it names the receipt; notes a total other than the request's.
bool CReceiptWorkflow::TakeQr(const std::string& qr, unsigned number, long long cents) {
    QrMatch match = MatchQr(qr, number, cents);
    if (match == QrMatch::kOther) return false;
    m_qr = qr;
    if (match == QrMatch::kThisOtherTotal) {
        m_totalDiffers = true;
        BridgeLog("receipt %u printed with a total other than %lld cents: %s\r\n", number, cents, qr.c_str());
    }
    return true;
}

CReceiptWorkflow::CReceiptWorkflow(COfpDriver& driver, BridgeRequest& request, const std::string& fmNumber,
                                   const std::string& printer)
    : m_driver(driver), m_request(request), m_fmNumber(fmNumber), m_printer(printer) {}

int CReceiptWorkflow::TaxGroup() const {
    long v = m_request.vatGroup;
    return v == 0 || v == 2 || v == 3 ? static_cast<int>(v) : 1;
}

long long CReceiptWorkflow::TotalCents() const { return m_request.totalCents; }

int CReceiptWorkflow::FinishOpenReceipt() {
    SaleNote note;
    if (LoadSaleNote(m_printer, note)) {
        const bool ours = !m_request.requestSignature.empty() && note.request == m_request.requestSignature;
        return ResolveNote(note, ours);
    }
    bool voidRefused = false;
    int rc = m_driver.FinishOpenReceipt(0, &voidRefused);
    if (rc != 0 && voidRefused) NoteBlocked();
    return rc;
}

// Finishes the open fiscal receipt by its state (see COfpDriver::FinishFiscalReceipt).
int CReceiptWorkflow::FinishFiscal(unsigned payType) {
    bool voidRefused = false;
    int rc = m_driver.FinishFiscalReceipt(0, payType, &voidRefused);
    if (rc != 0 && voidRefused) NoteBlocked();
    return rc;
}

// A receipt left open that the printer will neither cancel nor let be voided blocks every
// sale until someone finishes it at the printer: the run names it.
void CReceiptWorkflow::NoteBlocked() {
    m_blocked = true;
    COfpDriver::ReceiptInfo info;
    if (m_driver.ReadCurrentReceiptInfo(info) == 0 && info.state != 0) m_blockingReceipt = info.receiptNumber;
    BridgeLog("receipt %u left open: the printer refuses its cancel and its void\r\n", m_blockingReceipt);
}

// The QR text of the printer's last closed receipt, or "" from a printer that has none to
// give (an answer without "*", or the read refused); a lost or damaged answer is its code.
int CReceiptWorkflow::ReadLastQr(std::string& qr) {
    qr.clear();
    std::string answer;
    int rc = m_driver.ReadQrAnswer(answer);
    if (IsPrinterStatus(rc)) return 0;
    if (rc != 0) return rc;
    COfpDriver::QrFromAnswer(answer, qr);
    return 0;
}

// The answer for a receipt whose printer gives no QR text: its number, the printer clock
// (day, month, year, hour, minute) and the total.
std::string CReceiptWorkflow::FallbackQr(unsigned number, long long cents, const unsigned clock[5]) const {
    unsigned year = clock[2] < 2000 ? clock[2] + 2000 : clock[2];
    char text[160];
    std::snprintf(text, sizeof text, "%s*%u*%u-%02u-%02u*%02u:%02u*%lld.%02lld", m_fmNumber.c_str(), number, year,
                  clock[1], clock[0], clock[3], clock[4], cents / 100, cents % 100);
    return text;
}

// A sale an earlier run left unsettled. Whatever receipt is open is finished by its state;
// when the sale is this request's, its paid receipt is closed and, once the printer shows it
// closed as this sale, answered with instead of printing the sale again. A receipt this run
// closes itself is this sale's, and so is the noted receipt no longer open on a printer that
// gives no QR text to tell by.
int CReceiptWorkflow::ResolveNote(const SaleNote& note, bool ours) {
    unsigned char status[16] = {0};
    int count = 0;
    int rc = m_driver.ReadStatus(status, sizeof status, &count);
    if (rc != 0) return rc;
    if (count <= 2) return OfpError::kBadData;
    if (status[2] & COfpDriver::kNonFiscalOpen) {
        rc = m_driver.CloseNonFiscalReceipt();
        if (rc != 0) return rc;
    }
    bool closedHere = false;
    if (status[2] & COfpDriver::kFiscalOpen) {
        COfpDriver::ReceiptInfo info;
        bool noted = false;
        bool oursPaid = false;
        if (ours) {
            rc = m_driver.ReadCurrentReceiptInfo(info);
            if (rc != 0) return rc;
            noted = info.receiptNumber == note.receipt;
            oursPaid = noted && (info.state & COfpDriver::kPaymentBegun);
        }
        unsigned payType = oursPaid ? static_cast<unsigned>(m_request.paymentType) : 0;
        rc = FinishFiscal(payType);
        if (rc != 0) return rc;
        // The noted receipt, still unpaid, was cancelled: the sale is printed anew.
        if (!ours || (noted && !oursPaid)) {
            ClearSaleNote(m_printer);
            return 0;
        }
        closedHere = oursPaid;
    } else if (!ours) {
        ClearSaleNote(m_printer);
        return 0;
    }
    std::string qr;
    rc = ReadLastQr(qr);
    if (rc != 0) return rc;  // a lost answer is asked for again
    const bool named = !qr.empty() && TakeQr(qr, note.receipt, note.cents);
    if (!named && (closedHere || qr.empty())) {
        unsigned clock[5];
        if (note.hasClock) {
            std::copy(note.clock, note.clock + 5, clock);
        } else {
            rc = m_driver.ReadDateTime(clock[0], clock[1], clock[2], clock[3], clock[4]);
            if (rc != 0) return rc;
        }
        m_qr = FallbackQr(note.receipt, note.cents, clock);
    }
    ClearSaleNote(m_printer);
    // Otherwise the QR text names another receipt: the noted one was cancelled.
    m_alreadyPrinted = !m_qr.empty();
    return 0;
}

int CReceiptWorkflow::ReadClock() { return m_driver.ReadDateTime(m_day, m_month, m_year, m_hour, m_minute); }

bool CReceiptWorkflow::ClockDiffers() {
    if (m_request.operYear > 2000) m_request.operYear -= 2000;
    if (m_year > 2000) m_year -= 2000;
    const BridgeRequest& r = m_request;
    if (r.operDay != static_cast<long>(m_day) || r.operMonth != static_cast<long>(m_month) ||
        r.operYear != static_cast<long>(m_year) || r.operHour != static_cast<long>(m_hour))
        return true;
    // Compared without a subtraction, which a huge minute value would overflow.
    const long minute = static_cast<long>(m_minute);
    return r.operMinute > minute + 1 || r.operMinute < minute - 1;
}

int CReceiptWorkflow::SetClock() {
    const BridgeRequest& r = m_request;
    // The request's clock fields were checked against these ranges when it was read; a
    // value out of them here is refused by the driver, never cut.
    auto field = [](long v) { return v < 0 || v > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(v); };
    return m_driver.SetDateTime(field(r.operDay), field(r.operMonth), field(r.operYear), field(r.operHour),
                                field(r.operMinute), field(r.operSecond));
}

int CReceiptWorkflow::ReadOperator() { return m_driver.ReadOperator(kOperator, m_operatorName, m_password); }

bool CReceiptWorkflow::OperatorDiffers() const {
    return m_request.operatorName.size() > 1 && m_request.operatorName != m_operatorName;
}

int CReceiptWorkflow::ProgramOperator() {
    return m_driver.ProgramOperator(kOperator, m_request.operatorName.c_str(), m_password.c_str());
}

bool CReceiptWorkflow::RefundWithoutNumber() const {
    return m_request.totalAmount < 0 && m_request.origReceiptNumber < 1;
}

int CReceiptWorkflow::OpenReceipt() {
    const BridgeRequest& r = m_request;
    const char* usn = r.uniqueSaleNumber.empty() ? nullptr : r.uniqueSaleNumber.c_str();
    if (r.totalAmount < 0)
        return m_driver.OpenStornoReceipt(kOperator, m_password.c_str(), 0, 0, r.stornoReason, r.origReceiptNumber,
                                          r.origReceiptDateTime.c_str(), r.origFmNumber.c_str(), usn);
    return m_driver.OpenFiscalReceipt(kOperator, m_password.c_str(), 0, 0, usn);
}

int CReceiptWorkflow::PrintLines() {
    for (const ReceiptStep& step : PlanReceiptLines(m_request)) {
        int rc = 0;
        switch (step.kind) {
        case ReceiptStep::Kind::kText:
            rc = m_driver.PrintFreeText(StepText(step).c_str(), 0);
            break;
        case ReceiptStep::Kind::kSale:
            // Exact cents and thousandths, which the amount fields write back as they came.
            rc = m_driver.SellItem(step.text->c_str(), TaxGroup(), static_cast<double>(step.priceCents) / 100,
                                   static_cast<double>(step.quantityMilli) / 1000);
            break;
        case ReceiptStep::Kind::kDiscount: {
            double subtotal = 0;
            rc = m_driver.ApplyDiscount(&subtotal, 1, static_cast<double>(step.cents) / 100);
            break;
        }
        }
        if (rc != 0) return rc;
    }
    return CheckSubtotal();
}

// The printer's subtotal must be the request's total before anything is paid: a line it
// worked out otherwise than planned, or one lost or taken twice, would be paid for as
// printed. Such a receipt is cancelled (or, when the cancel goes unanswered, left for the
// next run to cancel) and never paid.
int CReceiptWorkflow::CheckSubtotal() {
    double subtotal = 0;
    int rc = m_driver.ApplyDiscount(&subtotal, 0, 0.0);
    if (rc != 0) return rc;
    const long long cents = std::isfinite(subtotal) && std::fabs(subtotal) < 1e15 ? std::llround(std::fabs(subtotal) * 100) : -1;
    if (cents == TotalCents()) return 0;
    BridgeLog("subtotal %.2f differs from the total of %lld cents: receipt cancelled\r\n", subtotal, TotalCents());
    m_driver.CancelReceipt();
    return OfpError::kBadData;
}

// Opens a new connection after one stopped answering, for up to the deadline; a printer
// still holding the old one says it is busy with another connection meanwhile.
bool CReceiptWorkflow::Revive(uint32_t deadline) {
    for (;;) {
        int rc = m_driver.Reconnect();
        if (rc == 0) return true;
        if (rc == OfpError::kLanPassword || Expired(deadline)) return false;
        OfpSleep(COfpDriver::PingTimeout());
    }
}

// The number of the receipt this request opened, read before anything is paid. Without it a
// failed payment could never be told apart from another receipt, so nothing is paid then.
int CReceiptWorkflow::ReadOwnReceipt() {
    COfpDriver::ReceiptInfo info;
    int rc = m_driver.ReadCurrentReceiptInfo(info);
    if (rc != 0 && !IsPrinterStatus(rc)) {
        // One more question, over a new connection when this one stopped answering.
        if (!Unanswered(m_driver, rc) || Revive(AskDeadline())) rc = m_driver.ReadCurrentReceiptInfo(info);
    }
    if (rc != 0) return rc;
    if (info.state == 0 || info.receiptNumber == 0) return OfpError::kBadData;
    m_receiptNumber = info.receiptNumber;
    return 0;
}

int CReceiptWorkflow::PayAndClose() {
    int rc = ReadOwnReceipt();
    if (rc != 0) return rc;
    unsigned d, mo, y, h, mi;
    rc = m_driver.ReadDateTime(d, mo, y, h, mi);
    if (rc == 0) {
        m_day = d;
        m_month = mo;
        m_year = y;
        m_hour = h;
        m_minute = mi;
    } else if (Unanswered(m_driver, rc) && !Revive(AskDeadline())) {
        return rc;  // the payment would go nowhere
    }
    rc = Pay();
    if (rc == 0) return 0;
    return Settle(rc);
}

int CReceiptWorkflow::Pay() {
    if (m_request.paymentType == 0) return m_driver.CashPayAndClose();
    int rc = m_driver.PaymentEx(static_cast<unsigned>(m_request.paymentType), 0, 0.0, 0, true);
    if (rc != 0) return rc;
    return m_driver.CloseFiscalReceipt();
}

// After a failed pay-and-close: what did the printer do? The receipt counts as this sale's
// only when the printer's last closed receipt carries the number read before the payment and
// the request's total. A receipt still open and paid is closed; one still unpaid is left for
// the next run to cancel. When the printer cannot be asked in time, or a paid receipt will
// not close, a note lets the next run settle the sale (see SaleNote).
int CReceiptWorkflow::Settle(int failure) {
    const uint32_t deadline = AskDeadline();
    const long long cents = TotalCents();
    int rc = failure;
    for (bool first = true;; first = false) {
        if (!first) {
            if (Expired(deadline)) break;
            OfpSleep(COfpDriver::PingTimeout());
        }
        if (rc != 0 && Unanswered(m_driver, rc) && !Revive(deadline)) break;
        COfpDriver::ReceiptInfo info;
        rc = m_driver.ReadCurrentReceiptInfo(info);
        if (rc != 0) continue;
        if (info.state == 0) {
            std::string qr;
            rc = ReadLastQr(qr);
            if (rc != 0) continue;
            // Without a QR text to tell by, the receipt this run paid is no longer open: it closed.
            if (qr.empty()) return 0;
            if (!TakeQr(qr, m_receiptNumber, cents)) return failure;  // cancelled, or another receipt
            return 0;
        }
        // Another receipt open is not this sale's; an unpaid one of ours is cancelled by the next run.
        if (info.receiptNumber != m_receiptNumber || !(info.state & COfpDriver::kPaymentBegun)) return failure;
        rc = FinishFiscal(static_cast<unsigned>(m_request.paymentType));
        if (IsPrinterStatus(rc)) {
            failure = rc;  // paid, and the printer will not close it now
            break;
        }
    }
    NoteUnsettled();
    return failure;
}

void CReceiptWorkflow::NoteUnsettled() {
    if (m_request.requestSignature.empty()) return;
    SaleNote note;
    note.printer = m_printer;
    note.request = m_request.requestSignature;
    note.receipt = m_receiptNumber;
    note.cents = TotalCents();
    note.hasClock = true;
    const unsigned clock[5] = {m_day, m_month, m_year, m_hour, m_minute};
    std::copy(clock, clock + 5, note.clock);
    SaveSaleNote(note);
    BridgeLog("receipt %u unsettled: noted for the next run\r\n", m_receiptNumber);
}

int CReceiptWorkflow::ReadQr() {
    if (!m_qr.empty()) return 0;  // read when the payment was settled
    m_driver.WaitReady(2000);
    std::string qr;
    if (m_driver.ReadQrData(qr) == 0) {
        if (m_receiptNumber == 0) {
            m_qr = qr;
            return 0;
        }
        if (TakeQr(qr, m_receiptNumber, TotalCents())) return 0;
    }
    // The printer closed the receipt: the text is built from what it reported of it.
    if (m_receiptNumber < 1) return OfpError::kBadData;
    // The total is the request's: the printer's subtotal was found equal to it before payment.
    const unsigned clock[5] = {m_day, m_month, m_year, m_hour, m_minute};
    m_qr = FallbackQr(m_receiptNumber, TotalCents(), clock);
    return 0;
}
