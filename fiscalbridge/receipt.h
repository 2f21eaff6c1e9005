// The receipt on the printer: finish one left open, the clock, the operator, open, lines,
// payment and the QR text. Each step returns 0 or the driver's result code.
//
// The receipt counts as this request's only when the printer shows it: its number is read
// before the payment, and after a failed pay-and-close the printer is asked (over a new
// connection when the old one stopped answering) whether the last receipt it closed carries
// that number and the request's total.
#pragma once
#include <cstdint>
#include <string>

#include "fiscalbridge/bridge_request.h"

class COfpDriver;
struct SaleNote;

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
    int ReadClock();                    // stage 6
    bool ClockDiffers();
    int SetClock();                     // stage 7, when the clock differs
    int ReadOperator();                 // stage 8
    bool OperatorDiffers() const;
    int ProgramOperator();              // stage 15, when the name differs
    bool RefundWithoutNumber() const;   // stage 10
    int OpenReceipt();                  // stage 11
    int PrintLines();                   // stage 12
    int PayAndClose();                  // stage 13
    int ReadQr();                       // stage 14; fails only without the receipt's number

    const std::string& Qr() const { return m_qr; }

private:
    int ResolveNote(const SaleNote& note, bool ours);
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
};

// True when a QR text names the receipt: its second "*" field is the number and, when given
// and the text's last field is a number, that field is the total in cents.
bool QrNamesReceipt(const std::string& qr, unsigned number, const long long* cents);
