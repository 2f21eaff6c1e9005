// The receipt on the printer: finish one left open, the clock, the operator, open, lines,
// payment and the QR text. Each step returns 0 or the driver's result code.
#pragma once
#include <string>

#include "fiscalbridge/bridge_request.h"

class COfpDriver;

class CReceiptWorkflow {
public:
    // The request is changed where the flow says so (the operation year loses its 2000).
    // fmNumber is the fiscal-memory number read when identifying the printer, or "".
    CReceiptWorkflow(COfpDriver& driver, BridgeRequest& request, const std::string& fmNumber);

    int FinishOpenReceipt();            // stage 3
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
    int ReadQr();                       // stage 14

    const std::string& Qr() const { return m_qr; }

private:
    int PrintLineList();
    int PrintFreeTextAndSale();
    int Pay();
    bool ReceiptWasClosed();
    int TaxGroup() const;

    COfpDriver& m_driver;
    BridgeRequest& m_request;
    std::string m_fmNumber;
    std::string m_password;
    unsigned m_day = 0, m_month = 0, m_year = 0, m_hour = 0, m_minute = 0;
    unsigned m_receiptNumber = 0;
    std::string m_operatorName;
    std::string m_qr;
};
