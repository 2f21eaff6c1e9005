// The receipt on the printer: finish one left open, the clock, the operator, open, lines,
// payment and the QR text. Each step returns 0 or the driver's result code.
//
// Before anything is paid the printer's subtotal is read back and must equal the request's
// total; otherwise the receipt is cancelled. A receipt counts as this request's when the
// printer shows it: its number is read before the payment, and after a failed pay-and-close
// the printer is asked (over a new connection when the old one stopped answering) whether
// the last receipt it closed carries that number. Such a receipt printed, whatever its total:
// it is answered with, and a total other than the request's is told apart (TotalDiffers).
// A printer without a QR text of its own (an answer without "*") cannot show that: there the
// receipt whose number was read before the bridge's own pay-and-close or close, and that is
// no longer open, is this sale's, answered with a text built from its number, the printer
// clock and the total.
#pragma once
#include <cstdint>
#include <string>

#include "fiscalbridge/bridge_request.h"

class COfpDriver;
struct SaleNote;

// How long a run keeps asking the printer, in read time-outs, when a connection stopped
// answering: long enough for a printer to drop the dead connection and take a new one.
constexpr uint32_t kAskWindowTimeouts = 5;

class CReceiptWorkflow {
public:
    // The request is changed where the flow says so (the operation year loses its 2000).
    // fmNumber is the fiscal-memory number read when identifying the printer, or "";
    // printer the printer's id (PrinterId).
    CReceiptWorkflow(COfpDriver& driver, BridgeRequest& request, const std::string& fmNumber,
                     const std::string& printer);

    // Stage 3. Settles a sale an earlier run left unsettled on this printer; when that sale is
    // this request's and its receipt closed, AlreadyPrinted() is true and Qr() holds its text.
    int FinishOpenReceipt();
    bool AlreadyPrinted() const { return m_alreadyPrinted; }
    // The stage failed because the printer would neither cancel the receipt left open nor
    // let it be voided; BlockingReceipt() is its number (0 when the printer did not say).
    bool Blocked() const { return m_blocked; }
    unsigned BlockingReceipt() const { return m_blockingReceipt; }
    int ReadClock();                    // stage 6
    bool ClockDiffers();
    int SetClock();                     // stage 7, when the clock differs
    int ReadOperator();                 // stage 8
    bool OperatorDiffers() const;
    int ProgramOperator();              // stage 15, when the name differs
    bool RefundWithoutNumber() const;   // stage 10
    int OpenReceipt();                  // stage 11
    // Stage 12: the lines, then the printer's subtotal checked against the total; a receipt
    // whose subtotal differs is cancelled and the stage fails (kBadData).
    int PrintLines();
    int PayAndClose();                  // stage 13
    int ReadQr();                       // stage 14; fails only without the receipt's number

    const std::string& Qr() const { return m_qr; }
    // The receipt of this sale closed, but the printer's total for it is not the request's.
    bool TotalDiffers() const { return m_totalDiffers; }

private:
    int ResolveNote(const SaleNote& note, bool ours);
    int FinishFiscal(unsigned payType);
    void NoteBlocked();
    int ReadLastQr(std::string& qr);
    std::string FallbackQr(unsigned number, long long cents, const unsigned clock[5]) const;
    int CheckSubtotal();
    bool TakeQr(const std::string& qr, unsigned number, long long cents);
    int ReadOwnReceipt();
    int Pay();
    int Settle(int failure);
    bool Revive(uint32_t deadline);
    void NoteUnsettled();
    int TaxGroup() const;
    long long TotalCents() const;

    COfpDriver& m_driver;
    BridgeRequest& m_request;
    std::string m_fmNumber;
    std::string m_printer;
    std::string m_password;
    unsigned m_day = 0, m_month = 0, m_year = 0, m_hour = 0, m_minute = 0;
    unsigned m_receiptNumber = 0;
    std::string m_operatorName;
    std::string m_qr;
    bool m_alreadyPrinted = false;
    bool m_totalDiffers = false;
    bool m_blocked = false;
    unsigned m_blockingReceipt = 0;
};

// What a QR text ("FM*number*date*time*total") says of a receipt: another receipt (or none),
// this receipt with the total given in cents (or without a total to compare), or this
// receipt with another total.
enum class QrMatch { kOther, kThis, kThisOtherTotal };
QrMatch MatchQr(const std::string& qr, unsigned number, long long cents);
