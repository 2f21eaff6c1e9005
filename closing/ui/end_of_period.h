// A screen (closing/ui/): uses closing/, the shell (app/), server/ and platform/mfc.
//
// The annual closing dialog "Приключване" (dialog 142): takes the closing date, makes sure the
// consumption prices were calculated for that day, asks, runs the closing and reconnects the
// session to the company database, which then is the new one.
#pragma once
#include "platform/mfc/afxwin.h"

#include <pqxx/pqxx>

class CEndOfPeriod : public CDialog {
    DECLARE_DYNAMIC(CEndOfPeriod)
public:
    enum { IDD = 142 };
    explicit CEndOfPeriod(CWnd* pParent = nullptr);
    ~CEndOfPeriod() override;

    CStatic m_stProgress;  // 1021
    CButton m_btStart;     // IDOK

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()
};

// Rows when a consumption-price calculation ran on that day (date text "yyyy-mm-dd", raw).
void HasConsumptionPriceCalculation(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* date);

// Opens the dialog modally (the main frame's annual-closing command).
void RunAnnualClosingDialog();
