#include "fiscalbridge/receipt.h"

#include <cmath>
#include <cstdio>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_text.h"

namespace {

// Texts the bridge itself prints, in Windows-1251.
const char kSalesName[] = "\317\320\316\304\300\306\301\310";        // ПРОДАЖБИ
const char kCorrectionName[] = "\312\356\360\345\352\366\350\377 \361\362.";  // Корекция ст.
constexpr int kOperator = 1;

}  // namespace

CReceiptWorkflow::CReceiptWorkflow(COfpDriver& driver, BridgeRequest& request, const std::string& fmNumber)
    : m_driver(driver), m_request(request), m_fmNumber(fmNumber) {}

int CReceiptWorkflow::TaxGroup() const {
    long v = m_request.vatGroup;
    return v == 0 || v == 2 || v == 3 ? static_cast<int>(v) : 1;
}

int CReceiptWorkflow::FinishOpenReceipt() { return m_driver.FinishOpenReceipt(0); }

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
    // Negative values turn into huge ones and are refused by the range check.
    return m_driver.SetDateTime(static_cast<unsigned>(r.operDay), static_cast<unsigned>(r.operMonth),
                                static_cast<unsigned>(r.operYear), static_cast<unsigned>(r.operHour),
                                static_cast<unsigned>(r.operMinute), static_cast<unsigned>(r.operSecond));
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
    if (m_request.lineList) return PrintLineList();
    return PrintFreeTextAndSale();
}

int CReceiptWorkflow::PrintLineList() {
    const double total = m_request.totalAmount;
    const double absTotal = std::fabs(total);
    double remainder = absTotal;
    for (const SaleLine& line : m_request.saleLines) {
        const double quantity = line.quantity, price = line.price;
        bool sale = total >= 0 && price > 0 && quantity > 0;
        bool refund = total < 0 && price > 0 && quantity < 0;
        if (!sale && !refund) continue;
        int rc = m_driver.SellItem(line.name.c_str(), TaxGroup(), std::fabs(price), std::fabs(quantity));
        if (rc != 0) return rc;
        remainder -= RoundHalfUp(std::fabs(quantity) * std::fabs(price) * 100) / 100;
    }

    if (RoundCents(std::fabs(remainder)) == 0) return 0;
    if (RoundCents(remainder) == RoundCents(absTotal))
        return m_driver.SellItem(kSalesName, TaxGroup(), absTotal, 1.0);
    if (remainder > 0) return m_driver.SellItem(kCorrectionName, TaxGroup(), RoundCents(remainder), 1.0);
    double subtotal = 0;
    return m_driver.ApplyDiscount(&subtotal, 1, -RoundCents(std::fabs(remainder)));
}

int CReceiptWorkflow::PrintFreeTextAndSale() {
    const std::string& text = m_request.itemText;
    if (text.size() > 1) {
        std::size_t pos = 0;
        for (std::size_t lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            int rc = m_driver.PrintFreeText(text.substr(pos, lf - pos).c_str(), 0);
            if (rc != 0) return rc;
        }
    }
    const char* name = m_request.itemName.size() > 1 ? m_request.itemName.c_str() : kSalesName;
    return m_driver.SellItem(name, TaxGroup(), std::fabs(m_request.totalAmount), 1.0);
}

int CReceiptWorkflow::PayAndClose() {
    COfpDriver::ReceiptInfo info;
    if (m_driver.ReadCurrentReceiptInfo(info) == 0) {
        m_receiptNumber = info.receiptNumber;
        unsigned d, mo, y, h, mi;
        if (m_driver.ReadDateTime(d, mo, y, h, mi) == 0) {
            m_day = d;
            m_month = mo;
            m_year = y;
            m_hour = h;
            m_minute = mi;
        }
    }
    int rc = Pay();
    // A retry of a sale whose receipt the printer did close would print it twice.
    if (rc != 0 && ReceiptWasClosed()) return 0;
    return rc;
}

int CReceiptWorkflow::Pay() {
    if (m_request.paymentType == 0) return m_driver.CashPayAndClose();
    int rc = m_driver.PaymentEx(static_cast<unsigned>(m_request.paymentType), 0, 0.0, 0, true);
    if (rc != 0) return rc;
    return m_driver.CloseFiscalReceipt();
}

// After a failed payment: the printer may have closed the receipt and lost only its answer.
// The receipt was open before the payment, so a printer that reports none open closed it.
// A link found gone is opened once more for the question.
bool CReceiptWorkflow::ReceiptWasClosed() {
    if (m_driver.LinkGone() && m_driver.Reconnect() != 0) return false;
    unsigned char status[16] = {0};
    int count = 0;
    if (m_driver.ReadStatus(status, sizeof status, &count) != 0) return false;
    return count > 2 && !(status[2] & COfpDriver::kFiscalOpen);
}

int CReceiptWorkflow::ReadQr() {
    m_driver.WaitReady(2000);
    std::string qr;
    if (m_driver.ReadQrData(qr) == 0) {
        m_qr = qr;
        return 0;
    }
    unsigned year = m_year < 2000 ? m_year + 2000 : m_year;
    if (m_receiptNumber < 1) return OfpError::kBadData;
    char text[160];
    std::snprintf(text, sizeof text, "%s*%d*%d-%02d-%02d*%02d:%02d*%.2f", m_fmNumber.c_str(),
                  static_cast<int>(m_receiptNumber), static_cast<int>(year), static_cast<int>(m_month),
                  static_cast<int>(m_day), static_cast<int>(m_hour), static_cast<int>(m_minute),
                  std::fabs(m_request.totalAmount));
    m_qr = text;
    return 0;
}
